#include "platform/process.h"

#include "win/owners.h"

#include <vector>

namespace {

int Run(char* commandLine, DWORD flags, ProgramRun& run) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // No STARTF_USESHOWWINDOW: the program opens its window in its own default way.
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS | flags, nullptr, nullptr,
                        &startup, &process)) {
        run.startError = GetLastError();
        return 0;
    }
    const CHandle processHandle(process.hProcess), threadHandle(process.hThread);
    run.started = true;
    WaitForSingleObject(processHandle.Get(), INFINITE);
    GetExitCodeProcess(processHandle.Get(), &run.exitCode);
    return 1;
}

}  // namespace

int RunAndWait(char* commandLine) {
    ProgramRun run;
    return Run(commandLine, 0, run);
}

ProgramRun RunHiddenAndWait(const std::string& commandLine) {
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    ProgramRun run;
    Run(writable.data(), CREATE_NO_WINDOW, run);
    return run;
}

namespace {

std::string BaseName(const char* path, DWORD length) {
    std::string text(path, length);
    const size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

bool IsProcessOfThisProgramRunning(unsigned long processId) {
    if (processId == GetCurrentProcessId()) return true;
    const CHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process.IsValid()) return GetLastError() == ERROR_ACCESS_DENIED;  // it runs, as someone else
    DWORD exitCode = 0;
    if (GetExitCodeProcess(process.Get(), &exitCode) && exitCode != STILL_ACTIVE) return false;
    char theirs[MAX_PATH], ours[MAX_PATH];
    DWORD theirLength = MAX_PATH;
    if (!QueryFullProcessImageNameA(process.Get(), 0, theirs, &theirLength)) return true;  // cannot tell: it runs
    const DWORD ourLength = GetModuleFileNameA(nullptr, ours, MAX_PATH);
    if (ourLength == 0 || ourLength >= MAX_PATH) return true;
    return lstrcmpiA(BaseName(theirs, theirLength).c_str(), BaseName(ours, ourLength).c_str()) == 0;
}
