// The unattended run: its command line, an in-process run against a window run of the same
// tree, and the real program started with /compact: its exit status, a second instance refused
// while it runs, and a run killed halfway.
#include "app/unattended_run.h"

#include "../platform/file_system_fixture.h"
#include "compact/compact_rules.h"
#include "compact/compaction_job.h"
#include "compact/run_record.h"
#include "fake_window_ops.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "job/database_list.h"
#include "job/database_selection.h"
#include "job/run_state.h"
#include "job/worker_slot.h"
#include "scan/scan_job.h"
#include "platform/program_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The corpus paths are relative, so the tests must run with the folder that holds corpus as the
// working directory.
const char kPlain[] = "corpus\\jackcess__indexTestV2000.mdb";
const char kProtected[] = "corpus\\mdb-reader__V2000_with-password.mdb";
const char kDamaged[] = "corpus\\derived-random-page__mvocp-bbs__data.mdb";

// A switch may begin with "/" or "-", in either case, with spaces or quotes around it. Order
// matters when there are two: "/scan /compact" is a mode of its own, while "/compact /scan" and
// either switch given twice are refused, not reduced to one.
TEST(CommandLine, ChoosesTheModeAndRefusesTheRest) {
    struct Case {
        const char* arguments;
        CommandLineMode mode;
    } cases[] = {
        {"", CommandLineMode::Window},
        {"   ", CommandLineMode::Window},
        {"/compact", CommandLineMode::Compact},
        {"-COMPACT", CommandLineMode::Compact},
        {" /Compact ", CommandLineMode::Compact},
        {"\"/compact\"", CommandLineMode::Compact},
        {"/?", CommandLineMode::Usage},
        {"-?", CommandLineMode::Usage},
        {"/compactx", CommandLineMode::Refused},
        {"/compact /compact", CommandLineMode::Refused},
        {"compact", CommandLineMode::Refused},
        {"/scan", CommandLineMode::Scan},
        {"-Scan", CommandLineMode::Scan},
        {"/scan /compact", CommandLineMode::ScanThenCompact},
        {" -SCAN  -compact ", CommandLineMode::ScanThenCompact},
        {"/compact /scan", CommandLineMode::Refused},
        {"/scan /scan", CommandLineMode::Refused},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseCommandLine(c.arguments), c.mode) << c.arguments;
}

std::string BinFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\') + 1);
}

// Splits on "\r\n" alone. A line end at the very end of the text adds no empty line, but two in a
// row do: "a\r\n\r\n" gives "a" and "". Text after the last line end is kept as a line, which
// matters for a record cut short by a kill.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

// A run record as its databases ended: a database being replaced has a line first and its
// final one later, under the same number; each number keeps its last line, in the place of its
// first. Lines that are no database's (the completion text) stay as they are.
std::vector<std::string> FinalRecordLines(const std::vector<std::string>& record) {
    // The two lists grow together, so the index of a number is also the index of its line. A line
    // that is no row puts an empty number in its place to keep them level. Rows numbered 1, 2, 1
    // give two lines: the second line of 1 stands first, followed by that of 2.
    std::vector<std::string> lines, numbers;
    for (const std::string& line : record) {
        // Seven tabs mark a database's row. Without this check the first field of some other text
        // could be taken for a number and overwrite a row.
        const bool isRow = std::count(line.begin(), line.end(), '\t') == 7;
        const std::string number = isRow ? line.substr(0, line.find('\t')) : std::string();
        const auto known = std::find(numbers.begin(), numbers.end(), number);
        if (isRow && known != numbers.end()) {
            lines[static_cast<size_t>(known - numbers.begin())] = line;
            continue;
        }
        lines.push_back(line);
        numbers.push_back(number);
    }
    return lines;
}

