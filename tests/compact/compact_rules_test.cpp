/*
 * Checks the rules a compaction run follows for its work list, backup names, size ratio,
 * web-server control, old run folders and texts, by comparing results with written-out values.
 * What the rules would ask of the system is handed in: a function that reads a path, one that says
 * whether a file exists, a list of folders. So no database is opened and no folder is removed. The
 * tests share only constants and small helpers and can run in any order. The work-list test needs
 * the process to use code page 936, because it depends on two-byte characters.
 */
#include "compact/compact_rules.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

const std::string kJin = "\xE5\x5C";  // "錦": its second byte is the backslash's

// Only the path differs between records; the other fields are fixed, so the results can depend on
// nothing else.
DatabaseListRecord Record(const std::string& path) { return {"n", "1", "t", path}; }

// Returns the path unchanged, so that a test sees the comparison of paths without any rewriting.
std::optional<std::string> AsWritten(const std::string& path) { return path; }

// Stands for the system's reading of a path: "/" as "\", a path without a drive refused.
std::optional<std::string> SlashesRead(const std::string& path) {
    // An empty result means the path could not be read. "web\a.mdb" ends here because its second
    // character is "e", not a colon.
    if (path.size() < 3 || path[1] != ':') return std::nullopt;
    std::string read = path;
    for (char& c : read)
        if (c == '/') c = '\\';
    return read;
}

TEST(CompactRules, WorkListKeepsEachPathOnceWithoutRegardToCase) {
    // Under another code page the byte 0x81 need not begin a two-byte character, and the last two
    // records would test something else.
    ASSERT_EQ(GetACP(), 936u);
    const std::vector<std::string> list = BuildWorkList(
        {
            Record("D:\\web\\a.mdb"),
            Record("D:\\Web\\A.MDB"),
            Record("D:\\web\\b.mdb"),
            Record("D:\\web\\a.mdb"),
            Record("E:\\web\\a.mdb"),
            // Different characters whose second bytes differ only as letters would.
            Record("D:\\\x81\x41.mdb"),
            Record("D:\\\x81\x61.mdb"),
        },
        AsWritten);
    // Seven records give five paths: the second and fourth repeat the first, whose spelling and
    // place are kept. Lowering the case byte by byte would turn 0x41 into 0x61 and wrongly merge
    // the last two.
    const std::vector<std::string> expected = {"D:\\web\\a.mdb", "D:\\web\\b.mdb", "E:\\web\\a.mdb", "D:\\\x81\x41.mdb",
                                               "D:\\\x81\x61.mdb"};
    EXPECT_EQ(list, expected);
}

TEST(CompactRules, WorkListHoldsPathsAsTheSystemReadsThemEachOnce) {
    const std::vector<std::string> list =
        BuildWorkList({Record("D:\\web/a.mdb"), Record("D:\\WEB\\a.mdb"), Record("web\\a.mdb")}, SlashesRead);
    const std::vector<std::string> expected = {"D:\\web\\a.mdb", "web\\a.mdb"};
    EXPECT_EQ(list, expected) << "the same file once; a path that cannot be read stays for its row to refuse";
}

TEST(CompactRules, BackupNamesAreFlatAndNeverShared) {
    EXPECT_EQ(FlatBackupName("D:\\web\\site\\data\\site.mdb"), "web_site_data_site.mdb");
    EXPECT_EQ(FlatBackupName("D:\\" + kJin + "\\a.mdb"), kJin + "_a.mdb") << "錦 keeps its second byte";
    EXPECT_EQ(BackupPath("2024-03-05-140709", "web_site_data_site.mdb"),
              "d:\\vyn_mdb_backup\\2024-03-05-140709\\web_site_data_site.mdb");

    // Three paths flatten to web_a.mdb when case is ignored, so each takes its drive letter in
    // front. The last path is E_web_a.mdb by itself and keeps that name, so the one from drive E
    // moves on to E_2_web_A.mdb.
    const std::vector<std::string> names =
        RunBackupNames({"D:\\web\\a.mdb", "D:\\web\\b.mdb", "E:\\web\\A.mdb", "F:\\web\\a.mdb", "D:\\E_web_a.mdb"});
    const std::vector<std::string> expected = {"D_web_a.mdb", "web_b.mdb", "E_2_web_A.mdb", "F_web_a.mdb",
                                               "E_web_a.mdb"};
    EXPECT_EQ(names, expected) << "unique names are kept, a made-up one never takes one of them";
}

