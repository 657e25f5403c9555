/*
 * Sets up the main window, routes its messages to handlers and carries out the operations that
 * jobs ask of it. OnInitDialog records where the template put the controls, and each later resize
 * is computed from those records rather than from the current places, so rounding does not build
 * up. The operations that change rows or columns run inside ChangeList. Jobs name a row by the
 * index it was inserted at, which is kept as the item's data, so a sort can move items without
 * upsetting row numbers. Changes that could break the sort order ask for a later sort through
 * ResortLater.
 */
#include "app/quorvelline_dlg.h"

#include "app/product.h"
#include "app/resource.h"
#include "platform/process.h"
#include "platform/program_dir.h"
#include "win/message_box.h"

#include <algorithm>
#include <vector>

// Adding a button handler is one line here.
const CommandEntry<CQuorvellineDlg> CQuorvellineDlg::kCommands[] = {
    {IDC_SETTINGS, &CQuorvellineDlg::OnSettings},        {IDC_WEBSITE, &CQuorvellineDlg::OnWebSite},
    {IDC_SCAN, &CQuorvellineDlg::OnScanDatabases},       {IDC_STOP_SCAN, &CQuorvellineDlg::OnStopScan},
    {IDC_COMPACT, &CQuorvellineDlg::OnCompactDatabases}, {IDC_STOP_COMPACT, &CQuorvellineDlg::OnStopCompact},
};

const NotifyEntry<CQuorvellineDlg> CQuorvellineDlg::kNotifications[] = {
    {IDC_DB_LIST, LVN_ITEMCHANGED, &CQuorvellineDlg::OnItemChangedList},
    {IDC_DB_LIST, LVN_COLUMNCLICK, &CQuorvellineDlg::OnColumnClick},
    {IDC_DB_LIST, NM_DBLCLK, &CQuorvellineDlg::OnListDoubleClick},
    {IDC_DB_LIST, NM_RETURN, &CQuorvellineDlg::OnListReturn},
    {IDC_DB_LIST, LVN_KEYDOWN, &CQuorvellineDlg::OnListKeyDown},
};

namespace {
// Falls back to 96, at which lengths are not scaled, when there is no screen DC or it reports
// nothing usable. A DC from GetDC has to be given back with ReleaseDC.
int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

Box BoxOf(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
}  // namespace

// An icon from LoadIconA is shared and owned by the system, so the destructor does not destroy it.
CQuorvellineDlg::CQuorvellineDlg()
    : CDialog(IDD_QUORVELLINE_DIALOG),
      m_hIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_messageBox(AppMessageBox),
      m_createEngine(OurJetEngineFactory()) {}

CQuorvellineDlg::~CQuorvellineDlg() {
    // A modeless window goes before the title font it uses.
    if (!IsModal()) EndDialog(IDCANCEL);
}

void CQuorvellineDlg::DoDataExchange() {
    m_listDb.Attach(GetDlgItem(IDC_DB_LIST));
    m_stTitle.Attach(GetDlgItem(IDC_TITLE));
}

// The order matters: the control wrappers are attached before they are used, m_dpi is set before
// the title font and the column widths that depend on it, and the template places are kept before
// the window is first resized.
BOOL CQuorvellineDlg::OnInitDialog() {
    DoDataExchange();
    m_dpi = ScreenDpi();

    SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    LOGFONTA title{};
    // A positive lfHeight asks for a cell height rather than a character height. At 144 DPI the 22
    // pixels become 33.
    title.lfHeight = ScaleForDpi(22, m_dpi);
    title.lfWeight = FW_NORMAL;
    title.lfCharSet = ANSI_CHARSET;
    title.lfOutPrecision = OUT_DEFAULT_PRECIS;
    title.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    title.lfQuality = DEFAULT_QUALITY;
    title.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    lstrcpynA(title.lfFaceName, "宋体", LF_FACESIZE);
    m_fontTitle.Create(title);
    m_stTitle.SetFont(m_fontTitle.GetSafeHandle(), true);

    ::ShowWindow(GetDlgItem(IDC_STATUS), SW_HIDE);
    SetButtonState(ButtonState::Idle);
    m_listDb.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES);
    m_listDb.WantReturnKey();
    SetListLayout(ListLayout::Scan);

    // FitFirstPlaceToWorkArea needs m_templateClient and m_placed from this call; with m_placed
    // empty, PlaceControls would return without moving a control.
    KeepTemplatePlaces();
    FitFirstPlaceToWorkArea();

    std::string refusedPath;
    // A failure is only reported: the window still opens and the list load is still tried.
    if (GetProgramDir(g_strProgramDir, refusedPath) != 1)
        Tell(ProgramDirFailureText("获取路径时发生错误！", refusedPath));
    LoadDatabaseList();
    return TRUE;
}