// Runs the compaction in two ways: inside the test process, which finds its folder through
// g_strProgramDir, and as a child process started from a program folder of its own. Backups go to
// one fixed root for both ways, so a test has to tell its own run folders from those already
// there.
class UnattendedTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        m_savedProgramDir = g_strProgramDir;
        // Taken before the test starts a run, so every stamp folder that appears later can be told
        // from the earlier ones.
        m_earlierStamps = StampFolders();
    }
    void TearDown() override {
        // The handle is null unless Launch was called. A process still running, as after a failed
        // assertion, is ended and waited for first, because it could otherwise hold files in the
        // temporary folder that is removed below.
        if (m_process.hProcess) {
            if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_process.hProcess, 9);
            WaitForSingleObject(m_process.hProcess, 20000);
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
        // The worker has to be idle before the program folder is put back and the temporary files
        // go, since a job still running would have both changed under it.
        CompactWorker().WaitProcessingMessages();
        g_strProgramDir = m_savedProgramDir;
        TempFolderTest::TearDown();
    }
    // A program folder with the program, the stand-in control program and a list of databases.
    std::string ProgramFolder(const std::string& name, const std::vector<std::string>& databases) {
        const std::string folder = Path(name);
        EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        EXPECT_TRUE(
            CopyFileA((BinFolder() + "Quorvelline.exe").c_str(), (folder + "\\Quorvelline.exe").c_str(), FALSE));
        EXPECT_TRUE(CopyFileA((BinFolder() + "iisreset.exe").c_str(), (folder + "\\iisreset.exe").c_str(), FALSE));
        // Set before the list is written, because WriteDatabaseRecord is given no folder. The
        // setting stays after the return, so an in-process run uses the folder made last. With no
        // databases the loop writes nothing and the folder has no list file.
        g_strProgramDir = folder + "\\";
        for (const std::string& path : databases) WriteDatabaseRecord("2024-03-05", "n", 1, "t", path);
        return folder;
    }
    // A tree of databases: two plain ones, a password-protected one and one that is missing.
    std::vector<std::string> Tree(const std::string& name) {
        const std::string web = Path(name);
        EXPECT_TRUE(CreateDirectoryA(web.c_str(), nullptr));
        // The order is relied on by index: 0 and 3 are the plain databases, 1 has the password,
        // and 2 is never created. A run over all four therefore ends with two compacted and two
        // not processed.
        const std::vector<std::string> paths = {web + "\\a.mdb", web + "\\secret.mdb", web + "\\gone.mdb",
                                                web + "\\b.mdb"};
        EXPECT_TRUE(CopyFileA(kPlain, paths[0].c_str(), FALSE));
        EXPECT_TRUE(CopyFileA(kProtected, paths[1].c_str(), FALSE));
        EXPECT_TRUE(CopyFileA(kPlain, paths[3].c_str(), FALSE));
        return paths;
    }
    // Starts the program and returns at once, leaving the process in m_process for the test to
    // watch or kill and for TearDown to close. There is room for one process, so a test calls this
    // once.
    void Launch(const std::string& folder, const std::string& arguments) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        const std::string exe = folder + "\\Quorvelline.exe";
        std::string commandLine = "\"" + exe + "\" " + arguments;
        ASSERT_TRUE(CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                   &startup, &m_process));
    }
    // The program's exit status, its standard output in output.
    static DWORD RunCapturing(const std::string& folder, const std::string& arguments, std::string& output) {
        // The handles are made inheritable so that the child can write to the pipe. The read end
        // is then taken out of inheritance, as it belongs to this side alone. The codes 97, 98 and
        // 99 stand for a failed pipe, an exit status that could not be read and a failed start.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return 97;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = startup.hStdError = writeEnd;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION process{};
        const std::string exe = folder + "\\Quorvelline.exe";
        std::string commandLine = "\"" + exe + "\" " + arguments;
        const BOOL started = CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                            folder.c_str(), &startup, &process);
        // This side's write end must be closed before reading. While it stayed open, ReadFile
        // would wait for more data after the child had ended and the loop would not finish.
        CloseHandle(writeEnd);
        char buffer[4096];
        DWORD got = 0;
        // The output is read to its end before the wait for the process. In the other order a
        // child that filled the pipe would block on its write, and the wait would run to its
        // limit.
        while (started && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            output.append(buffer, got);
        CloseHandle(readEnd);
        if (!started) return 99;
        WaitForSingleObject(process.hProcess, 120000);
        DWORD code = 98;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return code;
    }
    // For tests that need the status alone. The output still goes through the pipe and is dropped.
    // Like RunCapturing it keeps its own process handles, so it can be used while a launched run
    // is held in m_process.
    static DWORD RunToExit(const std::string& folder, const std::string& arguments) {
        std::string output;
        return RunCapturing(folder, arguments, output);
    }
    // Waits, by the folder's change notifications, until found() holds (false after a minute).
    static bool WaitUntil(const std::string& folder, const std::function<bool()>& found) {
        // The watch is set up before found() is first asked, so a change that falls between the
        // two still signals. A folder that cannot be watched gives false at once.
        HANDLE change = FindFirstChangeNotificationA(
            folder.c_str(), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE);
        if (change == INVALID_HANDLE_VALUE) return false;
        const ULONGLONG end = GetTickCount64() + 60000;
        bool met = found();
        while (!met && GetTickCount64() < end) {
            // The wait ends after a second even without a signal, so found() is asked again for
            // changes that raise no notification. The watch is armed again before the question,
            // not after, so that a change made meanwhile is not lost.
            if (WaitForSingleObject(change, 1000) == WAIT_OBJECT_0) FindNextChangeNotification(change);
            met = found();
        }
        FindCloseChangeNotification(change);
        return met;
    }
    static std::vector<std::string> StampFolders() { return FolderEntries("d:\\vyn_mdb_backup"); }
    // The stamp of this test's run whose backup folder holds the backup of database; empty when
    // none. Folders of earlier test runs are passed over: Wine hands out the same process ids, and
    // so the same temporary paths, again.
    std::string StampHolding(const std::string& database) const {
        for (const std::string& stamp : StampFolders()) {
            if (std::find(m_earlierStamps.begin(), m_earlierStamps.end(), stamp) != m_earlierStamps.end()) continue;
            // The finished backup's own name is looked for, so a run folder with nothing but an
            // unfinished copy does not count. If several new runs hold the same database, the
            // first one listed is returned; tests that need a certain run ask before starting the
            // next.
            if (GetFileAttributesA(BackupPath(stamp, FlatBackupName(database)).c_str()) != INVALID_FILE_ATTRIBUTES)
                return stamp;
        }
        return "";
    }
    static std::vector<std::string> WebServerCalls(const std::string& folder) {
        std::vector<std::string> calls;
        for (const std::string& line : Lines(ReadBytes(folder + "\\iisreset.log")))
            if (!line.empty() && line != "<missing>") calls.push_back(line.substr(line.find_last_of(' ') + 1));
        return calls;
    }

    // ProgramFolder overwrites the global; TearDown puts this value back for the tests that
    // follow.
    std::string m_savedProgramDir;
    std::vector<std::string> m_earlierStamps;
    PROCESS_INFORMATION m_process{};
};

