// The compaction job on real files under Wine, with a recording window: the start's refusals,
// a run's rows, backups, replacements and web-server calls, a stop, a close, and the ways a
// database can fail without being changed.
#include "compact/compaction_job.h"

#include "../platform/file_system_fixture.h"
#include "compact/compact_rules.h"
#include "compact/run_record.h"
#include "fake_window_ops.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "job/backup_root.h"
#include "job/database_list.h"
#include "job/database_selection.h"
#include "job/settings.h"
#include "job/run_state.h"
#include "job/worker_slot.h"
#include "scan/scan_job.h"
#include "platform/program_dir.h"
#include "platform/time_text.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// These paths are relative, so the tests find their databases only when the process runs in the
// folder that holds corpus. Tests copy a database before a run works on it, and the corpus file
// itself stays as the reference to compare with.
const char kPlain[] = "corpus\\jackcess__indexTestV2000.mdb";
const char kProtected[] = "corpus\\mdb-reader__V2000_with-password.mdb";
const char kDamaged[] = "corpus\\derived-random-page__mvocp-bbs__data.mdb";  // a user table's data page garbled
const char kBbs[] = "corpus\\mvocp-bbs__data.mdb";
const std::string kStartQuestion =
    "确定优化搜索出来的MDB数据库文件吗？\r\n\r\n压缩优化时会暂时停止IIS服务，优化完成后会自动启动IIS服务。";
// Expected in two cases of the refusal table: no list file, and a list file in which no record can
// be read. The second is told with the information icon, so the text alone does not tell the cases
// apart.
const std::string kScanFirst = "请先“扫描数据库”，然后再进行“压缩数据库”文件！";

// The recording window with a hook on every cell a worker sets (to hold it there).
class CompactTestWindow : public FakeWindowOps {
public:
    // The base records the cell before the hook runs, so a hook that blocks leaves the new text
    // already visible in Snapshot(). The hook runs on the calling thread, which during a run is
    // the worker. Blocking here is how the stop and close tests keep one known database in hand.
    void SetCell(int row, int column, const std::string& text) override {
        FakeWindowOps::SetCell(row, column, text);
        if (onSetCell) onSetCell(row, column, text);
    }
    // Nothing guards the two hooks against a worker that is reading them. Set them before
    // StartCompactJob, and change or clear them only after the worker has been waited for.
    // Whatever a hook captures by reference must live as long as the run.
    std::function<void(int, int, const std::string&)> onSetCell;
    void SetStatusText(const std::string& text) override {
        FakeWindowOps::SetStatusText(text);
        if (onStatusText) onStatusText(text);
    }
    std::function<void(const std::string&)> onStatusText;

    // Picks the status texts out of the recorded calls. "SetStatusText(" is 14 characters and the
    // closing bracket one more, hence 14 and size - 15: "SetStatusText(abc)" has 18 characters,
    // and 3 are taken from position 14, giving "abc".
    std::vector<std::string> StatusTexts() const {
        std::vector<std::string> texts;
        for (const std::string& call : Snapshot().calls)
            if (call.starts_with("SetStatusText(")) texts.push_back(call.substr(14, call.size() - 15));
        return texts;
    }
    std::vector<std::vector<std::string>> Rows() const { return Snapshot().rows; }
};

class CompactJobTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        m_savedProgramDir = g_strProgramDir;
        MakeFolder(Path("program"));
        MakeFolder(Path("web"));
        // The trailing backslash is needed because file names are appended to this string
        // directly. It is set before the first List(), which writes its records through this
        // global without being given a folder.
        g_strProgramDir = Path("program") + "\\";
        ASSERT_TRUE(CopyFileA(IISRESET_PATH, Path("program\\iisreset.exe").c_str(), FALSE));
    }
    void TearDown() override {
        // A test that leaves early on a failed ASSERT may have a worker still running. Clearing
        // the flag makes it stop after the database in hand, and the wait lets it finish before
        // the program folder it reads is switched back.
        SetCompactRunning(0);
        CompactWorker().WaitProcessingMessages();
        g_strProgramDir = m_savedProgramDir;
        TempFolderTest::TearDown();
    }

    static void MakeFolder(const std::string& path) { ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path; }

    // Copies a corpus database into the web folder and gives its full path. It reports a failed
    // copy with EXPECT because ASSERT needs a function that returns void; the test therefore goes
    // on and fails again at its own checks.
    std::string Database(const std::string& name, const char* corpusFile = kPlain) {
        const std::string path = Path("web\\" + name);
        EXPECT_TRUE(CopyFileA(corpusFile, path.c_str(), FALSE)) << path;
        return path;
    }
    // Adds one record per path to what the list file already holds. A test that wants a different
    // list must delete the file first. The date and the short texts are filler; these tests depend
    // on the path.
    static void List(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) WriteDatabaseRecord("2024-03-05", "n", 1, "t", path);
    }
    // Starts a run that is answered Yes and waits for its worker.
    // Gives the run's stamp.
    std::string RunToEnd(const EngineFactory& factory = OurJetEngineFactory()) {
        // The answer is queued first because the start question is asked inside StartCompactJob,
        // before there is a worker. Without a queued Yes there would be no run to wait for.
        m_window.QueueAnswers({true});
        CompactOutcome outcome;
        EXPECT_TRUE(StartCompactJob(m_window, factory, &outcome));
        // The worker fills the outcome through the pointer it was given, and that outcome lives on
        // this stack frame. The wait must come before the first read and before the return.
        CompactWorker().WaitProcessingMessages();
        EXPECT_TRUE(outcome.finished);
        return outcome.strStamp;
    }
    // Reads the control program's log, one run per line, and keeps what follows the last space,
    // such as "/stop". A line without a space is kept whole, since npos + 1 is 0. A log that does
    // not exist gives an empty list, which is how tests prove the web server was left alone. The
    // log grows from run to run, so a test that counts a later run deletes it first.
    std::vector<std::string> WebServerCalls() const {
        std::vector<std::string> calls;
        const std::string log = ReadBytes(Path("program\\iisreset.log"));
        if (log == "<missing>") return calls;
        for (size_t at = 0; at < log.size();) {
            const size_t end = log.find('\n', at);
            std::string line = log.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            calls.push_back(line.substr(line.find_last_of(' ') + 1));
            at = end == std::string::npos ? log.size() : end + 1;
        }
        return calls;
    }
    // The names are worked out over the whole list because one entry's name can depend on the
    // others: equal flat names on two drives get the drive letter in front. Pass the list as the
    // run worked through it, without duplicates and in row order, or the index points at another
    // database's backup.
    static std::string BackupOf(const std::vector<std::string>& workList, size_t i, const std::string& stamp) {
        return BackupPath(stamp, RunBackupNames(workList)[i]);
    }
    static bool PassesCheck(const std::string& path) {
        const auto db = jet::Database::Open(path);
        return !jet::CheckDatabase(*db).damaged();
    }

    CompactTestWindow m_window;
    std::string m_savedProgramDir;
};

