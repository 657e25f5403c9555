// Test helper for RunAndWait: "qv_sleeper SECONDS MARKER" sleeps, then creates MARKER and
// exits; "qv_sleeper fail" exits at once with code 3.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "fail") == 0) return 3;
    Sleep(static_cast<DWORD>(std::atoi(argv[1])) * 1000);
    if (argc > 2) {
        HANDLE marker = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker == INVALID_HANDLE_VALUE) return 2;
        CloseHandle(marker);
    }
    return 0;
}
