// Creates the real main window (modeless, on the test's display) and reads its controls back.
#include "app/product.h"
#include "app/quorvelline_dlg.h"
#include "app/resource.h"
#include "platform/program_dir.h"
#include "fake_window_ops.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
struct Shown {
    std::string text;
    UINT type;
};

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        dialog = std::make_unique<CQuorvellineDlg>();
        dialog->SetMessageBoxHandler([this](HWND owner, const std::string& text, UINT type) {
            EXPECT_EQ(owner, dialog->GetSafeHwnd());
            shown.push_back({text, type});
            return answer;
        });
        ASSERT_TRUE(dialog->Create());
        hwnd = dialog->GetSafeHwnd();
        list = GetDlgItem(hwnd, IDC_DB_LIST);
    }

    std::string Text(int id) const {
        char buffer[512] = {};
        GetDlgItemTextA(hwnd, id, buffer, sizeof buffer);
        return buffer;
    }
    bool Enabled(int id) const { return IsWindowEnabled(GetDlgItem(hwnd, id)) != FALSE; }
    bool Visible(int id) const { return IsWindowVisible(GetDlgItem(hwnd, id)) != FALSE; }

    struct Column {
        std::string heading;
        int fmt;
        int width;
        bool operator==(const Column&) const = default;
    };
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
            columns.push_back({buffer, column.fmt & LVCFMT_JUSTIFYMASK, column.cx});
        }
        return columns;
    }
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

    std::unique_ptr<CQuorvellineDlg> dialog;
    HWND hwnd = nullptr;
    HWND list = nullptr;
    std::vector<Shown> shown;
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
        EXPECT_EQ(static_cast<DWORD>(style) & c.styles, c.styles) << c.id;
    }
    // The dialog manager turns a child's border into a client edge.
    HWND listView = GetDlgItem(hwnd, IDC_DB_LIST);
    EXPECT_TRUE((GetWindowLongA(listView, GWL_STYLE) & WS_BORDER) ||
                (GetWindowLongA(listView, GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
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
    for (int id : {IDC_SCAN, IDC_STOP_SCAN, IDC_COMPACT, IDC_STOP_COMPACT, IDC_SETTINGS, IDC_WEBSITE, IDOK}) {
        RECT r;
        GetWindowRect(GetDlgItem(hwnd, id), &r);
        EXPECT_GT(r.left, previousRight) << id;
        previousRight = r.right;
    }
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

    EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    EXPECT_EQ(Columns(), (std::vector<Column>{{"序号", LVCFMT_LEFT, 40},
                                              {"文件名", LVCFMT_LEFT, 200},
                                              {"大小", LVCFMT_RIGHT, 80},
                                              {"时间", LVCFMT_LEFT, 130},
                                              {"路径", LVCFMT_LEFT, 1000}}));
    EXPECT_EQ(RowCount(), 0);

    HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(hwnd, IDC_TITLE, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTA title{};
    ASSERT_EQ(GetObjectA(font, sizeof title, &title), static_cast<int>(sizeof title));
    EXPECT_EQ(title.lfHeight, 22);
    EXPECT_EQ(title.lfWidth, 0);
    EXPECT_EQ(title.lfWeight, FW_NORMAL);
    EXPECT_EQ(title.lfItalic | title.lfUnderline | title.lfStrikeOut, 0);
    EXPECT_EQ(title.lfCharSet, ANSI_CHARSET);
    EXPECT_EQ(title.lfPitchAndFamily, DEFAULT_PITCH | FF_SWISS);
    EXPECT_STREQ(title.lfFaceName, "宋体");

    HICON icon = reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_BIG, 0));
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd, WM_GETICON, ICON_SMALL, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(hwnd, WM_QUERYDRAGICON, 0, 0)), icon);
}

TEST_F(MainWindow, ExecutableNotNamedQuorvellineShowsThePathErrorAndGoesOn) {
    // This test program is not Quorvelline.exe, so the program directory is refused.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "获取路径时发生错误！");
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(g_strProgramDir, "");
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
    EXPECT_TRUE(IsProcessDPIAware());
}

TEST_F(MainWindow, ButtonStatesSetTheFourJobButtonsTogether) {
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
        for (int id : {IDC_SETTINGS, IDC_WEBSITE, IDOK}) EXPECT_TRUE(Enabled(id));
    }
}