// Walks the ways a start can end before a worker runs. The two refusals for a running job come
// before the question and leave the window and the flags alone. The three list problems are found
// after the Yes, so the list view has already changed to the compaction layout, and the buttons
// and the flag must be back at idle.
TEST_F(CompactJobTest, StartRefusesOrEndsEarlyWithItsOwnOutcome) {
    const std::string listPath = DatabaseListPath(g_strProgramDir);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> told;
        bool infoIcon;
        bool asked;
    } cases[] = {
        {"scan running",
         [] { SetScanRunning(1); },
         {"当前正在扫描MDB数据库文件，请先停止扫描，再点压缩！"},
         false,
         false},
        {"compaction running", [] { SetCompactRunning(1); }, {"当前正在压缩优化数据库！"}, false, false},
        {"no list file", [] {}, {kScanFirst}, false, true},
        {"list of 1 to 9 bytes", [&] { WriteBytes(listPath, "123456789"); }, {}, false, true},
        {"no record", [&] { WriteBytes(listPath, "not a record, scrambled or not"); }, {kScanFirst}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins without a list file, so what one case wrote is not read by the next. A
        // fresh window does the same for the recorded calls.
        DeleteFileA(listPath.c_str());
        CompactTestWindow window;
        c.arrange();
        // Read after arrange(), which may itself set a flag. The check below is that the refusal
        // changed nothing, not that the flags are 0.
        const int scanFlag = g_bScanRunning, compactFlag = g_bCompactRunning;
        window.QueueAnswers({true});
        StartCompactJob(window, OurJetEngineFactory());
        const FakeWindowOps::View view = window.Snapshot();
        EXPECT_EQ(view.told, c.told);
        EXPECT_EQ(!view.asked.empty(), c.asked);
        if (!c.asked) {
            EXPECT_FALSE(view.layoutSet) << "the list view is left alone";
            EXPECT_EQ(g_bScanRunning, scanFlag);
            EXPECT_EQ(g_bCompactRunning, compactFlag);
        } else {
            if (!c.told.empty()) {
                // The bracket belongs to the prefix: "Tell(" does not match a call recorded as
                // "TellInfo(", so the two icons are told apart. The list of 1 to 9 bytes tells
                // nothing and is passed over.
                EXPECT_THAT(view.calls, ::testing::Contains(StartsWith(c.infoIcon ? "TellInfo(" : "Tell(")));
            }
            EXPECT_EQ(view.layout, ListLayout::Compact);
            EXPECT_TRUE(view.rows.empty());
            EXPECT_EQ(view.buttons, ButtonState::Idle);
            EXPECT_EQ(g_bCompactRunning, 0);
            EXPECT_FALSE(CompactWorker().IsRunning());
        }
        // Both flags are global. Left at 1, the scan flag of the first case would have each later
        // case refused for the wrong reason.
        SetScanRunning(0);
        SetCompactRunning(0);
    }
    EXPECT_TRUE(WebServerCalls().empty()) << "no run began";
}

// The window is given the scan layout and one row beforehand, so that a list view cleared or
// switched before the answer would show. Yes is the default of this question, unlike the one asked
// by a stop.
TEST_F(CompactJobTest, NoLeavesEverythingAsItWas) {
    m_window.SetListLayout(ListLayout::Scan);
    m_window.InsertRow(0, "1");
    m_window.QueueAnswers({false});
    StartCompactJob(m_window, OurJetEngineFactory());
    const FakeWindowOps::View view = m_window.Snapshot();
    EXPECT_EQ(view.asked, std::vector<std::string>{kStartQuestion});
    EXPECT_TRUE(view.askedDefaultYes.at(0));
    EXPECT_EQ(view.layout, ListLayout::Scan);
    EXPECT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(g_bCompactRunning, 0);
}

// Four records make three rows: the upper-case spelling names the first database again and is
// dropped, and the row keeps the spelling that came first. The missing file keeps its row and
// number but gets neither sizes nor ratio.
TEST_F(CompactJobTest, RunCompactsBacksUpAndReplacesEachDatabaseOnce) {
    const std::string a = Database("a.mdb");
    const std::string missing = Path("web\\gone.mdb");
    const std::string c = Database("c.mdb");
    const std::string original = ReadBytes(a);
    std::string upper = a;
    for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    List({a, missing, upper, c});  // the same database twice, in another case
    // Taken before the run, because the compacted copy that takes the database's place is a new
    // file and must be given these attributes.
    const DWORD attributes = GetFileAttributesA(a.c_str());
    const std::string stamp = RunToEnd();

    const std::vector<std::string> workList = {a, missing, c};
    const auto rows = m_window.Rows();
    ASSERT_EQ(rows.size(), 3u);
    // Whole kilobytes, rounded down by the integer division: 323584 bytes read "316 KB", and 2047
    // bytes would read "1 KB".
    const std::string sizeBefore = std::to_string(original.size() / 1024) + " KB";
    for (size_t i : {0u, 2u}) {
        const std::string& path = workList[i];
        SCOPED_TRACE(path);
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        EXPECT_EQ(rows[i][1], SplitAtLastBackslash(path).fileName);
        EXPECT_EQ(rows[i][2], sizeBefore);
        const std::string compacted = ReadBytes(path);
        EXPECT_LT(compacted.size(), original.size());
        EXPECT_EQ(rows[i][3], std::to_string(compacted.size() / 1024) + " KB");
        EXPECT_EQ(rows[i][4], RatioText(original.size(), compacted.size()));
        EXPECT_EQ(rows[i][5], "优化成功");
        EXPECT_EQ(rows[i][6], path);
        EXPECT_TRUE(ReadBytes(BackupOf(workList, i, stamp)) == original) << "the backup is the database before";
        EXPECT_TRUE(PassesCheck(path));
        EXPECT_EQ(GetFileAttributesA(path.c_str()), attributes) << "the attributes it had";
    }
    EXPECT_EQ(rows[1][5], "文件未找到，或无法访问");
    EXPECT_EQ(rows[1][2], "");
    EXPECT_EQ(rows[1][4], "");
    EXPECT_EQ(FolderEntries(Path("web")).size(), 2u) << "no copy left beside the databases";

    const std::vector<std::string> texts = m_window.StatusTexts();
    // The missing database gets no progress text of its own. It shows up in the next one, which
    // therefore goes from 1 done and 0 not processed straight to 2 and 1.
    ASSERT_EQ(texts.size(), 6u) << "start, web server stopping, progress after databases 1 and 3 only, "
                                   "web server starting, completion";
    EXPECT_EQ(texts[0], "开始压缩优化数据库...");
    EXPECT_EQ(texts[1], "正在停止IIS服务（iisreset /stop），请稍候……");
    EXPECT_THAT(texts[2], StartsWith("正在压缩优化数据库，已优化成功 1 个文件，未处理 0 个文件"));
    EXPECT_THAT(texts[3], StartsWith("正在压缩优化数据库，已优化成功 2 个文件，未处理 1 个文件"));
    EXPECT_EQ(texts[4], "正在启动IIS服务（iisreset /start），请稍候……");
    EXPECT_THAT(texts[5], StartsWith("压缩优化数据库完成，共优化成功 2 个文件，有 1 个文件未处理，总用时 "));
    char saved[32];
    // Both databases are copies of one corpus file, so the size before is twice the original.
    // ReadBytes gives the sizes after the run, and the difference is shown in units of 1048576
    // bytes with one decimal.
    std::snprintf(saved, sizeof saved, "%.1f",
                  static_cast<double>(original.size() * 2 - ReadBytes(a).size() - ReadBytes(c).size()) / (1 << 20));
    EXPECT_THAT(texts[5], ::testing::EndsWith(std::string("秒！共节省空间 ") + saved + " MB。"))
        << "the space saved follows, and nothing went wrong with the web server";
    EXPECT_EQ(WebServerCalls(), (std::vector<std::string>{"/stop", "/start"}));
    EXPECT_EQ(m_window.Snapshot().buttons, ButtonState::Idle);
    EXPECT_EQ(g_bCompactRunning, 0);
}

