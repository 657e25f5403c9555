// Compactions through the real main window on the test's display: a scan fills the list file,
// Compact is pressed and answered through the message-box seam, and the rows, the status line,
// the files on disk, the backups and the web-server control program's log are read back. A
// stop and a close during a run are pressed from inside the worker's own window calls, so the
// database in hand is known. This executable is built as Quorvelline.exe in a folder of its
// own, beside a copy of the stand-in iisreset.exe.
//
// mdbtools runs on Linux only: each compacted database is left with its backup in the pairs
// folder, and the follow-up step compares their exports there.
#include "../app/main_window_fixture.h"
#include "compact/compact_rules.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "job/run_state.h"
#include "job/worker_slot.h"

#include <windows.h>
#include <commctrl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const char kRowDone[] = "优化成功";
const char kRowFailed[] = "优化过程中发生错误，原因：";
const char kRowCompacting[] = "优化中……";
const char kStartQuestion[] =
    "确定优化搜索出来的MDB数据库文件吗？\r\n\r\n压缩优化时会暂时停止IIS服务，优化完成后会自动启动IIS服务。";
const char kCompletionLead[] = "压缩优化数据库完成";

std::string KiloBytes(uint64_t bytes) { return std::to_string(bytes / 1024) + " KB"; }

std::string Ratio(uint64_t before, uint64_t after) {
    if (before == 0 || after == 0 || after >= before) return "0.00 %";
    char text[32];
    std::snprintf(text, sizeof text, "%2.2f %%", (before - after) * 100.0 / before);
    return text;
}

std::string LocalStamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

bool PassesCheck(const std::string& path) {
    try {
        return !jet::CheckDatabase(*jet::Database::Open(path)).damaged();
    } catch (const std::exception& e) {
        ADD_FAILURE() << path << ": " << e.what();
        return false;
    }
}

// The worker's calls on the list view and the status line, seen on the window thread as they
// are carried out (the worker waits meanwhile). The hooks may press buttons.
struct WindowWatch {
    std::function<void(int row)> beforeRow;
    std::function<void(int row, int column, const std::string& text)> afterCell;
    std::function<void(const std::string& text)> afterStatus;
    std::vector<std::string> statusTexts;
    WNDPROC listProc = nullptr;
    WNDPROC statusProc = nullptr;
};
WindowWatch* g_watch = nullptr;

LRESULT CALLBACK WatchedList(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowWatch& watch = *g_watch;
    if (message == LVM_INSERTITEMA && watch.beforeRow) watch.beforeRow(reinterpret_cast<LVITEMA*>(lParam)->iItem);
    const LRESULT result = CallWindowProcA(watch.listProc, hwnd, message, wParam, lParam);
    if (message == LVM_SETITEMTEXTA && watch.afterCell) {
        const auto* item = reinterpret_cast<const LVITEMA*>(lParam);
        watch.afterCell(static_cast<int>(wParam), item->iSubItem, item->pszText ? item->pszText : "");
    }
    return result;
}

LRESULT CALLBACK WatchedStatus(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowWatch& watch = *g_watch;
    const LRESULT result = CallWindowProcA(watch.statusProc, hwnd, message, wParam, lParam);
    if (message == WM_SETTEXT) {
        const std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        watch.statusTexts.push_back(text);
        if (watch.afterStatus) watch.afterStatus(text);
    }
    return result;
}

class CompactWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        for (const char* name : {"MdbFile.db", "scandir.txt", "iisreset.log", "iisreset.sleep"})
            DeleteFileA((m_programDir + name).c_str());
        ASSERT_TRUE(CopyFileA(IISRESET_PATH, (m_programDir + "iisreset.exe").c_str(), FALSE));
        if (GetFileAttributesA(CorpusFile(kPlainCorpus).c_str()) == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "corpus not found at " << QV_CORPUS_DIR;
        g_watch = &m_watch;
    }
    void TearDown() override {
        SetCompactRunning(0);
        CompactWorker().WaitProcessingMessages();
        m_dialog.reset();
        g_watch = nullptr;
        for (const std::string& tree : m_otherTrees) RemoveTree(tree);
        for (const char* name : {"MdbFile.db", "scandir.txt", "iisreset.sleep"})
            DeleteFileA((m_programDir + name).c_str());
        MainWindowTest::TearDown();
    }

    static constexpr const char* kPlainCorpus = "jackcess__indexTestV2000.mdb";

    static void MakeFolder(const std::string& path) { ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path; }
    // A folder of its own on another drive, removed afterwards.
    std::string OtherDriveTree(char drive) {
        const std::string tree = std::string(1, drive) + ":\\qv-e2e-" + std::to_string(GetCurrentProcessId());
        RemoveTree(tree);
        EXPECT_TRUE(CreateDirectoryA(tree.c_str(), nullptr)) << tree << " (is " << drive << ": mapped?)";
        m_otherTrees.push_back(tree);
        return tree;
    }
    // The copy is writable (the corpus files are read-only, and a copy keeps that).
    static void CopyCorpus(const std::string& corpusName, const std::string& path) {
        ASSERT_TRUE(CopyFileA(CorpusFile(corpusName).c_str(), path.c_str(), FALSE)) << path;
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL)) << path;
    }

    // The window with its list view and status line watched.
    void OpenWindow() {
        MainWindowTest::OpenWindow();
        m_watch.listProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(GetDlgItem(m_hwnd, IDC_DB_LIST), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchedList)));
        m_watch.statusProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(GetDlgItem(m_hwnd, IDC_STATUS), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchedStatus)));
    }
    // Scans the given roots through the window and gives the paths in list-file order.
    std::vector<std::string> Scan(const std::vector<std::string>& roots) {
        std::string list;
        for (const std::string& root : roots) list += root + "\r\n";
        WriteBytes(m_programDir + "scandir.txt", list);
        Press(IDC_SCAN);
        ScanWorker().WaitProcessingMessages();
        std::vector<std::string> paths;
        for (const auto& row : ListRows(5)) paths.push_back(row[4]);
        m_shown.clear();
        return paths;
    }
    void Compact() {
        Press(IDC_COMPACT);
        CompactWorker().WaitProcessingMessages();
    }
    // The stand-in control program's arguments, one per run, in the order of its log.
    std::vector<std::string> WebServerCalls() const {
        std::vector<std::string> calls;
        const std::string log = ReadBytes(m_programDir + "iisreset.log");
        if (log == "<missing>") return calls;
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find("\r\n", at);
            const std::string line = log.substr(at, end - at);
            calls.push_back(line.substr(line.find_last_of(' ') + 1));
            at = end == std::string::npos ? log.size() : end + 2;
        }
        return calls;
    }
    // The completion text for these totals, for any run time up to a minute.
    static bool IsCompletionText(const std::string& text, unsigned compacted, unsigned notProcessed) {
        for (unsigned seconds = 0; seconds <= 60; ++seconds) {
            char expected[256];
            std::snprintf(expected, sizeof expected,
                          "压缩优化数据库完成，共优化成功 %u 个文件，有 %u 个文件未处理，总用时 %u 秒！", compacted,
                          notProcessed, seconds);
            // The counts' sentence, then the space saved (and what a stop left).
            if (text.starts_with(std::string(expected) + "共节省空间 ")) return true;
        }
        return false;
    }
    // Five copies of one database under a folder of their own, scanned into the list file.
    std::vector<std::string> ScanFiveDatabases() {
        MakeFolder(Path("five"));
        for (int i = 0; i < 5; ++i) CopyCorpus(kPlainCorpus, Path("five\\db" + std::to_string(i) + ".mdb"));
        OpenWindow();
        return Scan({Path("five")});
    }

    WindowWatch m_watch;
    std::vector<std::string> m_otherTrees;
};

