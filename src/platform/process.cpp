#include "platform/process.h"

#include <windows.h>

int RunAndWait(char* commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // No STARTF_USESHOWWINDOW: the program opens its window in its own default way.
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                                  &startup, &process);
    if (!started) return 0;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return started;
}