// Has to run once, while the controls are still where the template put them. A second call would
// append every control to m_placed again.
void CQuorvellineDlg::KeepTemplatePlaces() {
    const SIZE templateClient = GetTemplateClientSize();
    m_templateClient = {templateClient.cx, templateClient.cy};
    for (const ControlAnchor& control : MainWindowAnchors()) {
        RECT rect;
        GetWindowRect(GetDlgItem(control.id), &rect);
        // Treats the RECT as two points, taking both corners from screen to client coordinates,
        // the ones PlaceControls works in.
        MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        m_placed.push_back({control.id, control.anchor, BoxOf(rect)});
    }
}

// At a high DPI the template can be larger than the screen: the window then starts as large
// as the work area, and cannot be made smaller than that.
void CQuorvellineDlg::FitFirstPlaceToWorkArea() {
    RECT window;
    GetWindowRect(m_hWnd, &window);
    RECT wanted{0, 0, m_templateClient.cx, m_templateClient.cy};
    // Grows the client rectangle to the outer window, which makes its left and top negative; the
    // offset below then brings it to the window's present corner. With a 600x400 client, 8-pixel
    // borders and 31 pixels above, {-8, -31, 608, 408} for a window at (100, 50) becomes {100, 50,
    // 716, 489}.
    AdjustWindowRectEx(&wanted, static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_EXSTYLE)));
    OffsetRect(&wanted, window.left - wanted.left, window.top - wanted.top);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoA(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const Box fitted = FitToWorkArea(BoxOf(wanted), BoxOf(monitor.rcWork));
        wanted = {fitted.left, fitted.top, fitted.right, fitted.bottom};
    }
    // Set before SetWindowPos, so that a WM_GETMINMAXINFO sent during that call is already
    // answered with the new minimum.
    m_minWindow = {wanted.right - wanted.left, wanted.bottom - wanted.top};
    // The system may have cut the window down itself, without moving the controls.
    SetWindowPos(m_hWnd, nullptr, wanted.left, wanted.top, m_minWindow.cx, m_minWindow.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // Called directly because SetWindowPos sends no WM_SIZE when the size stays the same.
    PlaceControls({client.right, client.bottom});
}

