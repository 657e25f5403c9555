#include "win/dialog.h"

#include "win/message_box.h"

#include <exception>
#include <string>

namespace {
// Carries RunOnWindowThread's work into the dialog's thread (lParam: the Call).
constexpr UINT kRunOnWindowThreadMessage = WM_APP + 0x3F00;

struct Call {
    const std::function<void()>& work;
    std::exception_ptr failure;
};

// Messages whose result a dialog procedure returns directly instead of through
// DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
    switch (message) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

void ReportUnexpectedFailure(HWND owner, const char* detail) noexcept {
    try {
        std::string text = "程序发生意外错误，操作未完成！";
        if (*detail) text.append("\r\n\r\n").append(detail);
        AppMessageBox(owner, text, MB_OK | MB_ICONERROR);
    } catch (...) {
    }
}
}  // namespace

CDialog::CDialog(int templateId, HWND parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() {
    if (m_hWnd && !m_modal) {
        HWND hwnd = m_hWnd;
        m_hWnd = nullptr;
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        DestroyWindow(hwnd);
    }
}

INT_PTR CDialog::DoModal() {
    m_modal = true;
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId), m_parent, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

bool CDialog::Create() {
    m_modal = false;
    return CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_templateId), m_parent, DialogProc,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

void CDialog::EndDialog(INT_PTR result) {
    if (!m_hWnd) return;
    if (m_modal) {
        ::EndDialog(m_hWnd, result);
    } else {
        DestroyWindow(m_hWnd);
    }
}

SIZE CDialog::GetTemplateClientSize() const {
    // The sizes stand at the same place in both template forms after their differing heads.
    struct ExtendedHead {
        WORD version, signature;
        DWORD helpId, exStyle, style;
        WORD items;
        short x, y, cx, cy;
    };
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(m_templateId), MAKEINTRESOURCEA(5));  // RT_DIALOG
    const void* data = found ? LockResource(LoadResource(module, found)) : nullptr;
    if (!data) return {0, 0};
    RECT size{};
    const auto* extended = static_cast<const ExtendedHead*>(data);
    if (extended->signature == 0xFFFF) {
        size = {0, 0, extended->cx, extended->cy};
    } else {
        const auto* plain = static_cast<const DLGTEMPLATE*>(data);
        size = {0, 0, plain->cx, plain->cy};
    }
    MapDialogRect(m_hWnd, &size);
    return {size.right, size.bottom};
}

void CDialog::RunOnWindowThread(const std::function<void()>& work) {
    HWND hwnd = m_hWnd;
    if (!hwnd) return;
    if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
        work();
        return;
    }
    Call call{work, nullptr};
    SendMessageA(hwnd, kRunOnWindowThreadMessage, 0, reinterpret_cast<LPARAM>(&call));
    if (call.failure) std::rethrow_exception(call.failure);
}

bool CDialog::OnCommand(int id, int) {
    if (id == IDOK) {
        OnOK();
        return true;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

bool CDialog::OnNotify(NMHDR*, LRESULT*) { return false; }

bool CDialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CDialog* dialog;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        dialog->m_hWnd = hwnd;
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    } else {
        dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    }
    if (!dialog) return FALSE;
    // Nothing may leave a dialog procedure: the system's code between it and the message loop
    // cannot pass an exception on. What a handler did not finish is reported, and the window
    // goes on.
    INT_PTR handled = FALSE;
    try {
        handled = dialog->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& e) {
        ReportUnexpectedFailure(hwnd, e.what());
    } catch (...) {
        ReportUnexpectedFailure(hwnd, "");
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        dialog->m_hWnd = nullptr;
    }
    return handled;
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    bool handled = false;
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case kRunOnWindowThreadMessage: {
            Call& call = *reinterpret_cast<Call*>(lParam);
            try {
                call.work();
            } catch (...) {
                call.failure = std::current_exception();
            }
            return TRUE;
        }
        case WM_COMMAND:
            handled = OnCommand(LOWORD(wParam), HIWORD(wParam));
            break;
        case WM_NOTIFY:
            handled = OnNotify(reinterpret_cast<NMHDR*>(lParam), &result);
            break;
        default:
            handled = OnMessage(message, wParam, lParam, &result);
            break;
    }
    if (!handled) return FALSE;
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(result);
    SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}
