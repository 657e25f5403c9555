// Creates the real main window (modeless, on the test's display) and reads its controls back.
#include "../scan/scan_tree.h"
#include "app/list_rules.h"
#include "app/product.h"
#include "app/quorvelline_dlg.h"
#include "app/resource.h"
#include "job/database_selection.h"
#include "job/worker_slot.h"
#include "main_window_fixture.h"
#include "platform/program_dir.h"
#include "fake_window_ops.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
// One message box as the dialog asked for it: its text and its MB_ flags. The fixture's handler
// stores these in the order the boxes came, so tests can check count, wording and icons without a
// box on the screen.
struct Shown {
    std::string text;
    UINT type;
};

// Each test gets its own window, created and used on the test's thread. Most helpers read the
// controls back with plain window messages, so they report what the user would see and not what
// the dialog object believes. Row numbers passed to them are places on display, which differ from
// the row numbers of the window operations once the list is sorted.
class MainWindow : public ::testing::Test {
protected:
    // The order matters: the common control classes must be registered before the template can
    // create its list view, and the message box handler must be in place before Create, so that a
    // box raised during start-up is recorded too. The two handles exist only after Create.
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        dialog = std::make_unique<CQuorvellineDlg>();
        // Records the box and answers it at once with `answer`, so no test waits for a click. The
        // owner is checked each time, because a box owned by another window would not block this
        // one.
        dialog->SetMessageBoxHandler([this](HWND owner, const std::string& text, UINT type) {
            EXPECT_EQ(owner, dialog->GetSafeHwnd());
            shown.push_back({text, type});
            return answer;
        });
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on null
        // handles.
        ASSERT_TRUE(dialog->Create());
        hwnd = dialog->GetSafeHwnd();
        list = GetDlgItem(hwnd, IDC_DB_LIST);
    }

    // Returns the text as ANSI bytes, cut at 511. A control with no text gives an empty string.
    std::string Text(int id) const {
        char buffer[512] = {};
        GetDlgItemTextA(hwnd, id, buffer, sizeof buffer);
        return buffer;
    }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(hwnd, id)) != FALSE; }
    // IsWindowVisible also looks at the parents, so a true result means that the main window
    // itself is shown as well.
    bool Visible(int id) const { return IsWindowVisible(GetDlgItem(hwnd, id)) != FALSE; }

    // Comparable as a whole, so that one EXPECT_EQ checks heading, alignment and width of a
    // complete layout.
    struct Column {
        std::string heading;
        int fmt;
        int width;
        bool operator==(const Column&) const = default;
    };
    // The number of columns comes from the header control, not from a layout constant, so leftover
    // or doubled columns show up in the result.
    std::vector<Column> Columns() const {
        std::vector<Column> columns;
        HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
        int count = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            char buffer[64] = {};
            LVCOLUMNA column{};
            column.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH;
            column.pszText = buffer;
            column.cchTextMax = sizeof buffer;
            SendMessageA(list, LVM_GETCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
            // Only the alignment bits are kept. The format can carry other flags, which would make
            // the comparison with LVCFMT_LEFT or LVCFMT_RIGHT fail.
            columns.push_back({buffer, column.fmt & LVCFMT_JUSTIFYMASK, column.cx});
        }
        return columns;
    }
    // The row travels in the message's first parameter and the column in iSubItem. A cell that was
    // never set, or a row that does not exist, reads as an empty string, because the buffer starts
    // zeroed.
    std::string Cell(int row, int column) const {
        char buffer[512] = {};
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = sizeof buffer;
        SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    int RowCount() const { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }
    // Column 0 of every row, in the order the list shows them.
    std::vector<std::string> Numbers() const {
        std::vector<std::string> numbers;
        for (int r = 0; r < RowCount(); ++r) numbers.push_back(Cell(r, 0));
        return numbers;
    }
    // A control's place in the window's client area.
    Box PlaceOf(int id) const {
        RECT r;
        GetWindowRect(GetDlgItem(hwnd, id), &r);
        // A count of 2 converts the rectangle's two corners in one call, from screen to client
        // coordinates.
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
        return {r.left, r.top, r.right, r.bottom};
    }
    Size ClientSize() const {
        RECT r;
        GetClientRect(hwnd, &r);
        return {r.right, r.bottom};
    }
    // The widths the columns of a layout get at this display's DPI.
    std::vector<int> WidthsAtThisDpi(ListLayout layout) const {
        // MulDiv rounds to the nearest pixel: a width of 40 becomes 60 at 144 DPI. The first
        // column then gets the width of the check box image on top, unscaled, because the state
        // image list already gives its size in pixels. If the list has no state images, checkBox
        // stays 0.
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
        int checkBox = 0, height = 0;
        ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(SendMessageA(list, LVM_GETIMAGELIST, LVSIL_STATE, 0)),
                              &checkBox, &height);
        std::vector<int> widths;
        for (const ListColumn& column : LayoutColumns(layout))
            widths.push_back(MulDiv(column.width, dpi, 96) + (widths.empty() ? checkBox : 0));
        return widths;
    }
    void ClickHeader(int column) { ClickListHeader(list, column); }
    // Returns HDF_SORTUP, HDF_SORTDOWN or 0 for a column without an arrow.
    int SortArrow(int column) const {
        HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        SendMessageA(header, HDM_GETITEMA, column, reinterpret_cast<LPARAM>(&item));
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }
    void DoubleClickRow(int row) { DoubleClickListRow(list, row); }
    // Replaces the selection: index -1 addresses all rows and clears them first, so an empty list
    // of rows leaves nothing selected or focused. With several rows the last one ends up with the
    // focus, since just one item can hold it.
    void Select(std::initializer_list<int> rows) {
        LVITEMA none{};
        none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
        for (int row : rows) {
            LVITEMA item{};
            item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageA(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
        }
    }
    // A key pressed with Ctrl held, as the list view gets it.
    void CtrlKey(char key) {
        // The list view asks the thread's key state whether Ctrl is down, and a sent WM_KEYDOWN
        // does not change that state. So the key table is altered for the two messages and then
        // put back; otherwise later keys in this thread would still count as Ctrl combinations.
        BYTE keys[256] = {}, saved[256] = {};
        GetKeyboardState(saved);
        std::copy(std::begin(saved), std::end(saved), keys);
        // The high bit marks a key as held down.
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        SendMessageA(list, WM_KEYDOWN, key, 0);
        SendMessageA(list, WM_KEYUP, key, 0);
        SetKeyboardState(saved);
    }
    // Lets the window's posted work through (the list sorted again after rows came in).
    static void ProcessPostedMessages() {
        // Takes the messages of all windows of this thread and returns as soon as the queue is
        // empty, so work posted while dispatching is done as well.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    // Fills a compaction layout with rows given by their cells, through the window operations.
    void FillCompactRows(const std::vector<std::vector<std::string>>& rows) {
        // Each row needs kCompactColumnCount cells, empty ones included, as they are indexed
        // without a check. Changing the layout does not remove rows, so the helper expects an
        // empty list.
        WindowOps& ops = *dialog;
        ops.SetListLayout(ListLayout::Compact);
        for (size_t r = 0; r < rows.size(); ++r) {
            ops.InsertRow(static_cast<int>(r), rows[r][0]);
            for (int c = 1; c < kCompactColumnCount; ++c)
                ops.SetCell(static_cast<int>(r), c, rows[r][static_cast<size_t>(c)]);
        }
    }

    std::unique_ptr<CQuorvellineDlg> dialog;
    HWND hwnd = nullptr;
    HWND list = nullptr;
    std::vector<Shown> shown;
    // The button that message boxes report as pressed. Tests set it to IDYES or IDNO before they
    // make the dialog ask.
    int answer = IDOK;
};

}  // namespace

