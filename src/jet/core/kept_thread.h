// A thread for one piece of work, taken from the threads the process keeps once their work is
// done, or made when none is free: a worker pass starts threads every time, and starting one
// costs under Wine nearly a millisecond (a compaction's 126: some 100 ms, against 14 natively).
// Used as a std::thread that must be joined: work that throws ends the process.
#pragma once

#include <functional>

namespace jet {

class KeptThread {
public:
    explicit KeptThread(std::function<void()> work);
    ~KeptThread();  // joins
    KeptThread(KeptThread&& other) noexcept;
    KeptThread& operator=(KeptThread&&) = delete;
    KeptThread(const KeptThread&) = delete;
    KeptThread& operator=(const KeptThread&) = delete;

    // Waits until the work has ended.
    void join();

    struct Slot;  // a kept thread (kept_thread.cpp)

private:
    Slot* slot_;                // the kept thread's, null once joined or moved from
    unsigned long long round_;  // which of the slot's pieces of work is this one's
};

}  // namespace jet