// Each backup is drafted before the web server's stop, while the site may still write: what the
// site writes after its draft must be in the backup all the same.
TEST_F(CompactJobTest, TheBackupIsTheDatabaseAsTheStopLeftItWhateverItsDraftHolds) {
    // One database grows after its draft and the other shrinks. A backup that only appended to its
    // draft, or overwrote its beginning without cutting the rest, would fail for one of the two.
    const std::string grows = Database("grows.mdb"), shrinks = Database("shrinks.mdb", kBbs);
    const std::string small = ReadBytes(grows), large = ReadBytes(shrinks);
    ASSERT_LT(small.size(), large.size());
    List({grows, shrinks});
    m_window.QueueAnswers({true});
    CompactOutcome outcome;
    std::vector<std::string> drafts;
    m_window.onStatusText = [&](const std::string& text) {
        // This text is the last moment at which the site can still write: the drafts exist and the
        // stop is being announced. The hook runs on the worker, so the run waits while the files
        // are swapped. The outcome's stamp is already set by then, which is what lets the hook
        // find the run folder.
        if (text != kWebServerStopping) return;
        drafts = FolderEntries(RunFolderPath(outcome.strStamp));
        WriteBytes(grows, large);  // the site's last writes
        WriteBytes(shrinks, small);
    };
    ASSERT_TRUE(StartCompactJob(m_window, OurJetEngineFactory(), &outcome));
    CompactWorker().WaitProcessingMessages();

    const std::vector<std::string> workList = {grows, shrinks};
    EXPECT_EQ(drafts.size(), 2u + 1) << "a draft of each database beside the run record";
    const auto rows = m_window.Rows();
    ASSERT_EQ(rows.size(), 2u);
    for (size_t i : {0u, 1u}) {
        SCOPED_TRACE(workList[i]);
        EXPECT_EQ(rows[i][5], "优化成功");
        EXPECT_TRUE(ReadBytes(BackupOf(workList, i, outcome.strStamp)) == (i == 0 ? large : small));
        EXPECT_TRUE(PassesCheck(workList[i]));
    }
    EXPECT_EQ(FolderEntries(RunFolderPath(outcome.strStamp)).size(), 2u + 1) << "the two backups and the record";
}

TEST_F(CompactJobTest, ARunNeverSharesTheBackupFolderOfAnotherRun) {
    // Folders of this second and the next two, made by another run (of another program folder).
    const int64_t now = std::time(nullptr);
    std::vector<std::string> taken;
    // Three consecutive seconds are taken because the run picks its stamp a little later than this
    // loop runs. With only the current second taken, a run started just after the tick would meet
    // no occupied folder.
    for (int64_t second = now; second < now + 3; ++second) {
        const std::string stamp = FormatTime("%Y-%m-%d-%H%M%S", &second);
        CreateDirectoryA(BackupRoot().c_str(), nullptr);
        // A folder that already exists belongs to somebody else, so it is neither listed as taken
        // nor given the marker file. The check below relies on each listed folder holding exactly
        // other.txt.
        if (!CreateDirectoryA(BackupPath(stamp, "").c_str(), nullptr)) continue;
        taken.push_back(stamp);
        WriteBytes(BackupPath(stamp, "other.txt"), "another run's");
    }
    List({Database("a.mdb")});
    const std::string stamp = RunToEnd();
    EXPECT_THAT(taken, ::testing::Not(::testing::Contains(stamp)));
    for (const std::string& other : taken) {
        EXPECT_EQ(FolderEntries(BackupPath(other, "")), std::vector<std::string>{"other.txt"}) << other;
    }
    EXPECT_EQ(m_window.Rows().at(0).at(5), "优化成功");
}

