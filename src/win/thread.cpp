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
  return start.proc(start.param);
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
