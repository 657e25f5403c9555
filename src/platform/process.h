#pragma once
// Runs a program to its end.

// commandLine is writable and zero-terminated, program name first (found by the system's
// usual search). Gives nonzero once the started process has ended, or 0 at once when it
// cannot be started. The exit code is not read.
int RunAndWait(char* commandLine);
