#include "platform/text_file.h"

#include "file_system_fixture.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<int> g_pauses{0};
void CountPause(unsigned) { ++g_pauses; }
void CountAndSleep(unsigned milliseconds) {
    ++g_pauses;
    Sleep(milliseconds);
}

class TextFileTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        g_pauses = 0;
        m_previousPause = SetRetryPause(CountPause);
    }
    void TearDown() override {
        SetRetryPause(m_previousPause);
        TempFolderTest::TearDown();
    }

    // Releases the holder after about one second, from another thread.
    static std::thread ReleaseLater(FileHolder& holder) {
        return std::thread([&holder] {
            Sleep(1000);
            holder.Release();
        });
    }

    RetryPause m_previousPause = nullptr;
};

using Reader = int (*)(const char*, std::string&);

struct SizeCase {
    const char* name;
    Reader read;
    uint64_t length;
    int expected;
};

TEST_F(TextFileTest, ReadersAcceptOneByteUpToTheirLimit) {
    const SizeCase cases[] = {
        {"ReadTextFile, 1 byte", ReadTextFile, 1, 1},
        {"ReadTextFile, 1,048,575", ReadTextFile, 1'048'575, 1},
        {"ReadTextFile, 1,048,576", ReadTextFile, 1'048'576, 0},
        {"ReadTextFile, empty", ReadTextFile, 0, 0},
        {"ReadLargeTextFile, 1,048,576", ReadLargeTextFile, 1'048'576, 1},
        {"ReadLargeTextFile, 104,857,599", ReadLargeTextFile, 104'857'599, 1},
        {"ReadLargeTextFile, 104,857,600", ReadLargeTextFile, 104'857'600, 0},
        {"ReadLargeTextFile, empty", ReadLargeTextFile, 0, 0},
    };
    const std::string path = Path("sized.txt");
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSizedFile(path, c.length);
        std::string result = "previous";
        ASSERT_EQ(c.read(path.c_str(), result), c.expected);
        if (c.expected == 1) {
            ASSERT_EQ(result.size(), c.length);
            if (c.length >= 2) {
                EXPECT_EQ(result.front(), 'S');
                EXPECT_EQ(result.back(), 'E');
            }
        } else {
            EXPECT_TRUE(result.empty()) << "a refused size empties the result";
        }
    }
    EXPECT_EQ(g_pauses, 0);
}

TEST_F(TextFileTest, ContentComesBackByteForByte) {
    const std::string bytes("D:\\home\r\n\0\0E:\\\xD6\xD0\xCE\xC4\0", 17);
    const std::string path = Path("scandir.txt");
    WriteBytes(path, bytes);
    std::string result;
    ASSERT_EQ(ReadTextFile(path.c_str(), result), 1);
    EXPECT_EQ(result, bytes);
    ASSERT_EQ(ReadLargeTextFile(path.c_str(), result), 1);
    EXPECT_EQ(result, bytes);
}

TEST_F(TextFileTest, OpenFailuresOtherThanSharingEndAtOnceAndKeepTheResult) {
    const std::string missing = Path("missing.txt");
    const std::string noFolder = Path("no-such-folder\\scandir.txt");
    for (Reader read : {ReadTextFile, ReadLargeTextFile}) {
        std::string result = "previous";
        EXPECT_EQ(read(missing.c_str(), result), 0);
        EXPECT_EQ(read(noFolder.c_str(), result), 0);
        EXPECT_EQ(read(nullptr, result), 0);
        EXPECT_EQ(read(m_folder.c_str(), result), 0) << "a folder is not a file";
        EXPECT_EQ(result, "previous");
    }
    EXPECT_EQ(WriteTextFile(noFolder.c_str(), "x", 1), 0);
    EXPECT_EQ(g_pauses, 0) << "only a sharing violation is retried";
}

struct HolderCase {
    const char* name;
    DWORD access;
    DWORD share;
    bool readerWaits;
};