TEST(CompactRules, NoBackupNameLeavesItsRunFolder) {
    // Whatever a path holds, its backup name has no separator and is not made of dots: the
    // backup path's folder is the run folder.
    const char* const paths[] = {"D:\\same/../../../same",         "D:\\a/b:c\\d.mdb", "D:\\..", "D:\\.", "D:\\",
                                 "D:\\x\\..\\..\\Windows\\win.ini"};
    for (const std::string path : paths) {
        const std::string name = RunBackupNames({path})[0];
        SCOPED_TRACE(path + " -> " + name);
        EXPECT_EQ(name.find_first_of("\\/:"), std::string::npos);
        EXPECT_NE(name.find_first_not_of('.'), std::string::npos);
        const std::string backup = BackupPath("2024-03-05-140709", name);
        char full[MAX_PATH];
        // The system resolves any dots in the path without needing the file to exist. If the
        // result equals the run folder plus the name, nothing in the name led out of that folder.
        ASSERT_GT(GetFullPathNameA(backup.c_str(), MAX_PATH, full, nullptr), 0u);
        EXPECT_EQ(std::string(full), "d:\\vyn_mdb_backup\\2024-03-05-140709\\" + name);
    }
}

TEST(CompactRules, CopyPathsAndRatio) {
    const SplitPath split = SplitAtLastBackslash("D:\\web\\data\\site.mdb");
    EXPECT_EQ(split.folder, "D:\\web\\data");
    EXPECT_EQ(split.fileName, "site.mdb");
    // The number goes behind the old extension, so the copy's name no longer ends in .mdb.
    EXPECT_EQ(CompactedCopyPath(split, 4242), "D:\\web\\data\\site.mdb.compacted-4242");
    // The character's second byte equals a backslash. A plain byte search would split there and
    // leave an empty file name.
    EXPECT_EQ(SplitAtLastBackslash("D:\\" + kJin).fileName, kJin);
    EXPECT_EQ(SplitAtLastBackslash("site.mdb").fileName, "site.mdb");

    // The ratio is the part saved: (10240 - 6400) / 10240 is 37.50 %. A file that grew, or a size
    // of 0 on either side, gives 0.00 % and neither a negative number nor a division by zero.
    struct Case {
        uint64_t before, after;
        const char* ratio;
    } cases[] = {
        {10240, 6400, "37.50 %"}, {10240, 10240, "0.00 %"}, {10240, 20480, "0.00 %"},    {0, 6400, "0.00 %"},
        {10240, 0, "0.00 %"},     {3, 2, "33.33 %"},        {1000000, 999999, "0.00 %"},  // "%2.2f" rounds 0.0001
    };
    for (const Case& c : cases) EXPECT_EQ(RatioText(c.before, c.after), c.ratio) << c.before << " " << c.after;
}

