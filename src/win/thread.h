#pragma once
// Starts a worker thread that runs proc(param); the thread handle is not kept.

#include <windows.h>

using ThreadProc = UINT (*)(void* param);

// True when the thread was started.
bool BeginThread(ThreadProc proc, void* param);
