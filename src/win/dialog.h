#pragma once
// Dialog base: runs a dialog template modally or modelessly and routes its messages to
// virtual handlers. Derived dialogs route commands and notifications through small tables
// (CommandEntry, NotifyEntry), so adding a handler is one line.

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <functional>

class CDialog {
public:
    explicit CDialog(int templateId, HWND parent = nullptr);
    virtual ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog with its own message loop until EndDialog; gives EndDialog's result,
    // or -1 when the dialog could not be created.
    INT_PTR DoModal();
    // Creates the dialog modelessly (the caller's message loop drives it). False on failure.
    bool Create();
    // Ends a modal dialog, or destroys a modeless one.
    void EndDialog(INT_PTR result);

    HWND GetSafeHwnd() const { return m_hWnd; }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    bool IsModal() const { return m_modal; }

    // The client area's size that the dialog's template asks for, in pixels (the window may
    // have been made smaller, to fit the screen).
    SIZE GetTemplateClientSize() const;

    // Runs work on the dialog's own thread and waits for it: from another thread, a synchronous
    // call into the dialog's thread, so what work touches is touched by that thread alone. An
    // exception work throws comes back to the caller. Nothing runs once the window is gone.
    void RunOnWindowThread(const std::function<void()>& work);

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    // Each On... gives true when it handled the message.
    virtual bool OnCommand(int id, int code);
    virtual bool OnNotify(NMHDR* header, LRESULT* result);
    // Any other message; result is what the dialog procedure reports for it.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The defaults of the OK and cancel commands: end the dialog.
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    int m_templateId;
    HWND m_parent;
    bool m_modal = false;
};

// One row of a derived dialog's command table: button id -> handler.
template <class Dialog>
struct CommandEntry {
    int id;
    void (Dialog::*handler)();
};

// One row of a derived dialog's notification table: control id and code -> handler.
template <class Dialog>
struct NotifyEntry {
    int id;
    UINT code;
    void (Dialog::*handler)(NMHDR* header, LRESULT* result);
};

template <class Dialog, std::size_t N>
bool DispatchCommand(Dialog* dialog, const CommandEntry<Dialog> (&table)[N], int id) {
    for (const auto& entry : table) {
        if (entry.id == id) {
            (dialog->*entry.handler)();
            return true;
        }
    }
    return false;
}

template <class Dialog, std::size_t N>
bool DispatchNotify(Dialog* dialog, const NotifyEntry<Dialog> (&table)[N], NMHDR* header, LRESULT* result) {
    for (const auto& entry : table) {
        if (entry.id == static_cast<int>(header->idFrom) && entry.code == header->code) {
            (dialog->*entry.handler)(header, result);
            return true;
        }
    }
    return false;
}