// Two databases fail for different reasons, one held open by a writer and one with a password, and
// the read-only one beside them succeeds. A failure must leave the bytes as they were, must not
// end the run and must leave no copy in the folder.
TEST_F(CompactJobTest, DatabasesTheEngineCannotTakeAreLeftAsTheyWere) {
    const std::string locked = Database("locked.mdb");
    const std::string secret = Database("secret.mdb", kProtected);
    const std::string readOnly = Database("readonly.mdb");
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string lockedBytes = ReadBytes(locked), secretBytes = ReadBytes(secret);
    // This handle shares both reading and writing, so it would let a tolerant reader in. The
    // database fails because the run insists on there being no writer. The handle is closed only
    // after the run, so it is in force from the first step to the last.
    HANDLE writer = CreateFileA(locked.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    List({locked, secret, readOnly});
    RunToEnd();
    CloseHandle(writer);

    const auto rows = m_window.Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_THAT(rows[0][5], StartsWith("优化过程中发生错误，原因："));
    EXPECT_THAT(rows[1][5], StartsWith("优化过程中发生错误，原因："));
    // "(null)" is what the row shows when no reason comes back from the engine, as with an engine
    // that cannot be created. Its absence shows that the reason came through.
    EXPECT_THAT(rows[0][5], ::testing::Not(HasSubstr("(null)"))) << "our engine's own reason";
    EXPECT_THAT(rows[1][5], ::testing::Not(HasSubstr("(null)")));
    EXPECT_TRUE(ReadBytes(locked) == lockedBytes);
    EXPECT_TRUE(ReadBytes(secret) == secretBytes);
    EXPECT_EQ(rows[2][5], "优化成功") << "a read-only database is replaced";
    EXPECT_NE(GetFileAttributesA(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "and stays read-only";
    EXPECT_EQ(FolderEntries(Path("web")).size(), 3u) << "nothing left beside them";
    EXPECT_THAT(m_window.StatusTexts().back(),
                StartsWith("压缩优化数据库完成，共优化成功 1 个文件，有 2 个文件未处理"));
}

TEST_F(CompactJobTest, AReplacementThatFailsKeepsTheOldContent) {
    const std::string db = Database("held.mdb");
    const std::string before = ReadBytes(db);
    List({db});
    // A reader that shares neither writing nor deletion: compaction can read the database, but
    // nothing can take its place.
    HANDLE reader = CreateFileA(db.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    RunToEnd();
    CloseHandle(reader);

    const auto rows = m_window.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][5], "优化成功，替换文件失败");
    EXPECT_TRUE(ReadBytes(db) == before);
    // The database and its compacted copy make two files. The finished copy is kept although it
    // could not be moved into place, and the database is counted as not processed.
    EXPECT_EQ(FolderEntries(Path("web")).size(), 2u)
        << "the compacted copy stays beside it: " << ::testing::PrintToString(FolderEntries(Path("web")));
    EXPECT_THAT(m_window.StatusTexts().back(),
                StartsWith("压缩优化数据库完成，共优化成功 0 个文件，有 1 个文件未处理"));
}

TEST_F(CompactJobTest, NoOtherProgramWritesTheDatabaseFromBackupToReplacement) {
    const std::string db = Database("site.mdb");
    List({db});
    std::vector<std::string> refusedAt;
    m_window.onSetCell = [&](int, int column, const std::string& text) {
        if (column != 5) return;
        // Tries to open the database for writing at each text of the result column. The handle
        // shares reading and writing, so a refusal comes from how the run holds the file. It is
        // opened without truncating and closed unwritten, so an open that succeeds does not change
        // the content.
        HANDLE writer = CreateFileA(db.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        if (writer == INVALID_HANDLE_VALUE)
            refusedAt.push_back(text);
        else
            CloseHandle(writer);
    };
    RunToEnd();
    // The final text is missing from this list because the database has been let go by the time it
    // is set. The refusals cover the time from the backup to the start of the replacement without
    // a gap between steps.
    EXPECT_EQ(refusedAt, (std::vector<std::string>{"备份中……", "优化中……", "优化成功，开始替换原文件……"}));
    EXPECT_EQ(m_window.Rows().at(0)[5], "优化成功");
}

// The factory fails with a COM error before any engine exists, so there is no engine to ask for a
// reason and the row shows "(null)". The run still visits both databases and starts the web server
// again.
TEST_F(CompactJobTest, EngineThatCannotBeCreatedFailsEveryDatabaseWithoutAReason) {
    const std::string a = Database("a.mdb"), b = Database("b.mdb");
    const std::string before = ReadBytes(a);
    List({a, b});
    RunToEnd([](IUnknown** object) {
        *object = nullptr;
        return REGDB_E_CLASSNOTREG;
    });
    for (const auto& row : m_window.Rows()) EXPECT_EQ(row[5], "优化过程中发生错误，原因：(null)");
    EXPECT_TRUE(ReadBytes(a) == before);
    EXPECT_TRUE(ReadBytes(b) == before);
    EXPECT_EQ(WebServerCalls(), (std::vector<std::string>{"/stop", "/start"}));
}

TEST_F(CompactJobTest, EveryRowSaysItsOwnCauseInChineseAndItsDetailsSayMore) {
    const std::string sound = Database("sound.mdb");
    const std::string secret = Database("secret.mdb", kProtected);
    const std::string held = Database("held.mdb");
    const std::string exclusive = Database("exclusive.mdb");
    const std::string damaged = Database("damaged.mdb", kDamaged);
    const std::string missing = Path("web\\missing.mdb");
    // Two kinds of holding give two texts. The first handle writes but shares reading and writing;
    // the second only reads but shares nothing, so the database cannot be opened at all.
    FileHolder writer(held, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    FileHolder alone(exclusive, GENERIC_READ, 0);
    ASSERT_TRUE(writer.Held() && alone.Held());
    const std::vector<std::string> paths = {sound, secret, held, exclusive, damaged, missing};
    List(paths);
    const std::string stamp = RunToEnd();

    const auto rows = m_window.Rows();
    ASSERT_EQ(rows.size(), paths.size());
    const std::vector<std::string> expected = {
        kRowDone,
        RowFailedText("数据库设有密码"),
        RowFailedText("源数据库正被其他程序以写方式打开"),
        RowFailedText("数据库正被其他程序独占打开"),
        RowFailedText("数据库已损坏（表“forumconfig”）；修复会丢失数据，原库未动，修复后的副本和修复报告在备份目录中"),
        kRowNotFound,
    };
    std::set<std::string> results;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(rows[i][5], expected[i]);
        // The table name is data from the database and may be in English, so it is cut out before
        // letters are counted. The cast to unsigned char is needed because isalpha is undefined
        // for the negative values a Chinese byte can have as a char.
        std::string letters = rows[i][5];
        const size_t table = letters.find("forumconfig");
        if (table != std::string::npos) letters.erase(table, std::strlen("forumconfig"));
        EXPECT_EQ(std::count_if(letters.begin(), letters.end(),
                                [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }),
                  0)
            << "no English in the row but the table's name";
        results.insert(rows[i][5]);
    }
    EXPECT_EQ(results.size(), rows.size()) << "each cause its own text";

    // The details box: the whole story behind the short reason, for a failed and a done row.
    const auto details = m_window.Snapshot().details;
    // The details are keyed by row number. The order of paths therefore fixes the indexes used
    // below: 0 is the sound database, 2 the one held by a writer, 4 the damaged one.
    ASSERT_EQ(details.size(), rows.size()) << "every row has its details";
    // The damaged one: the engine's detail, what its repair would lose, where its copy and report are.
    const std::string report = BackupPath(stamp, RunBackupNames(paths)[4] + ".修复报告.txt");
    // The report's name is the whole backup name with an ending added, while the repaired copy's
    // name first loses the 4 characters of ".mdb". For x.mdb that gives x.mdb.修复报告.txt and
    // x.修复后.mdb, so the copy keeps an ending that database programs open.
    const std::string repaired =
        BackupPath(stamp, RunBackupNames(paths)[4].substr(0, RunBackupNames(paths)[4].size() - 4) + ".修复后.mdb");
    EXPECT_THAT(
        details.at(4),
        StartsWith("结果：" + expected[4] +
                   "\r\n详情：源数据库已损坏: page 28: the definition "
                   "of table 'forumconfig' counts 1 rows, the data pages hold 0；修复完成，但有数据未能原样恢复"));
    EXPECT_THAT(details.at(4),
                HasSubstr("修复报告：" + report + "；修复后的副本：" + repaired + "\r\n数据库：" + damaged +
                          "\r\n备份：" + BackupOf(paths, 4, stamp) + "\r\n原始大小：323584 字节"));
    EXPECT_THAT(ReadBytes(report), HasSubstr("rows-not-found\tloss\tforumconfig"));
    // This repair would lose a row, so the repaired copy stays in the backup folder and the
    // database keeps its damaged content. Compare the repair without loss further down, where the
    // copy does take its place.
    EXPECT_TRUE(ReadBytes(damaged) == ReadBytes(kDamaged)) << "left as it was";
    EXPECT_TRUE(PassesCheck(repaired));
    EXPECT_THAT(details.at(0),
                HasSubstr("\r\n原始大小：" + std::to_string(ReadBytes(BackupOf(paths, 0, stamp)).size()) + " 字节"));
    EXPECT_THAT(details.at(2), HasSubstr("备份：（没有备份）"));
    // The record holds the detail too, in the line's last field.
    EXPECT_THAT(ReadBytes(RunRecordPath(stamp)),
                HasSubstr("\t" + damaged + "\t源数据库已损坏: page 28: the definition of table 'forumconfig'"));
}

// The database left out is the one with a password, which would fail if the run tried it. A count
// of 0 not processed therefore shows that it was passed over and did not just fail quietly.
TEST_F(CompactJobTest, AnUncheckedDatabaseIsLeftAsItIsAndCountsAgainstNothing) {
    const std::string kept = Database("kept.mdb");
    const std::string secret = Database("secret.mdb", kProtected);
    const std::string before = ReadBytes(secret);
    ASSERT_TRUE(SaveDatabaseChoice(g_strProgramDir, secret, false));
    List({kept, secret});
    m_window.QueueAnswers({true});
    CompactOutcome outcome;
    ASSERT_TRUE(StartCompactJob(m_window, OurJetEngineFactory(), &outcome));
    CompactWorker().WaitProcessingMessages();

    EXPECT_TRUE(ReadBytes(secret) == before);
    EXPECT_EQ(m_window.Rows().at(1)[5], kRowSkipped);
    EXPECT_EQ(m_window.Snapshot().checked, (std::map<int, bool>{{0, true}, {1, false}}));
    EXPECT_EQ(outcome.nCompacted, 1u);
    EXPECT_EQ(outcome.nNotProcessed, 0u) << "a database left out is no failure";
    EXPECT_THAT(m_window.StatusTexts().back(), HasSubstr("另有 1 个数据库按设置跳过。"));
    EXPECT_EQ(FolderEntries(BackupPath(outcome.strStamp, "")).size(), 2u) << "the checked one's backup and the record";

    // With every database left out there is nothing to stop the web server for.
    ASSERT_TRUE(SaveDatabaseChoice(g_strProgramDir, kept, false));
    // The run above has already written a stop and a start to this log. The list file is left as
    // it is, so the next run finds the same two records, now both unchecked.
    DeleteFileA(Path("program\\iisreset.log").c_str());
    RunToEnd();
    EXPECT_TRUE(WebServerCalls().empty());
}

// With two runs kept, the third run removes the first folder and the fourth removes the second,
// which leaves stamps[2] and stamps[3]. Folders the program did not make are neither removed nor
// counted, even when the name looks like a stamp: what marks a run's folder is its run record.
TEST_F(CompactJobTest, BackupsOnAnotherDriveAreKeptInBounds) {
    // A backup root of the settings' on E:, keeping two runs.
    const std::string root = "e:\\qv-retention-" + std::to_string(GetCurrentProcessId());
    RemoveTree(root);
    Settings settings;
    settings.keepRuns = 2;
    settings.backupRoot = root;
    ASSERT_TRUE(settings.Write(g_strProgramDir));
    // Folders below it that this program did not make: a stamp without a run record, and another.
    MakeFolder(root);
    MakeFolder(root + "\\2001-01-01-000000");
    WriteBytes(root + "\\2001-01-01-000000\\notes.txt", "kept");
    MakeFolder(root + "\\manual copies");

    List({Database("site.mdb")});
    std::vector<std::string> stamps;
    for (int run = 0; run < 4; ++run) stamps.push_back(RunToEnd());
    EXPECT_EQ(stamps.back().size(), 17u);
    EXPECT_THAT(FolderEntries(root),
                ::testing::UnorderedElementsAre("2001-01-01-000000", "manual copies", stamps[2], stamps[3]))
        << "the two newest runs, and what the program did not make";
    // The text expected from the fourth run. It is looked for in that run's own record as well,
    // because the removed folder took its record with it and this line is what remains of it.
    const std::string removed = "已按设置删除 1 个较早的备份目录：" + stamps[1];
    EXPECT_THAT(m_window.StatusTexts(), ::testing::Contains(removed)) << "said on the status line (and the console)";
    EXPECT_THAT(ReadBytes(root + "\\" + stamps[3] + "\\" + kRunRecordName), HasSubstr(removed + "\r\n"));
    EXPECT_EQ(FolderEntries(root + "\\" + stamps[3]).size(), 2u) << "the backup and the record, on E:";
    // The backup root outlives this test's settings file, so it is put back here. Otherwise a
    // later test in the same process would go on writing below the folder that is removed next.
    SetBackupRoot("");
    RemoveTree(root);
}

TEST_F(CompactJobTest, ADatabaseWithLittleToReclaimCostsNeitherDowntimeNorBackup) {
    // One compaction leaves a database with little to reclaim.
    const std::string lean = Database("lean.mdb");
    List({lean});
    RunToEnd();
    ASSERT_EQ(m_window.Rows().at(0)[5], kRowDone);
    Settings settings;
    settings.skipBelowPercent = 5;
    ASSERT_TRUE(settings.Write(g_strProgramDir));
    // Read after the first compaction, so the comparison shows that the second run left the file
    // alone, down to the byte, and did not compact it again with a similar result.
    const std::string leanBytes = ReadBytes(lean);

    DeleteFileA(Path("program\\iisreset.log").c_str());
    m_window.QueueAnswers({true});
    CompactOutcome outcome;
    ASSERT_TRUE(StartCompactJob(m_window, OurJetEngineFactory(), &outcome));
    CompactWorker().WaitProcessingMessages();
    EXPECT_THAT(m_window.Rows().at(0)[5], StartsWith("可回收空间只有 "));
    EXPECT_THAT(m_window.Rows().at(0)[5], ::testing::EndsWith("%，小于设置的 5%，已跳过"));
    EXPECT_TRUE(ReadBytes(lean) == leanBytes);
    EXPECT_TRUE(WebServerCalls().empty()) << "no downtime for it";
    // The run folder exists for the record alone. Nothing of the database stays in it, so a
    // skipped database takes no room on the backup drive.
    EXPECT_EQ(FolderEntries(BackupPath(outcome.strStamp, "")), std::vector<std::string>{kRunRecordName})
        << "no backup space";
    EXPECT_EQ(outcome.nNotProcessed, 0u);
    EXPECT_THAT(ReadBytes(RunRecordPath(outcome.strStamp)), HasSubstr("\t可回收空间只有 "));

    // Beside a database worth compacting: the web server is stopped for that one alone.
    const std::string bloated = Database("bloated.mdb");
    // List() adds to the file, so the old list goes first to make lean row 0 and bloated row 1.
    // The log needs no such care: the skipped run wrote none, and the one stop and start found
    // below belong to this run.
    DeleteFileA(DatabaseListPath(g_strProgramDir).c_str());
    List({lean, bloated});
    RunToEnd();
    EXPECT_THAT(m_window.Rows().at(0)[5], ::testing::EndsWith("，已跳过"));
    EXPECT_EQ(m_window.Rows().at(1)[5], kRowDone);
    EXPECT_EQ(WebServerCalls(), (std::vector<std::string>{"/stop", "/start"}));
    EXPECT_THAT(m_window.StatusTexts().back(), HasSubstr("另有 1 个数据库按设置跳过。"));
}

TEST_F(CompactJobTest, ADatabaseWhoseRepairLosesNothingIsRepairedAndReplaced) {
    // A broken primary-key index (its root page zeroed): the rows are whole, the structure not.
    const std::string db = Database("bbs.mdb", kBbs);
    // Stays 0 unless the primary key is found. The ASSERT below then ends the test before page 0,
    // the file's header page, could be zeroed, which would be a different kind of damage.
    uint32_t root = 0;
    {
        // The block closes the database before its file is rewritten. The table definition is a
        // reference into the opened database, so the page number is copied out and nothing else is
        // kept.
        const auto opened = jet::Database::Open(db);
        const jet::TableDef& def = opened->table("user");
        // A logical index carries the name and points by number to a real index, which carries the
        // root page. Several logical indexes may share one real index, so the name has to be
        // looked up here first.
        for (const jet::LogicalIndex& index : def.logical_indexes)
            if (index.name == "PrimaryKey") root = def.real_indexes[index.real_index].root_page;
    }
    ASSERT_NE(root, 0u);
    std::string bytes = ReadBytes(db);
    // Pages in this file are 4096 bytes, so page n begins at byte n * 4096: root page 3 would be
    // bytes 12288 to 16383. The file keeps its length and its other pages, and the rows can still
    // be read.
    std::fill_n(bytes.begin() + std::ptrdiff_t(root) * 4096, 4096, '\0');
    WriteBytes(db, bytes);
    ASSERT_FALSE(PassesCheck(db));
    List({db});
    const std::string stamp = RunToEnd();

    EXPECT_EQ(m_window.Rows().at(0)[5], kRowRepaired);
    EXPECT_TRUE(PassesCheck(db)) << "the repaired copy took its place";
    // The backup holds the damaged bytes, not the repaired ones, so the state before the repair
    // can still be had after the copy has replaced the database.
    EXPECT_TRUE(ReadBytes(BackupOf({db}, 0, stamp)) == bytes) << "the backup is the damaged file";
    const auto details = m_window.Snapshot().details.at(0);
    EXPECT_THAT(details, HasSubstr("修复完成，没有丢失任何数据"));
    EXPECT_THAT(details, HasSubstr("修复报告：" + BackupPath(stamp, RunBackupNames({db})[0] + ".修复报告.txt")));
    EXPECT_EQ(m_window.Snapshot().told.size(), 0u);
    EXPECT_THAT(m_window.StatusTexts().back(),
                StartsWith("压缩优化数据库完成，共优化成功 1 个文件，有 0 个文件未处理"));
}

TEST_F(CompactJobTest, AWriterRacingTheReplacementNeverLosesItsWrite) {
    // A program that writes the moment the compacted copy is ready: it must wait until the copy
    // has taken the database's place and then write the new file, never the old one that the
    // copy replaces.
    const std::string db = Database("site.mdb");
    List({db});
    // Whether the writer strikes at the critical moment depends on the timing of two threads, so
    // the race is run twenty times. The single record written above serves each attempt.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // Puts the uncompacted content back, without the marker of the last attempt. CopyFileA
        // carries the source's attributes along, and a read-only database would refuse the writer
        // for a reason that has nothing to do with the run.
        CopyFileA(kPlain, db.c_str(), FALSE);
        SetFileAttributesA(db.c_str(), FILE_ATTRIBUTE_NORMAL);
        CEvent copyReady;
        m_window.onSetCell = [&](int, int column, const std::string& text) {
            if (column == static_cast<int>(CompactColumn::Result) && text == kRowReplacing) copyReady.SetEvent();
        };
        const std::string marker = "written by another program, attempt " + std::to_string(attempt);
        std::vector<std::string> refusals;
        std::thread writer([&] {
            // The limit keeps join() from hanging when a run never reaches the replacement. The
            // thread then returns without writing, and the missing marker fails the test.
            if (!copyReady.Wait(60000)) return;
            for (;;) {
                // OPEN_EXISTING matters here: should the name be free for a moment during the
                // swap, the open fails and is tried again, and no new empty file is made. The loop
                // does not sleep, so that it gets in at the earliest moment possible.
                HANDLE file = CreateFileA(db.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
                if (file == INVALID_HANDLE_VALUE) {
                    refusals.push_back(std::to_string(GetLastError()));
                    continue;
                }
                SetFilePointer(file, 0, nullptr, FILE_END);
                DWORD written = 0;
                WriteFile(file, marker.data(), static_cast<DWORD>(marker.size()), &written, nullptr);
                CloseHandle(file);
                return;
            }
        });
        RunToEnd();
        // The join comes before the checks because the writer may get in only after the run has
        // ended. Once it is back, both the file and the list of refusals are final and can be read
        // from this thread.
        writer.join();
        // The hook refers to copyReady, which ends with this pass of the loop. It is cleared while
        // no worker is running.
        m_window.onSetCell = nullptr;
        EXPECT_EQ(m_window.Rows().at(0)[5], "优化成功");
        const std::string now = ReadBytes(db);
        // Had the writer reached the old file, its text would have gone with that file and the
        // database would end with the bytes of the compacted copy.
        EXPECT_TRUE(now.ends_with(marker)) << "the write reached the database in use";
        EXPECT_FALSE(refusals.empty()) << "the writer was kept out while the copy took its place";
    }
}

// A web server that cannot be stopped or started does not hold up the compaction. Each failure is
// shown as it happens, repeated in the completion text and written to the run record as a line of
// its own, and the outcome carries a flag for it.
TEST_F(CompactJobTest, WebServerControlThatFailsIsShownRecordedAndCounted) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> failures;
    } cases[] = {
        {"control program missing",
         [&] { DeleteFileA(Path("program\\iisreset.exe").c_str()); },
         {"停止IIS服务失败：在程序目录和系统目录中都找不到 iisreset.exe",
          "启动IIS服务失败：在程序目录和系统目录中都找不到 iisreset.exe"}},
        {"control program ends with 1",
         [&] {
             CopyFileA(IISRESET_PATH, Path("program\\iisreset.exe").c_str(), FALSE);
             WriteBytes(Path("program\\iisreset.exit"), "1");
         },
         {"停止IIS服务失败：iisreset.exe 的退出码为 1", "启动IIS服务失败：iisreset.exe 的退出码为 1"}},
    };
    const std::string db = Database("site.mdb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        List({db});
        m_window.QueueAnswers({true});
        CompactOutcome outcome;
        ASSERT_TRUE(StartCompactJob(m_window, OurJetEngineFactory(), &outcome));
        CompactWorker().WaitProcessingMessages();
        EXPECT_TRUE(outcome.webServerFailed);
        EXPECT_EQ(m_window.Rows().at(0)[5], "优化成功") << "the databases are still compacted";
        const std::vector<std::string> texts = m_window.StatusTexts();
        for (const std::string& failure : c.failures) {
            EXPECT_THAT(texts, ::testing::Contains(failure)) << "shown when it happens";
            EXPECT_THAT(texts.back(), HasSubstr(failure)) << "and again at the end";
            EXPECT_THAT(ReadBytes(RunRecordPath(outcome.strStamp)), HasSubstr(failure + "\r\n"));
        }
        // List() runs again for the next case and would otherwise add a second record of the same
        // database.
        DeleteFileA(DatabaseListPath(g_strProgramDir).c_str());
    }
}

TEST_F(CompactJobTest, AListWithoutAnExistingDatabaseStopsNothingAndMakesNoFolder) {
    List({Path("web\\gone.mdb"), Path("web\\also-gone.mdb")});
    const std::vector<std::string> foldersBefore = FolderEntries(BackupRoot());
    m_window.QueueAnswers({true});
    CompactOutcome outcome;
    ASSERT_TRUE(StartCompactJob(m_window, OurJetEngineFactory(), &outcome));
    CompactWorker().WaitProcessingMessages();
    EXPECT_TRUE(outcome.finished);
    // The stamp names a run folder, and none is made when no listed database exists. Code that
    // builds a path from the stamp has to allow for a finished run without one.
    EXPECT_EQ(outcome.strStamp, "");
    EXPECT_EQ(outcome.nNotProcessed, 2u);
    for (const auto& row : m_window.Rows()) EXPECT_EQ(row[5], kRowNotFound);
    EXPECT_TRUE(WebServerCalls().empty());
    EXPECT_EQ(FolderEntries(BackupRoot()), foldersBefore) << "no run folder";
}

TEST(RunFolderRights, AdmitAdministratorsAndSystemAloneAndInheritNothing) {
    // What the run folder is made with; Wine keeps no rights of its own (only Windows shows
    // them on the folder itself).
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorA(kRunFolderRights, SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    // A protected list takes no entries from the parent folder. Without it, whatever the root of
    // the backup drive grants to ordinary users would be added to the entries checked below.
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from the backup drive";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    // Both are needed: Windows treats a missing or null access list as full access for everyone,
    // the opposite of an empty one.
    ASSERT_TRUE(present && dacl);
    std::vector<std::string> trustees;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // Object inheritance passes the entry to files and container inheritance to subfolders.
        // Masking first lets other flags be present while still requiring both of these.
        EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
            << "the backups and the record inside get the same";
        // An access entry ends with the SID itself, not a pointer to one: SidStart is its first
        // four bytes, so the address of that field is the SID. The text is allocated by the call
        // and freed here once copied.
        LPSTR sid = nullptr;
        ASSERT_TRUE(ConvertSidToStringSidA(&ace->SidStart, &sid));
        trustees.push_back(sid);
        LocalFree(sid);
    }
    // The access list lies inside this descriptor, so it is freed only after the loop. S-1-5-18 is
    // the local system account and S-1-5-32-544 the built-in Administrators group.
    LocalFree(descriptor);
    EXPECT_THAT(trustees, ::testing::UnorderedElementsAre("S-1-5-18", "S-1-5-32-544"));
}

// Lays out what a run can leave when killed at different points, then checks that an ordinary run
// sorts it out before its own work. The process id at the end of a name decides whether the file
// is a leftover or belongs to a program still at work.
TEST_F(CompactJobTest, ALaterRunPutsRightWhatAKilledRunLeft) {
    // Names a killed process of this program leaves: no process has this id.
    const std::string dead = "4294967290";
    const std::string site = Database("site.mdb");
    const std::string other = Path("web\\other.mdb");  // killed while set aside: no file of its own name
    WriteBytes(Path("web\\site.mdb.compacted-" + dead), "a compacted copy never used");
    WriteBytes(Path("web\\.site.mdb.compacted-" + dead + ".partial-" + dead), "the engine's partial copy");
    // The same ending calls for opposite treatment. Here site.mdb exists, so the replacement went
    // through and the old content can go. For other.mdb there is no file of that name, so the
    // set-aside file is the only copy and must get its name back.
    WriteBytes(Path("web\\site.mdb.replaced-" + dead), "the database before its replacement, which is in place");
    ASSERT_TRUE(CopyFileA(kPlain, Path("web\\other.mdb.replaced-" + dead).c_str(), FALSE));
    const std::string otherBefore = ReadBytes(Path("web\\other.mdb.replaced-" + dead));
    // A backup a killed run never proved, in that run's folder; the proven one stays.
    const std::string oldRun = BackupRoot() + "\\2001-01-01-000000";
    CreateDirectoryA(BackupRoot().c_str(), nullptr);
    CreateDirectoryA(oldRun.c_str(), nullptr);
    WriteBytes(oldRun + "\\web_a.mdb.copying-" + dead, "half a backup");
    WriteBytes(oldRun + "\\web_b.mdb", "a proven backup");

    // When this list is written, other.mdb does not exist under its own name. Its row can succeed
    // only if the run puts names right before it looks for the listed files.
    List({site, other});
    const std::string stamp = RunToEnd();
    const auto rows = m_window.Rows();
    EXPECT_EQ(rows.at(0)[5], "优化成功");
    EXPECT_EQ(rows.at(1)[5], "优化成功") << "the database set aside got its name back and was compacted";
    EXPECT_TRUE(ReadBytes(BackupOf({site, other}, 1, stamp)) == otherBefore);
    EXPECT_THAT(FolderEntries(Path("web")), ::testing::UnorderedElementsAre("site.mdb", "other.mdb"));
    EXPECT_EQ(FolderEntries(oldRun), std::vector<std::string>{"web_b.mdb"});
    // This folder lies under the backup root, not in the test's own folder, so it has to be
    // removed by hand.
    RemoveTree(oldRun);
}

TEST_F(CompactJobTest, RootsAndListEntriesStayInsideTheirFolders) {
    // Roots written with forward slashes and ".." on drive D:, as a settings file may hold them.
    const std::string tree = "d:\\qv-paths-" + std::to_string(GetCurrentProcessId());
    RemoveTree(tree);
    MakeFolder(tree);
    MakeFolder(tree + "\\bbs");
    MakeFolder(tree + "\\site");
    ASSERT_TRUE(CopyFileA(kPlain, (tree + "\\bbs\\data.mdb").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(kPlain, (tree + "\\site\\site.mdb").c_str(), FALSE));
    const std::string name = tree.substr(3);
    WriteBytes(Path("program\\scandir.txt"),
               tree + "\\bbs/\r\n" + tree + "/./bbs\r\n" + "d:\\" + name + "\\x/../../../" + name + "/site\r\n");
    const std::vector<std::string> rootFolder = FolderEntries("d:\\");
    m_window.QueueAnswers({true, true});
    StartScanJob(m_window);
    ScanWorker().WaitProcessingMessages();
    std::vector<std::string> scanned;
    for (const auto& row : m_window.Rows()) scanned.push_back(row.at(4));
    EXPECT_THAT(scanned, ::testing::UnorderedElementsAre(tree + "\\bbs\\data.mdb", tree + "\\site\\site.mdb"))
        << "each database once, by the path the system reads";

    const std::string stamp = RunToEnd();
    for (const auto& row : m_window.Rows()) EXPECT_EQ(row[5], "优化成功") << row[6];
    // A backup's name is the path without its drive, with each backslash turned into an
    // underscore. A ".." or forward slash left in the path would end up in that name and could
    // lead out of the run folder.
    EXPECT_THAT(FolderEntries(BackupPath(stamp, "")),
                ::testing::UnorderedElementsAre(name + "_bbs_data.mdb", name + "_site_site.mdb", kRunRecordName));
    EXPECT_EQ(FolderEntries("d:\\"), rootFolder) << "nothing written beside the backup root";
    RemoveTree(tree);
}

// The hook holds the worker on the second of five databases while this thread plays the user.
// After the stop the flag and the buttons change at once, although the worker still has to finish
// that database, start the web server and write its completion text.
TEST_F(CompactJobTest, StopFinishesTheDatabaseInHandAndStartsTheWebServer) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) paths.push_back(Database("db" + std::to_string(i) + ".mdb"));
    const std::string before = ReadBytes(paths[0]);
    List(paths);
    CEvent inSecond, release;
    m_window.onSetCell = [&](int row, int column, const std::string& text) {
        if (row == 1 && column == 5 && text == "优化中……") {
            inSecond.SetEvent();
            // A bounded wait, so that a failure on the main thread does not hold the worker for
            // good. The same limit protects the wait for the worker to arrive.
            release.Wait(20000);
        }
    };
    m_window.QueueAnswers({true, false, true});  // start; stop: no, then yes
    CompactOutcome outcome;
    StartCompactJob(m_window, OurJetEngineFactory(), &outcome);
    ASSERT_TRUE(inSecond.Wait(20000));
    StopCompactJob(m_window);
    EXPECT_EQ(g_bCompactRunning, 1) << "No keeps the run going";
    EXPECT_FALSE(m_window.Snapshot().askedDefaultYes.at(1)) << "the stop question defaults to No";
    StopCompactJob(m_window);
    EXPECT_EQ(g_bCompactRunning, 0);
    EXPECT_EQ(m_window.Snapshot().buttons, ButtonState::Idle);
    release.SetEvent();
    CompactWorker().WaitProcessingMessages();

    const auto rows = m_window.Rows();
    ASSERT_EQ(rows.size(), 2u) << "no rows after the database in hand";
    EXPECT_EQ(rows[1][5], "优化成功");
    for (size_t i = 2; i < paths.size(); ++i) EXPECT_TRUE(ReadBytes(paths[i]) == before) << paths[i];
    EXPECT_EQ(WebServerCalls(), (std::vector<std::string>{"/stop", "/start"}));
    const std::vector<std::string> texts = m_window.StatusTexts();
    EXPECT_THAT(texts.back(), StartsWith("压缩优化数据库完成，共优化成功 2 个文件，有 0 个文件未处理"));
    // Five listed less the two that were compacted leaves three. They are reported apart from the
    // failures, whose count stays 0.
    EXPECT_THAT(texts.back(), ::testing::EndsWith("压缩已被停止，还有 3 个数据库没有处理到。"));
    const std::string record = ReadBytes(RunRecordPath(outcome.strStamp));
    EXPECT_THAT(record,
                HasSubstr("合计：数据库 5 个，优化成功 2 个，未处理 0 个，按设置跳过 0 个，未处理到 3 个；压缩前 " +
                          std::to_string(before.size() * 2) + " 字节，压缩后 " +
                          std::to_string(ReadBytes(paths[0]).size() + ReadBytes(paths[1]).size()) + " 字节"));
    EXPECT_THAT(record, ::testing::EndsWith("；运行被停止\r\n"));
    StopCompactJob(m_window);
    EXPECT_EQ(m_window.Snapshot().told.back(), "当前已经是停止状态，或未启动优化！");
}