// Readers let others read; the writer lets no one in.
const HolderCase kHolders[] = {
    {"reader sharing read", GENERIC_READ, FILE_SHARE_READ, false},
    {"reader sharing everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
    {"writer sharing everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    {"exclusive", GENERIC_READ | GENERIC_WRITE, 0, true},
};

TEST_F(TextFileTest, HolderThatStaysGivesZeroAfterAllAttempts) {
    const std::string path = Path("scandir.txt");
    WriteBytes(path, "D:\\home");
    for (const HolderCase& c : kHolders) {
        SCOPED_TRACE(c.name);
        FileHolder holder(path, c.access, c.share);
        ASSERT_TRUE(holder.Held());

        g_pauses = 0;
        std::string result = "previous";
        EXPECT_EQ(ReadTextFile(path.c_str(), result), c.readerWaits ? 0 : 1);
        EXPECT_EQ(result, c.readerWaits ? "previous" : "D:\\home");
        EXPECT_EQ(g_pauses, c.readerWaits ? kOpenAttempts : 0);

        g_pauses = 0;
        EXPECT_EQ(WriteTextFile(path.c_str(), "E:\\www", 6), 0);
        EXPECT_EQ(g_pauses, kOpenAttempts) << "the writer waits for every holder";
        holder.Release();
        EXPECT_EQ(ReadBytes(path), "D:\\home");
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"scandir.txt"}) << "no staged file is left behind";
}

TEST_F(TextFileTest, HolderLettingGoWithinTheRetriesIsWaitedFor) {
    SetRetryPause(CountAndSleep);
    const std::string path = Path("scandir.txt");
    WriteBytes(path, "D:\\home");

    {
        FileHolder holder(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(holder.Held());
        std::thread releaser = ReleaseLater(holder);
        g_pauses = 0;
        std::string result;
        EXPECT_EQ(ReadTextFile(path.c_str(), result), 1);
        releaser.join();
        EXPECT_EQ(result, "D:\\home");
        EXPECT_GE(g_pauses, 5);
        EXPECT_LT(g_pauses, kOpenAttempts);
    }
    {
        FileHolder holder(path, GENERIC_READ, FILE_SHARE_READ);
        ASSERT_TRUE(holder.Held());
        std::thread releaser = ReleaseLater(holder);
        g_pauses = 0;
        EXPECT_EQ(WriteTextFile(path.c_str(), "E:\\www", 6), 1);
        releaser.join();
        EXPECT_EQ(ReadBytes(path), "E:\\www");
        EXPECT_GE(g_pauses, 5);
        EXPECT_LT(g_pauses, kOpenAttempts);
    }
}

TEST_F(TextFileTest, WriteLeavesExactlyTheNewBytes) {
    const std::string path = Path("scandir.txt");
    ASSERT_EQ(WriteTextFile(path.c_str(), "D:\\home\r\nE:\\www", 15), 1) << "a missing file is created";
    EXPECT_EQ(ReadBytes(path), "D:\\home\r\nE:\\www");
    ASSERT_EQ(WriteTextFile(path.c_str(), "F:\\", 3), 1);
    EXPECT_EQ(ReadBytes(path), "F:\\") << "the old tail is gone";
    ASSERT_EQ(WriteTextFile(path.c_str(), "\0\0", 2), 1);
    EXPECT_EQ(ReadBytes(path), std::string("\0\0", 2));
    EXPECT_EQ(Entries(), std::vector<std::string>{"scandir.txt"});
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_TEMPORARY, 0u)
        << "a temporary attribute would hide the file from scans";
}

TEST(StagingFolder, IsTheTargetsOwnFolder) {
    struct Case {
        const char* target;
        const char* folder;
    } cases[] = {
        {"C:\\Tools\\scandir.txt", "C:\\Tools"},
        {"C:\\scandir.txt", "C:\\"},
        {"\\scandir.txt", "\\"},
        {"scandir.txt", "."},
        {"C:/Tools/scandir.txt", "C:/Tools"},
        {"C:\\Tools\\"
         "\xE5\x5C",
         "C:\\Tools"},  // "錦" is E5 5C: a name, not a folder
    };
    for (const Case& c : cases) EXPECT_EQ(StagingFolder(c.target), c.folder) << c.target;
}

TEST_F(TextFileTest, RefusedOrFailedWriteKeepsTheOldContent) {
    const std::string path = Path("scandir.txt");
    WriteBytes(path, "D:\\home");

    EXPECT_EQ(WriteTextFile(path.c_str(), "E:\\www", 0), 0);
    EXPECT_EQ(WriteTextFile(path.c_str(), nullptr, 6), 0);
    EXPECT_EQ(WriteTextFile(nullptr, "E:\\www", 6), 0);
    EXPECT_EQ(ReadBytes(path), "D:\\home");

    // Bytes the system cannot read make the write call itself fail, after the file was opened.
    void* unreadable = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(WriteTextFile(path.c_str(), unreadable, 4096), 0);
    VirtualFree(unreadable, 0, MEM_RELEASE);
    EXPECT_EQ(ReadBytes(path), "D:\\home");

    EXPECT_EQ(Entries(), std::vector<std::string>{"scandir.txt"}) << "no staged file is left behind";
}

}  // namespace
