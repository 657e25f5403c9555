#include "win/thread.h"

#include <process.h>

#include <new>

namespace {
struct Start {
    ThreadProc proc;
    void* param;
};

unsigned __stdcall Run(void* arg) {
    Start start = *static_cast<Start*>(arg);
    delete static_cast<Start*>(arg);
    // Nothing may leave a thread's entry function: the worker's own guards have run by the time
    // an exception gets here, and the process goes on.
    try {
        return start.proc(start.param);
    } catch (...) {
        return 1;
    }
}
}  // namespace

bool BeginThread(ThreadProc proc, void* param) {
    auto* start = new (std::nothrow) Start{proc, param};
    if (!start) return false;
    uintptr_t handle = _beginthreadex(nullptr, 0, Run, start, 0, nullptr);
    if (!handle) {
        delete start;
        return false;
    }
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    return true;
}
