#include "job/worker_slot.h"

#include "job/database_list.h"
#include "platform/program_dir.h"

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
        const DWORD woke = MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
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
    if (focus && IsWindow(focus)) SetFocus(focus);          // disabling took the keyboard focus away
    if (quit) PostQuitMessage(static_cast<int>(quitCode));  // for the loop that owns it
}

WorkerSlot::WorkerSlot() { m_idle.SetEvent(); }

void WorkerSlot::WaitProcessingMessages() { ::WaitProcessingMessages(m_idle.GetHandle()); }

bool WorkerSlot::StartAndHandOver(ThreadProc proc, void* record, CEvent& started) {
    m_idle.ResetEvent();
    if (!BeginThread(proc, record)) {
        ReleaseProgramFolder();
        m_idle.SetEvent();  // no hand-over can come: nothing to wait for
        return false;
    }
    // The worker makes no window call before it has signalled, so a plain wait cannot hold it
    // up; a worker that ends without signalling has not taken the record.
    HANDLE events[2] = {started.GetHandle(), m_idle.GetHandle()};
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0) return false;
    started.ResetEvent();
    return true;
}

bool WorkerSlot::ClaimProgramFolder(const std::string& programDir) {
    ReleaseProgramFolder();
    if (!IsUsableProgramDir(programDir)) return true;  // no folder of ours to claim
    const std::string path = ProgramFilePath(programDir, kProgramFolderClaimName);
    m_folderClaim.Reset(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (m_folderClaim.IsValid()) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return false;
    // Access denied: a claim on its way out (closed, not yet deleted), or a folder we may not
    // write to, where there is no claim file.
    return !(error == ERROR_ACCESS_DENIED && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES);
}

void WorkerSlot::ReleaseProgramFolder() { m_folderClaim.Close(); }

WorkerSlot& ScanWorker() {
    static WorkerSlot slot;
    return slot;
}

WorkerSlot& CompactWorker() {
    static WorkerSlot slot;
    return slot;
}

void WaitForAllWorkers() {
    ScanWorker().WaitProcessingMessages();
    CompactWorker().WaitProcessingMessages();
}
