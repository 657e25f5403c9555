#include "job/database_list.h"

#include "../platform/file_system_fixture.h"
#include "platform/program_dir.h"
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int g_pauses = 0;
FileHolder* g_releaseOnThirdPause = nullptr;

void CountingPause(unsigned) {
    if (++g_pauses == 3 && g_releaseOnThirdPause) g_releaseOnThirdPause->Release();
}

class ListFileTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        m_dir = m_folder + "\\";
        m_savedProgramDir = g_strProgramDir;
        g_strProgramDir = m_dir;
        m_savedPause = SetRetryPause(CountingPause);
        g_pauses = 0;
        g_releaseOnThirdPause = nullptr;
    }
    void TearDown() override {
        SetRetryPause(m_savedPause);
        g_strProgramDir = m_savedProgramDir;
        TempFolderTest::TearDown();
    }
    int Append(const std::string& bytes, const std::string& dir) {
        return AppendToDatabaseList(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<uint32_t>(bytes.size()), dir);
    }
    std::string ListFile() const { return ReadBytes(Path("MdbFile.db")); }

    std::string m_dir;
    std::string m_savedProgramDir;
    RetryPause m_savedPause = nullptr;
};

TEST_F(ListFileTest, AppendRefusesBadArgumentsWithoutTouchingTheFile) {
    const std::string ten = "0123456789";
    EXPECT_EQ(AppendToDatabaseList(nullptr, 20, m_dir), 0);
    EXPECT_EQ(Append(ten.substr(0, 9), m_dir), 0);
    EXPECT_EQ(Append(ten, "C:"), 0);
    EXPECT_EQ(Append(ten, "C:\\" + std::string(253, 'a')), 0);  // 256 bytes
    EXPECT_EQ(ListFile(), "<missing>");
    EXPECT_EQ(Append(ten, m_dir + "no such folder\\"), 0);
    EXPECT_EQ(g_pauses, 0) << "only sharing violations are retried";
}

TEST_F(ListFileTest, AppendKeepsWhatIsThereAndAddsEveryByte) {
    EXPECT_EQ(Append(std::string("0123456789\0\xFF", 12), m_dir), 1);
    EXPECT_EQ(Append("abcdefghij", m_dir), 1);
    EXPECT_EQ(ListFile(), std::string("0123456789\0\xFF", 12) + "abcdefghij");
}

TEST_F(ListFileTest, AppendRetriesWhileAnotherHandleHoldsTheFile) {
    WriteBytes(Path("MdbFile.db"), "kept");
    {
        FileHolder reader(Path("MdbFile.db"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(reader.Held());
        EXPECT_EQ(Append("0123456789", m_dir), 0);
        EXPECT_EQ(g_pauses, 31) << "31 attempts, a pause after each";
    }
    EXPECT_EQ(ListFile(), "kept");

    g_pauses = 0;
    FileHolder holder(Path("MdbFile.db"), GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(holder.Held());
    g_releaseOnThirdPause = &holder;
    EXPECT_EQ(Append("0123456789", m_dir), 1);
    EXPECT_EQ(g_pauses, 3);
    EXPECT_EQ(ListFile(), "kept0123456789");
}

TEST_F(ListFileTest, RecordsWrittenOneByOneReadBackInOrder) {
    WriteDatabaseRecord("2024-03-05", "a.mdb", 90113, "2024-03-05 14:07:09", "D:\\web\\a.mdb");
    WriteDatabaseRecord("2024-03-05", "名\t字.mdb", 5, "", "D:\\网站\\名\t字.mdb");
    const std::string raw = ListFile();
    EXPECT_EQ(raw.find("a.mdb"), std::string::npos) << "the file is scrambled";

    const std::vector<DatabaseListRecord> records = ReadDatabaseList(m_dir).records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].strPath, "D:\\web\\a.mdb");
    EXPECT_EQ(records[0].strSize, "90113");
    EXPECT_EQ(records[1].strFileName, "名___rep_vyn_char_tab字.mdb");
    EXPECT_EQ(records[1].strPath, "D:\\网站\\名___rep_vyn_char_tab字.mdb");
}

TEST_F(ListFileTest, NoRecordsWithoutAFileOrAUsableProgramFolder) {
    EXPECT_TRUE(ReadDatabaseList(m_dir).records.empty());
    WriteDatabaseRecord("2024-03-05", "a.mdb", 90113, "t", "D:\\web\\a.mdb");
    EXPECT_EQ(ReadDatabaseList(m_dir).records.size(), 1u);
    // What a failed start-up leaves: nothing is read from the drive's root or anywhere else.
    EXPECT_TRUE(ReadDatabaseList("").records.empty());
    EXPECT_TRUE(ReadDatabaseList("\\").records.empty());
    g_strProgramDir = "";
    WriteDatabaseRecord("2024-03-05", "a.mdb", 90113, "t", "D:\\web\\a.mdb");
    EXPECT_EQ(ReadDatabaseList(m_dir).records.size(), 1u);
}

TEST_F(ListFileTest, ReadTellsWhyItGaveNoRecords) {
    const std::string path = DatabaseListPath(m_dir);
    const std::string record = "2024-03-05\ta.mdb\t90113\tt\tD:\\web\\a.mdb\r\n";
    const auto scrambled = [](std::string text) {
        ScrambleBuffer(reinterpret_cast<unsigned char*>(text.data()), static_cast<uint32_t>(text.size()));
        return text;
    };
    struct Case {
        const char* what;
        bool present;
        std::string content;
        DatabaseListRead outcome;
        size_t records;
    } cases[] = {
        {"missing", false, "", DatabaseListRead::Unreadable, 0},
        {"empty", true, "", DatabaseListRead::Unreadable, 0},
        {"one byte", true, "x", DatabaseListRead::TooShort, 0},
        {"nine bytes", true, "123456789", DatabaseListRead::TooShort, 0},
        {"no record", true, scrambled("just a line of text\r\n"), DatabaseListRead::NoRecord, 0},
        {"a record", true, scrambled(record), DatabaseListRead::Records, 1},
    };
    for (const Case& c : cases) {
        DeleteFileA(path.c_str());
        if (c.present) WriteBytes(path, c.content);
        const DatabaseList list = ReadDatabaseList(m_dir);
        EXPECT_EQ(list.outcome, c.outcome) << c.what;
        EXPECT_EQ(list.records.size(), c.records) << c.what;
    }
}

}  // namespace