// Moves the controls as one batch, so they change place together instead of one after another.
void CQuorvellineDlg::PlaceControls(Size client) {
    if (m_placed.empty()) return;  // sized while the template is being made
    HDWP moves = BeginDeferWindowPos(static_cast<int>(m_placed.size()));
    for (const PlacedControl& control : m_placed) {
        const Box box = PlaceControl(control.anchor, control.inTemplate, m_templateClient, client);
        // DeferWindowPos can return a different handle, so the newest one is carried along. Null
        // means it failed: the batch is given up, and EndDeferWindowPos must not be called.
        if (moves)
            moves = DeferWindowPos(moves, GetDlgItem(control.id), nullptr, box.left, box.top, box.right - box.left,
                                   box.bottom - box.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (moves) EndDeferWindowPos(moves);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

bool CQuorvellineDlg::OnCommand(int id, int code) {
    // The base class gets the command only when the table dispatch gives false. The notification
    // code is not passed to the table, so its handlers cannot tell codes apart.
    return DispatchCommand(this, kCommands, id) || CDialog::OnCommand(id, code);
}

bool CQuorvellineDlg::OnNotify(NMHDR* header, LRESULT* result) {
    return DispatchNotify(this, kNotifications, header, result);
}

bool CQuorvellineDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_PAINT:
            return OnPaint();
        case WM_QUERYDRAGICON:
            *result = reinterpret_cast<LRESULT>(OnQueryDragIcon());
            return true;
        case WM_SIZE:
            // A minimised window has no useful client area, so the controls keep their places
            // until it is restored. The false below leaves the message to the default handling as
            // well.
            if (wParam != SIZE_MINIMIZED) PlaceControls({LOWORD(lParam), HIWORD(lParam)});
            return false;
        case WM_GETMINMAXINFO:
            // Until FitFirstPlaceToWorkArea has set a minimum, the system's own limits stand.
            if (m_minWindow.cx <= 0) return false;
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {m_minWindow.cx, m_minWindow.cy};
            return true;
        case kResortMessage:
            m_resortPosted = false;
            // Tested again on arrival, because SetListLayout may have put m_sortColumn back to -1
            // since the message was posted.
            if (m_sortColumn >= 0) SortItems();
            return true;
        default:
            return false;
    }
}

bool CQuorvellineDlg::OnPaint() {
    // Leaves before BeginPaint, which would validate the update region and leave the dialog
    // nothing to paint.
    if (!IsIconic(m_hWnd)) return false;  // the dialog paints itself
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(m_hWnd, &client);
    Point at = CentredIconPosition(client.right - client.left, client.bottom - client.top, GetSystemMetrics(SM_CXICON),
                                   GetSystemMetrics(SM_CYICON));
    DrawIcon(dc, at.x, at.y, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return true;
}

HCURSOR CQuorvellineDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

// The home page and the closing quote are adjacent literals joined at compile time, so
// QV_HOME_PAGE must stay a string literal.
std::string WebSiteCommandLine() { return std::string("explorer.exe \"") + QV_HOME_PAGE "\""; }

void CQuorvellineDlg::OnWebSite() {
    std::string text = WebSiteCommandLine();
    // Copied into a writable buffer; the string's range does not include its terminator, so that
    // is added by hand.
    std::vector<char> commandLine(text.begin(), text.end());
    commandLine.push_back('\0');
    RunAndWait(commandLine.data());
}

void CQuorvellineDlg::ShowStatus() { ::ShowWindow(GetDlgItem(IDC_STATUS), SW_SHOW); }

void CQuorvellineDlg::SetStatusText(const std::string& text) { SetWindowTextA(GetDlgItem(IDC_STATUS), text.c_str()); }

void CQuorvellineDlg::SetButtonState(ButtonState state) {
    for (const ButtonEnable& button : ButtonStateTable(state))
        ::EnableWindow(GetDlgItem(button.id), button.enabled ? TRUE : FALSE);
}

void CQuorvellineDlg::SetListLayout(ListLayout layout) {
    ChangeList([&] {
        // The rows stay, back in the order they came in: the new columns show no sort.
        if (m_sortColumn >= 0) {
            // Reset before SortItems, so the sort goes by insertion order, and while the old
            // columns still exist.
            m_sortColumn = -1;
            SortItems();
        }
        m_layout = layout;
        // Deleting column 0 shifts the others left, so repeating it as many times as there are
        // columns removes them all.
        for (int n = m_listDb.GetColumnCount(); n > 0; --n) m_listDb.DeleteColumn(0);
        const int checkBoxWidth = m_listDb.GetCheckBoxWidth();
        int index = 0;
        for (const ListColumn& column : LayoutColumns(layout)) {
            m_listDb.InsertColumn(index, column.heading,
                                  column.align == ColumnAlign::Right ? LVCFMT_RIGHT : LVCFMT_LEFT,
                                  ColumnWidthForDpi(column, index, m_dpi, checkBoxWidth));
            ++index;
        }
    });
}

void CQuorvellineDlg::RemoveAllRows() {
    ChangeList([&] {
        m_listDb.DeleteAllItems();
        // The details are keyed by row index, so any left behind would show up under new rows with
        // the same numbers.
        m_rowDetails.clear();
    });
}

// An index outside the list is clamped: 9 in a list of three rows becomes 3, an append. Inserting
// at 1 there renumbers rows 1 and 2 to 2 and 3, both in the item data and in m_rowDetails, before
// the new row takes 1.
void CQuorvellineDlg::InsertRow(int index, const std::string& text) {
    ChangeList([&] {
        const int count = m_listDb.GetItemCount();
        const int row = std::clamp(index, 0, count);
        if (row < count) {
            // The rows from there on move one on, as they do in an unsorted list.
            for (int item = 0; item < count; ++item) {
                const LPARAM at = m_listDb.GetItemData(item);
                if (at >= row) m_listDb.SetItemData(item, at + 1);
            }
            // Built as a new map because map keys cannot be changed in place, and moving 1 to 2
            // would meet the entry still held at 2.
            std::map<int, std::string> moved;
            for (auto& [at, details] : m_rowDetails) moved.emplace(at >= row ? at + 1 : at, std::move(details));
            m_rowDetails = std::move(moved);
        }
        // Ticked until the job says otherwise: a database nobody left out is compacted.
        m_listDb.SetCheck(m_listDb.InsertItem(m_sortColumn < 0 ? row : count, text, row), true);
        // In a sorted list the new item was put at the end, and the later sort brings it to its
        // place.
        if (m_sortColumn >= 0) ResortLater();
    });
}

void CQuorvellineDlg::SetCell(int row, int column, const std::string& text) {
    ChangeList([&] {
        // A row that is no longer in the list is passed over without an error.
        const int item = ItemOfRow(row);
        if (item < 0) return;
        m_listDb.SetItemText(item, column, text);
        // Only text in the sorted column can change the order.
        if (column == m_sortColumn) ResortLater();
    });
}

void CQuorvellineDlg::SetRowDetails(int row, const std::string& text) {
    ChangeList([&] {
        if (ItemOfRow(row) >= 0) m_rowDetails[row] = text;
    });
}

void CQuorvellineDlg::SetRowChecked(int row, bool checked) {
    ChangeList([&] {
        const int item = ItemOfRow(row);
        if (item >= 0) m_listDb.SetCheck(item, checked);
    });
}

void CQuorvellineDlg::Tell(const std::string& text, TellIcon icon) {
    m_messageBox(m_hWnd, text, MB_OK | (icon == TellIcon::Information ? MB_ICONINFORMATION : 0));
}

bool CQuorvellineDlg::Ask(const std::string& text, bool defaultYes) {
    const UINT type = MB_YESNO | MB_ICONQUESTION | (defaultYes ? MB_DEFBUTTON1 : MB_DEFBUTTON2);
    // Anything but IDYES counts as No, including the 0 a message box returns when it fails.
    return m_messageBox(m_hWnd, text, type) == IDYES;
}