TEST_F(MainWindow, ControlsHaveTheirNumbersTextsKindsAndStyles) {
    struct Control {
        int id;
        const char* className;
        const char* text;
        DWORD styles;  // bits that must be set
    } controls[] = {
        {IDC_TITLE, "Static", QV_PRODUCT_TITLE, SS_CENTERIMAGE},
        {IDC_DB_LIST, "SysListView32", "", LVS_REPORT | LVS_ALIGNLEFT | WS_TABSTOP},
        {IDC_STATUS, "Static", "文件扫描信息", 0},
        {IDC_SCAN, "Button", "扫描数据库", WS_TABSTOP},
        {IDC_STOP_SCAN, "Button", "停止扫描数据库", WS_TABSTOP},
        {IDC_COMPACT, "Button", "压缩数据库", WS_TABSTOP},
        {IDC_STOP_COMPACT, "Button", "停止压缩数据库", WS_TABSTOP},
        {IDC_SETTINGS, "Button", "设置", WS_TABSTOP},
        {IDC_WEBSITE, "Button", "官方网站", WS_TABSTOP},
        {IDOK, "Button", "关闭", WS_TABSTOP | BS_DEFPUSHBUTTON},
    };
    for (const Control& c : controls) {
        HWND control = GetDlgItem(hwnd, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        char className[64] = {};
        GetClassNameA(control, className, sizeof className);
        EXPECT_STREQ(className, c.className) << c.id;
        EXPECT_EQ(Text(c.id), c.text) << c.id;
        LONG style = GetWindowLongA(control, GWL_STYLE);
        // The status label is hidden by the window's start-up.
        LONG shown = c.id == IDC_STATUS ? 0 : WS_VISIBLE;
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | shown) << c.id;
        // Only the listed bits are required, so a control may have further styles; an entry of 0
        // asks for nothing.
        EXPECT_EQ(static_cast<DWORD>(style) & c.styles, c.styles) << c.id;
    }
    // The dialog manager turns a child's border into a client edge.
    HWND listView = GetDlgItem(hwnd, IDC_DB_LIST);
    EXPECT_TRUE((GetWindowLongA(listView, GWL_STYLE) & WS_BORDER) ||
                (GetWindowLongA(listView, GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
    // SS_LEFT is zero, so the table's test for set bits could not detect a wrong kind here.
    // Masking out the type field and comparing it does. The same holds for BS_PUSHBUTTON below,
    // where the close button is left out because its type is BS_DEFPUSHBUTTON.
    EXPECT_EQ(GetWindowLongA(GetDlgItem(hwnd, IDC_TITLE), GWL_STYLE) & SS_TYPEMASK, SS_LEFT);
    EXPECT_EQ(GetWindowLongA(GetDlgItem(hwnd, IDC_STATUS), GWL_STYLE) & SS_TYPEMASK, SS_LEFT);
    for (int id : {IDC_SCAN, IDC_STOP_SCAN, IDC_COMPACT, IDC_STOP_COMPACT, IDC_SETTINGS, IDC_WEBSITE})
        EXPECT_EQ(GetWindowLongA(GetDlgItem(hwnd, id), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);

    char caption[256] = {};
    GetWindowTextA(hwnd, caption, sizeof caption);
    EXPECT_STREQ(caption, QV_PRODUCT_TITLE);
    DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    DWORD wanted = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    EXPECT_EQ(style & wanted, wanted);
    EXPECT_NE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
}

TEST_F(MainWindow, ControlsSitWhereTheDialogUnitsPutThem) {
    // Positions and sizes in dialog units, which depend on the dialog's font. They are converted
    // through the window itself, so the test holds at any DPI.
    struct Place {
        int id, x, y, width, height;
    } places[] = {
        {IDC_TITLE, 118, 7, 350, 16},         {IDC_DB_LIST, 7, 38, 571, 280},
        {IDC_STATUS, 17, 323, 547, 12},       {IDC_SCAN, 8, 341, 65, 22},
        {IDC_STOP_SCAN, 92, 341, 65, 22},     {IDC_COMPACT, 176, 341, 65, 22},
        {IDC_STOP_COMPACT, 260, 341, 65, 22}, {IDC_SETTINGS, 344, 341, 65, 22},
        {IDC_WEBSITE, 428, 341, 65, 22},      {IDOK, 512, 341, 65, 22},
    };
    for (const Place& p : places) {
        // The dialog manager converts position and size each on its own.
        RECT wanted{p.x, p.y, p.width, p.height};
        // MapDialogRect scales each of the four numbers separately, so passing the width and
        // height in right and bottom gives them with their own rounding. With a horizontal base
        // unit of 6, x 17 becomes 26 and width 547 becomes 821, ending at 847, whereas converting
        // the right edge 564 would give 846.
        ASSERT_TRUE(MapDialogRect(hwnd, &wanted));
        RECT actual;
        GetWindowRect(GetDlgItem(hwnd, p.id), &actual);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, wanted.left) << p.id;
        EXPECT_EQ(actual.top, wanted.top) << p.id;
        EXPECT_EQ(actual.right - actual.left, wanted.right) << p.id;
        EXPECT_EQ(actual.bottom - actual.top, wanted.bottom) << p.id;
    }
    // Buttons in one row, in table order from the left, the close button rightmost.
    int previousRight = -1;
    // The comparison is strict and a rectangle's right edge lies just outside it, so neighbours
    // must leave a gap: in dialog units the first button ends at 8 + 65 = 73 and the next begins
    // at 92.
    for (int id : {IDC_SCAN, IDC_STOP_SCAN, IDC_COMPACT, IDC_STOP_COMPACT, IDC_SETTINGS, IDC_WEBSITE, IDOK}) {
        RECT r;
        GetWindowRect(GetDlgItem(hwnd, id), &r);
        EXPECT_GT(r.left, previousRight) << id;
        previousRight = r.right;
    }
    // With the origin at 0, right and bottom are the client size itself. In these units the list
    // ends at 7 + 571 = 578 and the buttons at 341 + 22 = 363, so both keep a margin inside 585 by
    // 377.
    RECT size{0, 0, 585, 377};
    MapDialogRect(hwnd, &size);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
}

TEST_F(MainWindow, StartsIdleWithTheScanLayoutAndTheTitleFont) {
    EXPECT_FALSE(Visible(IDC_STATUS));
    for (int id : {IDC_TITLE, IDC_DB_LIST, IDC_SCAN, IDC_SETTINGS, IDOK}) EXPECT_TRUE(Visible(id));
    EXPECT_TRUE(Enabled(IDC_SCAN));
    EXPECT_FALSE(Enabled(IDC_STOP_SCAN));
    EXPECT_TRUE(Enabled(IDC_COMPACT));
    EXPECT_FALSE(Enabled(IDC_STOP_COMPACT));
    for (int id : {IDC_SETTINGS, IDC_WEBSITE, IDOK}) EXPECT_TRUE(Enabled(id));

    // Compared for equality, not as a mask, so an additional extended style fails the test too.
    EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
              LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES);
    // Widths for 96 DPI scaled to the display's; the first column also holds the check box.
    const std::vector<int> widths = WidthsAtThisDpi(ListLayout::Scan);
    // This checks the expected value itself: WidthsAtThisDpi adds nothing when the list has no
    // state images, and the comparison below could then agree on a column too narrow for its check
    // box.
    EXPECT_GT(widths[0], 40 + 10);
    EXPECT_EQ(Columns(), (std::vector<Column>{{"序号", LVCFMT_LEFT, widths[0]},
                                              {"文件名", LVCFMT_LEFT, widths[1]},
                                              {"大小", LVCFMT_RIGHT, widths[2]},
                                              {"时间", LVCFMT_LEFT, widths[3]},
                                              {"路径", LVCFMT_LEFT, widths[4]}}));
    EXPECT_EQ(RowCount(), 0);

    HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(hwnd, IDC_TITLE, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    // The height expected below is positive, which for a LOGFONT means the cell height, not the
    // character height. It grows with the display: 22 at 96 DPI is 33 at 144.
    LOGFONTA title{};
    // GetObject returns the number of bytes it stored, so this also proves that the handle really
    // is a font.
    ASSERT_EQ(GetObjectA(font, sizeof title, &title), static_cast<int>(sizeof title));
    EXPECT_EQ(title.lfHeight, MulDiv(22, GetDeviceCaps(GetDC(nullptr), LOGPIXELSY), 96));
    EXPECT_EQ(title.lfWidth, 0);
    EXPECT_EQ(title.lfWeight, FW_NORMAL);
    EXPECT_EQ(title.lfItalic | title.lfUnderline | title.lfStrikeOut, 0);
    EXPECT_EQ(title.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(title.lfPitchAndFamily, DEFAULT_PITCH | FF_SWISS);
    EXPECT_STREQ(title.lfFaceName, "宋体");

    // The same handle is expected for the big icon, the small icon and the drag icon, so comparing
    // handles is enough.
    HICON icon = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_BIG, 0));
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_SMALL, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd, WM_QUERYDRAGICON, 0, 0)), icon);
}

