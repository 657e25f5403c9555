#include "scan/scan_job.h"

#include "../platform/file_system_fixture.h"
#include "job/worker_slot.h"
#include "job/run_state.h"
#include "platform/program_dir.h"
#include "job/database_list.h"
#include "job/database_selection.h"
#include "job/scan_roots.h"
#include "platform/text_file.h"
#include "scan/scan_rules.h"
#include "scan_tree.h"
#include "scan_test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kStartYes = "Ask(确定开始搜索MDB数据库文件吗？)=yes";
const std::string kNoRootsText = "未设置需要扫描的目录列表，请先在“设置”里填写需要扫描的目录！";
const std::string kNoRoots = "Tell(" + kNoRootsText + ")";

class ScanJobTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        m_savedProgramDir = g_strProgramDir;
        MakeFolder(Path("program"));
        g_strProgramDir = Path("program") + "\\";
        for (const char* folder : {"one", "one\\sub", "two"}) MakeFolder(Path(folder));
        MakeJetFile(Path("one\\a.mdb"), 100000);
        MakeJetFile(Path("one\\sub\\b.mdb"), 90113);
        WriteBytes(Path("one\\page.asp"), "<% %>");
        MakeJetFile(Path("two\\c.mdb"), 100000);
    }
    void TearDown() override {
        SetScanRunning(0);
        ScanWorker().WaitProcessingMessages();
        SetCompactRunning(0);
        g_strProgramDir = m_savedProgramDir;
        TempFolderTest::TearDown();
    }

    void WriteRootList(const std::string& text) { WriteBytes(Path("program\\scandir.txt"), text); }
    std::string ListFile() const { return DatabaseListPath(g_strProgramDir); }

    std::vector<std::string> ListedPaths() const {
        std::vector<std::string> paths;
        for (const DatabaseListRecord& r : ReadDatabaseList(g_strProgramDir).records) paths.push_back(r.strPath);
        return paths;
    }
    static size_t IndexOf(const std::vector<std::string>& calls, const std::string& call, size_t from = 0) {
        return std::find(calls.begin() + from, calls.end(), call) - calls.begin();
    }

    ScanTestWindow m_window;
    std::string m_savedProgramDir;
};

// The completion text with these totals, whatever whole seconds the scan took.
bool IsCompletionText(const std::string& text, uint32_t files, uint32_t databases) {
    for (uint32_t seconds = 0; seconds < 60; ++seconds)
        if (text == ScanCompletionText(files, databases, seconds)) return true;
    return false;
}

// Holds the worker inside its first InsertRow until released.
struct WorkerGate {
    CEvent inRow;
    CEvent release;
    void Install(ScanTestWindow& window) {
        window.onInsertRow = [this](int row) {
            if (row != 0) return;
            inRow.SetEvent();
            release.Wait();
        };
    }
};

TEST_F(ScanJobTest, ScansEveryAcceptedRootInOrderAndRecordsTheDatabases) {
    std::string rootList = " ";
    rootList += Path("one") + "\r\n\r\n\\\\server\\share\r\n" + Path("two") + "\\\n" + Path("two");
    WriteRootList(rootList);
    WriteBytes(ListFile(), "old records, gone when the scan starts");

    m_window.QueueAnswers({true});
    StartScanJob(m_window);
    ScanWorker().WaitProcessingMessages();

    const std::vector<std::string> calls = m_window.JobCalls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              (std::vector<std::string>{kStartYes, "SetListLayout(scan)", "RemoveAllRows()", "SetButtonState(scanning)",
                                        "ShowStatus()"}));
    EXPECT_EQ(calls.back(), "SetButtonState(idle)");
    EXPECT_EQ(g_bScanRunning, 0);

    // Rows are numbered across roots; the root given twice ("two\" and "two") is walked once.
    const std::vector<std::string> paths = m_window.RowPaths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[2], Path("two\\c.mdb"));
    EXPECT_EQ(m_window.Rows()[2][0], "3");
    EXPECT_EQ(ListedPaths(), paths);

    const std::vector<std::string> texts = m_window.StatusTexts();
    EXPECT_EQ(texts.front(), "开始扫描...");
    // Files: a.mdb, b.mdb and page.asp, then c.mdb.
    EXPECT_TRUE(IsCompletionText(texts.back(), 4, 3)) << texts.back();
}

TEST_F(ScanJobTest, AFailureInsideTheWorkerEndsTheScanCleanly) {
    WriteRootList(Path("one"));
    m_window.onInsertRow = [](int) { throw std::runtime_error("row refused"); };
    m_window.QueueAnswers({true});
    StartScanJob(m_window);
    ScanWorker().WaitProcessingMessages();
    EXPECT_EQ(g_bScanRunning, 0);
    EXPECT_EQ(m_window.JobCalls().back(), "SetButtonState(idle)");
    EXPECT_EQ(m_window.StatusTexts().back(), "扫描过程中发生意外错误，扫描已结束：row refused");
    m_window.onInsertRow = nullptr;
    m_window.QueueAnswers({true});
    StartScanJob(m_window);  // and the next scan runs
    ScanWorker().WaitProcessingMessages();
    EXPECT_EQ(m_window.RowPaths().size(), 2u);
}

