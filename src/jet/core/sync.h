// The locks and condition variables the engine's threads share. On Windows they are the
// system's slim locks and condition variables, which wait inside the process; the C++
// library's there (winpthreads) wait on kernel event and semaphore objects, a system call for
// every wait and wake (under Wine a round trip to its server), which made the workers queue.
// Elsewhere they are the standard ones. Used as those: std::lock_guard, std::unique_lock,
// wait(lock, predicate).
#pragma once

#ifdef _WIN32
#include <mutex>  // std::unique_lock
#else
#include <condition_variable>
#include <mutex>
#endif

namespace jet {

#ifdef _WIN32
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() noexcept;
    bool try_lock() noexcept;
    void unlock() noexcept;

private:
    friend class CondVar;
    void* lock_ = nullptr;  // an SRWLOCK, whose initial state is null
};

class CondVar {
public:
    CondVar() = default;
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;
    void notify_one() noexcept;
    void notify_all() noexcept;
    // Waits until notified (or woken spuriously); `lock` holds its mutex before and after.
    void wait(std::unique_lock<Mutex>& lock) noexcept;
    template <typename Predicate>
    void wait(std::unique_lock<Mutex>& lock, Predicate ready) {
        while (!ready()) wait(lock);
    }

private:
    void* condition_ = nullptr;  // a CONDITION_VARIABLE, whose initial state is null
};
#else
using Mutex = std::mutex;
using CondVar = std::condition_variable;
#endif

}  // namespace jet