TEST_F(MainWindow, ExecutableOfAnyNameFindsItsFolder) {
    // This test program is app_test.exe, in a folder of its own.
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    // Keeps the closing backslash, since file names are appended to g_strProgramDir without one.
    folder.erase(folder.rfind('\\') + 1);
    // Start-up raised no message box, although the program is not running under its usual name.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(g_strProgramDir, folder);
    EXPECT_EQ(RowCount(), 0);
    EXPECT_EQ(Columns().size(), 5u);
}

TEST_F(MainWindow, AnsiTextsAreCodePage936) {
    // Read back through the wide calls: bytes that only round-trip would not match here.
    struct Control {
        int id;
        const wchar_t* text;
    } controls[] = {{IDC_SCAN, L"扫描数据库"}, {IDC_STATUS, L"文件扫描信息"}, {IDOK, L"关闭"}};
    for (const Control& c : controls) {
        wchar_t text[64] = {};
        GetDlgItemTextW(hwnd, c.id, text, 64);
        EXPECT_STREQ(text, c.text) << c.id;
    }
    // The headings take another way than the window texts above: they are stored by the list view
    // through its own messages, so they are checked separately.
    const wchar_t* headings[] = {L"序号", L"文件名", L"大小", L"时间", L"路径"};
    for (int i = 0; i < 5; ++i) {
        wchar_t text[64] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = 64;
        SendMessageW(list, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        EXPECT_STREQ(text, headings[i]) << i;
    }
}

TEST_F(MainWindow, ManifestBringsCommonControls6AndDpiAwareness) {
    // Only the buttons of common controls 6 answer BCM_GETIDEALSIZE.
    SIZE ideal{};
    EXPECT_TRUE(SendDlgItemMessageA(hwnd, IDC_SCAN, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
    EXPECT_GT(ideal.cx, 0);
    // To a process that is not DPI aware Windows reports 96 DPI whatever the display has, and the
    // scaled widths and font height in the other tests would then prove nothing.
    EXPECT_TRUE(IsProcessDPIAware());
}

TEST_F(MainWindow, ButtonStatesSetTheFourJobButtonsTogether) {
    // The window starts idle, so Idle comes last: by then it has to enable buttons that the
    // earlier states disabled. In each state just one of the two stop buttons at most is enabled.
    struct Case {
        ButtonState state;
        bool scan, stopScan, compact, stopCompact;
    } cases[] = {
        {ButtonState::Scanning, false, true, false, false},
        {ButtonState::Compacting, false, false, false, true},
        {ButtonState::Idle, true, false, true, false},
    };
    for (const Case& c : cases) {
        dialog->SetButtonState(c.state);
        EXPECT_EQ(Enabled(IDC_SCAN), c.scan);
        EXPECT_EQ(Enabled(IDC_STOP_SCAN), c.stopScan);
        EXPECT_EQ(Enabled(IDC_COMPACT), c.compact);
        EXPECT_EQ(Enabled(IDC_STOP_COMPACT), c.stopCompact);
        // These three stay usable while a job runs.
        for (int id : {IDC_SETTINGS, IDC_WEBSITE, IDOK}) EXPECT_TRUE(Enabled(id));
    }
}

TEST_F(MainWindow, LayoutsAreRebuiltFromNothing) {
    dialog->SetListLayout(ListLayout::Compact);
    const std::vector<int> widths = WidthsAtThisDpi(ListLayout::Compact);
    EXPECT_EQ(Columns(), (std::vector<Column>{{"序号", LVCFMT_LEFT, widths[0]},
                                              {"文件名", LVCFMT_LEFT, widths[1]},
                                              {"原始大小", LVCFMT_RIGHT, widths[2]},
                                              {"优化后大小", LVCFMT_RIGHT, widths[3]},
                                              {"压缩率", LVCFMT_RIGHT, widths[4]},
                                              {"优化情况", LVCFMT_LEFT, widths[5]},
                                              {"数据库路径", LVCFMT_LEFT, widths[6]}}));
    // Setting the same layout again must not append a second set of seven columns.
    dialog->SetListLayout(ListLayout::Compact);
    EXPECT_EQ(Columns().size(), 7u);
    dialog->SetListLayout(ListLayout::Scan);
    ASSERT_EQ(Columns().size(), 5u);
    EXPECT_EQ(Columns()[4], (Column{"路径", LVCFMT_LEFT, WidthsAtThisDpi(ListLayout::Scan)[4]}));
    // The check boxes are a style of the list, not of its columns, and have to survive the
    // rebuilding.
    EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_CHECKBOXES,
              static_cast<LRESULT>(LVS_EX_CHECKBOXES));
}

TEST_F(MainWindow, RowsCellsAndStatusGoThroughTheWindowOperations) {
    WindowOps& ops = *dialog;
    ops.InsertRow(0, "1");
    ops.SetCell(0, 1, "数据.mdb");
    ops.SetCell(0, 4, "C:\\站点\\数据.mdb");
    // Inserted before the existing row, which moves down to row 1 and has to take its cells along.
    ops.InsertRow(0, "0");
    ops.InsertRow(5, "2");  // past the end: appended
    ASSERT_EQ(RowCount(), 3);
    EXPECT_EQ(Cell(0, 0), "0");
    EXPECT_EQ(Cell(1, 0), "1");
    EXPECT_EQ(Cell(1, 1), "数据.mdb");
    EXPECT_EQ(Cell(1, 4), "C:\\站点\\数据.mdb");
    EXPECT_EQ(Cell(2, 0), "2");
    ops.RemoveAllRows();
    EXPECT_EQ(RowCount(), 0);

    // The status label is hidden after start-up, so it is this call that makes it visible.
    ops.ShowStatus();
    ops.SetStatusText("开始扫描...");
    EXPECT_TRUE(Visible(IDC_STATUS));
    EXPECT_EQ(Text(IDC_STATUS), "开始扫描...");
}

TEST_F(MainWindow, WindowOperationsWorkFromAWorkerThread) {
    // Written by the worker and read by this thread without a lock, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        WindowOps& ops = *dialog;
        ops.SetButtonState(ButtonState::Scanning);
        ops.ShowStatus();
        for (int i = 0; i < 20; ++i) {
            ops.InsertRow(i, std::to_string(i + 1));
            ops.SetCell(i, 1, "f" + std::to_string(i));
        }
        ops.SetStatusText("完成");
        // Set after the last window operation, so once this thread sees it, the worker no longer
        // needs the message loop and can be joined.
        done = true;
        PostThreadMessageA(0, 0, 0, 0);
    });
    // Each call is a synchronous call into this thread: keep the messages flowing.
    DWORD start = GetTickCount();
    // The limit of ten seconds ends the loop if an operation hangs. The unsigned subtraction stays
    // right when the tick count wraps round.
    while (!done && GetTickCount() - start < 10000) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // Wakes for any message, including calls sent from the worker, but only PeekMessage above
        // actually delivers them. The 10 ms timeout makes the loop look at `done` again even if no
        // message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    worker.join();
    ASSERT_TRUE(done);
    // No posted work has to be processed first: the operations are synchronous, so their results
    // are already in the controls.
    EXPECT_EQ(RowCount(), 20);
    EXPECT_EQ(Cell(19, 0), "20");
    EXPECT_EQ(Cell(19, 1), "f19");
    EXPECT_EQ(Text(IDC_STATUS), "完成");
    EXPECT_TRUE(Visible(IDC_STATUS));
    EXPECT_TRUE(Enabled(IDC_STOP_SCAN));
    EXPECT_FALSE(Enabled(IDC_SCAN));
}

