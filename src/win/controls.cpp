#include "win/controls.h"

#include <vector>

namespace {
// Generous for a cell: a path is at most MAX_PATH bytes, a reason a few hundred.
constexpr int kCellBuffer = 4096;

LRESULT CALLBACK WantReturnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        const bool onRow = SendMessageA(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) != -1;
        if (key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN && onRow)
            return DefSubclassProc(hwnd, message, wParam, lParam) | DLGC_WANTALLKEYS;
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, WantReturnProc, 0);
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}
}  // namespace

std::string CWnd::GetText() const {
    int length = ::GetWindowTextLengthA(m_hWnd);
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    int got = ::GetWindowTextA(m_hWnd, buffer.data(), length + 1);
    return std::string(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0);
}

void CListCtrl::SetExtendedStyle(DWORD styles) { SendMessageA(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, styles); }

int CListCtrl::InsertColumn(int index, const std::string& heading, int fmt, int width) {
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = fmt;
    column.cx = width;
    column.pszText = const_cast<char*>(heading.c_str());
    column.iSubItem = index;
    return static_cast<int>(SendMessageA(m_hWnd, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column)));
}

bool CListCtrl::DeleteColumn(int index) { return SendMessageA(m_hWnd, LVM_DELETECOLUMN, index, 0) != FALSE; }

int CListCtrl::GetColumnCount() const {
    HWND header = reinterpret_cast<HWND>(SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    return header ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int CListCtrl::GetColumnWidth(int column) const {
    return static_cast<int>(SendMessageA(m_hWnd, LVM_GETCOLUMNWIDTH, column, 0));
}

void CListCtrl::SetSortArrow(int column, bool ascending) {
    HWND header = reinterpret_cast<HWND>(SendMessageA(m_hWnd, LVM_GETHEADER, 0, 0));
    for (int i = 0, n = GetColumnCount(); i < n; ++i) {
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == column) item.fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
        SendMessageA(header, HDM_SETITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
}

int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }

bool CListCtrl::DeleteAllItems() { return SendMessageA(m_hWnd, LVM_DELETEALLITEMS, 0, 0) != FALSE; }

int CListCtrl::InsertItem(int index, const std::string& text, LPARAM data) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = const_cast<char*>(text.c_str());
    item.lParam = data;
    return static_cast<int>(SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

bool CListCtrl::SetItemText(int row, int column, const std::string& text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    return SendMessageA(m_hWnd, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item)) != FALSE;
}

std::string CListCtrl::GetItemText(int row, int column) const {
    std::vector<char> buffer(kCellBuffer);
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = kCellBuffer;
    const LRESULT length = SendMessageA(m_hWnd, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return std::string(buffer.data(), length > 0 ? static_cast<size_t>(length) : 0);
}

LPARAM CListCtrl::GetItemData(int row) const {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    return SendMessageA(m_hWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : -1;
}

bool CListCtrl::SetItemData(int row, LPARAM data) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    item.lParam = data;
    return SendMessageA(m_hWnd, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item)) != FALSE;
}

int CListCtrl::FindItemByData(LPARAM data) const {
    LVFINDINFOA find{};
    find.flags = LVFI_PARAM;
    find.lParam = data;
    return static_cast<int>(
        SendMessageA(m_hWnd, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
}

bool CListCtrl::SortItems(PFNLVCOMPARE compare, LPARAM context) {
    return SendMessageA(m_hWnd, LVM_SORTITEMS, context, reinterpret_cast<LPARAM>(compare)) != FALSE;
}

bool CListCtrl::SetCheck(int row, bool checked) {
    LVITEMA item{};
    item.stateMask = LVIS_STATEIMAGEMASK;
    item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    return SendMessageA(m_hWnd, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item)) != FALSE;
}

bool CListCtrl::GetCheck(int row) const {
    const LRESULT state = SendMessageA(m_hWnd, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK);
    return ((state & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

int CListCtrl::GetCheckBoxWidth() const {
    HIMAGELIST images = reinterpret_cast<HIMAGELIST>(SendMessageA(m_hWnd, LVM_GETIMAGELIST, LVSIL_STATE, 0));
    int width = 0, height = 0;
    return images && ImageList_GetIconSize(images, &width, &height) ? width : 0;
}

void CListCtrl::WantReturnKey() { SetWindowSubclass(m_hWnd, WantReturnProc, 0, 0); }

std::vector<int> CListCtrl::GetSelectedItems() const {
    std::vector<int> rows;
    for (int row = -1; (row = static_cast<int>(SendMessageA(m_hWnd, LVM_GETNEXTITEM, row, LVNI_SELECTED))) != -1;)
        rows.push_back(row);
    return rows;
}

int CListCtrl::GetFocusedItem() const {
    return static_cast<int>(SendMessageA(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

void CListCtrl::SelectAll() {
    LVITEMA item{};
    item.stateMask = item.state = LVIS_SELECTED;
    SendMessageA(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
}
