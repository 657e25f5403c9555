#include "job/database_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Scrambled(std::string text) {
    ScrambleBuffer(reinterpret_cast<unsigned char*>(text.data()), static_cast<uint32_t>(text.size()));
    return text;
}

std::vector<std::string> Paths(const std::vector<DatabaseListRecord>& records) {
    std::vector<std::string> paths;
    for (const DatabaseListRecord& r : records) paths.push_back(r.strPath);
    return paths;
}

TEST(ScrambleBuffer, XorsEveryByteAndRefusesNothingToDo) {
    unsigned char bytes[] = {0x00, kListFileKey, 0xFF, '\r', '\n'};
    EXPECT_EQ(ScrambleBuffer(bytes, sizeof bytes), 1);
    const unsigned char expected[] = {kListFileKey, 0x00, static_cast<unsigned char>(0xFF ^ kListFileKey),
                                      '\r' ^ kListFileKey, '\n' ^ kListFileKey};
    EXPECT_EQ(0, memcmp(bytes, expected, sizeof bytes));
    EXPECT_NE(kListFileKey, 0) << "a zero key would leave the file readable";
    EXPECT_EQ(ScrambleBuffer(bytes, 0), 0);
    EXPECT_EQ(bytes[0], kListFileKey);
    EXPECT_EQ(ScrambleBuffer(nullptr, 5), 0);
}

TEST(FormatDatabaseRecord, EscapesNameAndPathOnly) {
    EXPECT_EQ(
        FormatDatabaseRecord("2024-03-05", "a\tb\rc\nd.mdb", 90113, "2024-03-05 14:07:09", "D:\\x\ty\\a\tb\rc\nd.mdb"),
        "2024-03-05\ta___rep_vyn_char_tabb___rep_vyn_char_rc___rep_vyn_char_nd.mdb\t90113\t"
        "2024-03-05 14:07:09\tD:\\x___rep_vyn_char_taby\\a___rep_vyn_char_tabb"
        "___rep_vyn_char_rc___rep_vyn_char_nd.mdb\r\n");
    EXPECT_EQ(FormatDatabaseRecord("2024-03-05", "a.mdb", 18446744073709551615ull, "", "D:\\a.mdb"),
              "2024-03-05\ta.mdb\t18446744073709551615\t\tD:\\a.mdb\r\n");
}

TEST(ParseDatabaseList, RoundTripsRecordsWithChineseNamesAndTokens) {
    const std::string chineseName = "数据库.mdb";  // code page 936 bytes in the Windows build
    const std::string chinesePath = "D:\\网站\\" + chineseName;
    const std::string file =
        Scrambled(FormatDatabaseRecord("2024-03-05", chineseName, 90113, "2024-03-05 14:07:09", chinesePath) +
                  FormatDatabaseRecord("2024-03-06", "a\tb.mdb", 5, "", "D:\\a\tb.mdb"));
    const std::vector<DatabaseListRecord> records = ParseDatabaseList(file);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].strFileName, chineseName);
    EXPECT_EQ(records[0].strSize, "90113");
    EXPECT_EQ(records[0].strLastWrite, "2024-03-05 14:07:09");
    EXPECT_EQ(records[0].strPath, chinesePath);
    // Tokens are not translated back.
    EXPECT_EQ(records[1].strFileName, "a___rep_vyn_char_tabb.mdb");
    EXPECT_EQ(records[1].strLastWrite, "");
    EXPECT_EQ(records[1].strPath, "D:\\a___rep_vyn_char_tabb.mdb");
}

TEST(ParseDatabaseList, AnyRunOfLineBreaksSeparatesRecords) {
    const std::string a = "2024-03-05\ta.mdb\t1\tt\tD:\\a.mdb";
    const std::string b = "2024-03-05\tb.mdb\t2\tt\tD:\\b.mdb";
    for (const char* separator : {"\r\n", "\n", "\r", "\r\n\r\n\n\r", "\n\n"}) {
        EXPECT_EQ(Paths(ParseDatabaseList(Scrambled(separator + a + separator + b + separator))),
                  (std::vector<std::string>{"D:\\a.mdb", "D:\\b.mdb"}))
            << "separator of " << strlen(separator) << " bytes";
        EXPECT_EQ(Paths(ParseDatabaseList(Scrambled(a + separator + b))),
                  (std::vector<std::string>{"D:\\a.mdb", "D:\\b.mdb"}));
    }
}

TEST(ParseDatabaseList, SkipsWhatIsNotARecord) {
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> paths;
    } cases[] = {
        {"empty file", "", {}},
        {"9 bytes", "a\t\t\t\tD:\\a", {}},
        {"10 bytes", "a\t\t\t\tD:\\ab", {"D:\\ab"}},
        {"10 bytes or more, every line too short", "a\t\t\t\tD:\\\r\nb\t\t\t\tE:\\\r\n", {}},
        {"three TABs", "2024-03-05\ta.mdb\t1\tD:\\a.mdb", {}},
        {"six fields", "2024-03-05\ta\t1\tt\tD:\\a.mdb\tmore", {"D:\\a.mdb"}},
        {"2-byte path after trimming", "2024-03-05\ta\t1\tt\t  D: \v", {}},
        {"3-byte path after trimming", "2024-03-05\ta\t1\tt\t D:\\ ", {"D:\\"}},
        {"line trimmed before the length test", "   \t\t\t\tD:\\   \r\n", {}},
        {"leading white space of a line", " \f 2024-03-05\ta\t1\tt\tD:\\a.mdb \t ", {"D:\\a.mdb"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Paths(ParseDatabaseList(Scrambled(c.content))), c.paths) << c.name;
}

TEST(ParseDatabaseList, TakesFieldsBetweenTabs) {
    const std::vector<DatabaseListRecord> records =
        ParseDatabaseList(Scrambled("2024-03-05\t名\t 12x\t\tD:\\a.mdb\t\t"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strFileName, "名");
    EXPECT_EQ(records[0].strSize, " 12x");
    EXPECT_EQ(records[0].strLastWrite, "");
    EXPECT_EQ(records[0].strPath, "D:\\a.mdb");
}

TEST(LoadedSizeText, ReadsTheSizeTheAtolWay) {
    const struct {
        const char* field;
        const char* text;
    } cases[] = {
        {"90113", "88 KB"},
        {"1023", "0 KB"},
        {"  \t2048abc", "2 KB"},
        {"+4096", "4 KB"},
        {"abc", "0 KB"},
        {"", "0 KB"},
        {"- 5", "0 KB"},
        {"2147483647", "2097151 KB"},
        {"-1024", "4194303 KB"},  // negative, taken as unsigned 32-bit
        // 2 GiB and more: the whole KiB of the true size.
        {"2147483648", "2097152 KB"},
        {"5497558138880", "5368709120 KB"},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadedSizeText(c.field), c.text) << c.field;
}

}  // namespace
