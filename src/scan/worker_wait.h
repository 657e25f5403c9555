#pragma once
// Waiting on the window thread for a worker that calls into the window synchronously.

#include <windows.h>

// Returns once event is signalled (or cannot be waited on). Meanwhile this thread keeps
// processing its messages, so the worker's window calls get through and the windows repaint;
// the thread's enabled top-level windows are disabled for the time, so no button press can
// start anything during the wait.
void WaitProcessingMessages(HANDLE event);
