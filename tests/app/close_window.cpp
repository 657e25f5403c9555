// Test helper: "qv_close_window TAIL" sends the close command (as the close box does) to
// every visible top-level window of the processes whose executable path ends with TAIL,
// such as "tmp.X1b2\Quorvelline.exe". Exit code 0 when it found one, 1 otherwise.
#include <windows.h>

#include <string>

namespace {
std::string g_tail;
int g_closed;

bool EndsWithIgnoringCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && lstrcmpiA(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

std::string ImagePathOf(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return std::string();
    char path[MAX_PATH] = {};
    DWORD size = sizeof path;
    BOOL ok = QueryFullProcessImageNameA(process, 0, path, &size);
    CloseHandle(process);
    return ok ? std::string(path, size) : std::string();
}

BOOL CALLBACK CloseIfOurs(HWND hwnd, LPARAM) {
    if (IsWindowVisible(hwnd) && EndsWithIgnoringCase(ImagePathOf(hwnd), g_tail)) {
        PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        ++g_closed;
    }
    return TRUE;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_tail = std::string("\\") + argv[1];
    EnumWindows(CloseIfOurs, 0);
    return g_closed ? 0 : 1;
}