TEST_F(UnattendedTest, RecordsWhatAWindowRunOfTheSameTreeShows) {
    // The window run first, on a tree of its own.
    const std::vector<std::string> windowTree = Tree("window-web");
    ProgramFolder("window-program", windowTree);
    // The queued answer stands for the user agreeing to the prompt. The job then goes on in the
    // worker and fills windowRun, which is why the stamp is read only after the wait.
    FakeWindowOps window;
    window.QueueAnswers({true});
    CompactOutcome windowRun;
    ASSERT_TRUE(StartCompactJob(window, OurJetEngineFactory(), &windowRun));
    CompactWorker().WaitProcessingMessages();
    const std::vector<std::string> windowRecord = FinalRecordLines(Lines(ReadBytes(RunRecordPath(windowRun.strStamp))));
    const std::vector<std::string> tree = Tree("web");
    // This call also moves g_strProgramDir from the window run's folder to the new one, so it has
    // to come after that run has ended and before the unattended run starts.
    const std::string folder = ProgramFolder("program", tree);
    std::vector<std::string> output;
    EXPECT_EQ(RunUnattendedCompaction([&](const std::string& line) { output.push_back(line); }), kExitSomeNotProcessed);
    // The window run's folder is new to this test too, but its backup names are built from
    // "window-web", so the search by tree[0] finds the unattended run alone.
    const std::vector<std::string> record = FinalRecordLines(Lines(ReadBytes(RunRecordPath(StampHolding(tree[0])))));

    // The window run's record holds its rows; the unattended one the same, but for the tree.
    const auto rows = window.Snapshot().rows;
    // Four databases make 1 + 4 + 2 = 7 lines: the header at 0, the rows at 1 to 4, the completion
    // at 5 and the totals at 6. The fixed index 5 used further down rests on this.
    ASSERT_EQ(windowRecord.size(), 1 + rows.size() + 2)
        << "the header, a line per database, the completion, the totals";
    EXPECT_THAT(windowRecord.front(), StartsWith("运行开始："));
    EXPECT_THAT(windowRecord.back(),
                StartsWith("合计：数据库 4 个，优化成功 2 个，未处理 2 个，按设置跳过 0 个，未处理到 0 个；压缩前 "));
    EXPECT_THAT(windowRecord.back(), ::testing::EndsWith("；运行完成"));
    for (size_t i = 0; i < rows.size(); ++i) {
        RunRecordColumns columns;
        std::copy(rows[i].begin(), rows[i].end(), columns.begin());
        // The row's columns, then the detail behind its result.
        const std::string shown = RunRecordLine(columns);
        // The last two characters of the built line are cut off before the comparison, because the
        // recorded line has lost its line end in Lines and may go on with the detail. What is left
        // has to be its beginning.
        EXPECT_TRUE(windowRecord[1 + i].starts_with(shown.substr(0, shown.size() - 2))) << windowRecord[1 + i];
        std::string expected = windowRecord[1 + i];
        // Only the first place that names the tree is changed, and the line must contain it, as
        // replace throws when find comes back empty-handed. The rest of the line has to be equal
        // in both runs.
        expected.replace(expected.find(Path("window-web")), Path("window-web").size(), Path("web"));
        EXPECT_EQ(record.at(1 + i), expected);
    }
    EXPECT_EQ(rows[0][5], "优化成功");
    EXPECT_THAT(rows[1][5], StartsWith("优化过程中发生错误，原因："));
    EXPECT_EQ(rows[2][5], "文件未找到，或无法访问");
    EXPECT_THAT(record.at(5), StartsWith("压缩优化数据库完成，共优化成功 2 个文件，有 2 个文件未处理"));
    EXPECT_THAT(output, ::testing::Contains(record.at(5))) << "the completion text is written out too";
    EXPECT_EQ(output.back(), "运行记录：" + RunRecordPath(StampHolding(tree[0])));
    // The log lies in the unattended run's own folder, so the window run's calls are not in it.
    // One stop and one start are expected for the whole run, not a pair for each database.
    EXPECT_EQ(WebServerCalls(folder), (std::vector<std::string>{"/stop", "/start"}));
}

