#pragma once
// Thin wrappers over child controls: each method forwards to one control message.
// The wrappers do not own their windows; the dialog does.

#include <windows.h>
#include <commctrl.h>

#include <string>

class CWnd {
public:
    void Attach(HWND hwnd) { m_hWnd = hwnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    void SetText(const std::string& text) { ::SetWindowTextA(m_hWnd, text.c_str()); }
    std::string GetText() const;
    void SetFont(HFONT font, bool redraw = true) {
        SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw ? TRUE : FALSE);
    }

protected:
    HWND m_hWnd = nullptr;
};

class CStatic : public CWnd {};

// Report-view list control, driven through the ANSI messages so texts stay in the ANSI code
// page.
class CListCtrl : public CWnd {
public:
    void SetExtendedStyle(DWORD styles);
    // fmt is LVCFMT_LEFT or LVCFMT_RIGHT; width in pixels. Gives the new index or -1.
    int InsertColumn(int index, const std::string& heading, int fmt, int width);
    bool DeleteColumn(int index);
    int GetColumnCount() const;  // as the header reports it

    bool DeleteAllItems();
    int InsertItem(int index, const std::string& text);  // gives the new index or -1
    bool SetItemText(int row, int column, const std::string& text);
};
