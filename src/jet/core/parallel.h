// Independent pieces of work on the machine's cores, with failures reported as a one-thread
// run would meet them.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace jet {

// The most worker threads a caller may ask for.
constexpr unsigned kMaxWorkers = 64;

// Worker threads for work that reads a database: `requested` when the caller names a number
// (1..kMaxWorkers), else (0) the machine's cores, at most 8, at least 1.
unsigned WorkerCount(unsigned requested = 0);

// Has large blocks the workers free go back to the system at once, and every thread allocate
// from one heap. glibc raises its mmap threshold to the largest block freed, after which such
// blocks come from per-thread arenas that keep them once freed (jetcompact at 1 GB: peak
// private memory 17 -> 10 MB, the same time); and each worker's own arena keeps what it freed
// for that thread alone (one arena: jetcompact at 1 GB 5.2 -> 3.8 MB, jetcheck 1.36 -> 1.13 MB,
// no slower: the workers allocate little). Called once by a program that runs workers; does
// nothing where the C library is another.
void ReturnFreedBlocksPromptly();

// A worker count as the tools take it on their command line: a decimal 1..kMaxWorkers, else none.
std::optional<unsigned> ParseWorkerCount(const std::string& text);

// Runs every task on up to `workers` threads (the calling one among them) and returns what
// each threw (null where it finished), in task order.
std::vector<std::exception_ptr> RunTasks(const std::vector<std::function<void()>>& tasks, unsigned workers);

}  // namespace jet
