#pragma once
// Runs a program to its end.

#include <windows.h>

#include <string>

// commandLine is writable and zero-terminated, program name first (found by the system's
// usual search). Gives nonzero once the started process has ended, or 0 at once when it
// cannot be started. The exit code is not read.
int RunAndWait(char* commandLine);

// How a run of a console program went.
struct ProgramRun {
    bool started = false;
    DWORD startError = 0;  // the system's error when it could not be started
    DWORD exitCode = 0;    // once it has ended
};

// Runs a console program without a console window of its own (none shows over the caller's
// windows), waits for its end and reads its exit code.
ProgramRun RunHiddenAndWait(const std::string& commandLine);

// Whether the process with that id still runs this same program (the same executable file
// name): a process id the system has since given to another program does not count.
bool IsProcessOfThisProgramRunning(unsigned long processId);