TEST_F(MainWindow, LayoutsAreRebuiltFromNothing) {
    dialog->SetListLayout(ListLayout::Compact);
    EXPECT_EQ(Columns(), (std::vector<Column>{{"序号", LVCFMT_LEFT, 40},
                                              {"文件名", LVCFMT_LEFT, 200},
                                              {"原始大小", LVCFMT_RIGHT, 80},
                                              {"优化后大小", LVCFMT_RIGHT, 80},
                                              {"压缩率", LVCFMT_RIGHT, 80},
                                              {"优化情况", LVCFMT_LEFT, 100},
                                              {"数据库路径", LVCFMT_LEFT, 1000}}));
    dialog->SetListLayout(ListLayout::Compact);
    EXPECT_EQ(Columns().size(), 7u);
    dialog->SetListLayout(ListLayout::Scan);
    ASSERT_EQ(Columns().size(), 5u);
    EXPECT_EQ(Columns()[4], (Column{"路径", LVCFMT_LEFT, 1000}));
}

TEST_F(MainWindow, RowsCellsAndStatusGoThroughTheWindowOperations) {
    WindowOps& ops = *dialog;
    ops.InsertRow(0, "1");
    ops.SetCell(0, 1, "数据.mdb");
    ops.SetCell(0, 4, "C:\\站点\\数据.mdb");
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

    ops.ShowStatus();
    ops.SetStatusText("开始扫描...");
    EXPECT_TRUE(Visible(IDC_STATUS));
    EXPECT_EQ(Text(IDC_STATUS), "开始扫描...");
}

TEST_F(MainWindow, WindowOperationsWorkFromAWorkerThread) {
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
        done = true;
        PostThreadMessageA(0, 0, 0, 0);
    });
    // Each call is a synchronous call into this thread: keep the messages flowing.
    DWORD start = GetTickCount();
    while (!done && GetTickCount() - start < 10000) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    worker.join();
    ASSERT_TRUE(done);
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
    answer = IDYES;
    EXPECT_TRUE(dialog->Ask("是否?"));
    answer = IDNO;
    EXPECT_FALSE(dialog->Ask("是否?"));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(shown[2].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(shown[0].text, "拒绝");
    EXPECT_EQ(shown[2].text, "是否?");
}

TEST_F(MainWindow, SelectingRowsChangesNothing) {
    dialog->InsertRow(0, "1");
    LVITEMA item{};
    item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(RowCount(), 1);
    EXPECT_EQ(Columns().size(), 5u);
    EXPECT_EQ(shown.size(), 1u);  // only the start-up message
}

TEST_F(MainWindow, CloseCommandsEndTheWindowAtOnce) {
    for (UINT how : {0u, 1u, 2u}) {
        if (!IsWindow(hwnd)) SetUp();
        if (how == 0) SendMessageA(hwnd, WM_COMMAND, IDOK, 0);
        if (how == 1) SendMessageA(hwnd, WM_COMMAND, IDCANCEL, 0);
        if (how == 2) {
            // The dialog turns its close command into a posted cancel command.
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            MSG msg;
            while (IsWindow(hwnd) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        EXPECT_FALSE(IsWindow(hwnd)) << how;
        EXPECT_EQ(dialog->GetSafeHwnd(), nullptr) << how;
    }
}

TEST(WebSite, OpensTheHomePageThroughExplorer) {
    const std::string line = WebSiteCommandLine();
    EXPECT_EQ(line.rfind("explorer.exe \"http", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with("/?from=QuorvellineV100\"")) << line;
}

// The recording stand-in must show what the real window shows after the same calls.
TEST_F(MainWindow, RecordingStandInShowsWhatTheRealWindowShows) {
    FakeWindowOps fake;
    fake.SetListLayout(ListLayout::Scan);  // the real window starts in it
    auto both = [&](auto call) {
        call(static_cast<WindowOps&>(*dialog));
        call(static_cast<WindowOps&>(fake));
    };
    auto realRows = [&] {
        std::vector<std::vector<std::string>> rows;
        int columns = static_cast<int>(Columns().size());
        for (int r = 0; r < RowCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < columns; ++c) rows.back().push_back(Cell(r, c));
        }
        return rows;
    };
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
