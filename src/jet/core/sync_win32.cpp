/*
 * Implements Mutex and CondVar for Windows by treating their pointer-sized fields as the system's
 * own lock and condition objects. The lock is taken in exclusive mode throughout, which the wait
 * relies on.
 */
#ifdef _WIN32
#include <windows.h>

#include "jet/core/sync.h"

namespace jet {
namespace {

// The casts below are valid only while both system types fit exactly in a void*.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

SRWLOCK* Srw(void*& lock) { return reinterpret_cast<SRWLOCK*>(&lock); }

}  // namespace

void Mutex::lock() noexcept { AcquireSRWLockExclusive(Srw(lock_)); }
bool Mutex::try_lock() noexcept { return TryAcquireSRWLockExclusive(Srw(lock_)) != 0; }
void Mutex::unlock() noexcept { ReleaseSRWLockExclusive(Srw(lock_)); }

void CondVar::notify_one() noexcept { WakeConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&condition_)); }
void CondVar::notify_all() noexcept { WakeAllConditionVariable(reinterpret_cast<CONDITION_VARIABLE*>(&condition_)); }
// The caller must hold the lock; the call releases it while asleep and takes it again before
// returning.
void CondVar::wait(std::unique_lock<Mutex>& lock) noexcept {
    SleepConditionVariableSRW(reinterpret_cast<CONDITION_VARIABLE*>(&condition_), Srw(lock.mutex()->lock_), INFINITE,
                              0);
}

}  // namespace jet
#endif