TEST_F(MainWindow, TellAndAskUseTheirButtonsAndIcons) {
    shown.clear();
    dialog->Tell("拒绝");
    dialog->Tell("信息", TellIcon::Information);
    // The handler returns `answer` as the button pressed: IDYES must come out of Ask as true and
    // IDNO as false.
    answer = IDYES;
    EXPECT_TRUE(dialog->Ask("是否?"));
    answer = IDNO;
    EXPECT_FALSE(dialog->Ask("是否?"));
    ASSERT_EQ(shown.size(), 4u);
    // MB_OK is zero, so this also says that a plain Tell shows no icon.
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(shown[2].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(shown[0].text, "拒绝");
    EXPECT_EQ(shown[2].text, "是否?");
}

TEST_F(MainWindow, SelectingRowsChangesNothing) {
    dialog->InsertRow(0, "1");
    LVITEMA item{};
    // A list view reports selection and check box changes through the same notification, so the
    // window has to tell them apart. Selecting a row must not be taken for a tick.
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(Columns().size(), 5u);
    EXPECT_TRUE(shown.empty());
}

TEST_F(MainWindow, CloseCommandsEndTheWindowAtOnce) {
    for (UINT how : {0u, 1u, 2u}) {
        // The previous round destroyed the window, so a new dialog is built and hwnd and list are
        // set afresh. The first round uses the window from the fixture.
        if (!IsWindow(hwnd)) SetUp();
        if (how == 0) SendMessageA(hwnd, WM_COMMAND, IDOK, 0);
        if (how == 1) SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        if (how == 2) {
            // The dialog turns its close command into a posted cancel command.
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            // The cancel command is still in the queue when SendMessage returns, so it has to be
            // dispatched here. The loop checks the window first and stops once it is gone.
            MSG msg;
            while (IsWindow(hwnd) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        EXPECT_FALSE(IsWindow(hwnd)) << how;
        // The dialog object outlives its window and must have let go of the handle.
        EXPECT_EQ(dialog->GetSafeHwnd(), nullptr) << how;
    }
}

TEST(WebSite, OpensTheHomePageThroughExplorer) {
    const std::string line = WebSiteCommandLine();
    // A search from position 0 backwards can only match at the start, so this is a test for the
    // prefix. The opening quote here and the closing one below show that the address is passed as
    // a single argument.
    EXPECT_EQ(line.rfind("explorer.exe \"http", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with("/?from=QuorvellineV100\"")) << line;
}

// The recording stand-in must show what the real window shows after the same calls.
TEST_F(MainWindow, RecordingStandInShowsWhatTheRealWindowShows) {
    FakeWindowOps fake;
    fake.SetListLayout(ListLayout::Scan);  // the real window starts in it
    // Runs the same calls on both through the WindowOps interface, the real window first, so that
    // the two can only differ in how they carry them out.
    auto both = [&](auto call) {
        call(static_cast<WindowOps&>(*dialog));
        call(static_cast<WindowOps&>(fake));
    };
    // Reads as many cells per row as the list has columns at that moment, 5 or 7, so the
    // comparison also covers the cells that a layout leaves empty.
    auto realRows = [&] {
        std::vector<std::vector<std::string>> rows;
        int columns = static_cast<int>(Columns().size());
        for (int r = 0; r < RowCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < columns; ++c) rows.back().push_back(Cell(r, c));
        }
        return rows;
    };
    // The script goes through the edge cases: row 7 does not exist, so "2" is appended as row 1,
    // which is why the next call fills row 1; row 5 is missing, and its cell must leave no trace;
    // the last insert pushes both rows down. The expected order is "0", "1", "2".
    both([](WindowOps& w) {
        w.InsertRow(0, "1");
        w.SetCell(0, 1, "a.mdb");
        w.SetCell(0, 4, "C:\\a.mdb");
        w.InsertRow(7, "2");  // past the end
        w.SetCell(1, 2, "12 KB");
        w.SetCell(5, 1, "no such row");
        w.InsertRow(0, "0");
    });
    EXPECT_EQ(fake.Snapshot().rows, realRows());

    // Changes the layout with rows still in the list, so both must agree on what becomes of the
    // old cells under the new columns.
    both([](WindowOps& w) { w.SetListLayout(ListLayout::Compact); });
    EXPECT_EQ(fake.Snapshot().rows, realRows());

    both([](WindowOps& w) {
        w.RemoveAllRows();
        w.InsertRow(0, "1");
        w.SetCell(0, 6, "D:\\b.mdb");
        w.SetCell(0, 5, "成功");
    });
    EXPECT_EQ(fake.Snapshot().rows, realRows());
}

TEST_F(MainWindow, ControlsFollowTheWindowsSize) {
    ShowWindow(hwnd, SW_SHOW);
    const int ids[] = {IDC_TITLE,   IDC_DB_LIST,      IDC_STATUS,   IDC_SCAN,    IDC_STOP_SCAN,
                       IDC_COMPACT, IDC_STOP_COMPACT, IDC_SETTINGS, IDC_WEBSITE, IDOK};
    std::map<int, Box> atStart;
    for (int id : ids) atStart[id] = PlaceOf(id);
    const Size start = ClientSize();
    RECT window;
    GetWindowRect(hwnd, &window);
    const Size startWindow{window.right - window.left, window.bottom - window.top};

    // The smallest size a user can drag it to is the template's own.
    MINMAXINFO limits{};
    // Sent by hand to read the limits that Windows would ask for during a drag. The struct starts
    // zeroed, so the values compared are those filled in on the way.
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, startWindow.cx);
    EXPECT_EQ(limits.ptMinTrackSize.y, startWindow.cy);

    SetWindowPos(hwnd, nullptr, 0, 0, startWindow.cx + 200, startWindow.cy + 100, SWP_NOMOVE | SWP_NOZORDER);
    // The frame keeps its thickness, so the client area grows by the same amounts as the window.
    // If the display does not allow that size the test stops here, as the numbers below would mean
    // nothing.
    ASSERT_EQ(ClientSize().cx, start.cx + 200);
    ASSERT_EQ(ClientSize().cy, start.cy + 100);
    // Shifts a box by dx and dy, then stretches its right and bottom edges. For the list, (0, 0,
    // 200, 100) means that the top left corner stays and the extra space goes into its size.
    auto moved = [](Box b, int dx, int dy, int grownX, int grownY) {
        return Box{b.left + dx, b.top + dy, b.right + dx + grownX, b.bottom + dy + grownY};
    };
    // Half of the extra 200 pixels goes to the left of the title, whose own size stays the same.
    EXPECT_EQ(PlaceOf(IDC_TITLE), moved(atStart[IDC_TITLE], 100, 0, 0, 0));  // still centred
    EXPECT_EQ(PlaceOf(IDC_DB_LIST), moved(atStart[IDC_DB_LIST], 0, 0, 200, 100));
    EXPECT_EQ(PlaceOf(IDC_STATUS), moved(atStart[IDC_STATUS], 0, 100, 200, 0));
    for (int id : {IDC_SCAN, IDC_STOP_SCAN, IDC_COMPACT, IDC_STOP_COMPACT, IDC_SETTINGS, IDC_WEBSITE})
        EXPECT_EQ(PlaceOf(id), moved(atStart[id], 0, 100, 0, 0)) << id;
    EXPECT_EQ(PlaceOf(IDOK), moved(atStart[IDOK], 200, 100, 0, 0));

    // Maximised, the list fills the screen and the buttons sit along its bottom edge.
    ShowWindow(hwnd, SW_MAXIMIZE);
    const Size full = ClientSize();
    // The maximised window must be larger than the size tested above, or the checks that follow
    // would add nothing.
    EXPECT_GT(full.cx, start.cx + 200);
    EXPECT_EQ(PlaceOf(IDC_DB_LIST), moved(atStart[IDC_DB_LIST], 0, 0, full.cx - start.cx, full.cy - start.cy));
    EXPECT_EQ(PlaceOf(IDOK), moved(atStart[IDOK], full.cx - start.cx, full.cy - start.cy, 0, 0));

    // Back to its first size, everything is where the template put it.
    ShowWindow(hwnd, SW_RESTORE);
    SetWindowPos(hwnd, nullptr, 0, 0, startWindow.cx, startWindow.cy, SWP_NOMOVE | SWP_NOZORDER);
    // Exact equality after three resizes shows that no rounding error builds up from one size to
    // the next.
    for (int id : ids) EXPECT_EQ(PlaceOf(id), atStart[id]) << id;
}

// The rows as a compaction leaves them: number, name, sizes, ratio, result, path.
const std::vector<std::vector<std::string>> kCompactedRows = {
    {"1", "b.mdb", "2849 KB", "1200 KB", "57.88 %", "优化成功", "D:\\web\\b.mdb"},
    {"2", "A.mdb", "420 KB", "", "", "优化成功，替换文件失败", "D:\\web\\A.mdb"},
    {"3", "c.mdb", "12 KB", "10 KB", "16.67 %", "优化成功", "D:\\web\\c.mdb"},
    {"4", "d.mdb", "316 KB", "300 KB", "5.06 %", "优化成功", "D:\\web\\d.mdb"},
};

TEST_F(MainWindow, HeaderClicksSortByEachKindOfColumnAndBack) {
    FillCompactRows(kCompactedRows);
    using Order = std::vector<std::string>;
    // The clicks build on each other: a first click on a column sorts ascending, a second on the
    // same column reverses it, and another column starts ascending again. Sizes compare as
    // numbers; as text "2849 KB" would come before "316 KB" and give 3, 1, 4, 2. The row without a
    // ratio comes last when ascending. Descending is the exact reverse, ties included: 1, 3, 4, 2
    // becomes 2, 4, 3, 1.
    struct Click {
        CompactColumn column;
        Order numbers;  // column 0 of the rows as shown after the click
        int arrow;
    } clicks[] = {
        {CompactColumn::SizeBefore, {"3", "4", "2", "1"}, HDF_SORTUP},  // by KB: 12, 316, 420, 2849
        {CompactColumn::SizeBefore, {"1", "2", "4", "3"}, HDF_SORTDOWN},
        {CompactColumn::Ratio, {"4", "3", "1", "2"}, HDF_SORTUP},  // 5.06, 16.67, 57.88, none
        {CompactColumn::FileName, {"2", "1", "3", "4"}, HDF_SORTUP},
        {CompactColumn::Result, {"1", "3", "4", "2"}, HDF_SORTUP},  // equal results keep their order
        {CompactColumn::Result, {"2", "4", "3", "1"}, HDF_SORTDOWN},
        {CompactColumn::Number, {"1", "2", "3", "4"}, HDF_SORTUP},  // ascending again at once
        {CompactColumn::Number, {"4", "3", "2", "1"}, HDF_SORTDOWN},
    };
    for (const Click& click : clicks) {
        const int column = static_cast<int>(click.column);
        SCOPED_TRACE(column);
        ClickHeader(column);
        EXPECT_EQ(Numbers(), click.numbers);
        // The arrow has to leave the column clicked before, so every column is looked at after
        // each click.
        for (int other = 0; other < kCompactColumnCount; ++other)
            EXPECT_EQ(SortArrow(other), other == column ? click.arrow : 0) << other;
    }
}

TEST_F(MainWindow, JobsReachTheirRowsWhileTheListIsSorted) {
    FillCompactRows(kCompactedRows);
    ClickHeader(static_cast<int>(CompactColumn::SizeBefore));
    ClickHeader(static_cast<int>(CompactColumn::SizeBefore));  // largest first: 1, 2, 4, 3
    WindowOps& ops = *dialog;
    // The window operations count rows in the order they were inserted, whatever the sorting, so a
    // job can keep using its own numbers. Cell reads by place on display: index 2 is the row
    // numbered 3, shown at place 3 in the order 1, 2, 4, 3.
    ops.SetCell(2, CompactColumn::Result, "优化中……");  // the row inserted third, shown last
    EXPECT_EQ(Cell(3, static_cast<int>(CompactColumn::Result)), "优化中……");
    EXPECT_EQ(Cell(3, 0), "3");
    // The row inserted first is also the one shown first here, with 2849 KB, so index and place
    // happen to agree.
    ops.SetRowChecked(0, false);
    EXPECT_FALSE(ListView_GetCheckState(list, 0));
    EXPECT_TRUE(ListView_GetCheckState(list, 1));

    // A row that comes in goes to its place once the calls in hand are done.
    ops.InsertRow(4, "5");
    // Index 4 still means the new row after its size is set, although 5000 KB makes it the largest
    // and will take it to the top.
    ops.SetCell(4, CompactColumn::SizeBefore, "5000 KB");
    ops.SetCell(4, CompactColumn::FileName, "e.mdb");
    // The list is sorted again by a posted message, so the new order can be relied on only after
    // the queue has been emptied.
    ProcessPostedMessages();
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"5", "1", "2", "4", "3"}));
    EXPECT_EQ(Cell(0, static_cast<int>(CompactColumn::FileName)), "e.mdb");

    // A new layout shows the rows in the order they came in.
    ops.SetListLayout(ListLayout::Scan);
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    for (int column = 0; column < kScanColumnCount; ++column) EXPECT_EQ(SortArrow(column), 0);
    // Unchecked by the job above, and no user's choice: nothing was saved.
    EXPECT_FALSE(ListView_GetCheckState(list, 0));
    EXPECT_EQ(GetFileAttributesA((g_strProgramDir + kUncheckedListFileName).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(MainWindow, DoubleClickOrEnterOpensTheRowsDetails) {
    FillCompactRows(kCompactedRows);
    const std::string details = "优化过程中发生错误，原因：数据库设有密码\r\n数据库：D:\\web\\A.mdb";
    // Index 1 is A.mdb by order of insertion. After the sort by name it is shown at place 0, so
    // the double click below proves that details follow their row and not its place.
    dialog->SetRowDetails(1, details);
    ClickHeader(static_cast<int>(CompactColumn::FileName));  // A.mdb first
    shown.clear();

    DoubleClickRow(0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, details);
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));

    // Enter on the selected row, the list having the focus: the dialog's default button (close)
    // is not pressed.
    ShowWindow(hwnd, SW_SHOW);
    SetFocus(list);
    Select({1});  // b.mdb, which has no details of its own: its columns under their headings
    // The key goes through IsDialogMessage because that is where Enter is normally turned into a
    // press of the default button. Sending it straight to the list would not test whether the
    // window stays open.
    MSG enter{};
    enter.hwnd = list;
    enter.message = WM_KEYDOWN;
    enter.wParam = VK_RETURN;
    EXPECT_TRUE(IsDialogMessageA(hwnd, &enter));
    ASSERT_TRUE(IsWindow(hwnd));
    ASSERT_EQ(shown.size(), 2u);
    // A row without details is described from the list itself: one line for each column, heading
    // and cell, joined by line breaks with none at the end.
    EXPECT_EQ(shown[1].text,
              "序号：1\r\n文件名：b.mdb\r\n原始大小：2849 KB\r\n优化后大小：1200 KB\r\n压缩率：57.88 %\r\n"
              "优化情况：优化成功\r\n数据库路径：D:\\web\\b.mdb");

    // A layout rebuilt for a new job forgets the old rows' details.
    dialog->RemoveAllRows();
    dialog->InsertRow(0, "1");
    DoubleClickRow(0);
    ASSERT_EQ(shown.size(), 3u);
    // Only the beginning is compared: the number that was set and a file name that is empty.
    EXPECT_EQ(shown[2].text.rfind("序号：1\r\n文件名：\r\n", 0), 0u) << shown[2].text;

    // With no row in hand, Enter is the close button's, as before.
    Select({});
    EXPECT_TRUE(IsDialogMessageA(hwnd, &enter));
    EXPECT_FALSE(IsWindow(hwnd));
    // Closing the window this way raised no further box.
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(MainWindow, CtrlCCopiesTheSelectedRowsAsTabSeparatedText) {
    FillCompactRows(kCompactedRows);
    CtrlKey('A');
    EXPECT_EQ(ListView_GetSelectedCount(list), 4u);
    // The list is unsorted, so places 0 and 2 are the rows numbered 1 and 3. Row 2 between them
    // must be missing from the copy.
    Select({0, 2});
    CtrlKey('C');

    // A line of headings comes first, then one line per selected row in display order. Each line
    // ends with CR LF, the last one too.
    const std::string expected =
        "序号\t文件名\t原始大小\t优化后大小\t压缩率\t优化情况\t数据库路径\r\n"
        "1\tb.mdb\t2849 KB\t1200 KB\t57.88 %\t优化成功\tD:\\web\\b.mdb\r\n"
        "3\tc.mdb\t12 KB\t10 KB\t16.67 %\t优化成功\tD:\\web\\c.mdb\r\n";
    // The same text in wide characters. A program that pastes may ask for either format, and this
    // one shows whether the Chinese text was converted with the right code page.
    const std::wstring expectedWide =
        L"序号\t文件名\t原始大小\t优化后大小\t压缩率\t优化情况\t数据库路径\r\n"
        L"1\tb.mdb\t2849 KB\t1200 KB\t57.88 %\t优化成功\tD:\\web\\b.mdb\r\n"
        L"3\tc.mdb\t12 KB\t10 KB\t16.67 %\t优化成功\tD:\\web\\c.mdb\r\n";
    ASSERT_TRUE(OpenClipboard(hwnd));
    HANDLE ansi = GetClipboardData(CF_TEXT);
    HANDLE wide = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(ansi, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(ansi))), expected);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(wide))), expectedWide);
    // The clipboard owns both handles, so they are unlocked but not freed.
    GlobalUnlock(ansi);
    GlobalUnlock(wide);
    CloseClipboard();
    EXPECT_TRUE(shown.empty());
}

