#pragma once
// Thin wrappers over child controls: each method forwards to one control message.
// The wrappers do not own their windows; the dialog does.

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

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
    int GetColumnWidth(int column) const;
    // The header's sort arrow on one column (up when ascending), none on the others; column -1
    // clears them all.
    void SetSortArrow(int column, bool ascending);

    int GetItemCount() const;
    bool DeleteAllItems();
    // Gives the new index or -1; data is the item's own value (lParam).
    int InsertItem(int index, const std::string& text, LPARAM data = 0);
    bool SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    LPARAM GetItemData(int row) const;
    bool SetItemData(int row, LPARAM data);
    // The index of the item whose data is data, or -1.
    int FindItemByData(LPARAM data) const;
    // Sorts by compare(data1, data2, context), the items' data values.
    bool SortItems(PFNLVCOMPARE compare, LPARAM context);

    // The check box of a list with LVS_EX_CHECKBOXES.
    bool SetCheck(int row, bool checked);
    bool GetCheck(int row) const;
    // The width the check box takes before an item's text (0 without check boxes).
    int GetCheckBoxWidth() const;

    // Lets the Enter key reach the list while it has a focused row (the list then notifies
    // NM_RETURN), instead of pressing the dialog's default button.
    void WantReturnKey();

    std::vector<int> GetSelectedItems() const;  // in the list's order
    int GetFocusedItem() const;                 // -1 when none
    void SelectAll();
};