TEST_F(ScanJobTest, ARescanKeepsTheDatabasesLeftUnchecked) {
    WriteRootList(Path("one"));
    ASSERT_TRUE(SaveDatabaseChoice(g_strProgramDir, Path("ONE\\SUB\\b.mdb"), false));  // paths compare without case
    m_window.QueueAnswers({true});
    StartScanJob(m_window);
    ScanWorker().WaitProcessingMessages();
    const std::vector<std::string> paths = m_window.RowPaths();
    ASSERT_EQ(paths.size(), 2u);
    const auto checked = m_window.Snapshot().checked;
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(checked.at(static_cast<int>(i)), paths[i] != Path("one\\sub\\b.mdb")) << paths[i];
}

TEST_F(ScanJobTest, ScanThatFindsNothingLeavesNoListFileBehind) {
    WriteRootList(Path("two") + "\r\n" + Path("missing") + "\r\n");
    DeleteFileA(Path("two\\c.mdb").c_str());
    WriteBytes(Path("two\\readme.txt"), "no database here");
    WriteBytes(ListFile(), "the last scan's records");

    m_window.QueueAnswers({true});
    StartScanJob(m_window);
    ScanWorker().WaitProcessingMessages();

    EXPECT_TRUE(m_window.Rows().empty());
    EXPECT_TRUE(IsCompletionText(m_window.StatusTexts().back(), 1, 0)) << m_window.StatusTexts().back();
    EXPECT_EQ(GetFileAttributesA(ListFile().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ScanJobTest, StartsNothingWhenRefusedDeclinedOrWithoutRoots) {
    // A compaction runs: refused, nothing else happens.
    SetCompactRunning(1);
    StartScanJob(m_window);
    EXPECT_EQ(m_window.JobCalls(),
              std::vector<std::string>{"Tell(当前正在压缩优化数据库！若要扫描数据库文件，请先停止压缩优化，"
                                       "再扫描数据库文件！)"});
    EXPECT_EQ(g_bScanRunning, 0);
    SetCompactRunning(0);

    // Declined: the last scan's databases are shown again and the flag is untouched.
    std::string record = FormatDatabaseRecord("2024-03-05", "k.mdb", 90113, "t", "D:\\k.mdb");
    ScrambleBuffer(reinterpret_cast<unsigned char*>(record.data()), static_cast<uint32_t>(record.size()));
    WriteBytes(ListFile(), record);
    ScanTestWindow declined;
    declined.SetListLayout(ListLayout::Compact);  // as a compaction leaves it
    declined.QueueAnswers({false});
    StartScanJob(declined);
    EXPECT_EQ(declined.JobCalls(),
              (std::vector<std::string>{"SetListLayout(compact)", "Ask(确定开始搜索MDB数据库文件吗？)=no",
                                        "SetListLayout(scan)", "RemoveAllRows()"}));
    EXPECT_EQ(declined.Rows(), (std::vector<std::vector<std::string>>{{"1", "k.mdb", "88 KB", "t", "D:\\k.mdb"}}));
    EXPECT_EQ(g_bScanRunning, 0);

    // No usable root (file missing, or no accepted line): message, idle again, list file kept.
    for (const char* rootList : {static_cast<const char*>(nullptr), "\r\nC:\r\nC:/web\r\n"}) {
        if (rootList) WriteRootList(rootList);
        ScanTestWindow window;
        window.QueueAnswers({true});
        StartScanJob(window);
        EXPECT_EQ(window.JobCalls(),
                  (std::vector<std::string>{kStartYes, "SetListLayout(scan)", "RemoveAllRows()",
                                            "SetButtonState(scanning)", kNoRoots, "SetButtonState(idle)"}));
        EXPECT_EQ(g_bScanRunning, 0);
        EXPECT_FALSE(ScanWorker().IsRunning());
        EXPECT_EQ(ListedPaths(), std::vector<std::string>{"D:\\k.mdb"});
    }

    // A root list over the size limit says so, not that no roots are set.
    WriteRootList(Path("one") + "\r\n" + std::string(kTextFileLimit, ' '));
    ScanTestWindow large;
    large.QueueAnswers({true});
    StartScanJob(large);
    EXPECT_EQ(large.Snapshot().told, std::vector<std::string>{kRootListTooLargeText});
    EXPECT_EQ(ListedPaths(), std::vector<std::string>{"D:\\k.mdb"});

    // The start-up could not name the program folder: no root list, nothing deleted anywhere.
    WriteRootList(Path("one") + "\r\n");
    const std::string programDir = g_strProgramDir;
    g_strProgramDir.clear();
    ScanTestWindow lost;
    lost.QueueAnswers({true});
    StartScanJob(lost);
    g_strProgramDir = programDir;
    EXPECT_EQ(lost.Snapshot().told, std::vector<std::string>{kNoRootsText});
    EXPECT_FALSE(ScanWorker().IsRunning());
}

TEST_F(ScanJobTest, StopAsksThenEndsTheWalkAndSkipsTheRemainingRoots) {
    ScanTestWindow idle;
    StopScanJob(idle);
    EXPECT_EQ(idle.JobCalls(), std::vector<std::string>{"Tell(当前已经是停止状态，或未启动扫描！)"});

    WriteRootList(Path("one\\sub") + "\r\n" + Path("two") + "\r\n");
    WorkerGate gate;
    gate.Install(m_window);
    m_window.QueueAnswers({true});
    StartScanJob(m_window);
    ASSERT_TRUE(gate.inRow.Wait(10000));

    m_window.QueueAnswers({false, true});
    StopScanJob(m_window);
    EXPECT_EQ(g_bScanRunning, 1) << "No keeps the scan running";
    StopScanJob(m_window);
    EXPECT_EQ(g_bScanRunning, 0);
    EXPECT_EQ(m_window.JobCalls().back(), "SetButtonState(idle)") << "the stop restores the buttons at once";
    gate.release.SetEvent();
    ScanWorker().WaitProcessingMessages();

    EXPECT_EQ(m_window.RowPaths(), std::vector<std::string>{Path("one\\sub\\b.mdb")});
    EXPECT_EQ(ListedPaths(), m_window.RowPaths());
    EXPECT_TRUE(IsCompletionText(m_window.StatusTexts().back(), 1, 1)) << m_window.StatusTexts().back();
}

TEST_F(ScanJobTest, NewScanWaitsForAStoppedWorkerAndKeepsItsOwnState) {
    WriteRootList(Path("one") + "\r\n");
    WorkerGate gate;
    gate.Install(m_window);
    m_window.QueueAnswers({true, true, true});  // start, stop, start again
    StartScanJob(m_window);
    ASSERT_TRUE(gate.inRow.Wait(10000));
    StopScanJob(m_window);
    m_window.onInsertRow = nullptr;  // the second job runs freely

    // The old worker is held mid-database while the new scan starts; let it go a little later.
    std::thread releaser([&] {
        Sleep(300);
        gate.release.SetEvent();
    });
    StartScanJob(m_window);
    releaser.join();
    ScanWorker().WaitProcessingMessages();

    const std::vector<std::string> calls = m_window.JobCalls();
    const size_t secondLayout = IndexOf(calls, "SetListLayout(scan)", IndexOf(calls, kStartYes, 1));
    ASSERT_LT(secondLayout, calls.size());
    // Before the new job set anything up, the stop and the old worker's end had restored idle.
    EXPECT_EQ(std::count(calls.begin(), calls.begin() + secondLayout, "SetButtonState(idle)"), 2);
    // From there on only the new job's own sequence, ended by its own idle buttons.
    const std::vector<std::string> after(calls.begin() + secondLayout, calls.end());
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 4),
              (std::vector<std::string>{"SetListLayout(scan)", "RemoveAllRows()", "SetButtonState(scanning)",
                                        "ShowStatus()"}));
    EXPECT_EQ(std::count(after.begin(), after.end(), "SetButtonState(idle)"), 1);
    const std::vector<std::string> texts = m_window.StatusTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "开始扫描..."), 2);
    EXPECT_TRUE(IsCompletionText(texts.back(), 3, 2)) << texts.back();
    EXPECT_EQ(calls.back(), "SetButtonState(idle)");
    EXPECT_EQ(g_bScanRunning, 0);
    // Only the second scan's databases remain, in the window and in the list file.
    EXPECT_EQ(m_window.RowPaths().size(), 2u);
    EXPECT_EQ(ListedPaths(), m_window.RowPaths());
}