TEST(CompactRules, WebServerControlFromTheProgramFolderElseTheSystemOne) {
    // Static, so the lambda can use it without a capture and sees each new list assigned below.
    static std::vector<std::string> present;
    const auto exists = [](const std::string& path) {
        return std::find(present.begin(), present.end(), path) != present.end();
    };
    present = {"C:\\Tools\\iisreset.exe", "C:\\Windows\\system32\\iisreset.exe"};
    EXPECT_EQ(WebServerProgramPath("C:\\Tools\\", "C:\\Windows\\system32", exists), "C:\\Tools\\iisreset.exe");
    present = {"C:\\Windows\\system32\\iisreset.exe"};
    EXPECT_EQ(WebServerProgramPath("C:\\Tools\\", "C:\\Windows\\system32", exists),
              "C:\\Windows\\system32\\iisreset.exe");
    present = {};
    EXPECT_EQ(WebServerProgramPath("C:\\Tools\\", "C:\\Windows\\system32", exists), "");

    // The program's path is quoted because it may contain spaces; the switch stays outside the
    // quotes.
    EXPECT_EQ(WebServerCommandLine("C:\\Program Files\\Q\\iisreset.exe", "/start"),
              "\"C:\\Program Files\\Q\\iisreset.exe\" /start");
    // The two flags say whether the program was found and whether it could be started. They decide
    // what the number means: nothing when it was not found, a system error when it did not start,
    // its exit status when it ran.
    EXPECT_EQ(WebServerFailureText(WebServerStep::Stop, false, false, 0),
              "停止IIS服务失败：在程序目录和系统目录中都找不到 iisreset.exe");
    EXPECT_EQ(WebServerFailureText(WebServerStep::Start, true, false, 5),
              "启动IIS服务失败：无法运行 iisreset.exe（系统错误 5）");
    EXPECT_EQ(WebServerFailureText(WebServerStep::Start, true, true, 1), "启动IIS服务失败：iisreset.exe 的退出码为 1");
}

TEST(CompactRules, RetentionRemovesTheOldestRunsOfOursButNeverTheCurrent) {
    // Deliberately out of order, so the rule has to sort by name. The flag says whether the folder
    // holds a run record; a folder without one, or with a name that is no stamp, is neither
    // counted nor removed.
    const std::vector<std::pair<std::string, bool>> folders = {
        {"2027-01-03-030000", true}, {"2027-01-01-030000", true},
        {"2027-01-02-030000", true}, {"2026-12-31-030000", false},  // no run record: not ours
        {"old backups", true},                                      // no stamp name
        {"2027-01-04-030000", true},
    };
    // A keep of 0 removes nothing. Four folders count, so a keep of 2 removes the two oldest. With
    // a keep of 1 the newest, 01-04, is kept, and the current 01-02 stays besides, which leaves
    // 01-01 and 01-03 to go, oldest first.
    struct Case {
        uint32_t keep;
        const char* current;
        std::vector<std::string> removed;
    } cases[] = {
        {0, "2027-01-04-030000", {}},
        {2, "2027-01-04-030000", {"2027-01-01-030000", "2027-01-02-030000"}},
        {4, "2027-01-04-030000", {}},
        {1, "2027-01-02-030000", {"2027-01-01-030000", "2027-01-03-030000"}},  // the current one stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunFoldersToRemove(folders, c.keep, c.current), c.removed) << c.keep << " " << c.current;
    EXPECT_TRUE(IsRunStamp("2024-03-05-140709"));
    // One digit short; the next has a space where the second part's dash belongs. The form must
    // match exactly for a folder to count as a run's.
    EXPECT_FALSE(IsRunStamp("2024-03-05-14070"));
    EXPECT_FALSE(IsRunStamp("2024-03-05 140709"));
}

TEST(CompactRules, Texts) {
    // The reason is put in as it comes, even when it is the text "(null)".
    EXPECT_EQ(RowFailedText("(null)"), "优化过程中发生错误，原因：(null)");
    EXPECT_EQ(CompactProgressText(2, 1, 7), "正在压缩优化数据库，已优化成功 2 个文件，未处理 1 个文件，已用时 7 秒！");
    EXPECT_EQ(CompactCompletionText(2, 1, 7),
              "压缩优化数据库完成，共优化成功 2 个文件，有 1 个文件未处理，总用时 7 秒！");
}

}  // namespace
