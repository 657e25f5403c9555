// Independent pieces of work on the machine's cores, with failures reported as a one-thread
// run would meet them.
#pragma once

#include <exception>
#include <functional>
#include <vector>

namespace jet {

// Worker threads for work that reads a database: the machine's cores, at most 8, at least 1.
unsigned WorkerCount();

// Runs every task on up to `workers` threads (the calling one among them) and returns what
// each threw (null where it finished), in task order.
std::vector<std::exception_ptr> RunTasks(const std::vector<std::function<void()>>& tasks, unsigned workers);

}  // namespace jet