TEST_F(CompactWindowTest, ScanThenCompactShowsEachOutcomeAndKeepsEveryBackup) {
    enum class Kind { Compacted, ReadOnly, Gone, Protected, Held };
    struct Database {
        std::string path;
        const char* corpus;
        Kind kind;
    };
    MakeFolder(Path("www"));
    MakeFolder(Path("www\\数据"));
    const std::string d = OtherDriveTree('D'), e = OtherDriveTree('E');
    MakeFolder(d + "\\site");
    MakeFolder(e + "\\site");
    const std::vector<Database> databases = {
        {Path("www\\plain.mdb"), "asp_sample_cms__Config.mdb", Kind::Compacted},
        {Path("www\\readonly.mdb"), "jackcess__test2V2000.mdb", Kind::ReadOnly},
        {Path("www\\数据\\论坛.mdb"), "mvocp-bbs__data.mdb", Kind::Compacted},
        {Path("www\\gone.mdb"), "jackcess__bigIndexTestV2000.mdb", Kind::Gone},
        {Path("www\\secret.mdb"), "mdb-reader__V2000_with-password.mdb", Kind::Protected},
        {Path("www\\held.mdb"), kPlainCorpus, Kind::Held},
        {d + "\\site\\same.mdb", "asp_sample_cms___db.mdb", Kind::Compacted},
        {e + "\\site\\same.mdb", "asp_sample_cms__2009_09_21.mdb", Kind::Compacted},
    };
    std::map<std::string, const Database*> byPath;
    for (const Database& db : databases) {
        CopyCorpus(db.corpus, db.path);
        byPath[db.path] = &db;
    }
    ASSERT_TRUE(SetFileAttributesA(databases[1].path.c_str(), FILE_ATTRIBUTE_READONLY));

    OpenWindow();
    const std::vector<std::string> scanned = Scan({Path("www"), d, e});
    ASSERT_EQ(std::set<std::string>(scanned.begin(), scanned.end()).size(), databases.size())
        << ::testing::PrintToString(scanned);
    for (const std::string& path : scanned) ASSERT_EQ(byPath.count(path), 1u) << path;

    ASSERT_TRUE(DeleteFileA(databases[3].path.c_str()));
    FileHolder writer(databases[5].path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.Held());
    std::map<std::string, std::string> before;
    for (const Database& db : databases)
        if (db.kind != Kind::Gone) before[db.path] = ReadBytes(db.path);

    // The control program takes its time: the worker must wait for it before the first database
    // and before the completion text.
    WriteBytes(m_programDir + "iisreset.sleep", "300");
    std::vector<std::string> callsAtFirstRow, callsAtCompletion;
    m_watch.beforeRow = [&](int row) {
        if (row == 0) callsAtFirstRow = WebServerCalls();
    };
    m_watch.afterStatus = [&](const std::string& text) {
        if (text.starts_with(kCompletionLead)) callsAtCompletion = WebServerCalls();
    };
    m_watch.statusTexts.clear();
    const std::string stampBefore = LocalStamp();
    Press(IDC_COMPACT);
    EXPECT_EQ(JobButtons(), (std::vector<bool>{false, false, false, true}));
    CompactWorker().WaitProcessingMessages();
    const std::string stampAfter = LocalStamp();
    writer.Release();

    EXPECT_EQ(m_shown, std::vector<std::string>{kStartQuestion});
    EXPECT_EQ(callsAtFirstRow, std::vector<std::string>{"/stop"});
    EXPECT_EQ(callsAtCompletion, (std::vector<std::string>{"/stop", "/start"}));
    EXPECT_EQ(JobButtons(), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(g_bCompactRunning, 0);

    // The run's backup folder: made by this run, holding each existing database under its
    // flat name (the pair on D: and E: told apart by drive), as it was before the run.
    std::string stamp;
    for (const std::string& name : FolderEntries("D:\\vyn_mdb_backup"))
        if (name >= stampBefore && name <= stampAfter &&
            GetFileAttributesA(("D:\\vyn_mdb_backup\\" + name + "\\D_" + d.substr(3) + "_site_same.mdb").c_str()) !=
                INVALID_FILE_ATTRIBUTES)
            stamp = name;
    ASSERT_FALSE(stamp.empty()) << "no backup folder between " << stampBefore << " and " << stampAfter;
    const std::string backupFolder = "D:\\vyn_mdb_backup\\" + stamp + "\\";
    const auto flatName = [](std::string path) {
        path = path.substr(3);  // the Chinese names here have no 0x5C trail byte
        for (char& c : path)
            if (c == '\\') c = '_';
        return path;
    };
    std::map<std::string, std::string> backupNames;  // database path -> backup name
    for (const Database& db : databases) backupNames[db.path] = flatName(db.path);
    backupNames[databases[6].path] = "D_" + flatName(databases[6].path);
    backupNames[databases[7].path] = "E_" + flatName(databases[7].path);

    // Each compacted database is left with its backup for the mdb-export comparison.
    const std::string pairs = WinePath(QV_EXPORT_PAIRS_DIR);
    CreateDirectoryA(pairs.c_str(), nullptr);
    for (const std::string& name : FolderEntries(pairs)) DeleteFileA((pairs + "\\" + name).c_str());
    int pairCount = 0;

    const Rows rows = ListRows(7);
    ASSERT_EQ(rows.size(), scanned.size());
    unsigned compacted = 0, notProcessed = 0;
    std::vector<std::string> progress;  // the progress texts' leads, the totals so far
    std::set<std::string> expectedBackups;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Database& db = *byPath.at(scanned[i]);
        const std::vector<std::string>& row = rows[i];
        SCOPED_TRACE(db.path);
        EXPECT_EQ(row[0], std::to_string(i + 1));
        EXPECT_EQ(row[1], db.path.substr(db.path.rfind('\\') + 1));
        EXPECT_EQ(row[6], db.path);
        const std::string backup = backupFolder + backupNames[db.path];
        switch (db.kind) {
            case Kind::Compacted:
            case Kind::ReadOnly: {
                ++compacted;
                const std::string after = ReadBytes(db.path);
                EXPECT_EQ(row[5], kRowDone);
                EXPECT_EQ(row[2], KiloBytes(before[db.path].size()));
                EXPECT_EQ(row[3], KiloBytes(after.size()));
                EXPECT_EQ(row[4], Ratio(before[db.path].size(), after.size()));
                EXPECT_LT(after.size(), before[db.path].size());
                EXPECT_TRUE(PassesCheck(db.path));
                EXPECT_EQ((GetFileAttributesA(db.path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0,
                          db.kind == Kind::ReadOnly)
                    << "a read-only database stays read-only, and only it is";
                expectedBackups.insert(backupNames[db.path]);
                EXPECT_EQ(ReadBytes(backup), before[db.path]) << "the backup is the database before the run";
                const std::string pair = pairs + "\\" + std::to_string(++pairCount);
                EXPECT_TRUE(CopyFileA(db.path.c_str(), (pair + "-compacted.mdb").c_str(), FALSE));
                EXPECT_TRUE(CopyFileA(backup.c_str(), (pair + "-backup.mdb").c_str(), FALSE));
                break;
            }
            case Kind::Gone:
                ++notProcessed;
                EXPECT_EQ(row[5], "文件未找到，或无法访问");
                EXPECT_EQ(row[2] + row[3] + row[4], "");
                break;
            case Kind::Protected:
            case Kind::Held:
                ++notProcessed;
                EXPECT_THAT(row[5], StartsWith(std::string(kRowFailed) + (db.kind == Kind::Protected
                                                                              ? "数据库设有密码"
                                                                              : "源数据库正被其他程序以写方式打开")))
                    << "our engine's own reason";
                // A database another program writes cannot be measured with writers denied.
                EXPECT_EQ(row[2], db.kind == Kind::Protected ? KiloBytes(before[db.path].size()) : "");
                EXPECT_EQ(row[3] + row[4], "");
                EXPECT_EQ(ReadBytes(db.path), before[db.path]);
                if (db.kind == Kind::Protected) {
                    expectedBackups.insert(backupNames[db.path]);
                    EXPECT_EQ(ReadBytes(backup), before[db.path]);
                } else if (GetFileAttributesA(backup.c_str()) != INVALID_FILE_ATTRIBUTES) {
                    expectedBackups.insert(backupNames[db.path]);
                    EXPECT_EQ(ReadBytes(backup), before[db.path]);
                }
                break;
        }
        if (db.kind != Kind::Gone)
            progress.push_back("正在压缩优化数据库，已优化成功 " + std::to_string(compacted) + " 个文件，未处理 " +
                               std::to_string(notProcessed) + " 个文件，已用时 ");
    }
    // Nothing but the databases in their folders: no compacted copy was left behind.
    EXPECT_THAT(FolderEntries(Path("www")),
                ::testing::UnorderedElementsAre("plain.mdb", "readonly.mdb", "数据", "secret.mdb", "held.mdb"));
    EXPECT_THAT(FolderEntries(Path("www\\数据")), ::testing::ElementsAre("论坛.mdb"));
    EXPECT_THAT(FolderEntries(d + "\\site"), ::testing::ElementsAre("same.mdb"));
    EXPECT_THAT(FolderEntries(e + "\\site"), ::testing::ElementsAre("same.mdb"));
    // The backup folder holds this run's backups and no other copy of these databases (another
    // test may be backing up its own files into a folder of the same second).
    std::set<std::string> ours;
    for (const std::string& name : FolderEntries(backupFolder.substr(0, backupFolder.size() - 1)))
        if (name.find("qv-test-" + std::to_string(GetCurrentProcessId()) + "-") != std::string::npos ||
            name.find("qv-e2e-" + std::to_string(GetCurrentProcessId())) != std::string::npos)
            ours.insert(name);
    EXPECT_EQ(ours, expectedBackups);
    WriteBytes(pairs + "\\pairs.expected", std::to_string(pairCount) + "\n");

    // The status line: the start, the web server's stop, the running totals after each database
    // that existed, the web server's start, the end.
    const std::vector<std::string>& texts = m_watch.statusTexts;
    ASSERT_EQ(texts.size(), progress.size() + 4) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts.front(), "开始压缩优化数据库...");
    EXPECT_EQ(texts[1], kWebServerStopping);
    for (size_t t = 0; t < progress.size(); ++t) EXPECT_THAT(texts[t + 2], StartsWith(progress[t]));
    EXPECT_EQ(texts[texts.size() - 2], kWebServerStarting);
    EXPECT_EQ(compacted + notProcessed, rows.size());
    EXPECT_TRUE(IsCompletionText(Status(), compacted, notProcessed)) << Status();
    EXPECT_EQ(texts.back(), Status());
}

TEST_F(CompactWindowTest, StopFinishesTheDatabaseInHandAndStartsTheWebServerBeforeTheEnd) {
    const std::vector<std::string> paths = ScanFiveDatabases();
    ASSERT_EQ(paths.size(), 5u);
    const std::string original = ReadBytes(paths[0]);
    std::vector<bool> buttonsAfterStop;
    std::vector<std::string> callsAtCompletion;
    m_watch.afterCell = [&](int row, int column, const std::string& text) {
        if (row == 1 && column == 5 && text == kRowCompacting) {
            Press(IDC_STOP_COMPACT);  // the worker is held in this very call
            buttonsAfterStop = JobButtons();
        }
    };
    m_watch.afterStatus = [&](const std::string& text) {
        if (text.starts_with(kCompletionLead)) callsAtCompletion = WebServerCalls();
    };
    Compact();

    EXPECT_EQ(m_shown, (std::vector<std::string>{kStartQuestion, "当前正在压缩优化MDB数据库，确定立刻停止吗？"}));
    EXPECT_EQ(buttonsAfterStop, (std::vector<bool>{true, false, true, false}));
    const Rows rows = ListRows(7);
    ASSERT_EQ(rows.size(), 2u) << "no rows after the database in hand";
    EXPECT_EQ(rows[0][5], kRowDone);
    EXPECT_EQ(rows[1][5], kRowDone) << "the database in hand finished";
    EXPECT_LT(ReadBytes(paths[1]).size(), original.size());
    for (size_t i = 2; i < paths.size(); ++i) EXPECT_EQ(ReadBytes(paths[i]), original) << paths[i];
    EXPECT_EQ(callsAtCompletion, (std::vector<std::string>{"/stop", "/start"}));
    EXPECT_TRUE(IsCompletionText(Status(), 2, 0)) << Status();
    EXPECT_EQ(g_bCompactRunning, 0);
}

TEST_F(CompactWindowTest, CloseDuringARunFinishesTheDatabaseInHandThenEndsTheWindow) {
    const std::vector<std::string> paths = ScanFiveDatabases();
    ASSERT_EQ(paths.size(), 5u);
    const std::string original = ReadBytes(paths[0]);
    Rows rowsAtCompletion;
    std::vector<std::string> callsAtCompletion;
    m_watch.afterCell = [&](int row, int column, const std::string& text) {
        // Posted: the close waits for the worker, which is held in this call until it returns.
        if (row == 0 && column == 5 && text == kRowCompacting)
            PostMessageA(m_hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    m_watch.afterStatus = [&](const std::string& text) {
        if (!text.starts_with(kCompletionLead)) return;
        rowsAtCompletion = ListRows(7);
        callsAtCompletion = WebServerCalls();
    };
    Press(IDC_COMPACT);
    const DWORD start = GetTickCount();
    for (MSG message; IsWindow(m_hwnd) && GetTickCount() - start < 30000;) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }

    EXPECT_FALSE(IsWindow(m_hwnd)) << "the window ended";
    EXPECT_FALSE(CompactWorker().IsRunning()) << "after the worker";
    EXPECT_EQ(m_shown,
              (std::vector<std::string>{kStartQuestion, "正在压缩优化数据库，确定停止压缩优化并关闭窗口吗？"}));
    ASSERT_EQ(rowsAtCompletion.size(), 1u) << "no rows after the database in hand";
    EXPECT_EQ(rowsAtCompletion[0][5], kRowDone);
    EXPECT_LT(ReadBytes(paths[0]).size(), original.size());
    for (size_t i = 1; i < paths.size(); ++i) EXPECT_EQ(ReadBytes(paths[i]), original) << paths[i];
    EXPECT_EQ(callsAtCompletion, (std::vector<std::string>{"/stop", "/start"}));
    EXPECT_EQ(g_bCompactRunning, 0);
}

}  // namespace
