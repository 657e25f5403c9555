// Test helper: "qv_close_window PREFIX" sends the close command to every top-level window
// whose caption begins with PREFIX, as the window's own close box does. Exit code 0 when
// it found one, 1 otherwise.
#include <windows.h>

#include <cstring>

namespace {
const char* g_prefix;
int g_closed;

BOOL CALLBACK CloseIfMatching(HWND hwnd, LPARAM) {
  char caption[256] = {};
  GetWindowTextA(hwnd, caption, sizeof caption);
  if (IsWindowVisible(hwnd) && std::strncmp(caption, g_prefix, std::strlen(g_prefix)) == 0) {
    PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    ++g_closed;
  }
  return TRUE;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_prefix = argv[1];
  EnumWindows(CloseIfMatching, 0);
  return g_closed ? 0 : 1;
}
