#include "jet/core/kept_thread.h"

#include <thread>
#include <utility>
#include <vector>
#ifndef _WIN32
#include <pthread.h>
#endif

#include "jet/core/sync.h"

namespace jet {

// A kept thread: it runs one piece of work after the other, each given with the next round,
// and goes back to the free list after each. Kept for the process's life, as its thread is.
struct KeptThread::Slot {
    Mutex mutex;
    CondVar changed;
    std::function<void()> work;
    unsigned long long given = 0, done = 0;  // rounds
};

namespace {

struct FreeList {
    Mutex mutex;
    std::vector<KeptThread::Slot*> slots;
};
// Never destroyed: kept threads may still wait on it when the process ends. A child forked from
// this process has none of its threads: it starts with no free ones (the list held still
// while the fork copies it).
FreeList& Free() {
    static FreeList* list = [] {
        FreeList* made = new FreeList;
#ifndef _WIN32
        pthread_atfork([] { Free().mutex.lock(); }, [] { Free().mutex.unlock(); },
                       [] {
                           Free().slots.clear();
                           Free().mutex.unlock();
                       });
#endif
        return made;
    }();
    return *list;
}

}  // namespace

KeptThread::KeptThread(std::function<void()> work) {
    Slot* slot = nullptr;
    {
        FreeList& free = Free();
        const std::lock_guard lock(free.mutex);
        if (!free.slots.empty()) {
            slot = free.slots.back();
            free.slots.pop_back();
        }
    }
    if (!slot) {
        slot = new Slot;
        std::thread([slot] {
            std::unique_lock lock(slot->mutex);
            for (;;) {
                slot->changed.wait(lock, [&] { return slot->given > slot->done; });
                const std::function<void()> work = std::exchange(slot->work, {});
                lock.unlock();
                work();
                lock.lock();
                ++slot->done;
                slot->changed.notify_all();
                // Free only once its round is done: whoever takes it next gives the next round.
                lock.unlock();
                {
                    FreeList& free = Free();
                    const std::lock_guard hold(free.mutex);
                    free.slots.push_back(slot);
                }
                lock.lock();
            }
        }).detach();
    }
    {
        const std::lock_guard lock(slot->mutex);
        slot->work = std::move(work);
        round_ = ++slot->given;
    }
    slot->changed.notify_all();
    slot_ = slot;
}

KeptThread::KeptThread(KeptThread&& other) noexcept
    : slot_(std::exchange(other.slot_, nullptr)), round_(other.round_) {}

KeptThread::~KeptThread() { join(); }

void KeptThread::join() {
    if (!slot_) return;
    std::unique_lock lock(slot_->mutex);
    slot_->changed.wait(lock, [&] { return slot_->done >= round_; });
    lock.unlock();
    slot_ = nullptr;
}

}  // namespace jet