// A scan in the real window, its rows' check boxes ticked off by the user: the choice is saved
// beside the program and a new scan shows it again.
class CheckBoxTest : public MainWindowTest {
protected:
    // The base fixture goes first because the files are looked for in its m_programDir. Removing
    // them here as well as in TearDown keeps files from an aborted run out of the test.
    void SetUp() override {
        MainWindowTest::SetUp();
        RemoveProgramFiles();
    }
    // The reverse order: the window is destroyed before its files are removed, and the base
    // fixture cleans up last.
    void TearDown() override {
        m_dialog.reset();
        RemoveProgramFiles();
        MainWindowTest::TearDown();
    }
    // Each name is tried as a file and as a folder, since one test puts a folder in place of the
    // list file. The call that does not fit simply fails, as both do when nothing is there, so the
    // results are ignored.
    void RemoveProgramFiles() {
        for (const char* name : {"scandir.txt", "MdbFile.db", kUncheckedListFileName}) {
            const std::string path = m_programDir + name;
            DeleteFileA(path.c_str());
            RemoveDirectoryA(path.c_str());
        }
    }
    void Scan() {
        Press(IDC_SCAN);
        // Waits with the message loop running. The worker's window operations are synchronous
        // calls into this thread, so a plain wait would block both sides.
        ScanWorker().WaitProcessingMessages();
    }
    HWND List() const { return GetDlgItem(m_hwnd, IDC_DB_LIST); }
    int RowOf(const std::string& path) const { return MainWindowTest::RowOf(path, 5); }
    void ClickCheckBox(int row) { ClickListCheckBox(List(), row); }
    // Reads the saved choice from the program folder each time, so it shows what reached the disk
    // and not what the window remembers.
    std::string Unchecked() const { return DatabaseSelection::Read(m_programDir).Text(); }
};

