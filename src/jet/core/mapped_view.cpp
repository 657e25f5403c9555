#ifndef _WIN32
#include "jet/core/mapped_view.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace jet {
namespace {

// The open views, for the signal handler: a fixed table of atomics, as a handler may not lock.
constexpr int kSlots = 64;
struct Slot {
    std::atomic<std::uintptr_t> begin{0}, end{0};
    std::atomic<bool> cut{false};
};
Slot g_slots[kSlots];
std::mutex g_slots_mutex;  // taking and giving back slots
struct sigaction g_previous;

void OnBus(int sig, siginfo_t* info, void* context) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Slot& s : g_slots) {
        const std::uintptr_t begin = s.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= s.end.load(std::memory_order_acquire)) continue;
        // The file no longer reaches this page: zeros in its place, and the view knows.
        const std::uintptr_t page_size = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        void* page = reinterpret_cast<void*>(at & ~(page_size - 1));
        if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            s.cut.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not ours: what would have happened without us.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction) return g_previous.sa_sigaction(sig, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        return g_previous.sa_handler(sig);
    }
    ::signal(sig, SIG_DFL);  // the fault repeats on return and ends the process
}

void InstallHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = OnBus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &g_previous);
    });
}

}  // namespace

MappedView::MappedView(int fd, std::uint64_t length) {
    if (length == 0 || length > SIZE_MAX) return;
    InstallHandler();
    std::lock_guard lock(g_slots_mutex);
    for (int i = 0; i < kSlots; ++i)
        if (g_slots[i].begin.load() == 0) {
            slot_ = i;
            break;
        }
    if (slot_ < 0) return;
    void* p = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        slot_ = -1;
        return;
    }
    data_ = static_cast<const std::uint8_t*>(p);
    length_ = std::size_t(length);
    Slot& s = g_slots[slot_];
    s.cut.store(false);
    s.end.store(reinterpret_cast<std::uintptr_t>(data_) + length_);
    s.begin.store(reinterpret_cast<std::uintptr_t>(data_), std::memory_order_release);
}

MappedView::~MappedView() {
    if (!data_) return;
    std::lock_guard lock(g_slots_mutex);
    g_slots[slot_].begin.store(0, std::memory_order_release);
    ::munmap(const_cast<std::uint8_t*>(data_), length_);
}

bool MappedView::cut_short() const { return data_ && g_slots[slot_].cut.load(std::memory_order_acquire); }

}  // namespace jet
#endif
