#include "scan/worker_wait.h"

#include <vector>

namespace {

BOOL CALLBACK CollectEnabled(HWND window, LPARAM list) {
    if (IsWindowEnabled(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

}  // namespace

void WaitProcessingMessages(HANDLE event) {
    if (WaitForSingleObject(event, 0) != WAIT_TIMEOUT) return;  // nothing to wait for
    const HWND focus = GetFocus();
    std::vector<HWND> disabled;
    EnumThreadWindows(GetCurrentThreadId(), CollectEnabled, reinterpret_cast<LPARAM>(&disabled));
    for (HWND window : disabled) EnableWindow(window, FALSE);

    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT,
                                                       MWMO_INPUTAVAILABLE);
        if (woke != WAIT_OBJECT_0 + 1) break;  // signalled, or the handle cannot be waited on
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    for (HWND window : disabled)
        if (IsWindow(window)) EnableWindow(window, TRUE);
    if (focus && IsWindow(focus)) SetFocus(focus);  // disabling took the keyboard focus away
    if (quit) PostQuitMessage(static_cast<int>(quitCode));  // for the loop that owns it
}
