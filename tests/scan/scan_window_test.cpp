// A whole scan through the real main window on the test's display: Scan pressed, the
// question answered through the message-box seam, the worker filling the real list view;
// then a new window loading the same rows from MdbFile.db. This executable is built as
// Quorvelline.exe in a folder of its own, so the window finds its program folder for real and
// its scandir.txt and MdbFile.db are nobody else's.
#include "../app/main_window_fixture.h"
#include "job/worker_slot.h"
#include "job/run_state.h"
#include "scan/scan_job.h"
#include "scan/scan_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ScanWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        DeleteFileA((m_programDir + "MdbFile.db").c_str());
    }
    void TearDown() override {
        m_dialog.reset();
        DeleteFileA((m_programDir + "scandir.txt").c_str());
        DeleteFileA((m_programDir + "MdbFile.db").c_str());
        MainWindowTest::TearDown();
    }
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
    EXPECT_TRUE(ListRows(5).empty()) << "no list file yet";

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

    Rows scanned = ListRows(5);
    ASSERT_EQ(scanned.size(), 2u);
    if (scanned[0][1] != "Config.mdb") std::swap(scanned[0], scanned[1]);  // the walk's order
    EXPECT_EQ(scanned[0][1], "Config.mdb");
    EXPECT_EQ(scanned[0][2], "420 KB");  // 430,080 bytes
    EXPECT_EQ(scanned[0][4], Path("www\\cms\\Config.mdb"));
    EXPECT_EQ(scanned[1][1], "论坛.asa");
    EXPECT_EQ(scanned[1][2], "316 KB");  // 323,584 bytes
    EXPECT_EQ(scanned[1][4], Path("www\\bbs\\数据\\论坛.asa"));
    for (const auto& row : scanned) EXPECT_EQ(row[3].size(), 19u) << row[3];
    const Rows shownWhileScanning = ListRows(5);

    // A new window loads the same rows, numbers and all, from the list file.
    m_dialog.reset();
    OpenWindow();
    EXPECT_EQ(ListRows(5), shownWhileScanning);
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