// What the window's close does: ask, then wait for the workers.
bool CloseLikeTheWindow(WindowOps& window) {
    if (!AskToEndScanJobForClose(window)) return false;
    WaitForAllWorkers();
    return true;
}

TEST_F(ScanJobTest, CloseAsksStopsAndWaitsUntilTheWorkerIsDone) {
    EXPECT_TRUE(CloseLikeTheWindow(m_window)) << "nothing runs: close at once";
    EXPECT_TRUE(m_window.JobCalls().empty());

    WriteRootList(Path("one") + "\r\n");
    WorkerGate gate;
    gate.Install(m_window);
    m_window.QueueAnswers({true, false, true});  // start; close: no, then yes
    StartScanJob(m_window);
    ASSERT_TRUE(gate.inRow.Wait(10000));

    EXPECT_FALSE(CloseLikeTheWindow(m_window));
    EXPECT_EQ(g_bScanRunning, 1);

    std::thread releaser([&] {
        Sleep(200);
        gate.release.SetEvent();
    });
    EXPECT_TRUE(CloseLikeTheWindow(m_window));
    EXPECT_FALSE(ScanWorker().IsRunning());
    const size_t callsAtClose = m_window.JobCalls().size();
    const size_t textsAtClose = m_window.StatusTexts().size();
    releaser.join();
    Sleep(100);
    EXPECT_EQ(m_window.JobCalls().size(), callsAtClose) << "no window call after the close went ahead";
    EXPECT_EQ(m_window.StatusTexts().size(), textsAtClose);
    EXPECT_EQ(m_window.JobCalls().back(), "SetButtonState(idle)");
}

}  // namespace