TEST_F(UnattendedTest, ProgramExitsWithTheOutcomeAndRefusesASecondRun) {
    const std::vector<std::string> tree = Tree("web");
    // The protected and the missing database are left out, so that nothing stands in the way of
    // exit status 0.
    const std::string folder = ProgramFolder("program", {tree[0], tree[3]});
    EXPECT_EQ(RunToExit(folder, "/compact"), 0u) << "every database compacted";

    ProgramFolder("empty", {});
    EXPECT_EQ(RunToExit(Path("empty"), "-compact"), 2u) << "no list file";
    EXPECT_EQ(RunToExit(folder, "/scan"), 2u) << "no roots to scan";
    EXPECT_EQ(RunToExit(folder, "/scan /scan"), 2u) << "a refused command line";
    EXPECT_EQ(RunToExit(folder, "/?"), 0u);

    // A run held at its web-server stop: a second one, and a window's Compact, are refused.
    const std::string before = ReadBytes(tree[0]);
    WriteBytes(folder + "\\iisreset.sleep", "5000");
    Launch(folder, "/compact");
    // Wine starts processes slowly on a busy machine: wait for the run's claim, not a fixed time.
    const std::string claim = folder + "\\" + kProgramFolderClaimName;
    // Polls for the claim file up to 1000 times with 20 ms between, about 20 seconds. The second
    // run may start only when the claim is there; before that it could take the folder itself.
    for (int i = 0; i < 1000 && GetFileAttributesA(claim.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
    ASSERT_NE(GetFileAttributesA(claim.c_str()), INVALID_FILE_ATTRIBUTES) << "the first run claimed the folder";
    EXPECT_EQ(RunToExit(folder, "/compact"), 2u);
    // A wait of 0 only asks for the state: a timeout means the first run is still going, so the
    // refusal did not come from waiting for it to finish.
    EXPECT_EQ(WaitForSingleObject(m_process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "refused at once, while the first run still waits for the web server";
    // ProgramFolder("empty") above left the global pointing at the other folder. Without this line
    // the window's job would look for a claim where there is none.
    g_strProgramDir = folder + "\\";
    FakeWindowOps window;
    window.QueueAnswers({true});
    EXPECT_FALSE(StartCompactJob(window, OurJetEngineFactory()));
    EXPECT_EQ(window.Snapshot().told, std::vector<std::string>{kProgramFolderClaimedText});
    EXPECT_FALSE(window.Snapshot().layoutSet) << "the window is left as it was";
    EXPECT_TRUE(ReadBytes(tree[0]) == before) << "nothing changed yet";

    ASSERT_EQ(WaitForSingleObject(m_process.hProcess, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Starts at a value that is not the expected one, so a status that could not be read does not
    // pass for success.
    DWORD code = 9;
    GetExitCodeProcess(m_process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    // Two pairs: one from the complete run at the top of the test, one from the run that was held.
    EXPECT_EQ(WebServerCalls(folder), (std::vector<std::string>{"/stop", "/start", "/stop", "/start"}))
        << "the refused run never touched the web server";
}

TEST_F(UnattendedTest, ScanThenCompactTakesADatabaseAddedSinceTheLastScan) {
    const std::vector<std::string> tree = Tree("web");
    const std::string folder = ProgramFolder("program", {tree[0]});  // the last scan found a.mdb alone
    // The root is the whole tree, so the scan finds a.mdb, secret.mdb, b.mdb and the added file.
    // The missing gone.mdb is not on the disk to be found. That gives the three compacted and one
    // not processed expected below.
    WriteBytes(folder + "\\scandir.txt", Path("web") + "\r\n");
    const std::string added = Path("web\\new-site.mdb");
    ASSERT_TRUE(CopyFileA(kPlain, added.c_str(), FALSE));
    const std::string before = ReadBytes(added);
    std::string output;
    EXPECT_EQ(RunCapturing(folder, "/scan /compact", output), 1u) << "secret.mdb has a password";
    EXPECT_LT(ReadBytes(added).size(), before.size()) << "the new database was compacted";
    // A line per database found, one per database compacted (number, name, result), the totals.
    EXPECT_THAT(output, HasSubstr("\t" + added + "\r\n"));
    EXPECT_THAT(output, HasSubstr("\tnew-site.mdb\t优化成功\r\n"));
    EXPECT_THAT(output, HasSubstr("\tsecret.mdb\t优化过程中发生错误，原因：数据库设有密码\r\n"));
    EXPECT_THAT(output, HasSubstr("压缩优化数据库完成，共优化成功 3 个文件，有 1 个文件未处理"));
    // These characters belong to the progress text; the completion text words its time
    // differently, so it does not trip this check.
    EXPECT_THAT(output, ::testing::Not(HasSubstr("已用时"))) << "no progress lines";
}

TEST_F(UnattendedTest, ADatabaseLeftUncheckedNoLongerFailsTheNightlyRun) {
    const std::vector<std::string> tree = Tree("web");
    const std::string folder = ProgramFolder("program", {tree[0], tree[1]});
    std::string output;
    EXPECT_EQ(RunCapturing(folder, "/compact", output), 1u) << "the password-protected database fails it";
    const std::string before = ReadBytes(tree[1]);
    // Takes the tick off the protected database in the saved choice. The list itself still names
    // it, and the second run shows it as skipped instead of counting it as a failure.
    ASSERT_TRUE(SaveDatabaseChoice(folder + "\\", tree[1], false));
    output.clear();
    EXPECT_EQ(RunCapturing(folder, "/compact", output), 0u) << output;
    EXPECT_THAT(output, HasSubstr("\tsecret.mdb\t未勾选，已跳过\r\n"));
    EXPECT_TRUE(ReadBytes(tree[1]) == before);
}

TEST_F(UnattendedTest, ADatabaseWhoseRepairWouldLoseSomethingStaysAndItsCopyAndReportAreKept) {
    const std::string web = Path("web");
    ASSERT_TRUE(CreateDirectoryA(web.c_str(), nullptr));
    const std::string damaged = web + "\\bbs.mdb";
    ASSERT_TRUE(CopyFileA(kDamaged, damaged.c_str(), FALSE));
    const std::string before = ReadBytes(damaged);
    const std::string folder = ProgramFolder("program", {damaged});
    std::string output;
    EXPECT_EQ(RunCapturing(folder, "/compact", output), 1u) << "counted as not processed";
    EXPECT_THAT(output,
                HasSubstr("\tbbs.mdb\t优化过程中发生错误，原因：数据库已损坏（表“forumconfig”）；修复会丢失数据"));
    EXPECT_TRUE(ReadBytes(damaged) == before) << "the database stays as it was";
    const std::string stamp = StampHolding(damaged);
    ASSERT_FALSE(stamp.empty());
    const std::string name = FlatBackupName(damaged);
    // Exactly four entries. The report's name is added after the full backup name, while the
    // repaired copy's goes before the extension: "x_bbs.mdb" gives "x_bbs.mdb.修复报告.txt" and
    // "x_bbs.修复后.mdb". The 4 is the length of ".mdb".
    EXPECT_THAT(FolderEntries(BackupPath(stamp, "")),
                ::testing::UnorderedElementsAre(name, name + ".修复报告.txt",
                                                name.substr(0, name.size() - 4) + ".修复后.mdb", kRunRecordName));
    EXPECT_THAT(ReadBytes(RunRecordPath(stamp)), HasSubstr("修复报告：" + BackupPath(stamp, name + ".修复报告.txt")))
        << "the record names the report";
}

TEST_F(UnattendedTest, EveryStartThatFailsSaysWhy) {
    const std::string folder = ProgramFolder("program", {});
    struct Case {
        const char* what;
        const char* arguments;
        std::string list;  // MdbFile.db's content
        const char* said;
    } cases[] = {
        {"no list file", "/compact", "", "请先“扫描数据库”，然后再进行“压缩数据库”文件！"},
        {"a list of 7 bytes", "/compact", "1234567", "数据库列表文件 MdbFile.db 不足 10 字节"},
        {"no roots to scan", "/scan", "", "未设置需要扫描的目录列表"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is shared by the cases, so the list of the case before has to go. An empty
        // list text means no file at all, not a file of no bytes.
        DeleteFileA((folder + "\\MdbFile.db").c_str());
        if (!c.list.empty()) WriteBytes(folder + "\\MdbFile.db", c.list);
        std::string output;
        EXPECT_EQ(RunCapturing(folder, c.arguments, output), 2u);
        EXPECT_THAT(output, HasSubstr(c.said));
    }
}

TEST_F(UnattendedTest, AControlProgramThatFailsIsSaidAndEndsTheRunWithStatus1) {
    const std::vector<std::string> tree = Tree("web");
    const std::string folder = ProgramFolder("program", {tree[0]});
    WriteBytes(folder + "\\iisreset.exit", "1");
    std::string output;
    EXPECT_EQ(RunCapturing(folder, "/compact", output), 1u) << output;
    EXPECT_THAT(output, HasSubstr("停止IIS服务失败：iisreset.exe 的退出码为 1"));
    EXPECT_THAT(output, HasSubstr("启动IIS服务失败：iisreset.exe 的退出码为 1"));
    // Looked up before the second run below, after which two new run folders could hold a backup
    // of this database.
    const std::string record = ReadBytes(RunRecordPath(StampHolding(tree[0])));
    EXPECT_THAT(record, HasSubstr("启动IIS服务失败：iisreset.exe 的退出码为 1"));
    EXPECT_THAT(record, HasSubstr("\t优化成功\t")) << "the database was compacted all the same";

    // With the program folder's copy gone the search goes on to the system folder, so the text
    // expected here needs a system without an iisreset.exe there.
    DeleteFileA((folder + "\\iisreset.exe").c_str());
    output.clear();
    EXPECT_EQ(RunCapturing(folder, "/compact", output), 1u) << output;
    EXPECT_THAT(output, HasSubstr("停止IIS服务失败：在程序目录和系统目录中都找不到 iisreset.exe"));
}

TEST_F(UnattendedTest, AKillDuringABackupLeavesNoFalseBackupAndTheNextRunClearsIt) {
    const std::string web = Path("web");
    ASSERT_TRUE(CreateDirectoryA(web.c_str(), nullptr));
    const std::string big = web + "\\big.mdb";  // long enough to be caught while it is copied
    // 512 shifted left by 20 is 536,870,912 bytes.
    MakeSizedFile(big, 512ull << 20);
    const std::string folder = ProgramFolder("program", {big});
    Launch(folder, "/compact");
    // The unfinished copy's name ends in the id of the process that writes it, so this must follow
    // Launch. The ending tells this run's copy from one left by another process.
    const std::string inProgress = ".copying-" + std::to_string(m_process.dwProcessId);
    std::string runFolder;
    // StampHolding is no use here, because it looks for the finished name and the copy does not
    // have it yet. The search goes through the new run folders for the unfinished ending instead
    // and remembers the folder for the checks after the kill.
    const bool caught = WaitUntil("d:\\vyn_mdb_backup", [&] {
        for (const std::string& stamp : StampFolders()) {
            if (std::find(m_earlierStamps.begin(), m_earlierStamps.end(), stamp) != m_earlierStamps.end()) continue;
            for (const std::string& name : FolderEntries("d:\\vyn_mdb_backup\\" + stamp))
                if (name.ends_with(inProgress)) runFolder = "d:\\vyn_mdb_backup\\" + stamp;
        }
        return !runFolder.empty();
    });
    ASSERT_TRUE(caught) << "the backup copy began";
    ASSERT_TRUE(TerminateProcess(m_process.hProcess, 9));
    // Ending a process is not immediate. The folder is listed only after the process is gone, so
    // that its contents no longer change.
    WaitForSingleObject(m_process.hProcess, 20000);

    // Only the unproven copy is there: nothing under the backup's own name.
    for (const std::string& name : FolderEntries(runFolder))
        EXPECT_TRUE(name.ends_with(inProgress) || name == kRunRecordName) << name;

    // The next run takes the killed one's unproven copy away, and backs the database up whole.
    RunToExit(folder, "/compact");
    for (const std::string& name : FolderEntries(runFolder))
        EXPECT_FALSE(name.ends_with(inProgress)) << "left by the killed run: " << name;
    const std::string stamp = StampHolding(big);
    ASSERT_FALSE(stamp.empty());
    EXPECT_EQ(FolderEntries(BackupPath(stamp, "")).size(), 2u) << "the backup and the record";
    // The backup is as large as the database and lies under the fixed backup root, so it is
    // removed here by hand.
    RemoveTree(BackupPath(stamp, ""));
}

TEST_F(UnattendedTest, AKilledRunLeavesItsRecordAndNoDatabaseHalfReplaced) {
    const std::string web = Path("web");
    ASSERT_TRUE(CreateDirectoryA(web.c_str(), nullptr));
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        paths.push_back(web + "\\db" + std::to_string(i) + ".mdb");
        ASSERT_TRUE(CopyFileA(kPlain, paths.back().c_str(), FALSE));
    }
    const std::string original = ReadBytes(paths[0]);
    const std::string folder = ProgramFolder("program", paths);
    Launch(folder, "/compact");
    // Killed once two databases are recorded (after the header).
    std::string recordPath;
    // Looks every 5 ms, at most 3000 times, and stops early if the program ends by itself. The
    // record's path is known only when the first database's backup exists. Four final lines are
    // the header and three databases, of which the last may still be in the middle of its
    // replacement.
    for (int i = 0; i < 3000 && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT; ++i) {
        if (recordPath.empty() && !StampHolding(paths[0]).empty()) recordPath = RunRecordPath(StampHolding(paths[0]));
        if (!recordPath.empty() && FinalRecordLines(Lines(ReadBytes(recordPath))).size() >= 4) break;
        Sleep(5);
    }
    ASSERT_TRUE(TerminateProcess(m_process.hProcess, 9)) << "the run ended before it could be killed";
    WaitForSingleObject(m_process.hProcess, 20000);

    std::vector<std::string> record = FinalRecordLines(Lines(ReadBytes(recordPath)));
    while (!record.empty() && record.back().empty()) record.pop_back();
    ASSERT_FALSE(record.empty());
    EXPECT_THAT(record.front(), StartsWith("运行开始："));
    record.erase(record.begin());  // the header: the databases' lines follow
    // At least two databases must be named and at least one of the eight must not be, so that the
    // loop below meets both kinds.
    ASSERT_GE(record.size(), 2u);
    ASSERT_LT(record.size(), paths.size()) << "killed before the end";
    // The record follows the order of the list, so record[i] is the line of paths[i]. From
    // record.size() on, the databases have no line and must be byte for byte the original.
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const std::string now = ReadBytes(paths[i]);
        if (i < record.size()) {
            // Replaced, or killed while being replaced: its line says so either way.
            const bool done = record[i].find("\t优化成功\t") != std::string::npos;
            EXPECT_TRUE(done || record[i].find("\t优化成功，开始替换原文件……\t") != std::string::npos) << record[i];
            if (done) {
                EXPECT_LT(now.size(), original.size());
            }
        } else {
            EXPECT_TRUE(now == original) << "a database the record does not name was never replaced";
        }
        if (now == "<missing>") continue;  // killed while set aside: the next run gives it its name back
        if (now == original) continue;     // not reached, or not yet replaced
        // Only files whose bytes changed come this far. Each must open and pass the check, which a
        // partly written file would not.
        const auto db = jet::Database::Open(paths[i]);
        EXPECT_FALSE(jet::CheckDatabase(*db).damaged()) << "a replaced database is the whole compacted copy";
    }

    // A scan lists the databases and none of what the killed run left beside them.
    WriteBytes(folder + "\\scandir.txt", web);
    // The scan runs in this process and finds its roots through g_strProgramDir, which still
    // points to the folder made above.
    FakeWindowOps window;
    window.QueueAnswers({true});
    StartScanJob(window);
    ScanWorker().WaitProcessingMessages();
    std::vector<std::string> listed;
    // Column 4 of a row is the path. The list is sorted because the scan's order is not what is
    // tested; db0 to db7 are in sorted order already. All eight are expected, so one the kill left
    // set aside must be listed under its own name too.
    for (const auto& row : window.Snapshot().rows) listed.push_back(row.at(4));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, paths);
    // The next run puts everything right: the databases alone are left in their folder, whole.
    EXPECT_EQ(RunToExit(folder, "/compact"), 0u);
    // The bare file names, with the folder and its backslash cut off. The comparison is exact, so
    // any file the killed run left in the folder and the next run did not clear fails it.
    std::vector<std::string> names;
    for (const std::string& path : paths) names.push_back(path.substr(web.size() + 1));
    EXPECT_THAT(FolderEntries(web), ::testing::UnorderedElementsAreArray(names));
    for (const std::string& path : paths) {
        const auto db = jet::Database::Open(path);
        EXPECT_FALSE(jet::CheckDatabase(*db).damaged()) << path;
    }
}

}  // namespace
