/*
 * Runs a list of independent tasks on a bounded number of threads, and settles that number from a
 * request, a text or the core count. Threads draw task indexes from one shared atomic counter, so
 * a slow task holds up only the thread that drew it. The calling thread draws too, then joins its
 * helpers before the failures are handed back.
 */
#include "jet/core/parallel.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>

#include "jet/core/kept_thread.h"
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace jet {

void ReturnFreedBlocksPromptly() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 1);
#endif
}

unsigned WorkerCount(unsigned requested) {
    if (requested) return std::min(requested, kMaxWorkers);
    // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that 1.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

std::optional<unsigned> ParseWorkerCount(const std::string& text) {
    unsigned n = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, n);
    if (error != std::errc() || at != end || n < 1 || n > kMaxWorkers) return std::nullopt;
    return n;
}

std::vector<std::exception_ptr> RunTasks(const std::vector<std::function<void()>>& tasks, unsigned workers) {
    std::vector<std::exception_ptr> failures(tasks.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < tasks.size();) {
            try {
                tasks[i]();
            } catch (...) {
                // Each index is drawn once, so each slot has a single writer and needs no lock.
                failures[i] = std::current_exception();
            }
        }
    };
    // The caller counts as a worker: 8 workers and 3 tasks start 2 helpers, and no tasks start
    // none.
    const std::size_t helpers = std::min<std::size_t>(std::max(workers, 1u), tasks.size()) - (tasks.empty() ? 0 : 1);
    std::vector<KeptThread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
    for (KeptThread& t : threads) t.join();
    return failures;
}

}  // namespace jet
