#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

#include "jet/core/mapped_view.h"

namespace jet {
namespace {

// The open views, for the exception handler. One lock serialises mapping, unmapping and the
// replacement of a failed view, and a handler that meets a fault waits on it: a thread that
// touches a view while another thread replaces it faults too, and retries once the zeros are
// in place.
constexpr int kSlots = 64;
struct Slot {
    std::atomic<std::uintptr_t> begin{0}, end{0};
    std::atomic<bool> cut{false};
    bool whole = true;  // the zeros are one allocation at begin (else pieces, left to the process)
};
Slot g_slots[kSlots];
SRWLOCK g_lock = SRWLOCK_INIT;

// Puts zeros where the view of `s` was. Without the view the range is free, and another
// thread's allocation may take part of it before ours does: then the free parts get zeros
// and the rest is whatever was put there (the flag is set either way, so nothing read from
// it is trusted).
void ReplaceWithZeros(Slot& s) {
    void* base = reinterpret_cast<void*>(s.begin.load());
    const std::size_t length = s.end.load() - s.begin.load();
    s.cut.store(true, std::memory_order_release);
    UnmapViewOfFile(base);
    if (VirtualAlloc(base, length, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) == base) return;
    s.whole = false;
    for (std::uintptr_t at = s.begin.load(); at < s.end.load();) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == 0) break;
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (info.State == MEM_FREE)
            VirtualAlloc(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(next, s.end.load()) - at,
                         MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
        at = next;
    }
}

LONG CALLBACK OnFault(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD& r = *pointers->ExceptionRecord;
    // A mapped page that could not be read: Windows raises an in-page error, Wine (on SIGBUS)
    // an access violation. Either for a read; a write to a read-only view stays a crash.
    if (r.ExceptionCode != EXCEPTION_IN_PAGE_ERROR && r.ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    if (r.NumberParameters < 2 || r.ExceptionInformation[0] != 0) return EXCEPTION_CONTINUE_SEARCH;
    const std::uintptr_t at = r.ExceptionInformation[1];
    const auto holds = [at](const Slot& s) { return s.begin.load() != 0 && at >= s.begin.load() && at < s.end.load(); };
    // Faults elsewhere pass without the lock: the system's own code may fault and handle it
    // meanwhile, even while this thread holds the lock.
    if (std::none_of(std::begin(g_slots), std::end(g_slots), holds)) return EXCEPTION_CONTINUE_SEARCH;
    LONG verdict = EXCEPTION_CONTINUE_SEARCH;
    AcquireSRWLockExclusive(&g_lock);
    for (Slot& s : g_slots) {
        if (!holds(s)) continue;
        if (!s.cut.load()) ReplaceWithZeros(s);
        // Zeros are there now (or the address was taken, and is readable or not).
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) != 0 && info.State == MEM_COMMIT &&
            (info.Protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY)) && !(info.Protect & PAGE_GUARD))
            verdict = EXCEPTION_CONTINUE_EXECUTION;
        break;
    }
    ReleaseSRWLockExclusive(&g_lock);
    return verdict;
}

}  // namespace

MappedView::MappedView(NativeFile file, std::uint64_t length) {
    if (length == 0 || length > SIZE_MAX) return;
    static std::once_flag once;
    std::call_once(once, [] { AddVectoredExceptionHandler(1, OnFault); });
    AcquireSRWLockExclusive(&g_lock);
    for (int i = 0; i < kSlots; ++i)
        if (g_slots[i].begin.load() == 0) {
            slot_ = i;
            break;
        }
    if (slot_ >= 0) {
        // The view keeps the mapping object alive; its handle is not needed.
        HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* p = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, std::size_t(length)) : nullptr;
        if (mapping) CloseHandle(mapping);
        if (p) {
            data_ = static_cast<const std::uint8_t*>(p);
            length_ = std::size_t(length);
            Slot& s = g_slots[slot_];
            s.cut.store(false);
            s.whole = true;
            s.end.store(reinterpret_cast<std::uintptr_t>(data_) + length_);
            s.begin.store(reinterpret_cast<std::uintptr_t>(data_));
        } else {
            slot_ = -1;
        }
    }
    ReleaseSRWLockExclusive(&g_lock);
}

MappedView::~MappedView() {
    if (!data_) return;
    AcquireSRWLockExclusive(&g_lock);
    Slot& s = g_slots[slot_];
    void* base = const_cast<std::uint8_t*>(data_);
    if (!s.cut.load())
        UnmapViewOfFile(base);
    else if (s.whole)
        VirtualFree(base, 0, MEM_RELEASE);
    s.begin.store(0);
    ReleaseSRWLockExclusive(&g_lock);
}

void GiveUpMappedViews() noexcept {
    AcquireSRWLockExclusive(&g_lock);
    for (Slot& s : g_slots)
        if (s.begin.load() != 0 && !s.cut.load()) ReplaceWithZeros(s);
    ReleaseSRWLockExclusive(&g_lock);
}

bool MappedView::cut_short() const { return data_ && g_slots[slot_].cut.load(std::memory_order_acquire); }

}  // namespace jet
#endif
