// The main window's list as the user works with it: check boxes that choose what is
// compacted, sorting by a column's header, a row's details, copying rows. The jobs address
// rows by the index they inserted them at; each item keeps that index as its data, so a sort
// moves rows without the jobs knowing.
#include "app/list_rules.h"
#include "app/quorvelline_dlg.h"
#include "job/database_list.h"
#include "job/database_selection.h"
#include "platform/program_dir.h"
#include "win/clipboard.h"

#include <vector>

namespace {
struct SortOrder {
    const std::vector<SortKey>* keys;  // by each item's data
    bool ascending;
};

int CALLBACK CompareItems(LPARAM a, LPARAM b, LPARAM context) {
    const SortOrder& order = *reinterpret_cast<const SortOrder*>(context);
    const std::vector<SortKey>& keys = *order.keys;
    int compared = 0;
    if (a >= 0 && b >= 0 && static_cast<size_t>(a) < keys.size() && static_cast<size_t>(b) < keys.size())
        compared = CompareSortKeys(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
    // Equal texts keep the order the rows came in, so a second click gives exactly the reverse.
    if (compared == 0) compared = a < b ? -1 : a > b ? 1 : 0;
    return order.ascending ? compared : -compared;
}

int PathColumn(ListLayout layout) {
    return layout == ListLayout::Scan ? static_cast<int>(ScanColumn::Path) : static_cast<int>(CompactColumn::Path);
}

int StateImage(UINT state) { return static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12); }
}  // namespace

void CQuorvellineDlg::ChangeList(const std::function<void()>& change) {
    RunOnWindowThread([&] {
        ++m_ownChanges;
        struct Done {
            int& changes;
            ~Done() { --changes; }
        } done{m_ownChanges};
        change();
    });
}

int CQuorvellineDlg::ItemOfRow(int row) const {
    if (row < 0) return -1;
    // Unsorted, a row is where it was inserted.
    if (row < m_listDb.GetItemCount() && m_listDb.GetItemData(row) == row) return row;
    return m_listDb.FindItemByData(row);
}

std::vector<std::string> CQuorvellineDlg::ItemCells(int item) const {
    std::vector<std::string> cells;
    for (size_t column = 0; column < LayoutColumns(m_layout).size(); ++column)
        cells.push_back(m_listDb.GetItemText(item, static_cast<int>(column)));
    return cells;
}

void CQuorvellineDlg::SortItems() {
    const int count = m_listDb.GetItemCount();
    std::vector<SortKey> keys(static_cast<size_t>(count));
    const SortKind kind = m_sortColumn >= 0 ? ColumnSortKind(m_layout, m_sortColumn) : SortKind::Number;
    for (int item = 0; item < count; ++item) {
        const LPARAM row = m_listDb.GetItemData(item);
        if (row < 0 || row >= count) continue;
        // Without a sort column the rows go back to the order they came in.
        keys[static_cast<size_t>(row)] =
            m_sortColumn >= 0 ? MakeSortKey(kind, m_listDb.GetItemText(item, m_sortColumn)) : SortKey{};
    }
    SortOrder order{&keys, m_sortColumn < 0 || m_sortAscending};
    m_listDb.SortItems(CompareItems, reinterpret_cast<LPARAM>(&order));
}

// Rows that come in or change while the list is sorted are put in their places once the
// calls in hand are done, not at every call.
void CQuorvellineDlg::ResortLater() {
    if (m_resortPosted) return;
    m_resortPosted = PostMessageA(m_hWnd, kResortMessage, 0, 0) != FALSE;
}

void CQuorvellineDlg::OnColumnClick(NMHDR* header, LRESULT* result) {
    *result = 0;
    const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
    m_sortAscending = column == m_sortColumn ? !m_sortAscending : true;
    m_sortColumn = column;
    SortItems();
    m_listDb.SetSortArrow(m_sortColumn, m_sortAscending);
}

void CQuorvellineDlg::OnItemChangedList(NMHDR* header, LRESULT* result) {
    *result = 0;
    if (m_ownChanges > 0) return;  // the window's own change, not the user's
    const NMLISTVIEW& change = *reinterpret_cast<NMLISTVIEW*>(header);
    if (!(change.uChanged & LVIF_STATE) || change.iItem < 0) return;
    const int before = StateImage(change.uOldState), after = StateImage(change.uNewState);
    // 0 is no box yet (a row being inserted), 1 unchecked, 2 checked.
    if (before == 0 || after == 0 || before == after) return;
    OnCheckToggled(change.iItem, after == 2);
}

void CQuorvellineDlg::OnCheckToggled(int item, bool checked) {
    const std::string path = m_listDb.GetItemText(item, PathColumn(m_layout));
    if (!path.empty() && IsUsableProgramDir(g_strProgramDir) && SaveDatabaseChoice(g_strProgramDir, path, checked))
        return;
    ChangeList([&] { m_listDb.SetCheck(item, !checked); });
    // A row without its path yet has nothing to remember: put back without a word.
    if (!path.empty()) Tell(kCheckNotSavedText);
}

void CQuorvellineDlg::ShowRowDetails(int item) {
    const auto details = m_rowDetails.find(static_cast<int>(m_listDb.GetItemData(item)));
    Tell(details != m_rowDetails.end() ? details->second : RowDetailsFromCells(m_layout, ItemCells(item)),
         TellIcon::Information);
}

void CQuorvellineDlg::OnListDoubleClick(NMHDR* header, LRESULT* result) {
    *result = 0;
    const NMITEMACTIVATE& click = *reinterpret_cast<NMITEMACTIVATE*>(header);
    if (click.iItem < 0) return;
    // A double click on the check box only ticks it.
    LVHITTESTINFO hit{};
    hit.pt = click.ptAction;
    SendMessageA(m_listDb.GetSafeHwnd(), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.flags & LVHT_ONITEMSTATEICON) return;
    ShowRowDetails(click.iItem);
}

// Enter on a row (without one, Enter is the close button's, as everywhere in the window).
void CQuorvellineDlg::OnListReturn(NMHDR*, LRESULT* result) {
    *result = 0;
    const int item = m_listDb.GetFocusedItem();
    if (item >= 0) ShowRowDetails(item);
}

void CQuorvellineDlg::OnListKeyDown(NMHDR* header, LRESULT* result) {
    *result = 0;
    if (GetKeyState(VK_CONTROL) >= 0) return;
    switch (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey) {
        case 'C':
            CopySelectedRows();
            break;
        case 'A':
            m_listDb.SelectAll();
            break;
    }
}

void CQuorvellineDlg::CopySelectedRows() {
    std::vector<RowCells> rows;
    for (int item : m_listDb.GetSelectedItems()) rows.push_back(ItemCells(item));
    if (rows.empty()) return;
    if (!SetClipboardText(m_hWnd, RowsAsTabText(m_layout, rows))) Tell(kCopyFailedText);
}
