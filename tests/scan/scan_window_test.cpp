// A whole scan through the real main window on the test's display: Scan pressed, the
// question answered through the message-box seam, the worker filling the real list view;
// then a new window loading the same rows from MdbFile.db. This executable is built as
// Quorvelline.exe in a folder of its own, so the window finds its program folder for real and
// its scandir.txt and MdbFile.db are nobody else's.
#include "../platform/file_system_fixture.h"
#include "app/quorvelline_dlg.h"
#include "app/resource.h"
#include "job/worker_slot.h"
#include "job/run_state.h"
#include "platform/program_dir.h"
#include "scan/scan_job.h"
#include "scan/scan_rules.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string CorpusFile(const std::string& name) {
    std::string path = std::string("Z:") + QV_CORPUS_DIR + "/real/" + name;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

class ScanWindowTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        ASSERT_EQ(GetProgramDir(m_programDir), 1);
        DeleteFileA((m_programDir + "MdbFile.db").c_str());
    }
    void TearDown() override {
        m_dialog.reset();
        DeleteFileA((m_programDir + "scandir.txt").c_str());
        DeleteFileA((m_programDir + "MdbFile.db").c_str());
        TempFolderTest::TearDown();
    }

    void OpenWindow() {
        m_dialog = std::make_unique<CQuorvellineDlg>();
        m_dialog->SetMessageBoxHandler([this](HWND, const std::string& text, UINT type) {
            m_shown.push_back(text);
            return (type & MB_YESNO) ? IDYES : IDOK;
        });
        ASSERT_TRUE(m_dialog->Create());
        m_hwnd = m_dialog->GetSafeHwnd();
        ShowWindow(m_hwnd, SW_SHOW);
    }
    void Press(int id) {
        SendMessageA(m_hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(m_hwnd, id)));
    }
    std::vector<bool> JobButtons() const {
        std::vector<bool> enabled;
        for (int id : {IDC_SCAN, IDC_STOP_SCAN, IDC_COMPACT, IDC_STOP_COMPACT})
            enabled.push_back(IsWindowEnabled(GetDlgItem(m_hwnd, id)) != FALSE);
        return enabled;
    }
    std::string Status() const {
        char text[512] = {};
        GetDlgItemTextA(m_hwnd, IDC_STATUS, text, sizeof text);
        return text;
    }
    Rows ListRows() const {
        HWND list = GetDlgItem(m_hwnd, IDC_DB_LIST);
        Rows rows(static_cast<size_t>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)));
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < 5; ++c) {
                char buffer[512] = {};
                LVITEMA item{};
                item.iSubItem = c;
                item.pszText = buffer;
                item.cchTextMax = sizeof buffer;
                SendMessageA(list, LVM_GETITEMTEXTA, r, reinterpret_cast<LPARAM>(&item));
                rows[r].push_back(buffer);
            }
        return rows;
    }

    std::string m_programDir;
    std::unique_ptr<CQuorvellineDlg> m_dialog;
    HWND m_hwnd = nullptr;
    std::vector<std::string> m_shown;
};

TEST_F(ScanWindowTest, ScanFillsTheWindowAndARestartShowsTheSameRows) {
    const std::string cms = CorpusFile("asp_sample_cms__Config.mdb");
    const std::string bbs = CorpusFile("mvocp-bbs__data.mdb");
    if (GetFileAttributesA(cms.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "corpus not found at " << QV_CORPUS_DIR;
    for (const char* folder : {"www", "www\\cms", "www\\bbs", "www\\bbs\\数据"})
        ASSERT_TRUE(CreateDirectoryA(Path(folder).c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(cms.c_str(), Path("www\\cms\\Config.mdb").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(bbs.c_str(), Path("www\\bbs\\数据\\论坛.asa").c_str(), FALSE));
    WriteBytes(Path("www\\index.asp"), "<% Response.Write(1) %>");
    WriteBytes(Path("www\\bbs\\empty.mdb"), std::string(100000, '\0'));
    WriteBytes(m_programDir + "scandir.txt", Path("www") + "\r\n");

    OpenWindow();
    EXPECT_TRUE(ListRows().empty()) << "no list file yet";

    Press(IDC_SCAN);
    // The worker has its record but waits for this thread to carry out its first window call.
    EXPECT_EQ(JobButtons(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(g_bScanRunning, 1);
    ScanWorker().WaitProcessingMessages();

    EXPECT_EQ(m_shown, std::vector<std::string>{"确定开始搜索MDB数据库文件吗？"});
    EXPECT_EQ(JobButtons(), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(g_bScanRunning, 0);
    EXPECT_TRUE(IsWindowEnabled(m_hwnd)) << "the window is usable again after the hand-over";
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(m_hwnd, IDC_STATUS)));
    const std::string status = Status();
    bool completion = false;
    for (uint32_t seconds = 0; seconds < 60 && !completion; ++seconds)
        completion = status == ScanCompletionText(4, 2, seconds);
    EXPECT_TRUE(completion) << status;

    Rows scanned = ListRows();
    ASSERT_EQ(scanned.size(), 2u);
    if (scanned[0][1] != "Config.mdb") std::swap(scanned[0], scanned[1]);  // the walk's order
    EXPECT_EQ(scanned[0][1], "Config.mdb");
    EXPECT_EQ(scanned[0][2], "420 KB");  // 430,080 bytes
    EXPECT_EQ(scanned[0][4], Path("www\\cms\\Config.mdb"));
    EXPECT_EQ(scanned[1][1], "论坛.asa");
    EXPECT_EQ(scanned[1][2], "316 KB");  // 323,584 bytes
    EXPECT_EQ(scanned[1][4], Path("www\\bbs\\数据\\论坛.asa"));
    for (const auto& row : scanned) EXPECT_EQ(row[3].size(), 19u) << row[3];
    const Rows shownWhileScanning = ListRows();

    // A new window loads the same rows, numbers and all, from the list file.
    m_dialog.reset();
    OpenWindow();
    EXPECT_EQ(ListRows(), shownWhileScanning);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(m_hwnd, IDC_STATUS)));
}

TEST_F(ScanWindowTest, ClosingDuringAScanStopsItAndWaitsForTheWorker) {
    ASSERT_TRUE(CreateDirectoryA(Path("www").c_str(), nullptr));
    WriteBytes(Path("www\\index.asp"), "<% %>");
    WriteBytes(m_programDir + "scandir.txt", Path("www") + "\r\n");
    OpenWindow();

    Press(IDC_SCAN);
    ASSERT_TRUE(ScanWorker().IsRunning());
    Press(IDCANCEL);  // the worker is blocked in its first window call right now

    EXPECT_EQ(m_shown, (std::vector<std::string>{"确定开始搜索MDB数据库文件吗？",
                                                 "正在扫描数据库，确定停止扫描并关闭窗口吗？"}));
    EXPECT_FALSE(ScanWorker().IsRunning());
    EXPECT_FALSE(IsWindow(m_hwnd)) << "the window went only after the worker had ended";
    EXPECT_EQ(g_bScanRunning, 0);
}

}  // namespace