TEST_F(CheckBoxTest, ToggleIsSavedAndARescanKeepsIt) {
    MakeFolder(Path("www"));
    // One path has Chinese characters and another extension, so the saved text is also tested with
    // a name beyond ASCII.
    const std::string news = Path("www\\news.mdb"), forum = Path("www\\论坛.asa");
    MakeJetFile(news, 0x20000);
    MakeJetFile(forum, 0x20000);
    WriteBytes(m_programDir + "scandir.txt", Path("www") + "\r\n");
    OpenWindow();
    Scan();
    ASSERT_EQ(ListRows(5).size(), 2u);
    for (int row = 0; row < 2; ++row) EXPECT_TRUE(ListView_GetCheckState(List(), row)) << row;
    EXPECT_EQ(Unchecked(), "") << "the scan's own ticks are no choice of the user's";

    // The row is looked up by path before each use, because a new scan or a new window need not
    // list the files in the same places.
    ClickCheckBox(RowOf(forum));
    EXPECT_FALSE(ListView_GetCheckState(List(), RowOf(forum)));
    EXPECT_EQ(Unchecked(), forum + "\r\n");

    // A new scan, and a new window loading the list, show the choice again.
    Scan();
    EXPECT_FALSE(ListView_GetCheckState(List(), RowOf(forum)));
    EXPECT_TRUE(ListView_GetCheckState(List(), RowOf(news)));
    // The old dialog is destroyed before the new one opens, so the choice can only come from the
    // saved file.
    m_dialog.reset();
    OpenWindow();
    EXPECT_FALSE(ListView_GetCheckState(List(), RowOf(forum)));

    // Ticked again: nothing is left out.
    ClickCheckBox(RowOf(forum));
    EXPECT_TRUE(ListView_GetCheckState(List(), RowOf(forum)));
    EXPECT_EQ(Unchecked(), "");
    // One question for each of the two scans and nothing else: neither the ticks nor loading the
    // list in the second window raised a box.
    EXPECT_EQ(m_shown, (std::vector<std::string>{"确定开始搜索MDB数据库文件吗？", "确定开始搜索MDB数据库文件吗？"}));
}

TEST_F(CheckBoxTest, ChoiceThatCannotBeSavedIsPutBackAndSaidSo) {
    MakeFolder(Path("www"));
    MakeJetFile(Path("www\\news.mdb"), 0x20000);
    WriteBytes(m_programDir + "scandir.txt", Path("www") + "\r\n");
    OpenWindow();
    Scan();
    ASSERT_EQ(ListRows(5).size(), 1u);
    // A folder where the file should go: it cannot be written.
    ASSERT_TRUE(CreateDirectoryA((m_programDir + kUncheckedListFileName).c_str(), nullptr));
    // Drops the question asked before the scan, so that only boxes caused by the click are
    // counted.
    m_shown.clear();
    ClickCheckBox(0);
    // The tick returns, so the list does not show a choice that would be lost with the window.
    EXPECT_TRUE(ListView_GetCheckState(List(), 0));
    EXPECT_EQ(m_shown, std::vector<std::string>{kCheckNotSavedText});
}
