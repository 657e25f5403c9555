#include "compact/compact_rules.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

const std::string kJin = "\xE5\x5C";  // "錦": its second byte is the backslash's

DatabaseListRecord Record(const std::string& path) { return {"n", "1", "t", path}; }

TEST(CompactRules, WorkListKeepsEachPathOnceWithoutRegardToCase) {
    ASSERT_EQ(GetACP(), 936u);
    const std::vector<std::string> list = BuildWorkList({
        Record("D:\\web\\a.mdb"),
        Record("D:\\Web\\A.MDB"),
        Record("D:\\web\\b.mdb"),
        Record("D:\\web\\a.mdb"),
        Record("E:\\web\\a.mdb"),
        // Different characters whose second bytes differ only as letters would.
        Record("D:\\\x81\x41.mdb"),
        Record("D:\\\x81\x61.mdb"),
    });
    const std::vector<std::string> expected = {"D:\\web\\a.mdb", "D:\\web\\b.mdb", "E:\\web\\a.mdb", "D:\\\x81\x41.mdb",
                                               "D:\\\x81\x61.mdb"};
    EXPECT_EQ(list, expected);
}

TEST(CompactRules, RunSuffixIsTheFirstSixDigitsWithTheFirstDrawLast) {
    struct Case {
        int draws[6];
        const char* suffix;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6}, "654321"},
        {{32767, 0, 0, 0, 0, 12}, "120000"},
        {{7, 8, 9, 10, 11, 12}, "121110"},
        {{0, 0, 0, 0, 0, 0}, "000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunSuffixFromDraws(c.draws), c.suffix);
    // Drawn from the runtime's generator: six digits, the same for the same second.
    const std::string a = DrawRunSuffix(1709647629), b = DrawRunSuffix(1709647629);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_NE(DrawRunSuffix(1709647630), a) << "another second, another suffix";
}

TEST(CompactRules, BackupNamesAreFlatAndNeverShared) {
    EXPECT_EQ(FlatBackupName("D:\\web\\site\\data\\site.mdb"), "web_site_data_site.mdb");
    EXPECT_EQ(FlatBackupName("D:\\" + kJin + "\\a.mdb"), kJin + "_a.mdb") << "錦 keeps its second byte";
    EXPECT_EQ(BackupPath("2024-03-05-140709", "web_site_data_site.mdb"),
              "d:\\vyn_mdb_backup\\2024-03-05-140709\\web_site_data_site.mdb");

    const std::vector<std::string> names =
        RunBackupNames({"D:\\web\\a.mdb", "D:\\web\\b.mdb", "E:\\web\\A.mdb", "F:\\web\\a.mdb", "D:\\E_web_a.mdb"});
    const std::vector<std::string> expected = {"D_web_a.mdb", "web_b.mdb", "E_2_web_A.mdb", "F_web_a.mdb",
                                               "E_web_a.mdb"};
    EXPECT_EQ(names, expected) << "unique names are kept, a made-up one never takes one of them";
}

TEST(CompactRules, CopyPathsAndRatio) {
    const SplitPath split = SplitAtLastBackslash("D:\\web\\data\\site.mdb");
    EXPECT_EQ(split.folder, "D:\\web\\data");
    EXPECT_EQ(split.fileName, "site.mdb");
    EXPECT_EQ(TemporaryCopyPath(split, "412873"), "D:\\web\\data\\site.mdb_412873");
    EXPECT_EQ(SplitAtLastBackslash("D:\\" + kJin).fileName, kJin);
    EXPECT_EQ(SplitAtLastBackslash("site.mdb").fileName, "site.mdb");

    struct Case {
        uint64_t before, after;
        const char* ratio;
    } cases[] = {
        {10240, 6400, "37.50 %"}, {10240, 10240, "0.00 %"}, {10240, 20480, "0.00 %"},    {0, 6400, "0.00 %"},
        {10240, 0, "0.00 %"},     {3, 2, "33.33 %"},        {1000000, 999999, "0.00 %"},  // "%2.2f" rounds 0.0001
    };
    for (const Case& c : cases) EXPECT_EQ(RatioText(c.before, c.after), c.ratio) << c.before << " " << c.after;
}

TEST(CompactRules, WebServerCommandLineQuotesTheProgram) {
    EXPECT_EQ(WebServerCommandLine("C:\\Tools\\", "/stop"), "\"C:\\Tools\\iisreset.exe\" /stop");
    EXPECT_EQ(WebServerCommandLine("C:\\Program Files\\Q\\", "/start"),
              "\"C:\\Program Files\\Q\\iisreset.exe\" /start");
}

TEST(CompactRules, Texts) {
    EXPECT_EQ(RowFailedText("(null)"), "优化过程中发生错误，原因：(null)");
    EXPECT_EQ(CompactProgressText(2, 1, 7), "正在压缩优化数据库，已优化成功 2 个文件，未处理 1 个文件，已用时 7 秒！");
    EXPECT_EQ(CompactCompletionText(2, 1, 7),
              "压缩优化数据库完成，共优化成功 2 个文件，有 1 个文件未处理，总用时 7 秒！");
}

}  // namespace
