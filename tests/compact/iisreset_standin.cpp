// Stands in for IIS's iisreset.exe on machines without IIS and in tests: appends one line to
// iisreset.log beside itself, "YYYY-MM-DD HH:MM:SS.mmm" (local time, when it ends) followed by
// its arguments, and exits 0 (2 when the log cannot be written), or with the number in
// iisreset.exit beside it, as a failing iisreset does.
//
// It first sleeps for a number of milliseconds when told so, to show that its caller waits:
// the environment variable QV_IISRESET_SLEEP_MS, else the number in iisreset.sleep beside it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring OwnFolder() {
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring folder(path, n);
    const size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : folder.substr(0, slash);
}

// The number in the file beside it, 0 without one.
DWORD NumberIn(const std::wstring& path) {
    char value[32] = {};
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    ReadFile(file, value, sizeof value - 1, &got, nullptr);
    CloseHandle(file);
    return std::strtoul(value, nullptr, 10);
}

DWORD SleepMilliseconds(const std::wstring& folder) {
    char value[32] = {};
    if (GetEnvironmentVariableA("QV_IISRESET_SLEEP_MS", value, sizeof value - 1) > 0)
        return std::strtoul(value, nullptr, 10);
    return NumberIn(folder + L"\\iisreset.sleep");
}

bool Append(const std::wstring& path, const std::string& line) {
    // Another run may be appending at this moment: wait for it a little.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
            Sleep(20);
            continue;
        }
        DWORD written = 0;
        const bool ok =
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
        CloseHandle(file);
        return ok;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::wstring folder = OwnFolder();
    if (const DWORD pause = SleepMilliseconds(folder)) Sleep(pause);

    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);
    std::string line = stamp;
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    line += "\r\n";
    if (!Append(folder + L"\\iisreset.log", line)) return 2;
    return static_cast<int>(NumberIn(folder + L"\\iisreset.exit"));
}