// Asking and waiting are two steps. A Yes to the close question clears the way and returns while
// the worker is still held in the hook; WaitForAllWorkers is what lets the database in hand finish
// before the window may go.
TEST_F(CompactJobTest, CloseAsksStopsAndWaitsForTheWorker) {
    const std::string a = Database("a.mdb"), b = Database("b.mdb");
    List({a, b});
    CEvent inFirst, release;
    m_window.onSetCell = [&](int row, int column, const std::string& text) {
        if (row == 0 && column == 5 && text == "优化中……") {
            inFirst.SetEvent();
            release.Wait(20000);
        }
    };
    m_window.QueueAnswers({true, false, true});  // start; close: no, then yes
    StartCompactJob(m_window, OurJetEngineFactory());
    ASSERT_TRUE(inFirst.Wait(20000));
    EXPECT_FALSE(AskToEndCompactJobForClose(m_window));
    EXPECT_EQ(g_bCompactRunning, 1);
    EXPECT_TRUE(AskToEndCompactJobForClose(m_window));
    // WaitForAllWorkers blocks this thread, so another one has to release the worker. The short
    // sleep gives the wait time to begin first, so that it really meets a running worker.
    std::thread releaser([&] {
        Sleep(200);
        release.SetEvent();
    });
    WaitForAllWorkers();
    releaser.join();
    EXPECT_FALSE(CompactWorker().IsRunning());
    // The second database never got a row: the worker looked at the flag after the first one. The
    // web server is started again all the same, as the log shows.
    EXPECT_EQ(m_window.Rows().size(), 1u);
    EXPECT_EQ(WebServerCalls(), (std::vector<std::string>{"/stop", "/start"}));
}

}  // namespace
