// Compaction under Windows file semantics (run under Wine): a share mode that keeps writers
// out of the source, refusal of a source another program has open for writing, and the
// no-replace rename.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "jet/compact/compact_codes.h"
#include "jet/compact/compact_database.h"
#include "jet/compact/file_ops.h"
#include "jet/core/file.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Copied into the build tree by CMake.
const char* const kSample = "corpus/jackcess__indexTestV2000.mdb";

std::vector<char> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class CompactWindows : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("qv-compact-" + std::to_string(rd()));
        fs::create_directories(dir_);
        src_ = (dir_ / "site.mdb").string();
        dst_ = (dir_ / "site.mdb_123456").string();
        fs::copy_file(kSample, src_);
        original_ = ReadAll(src_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    HANDLE OpenForWriting() const {
        return CreateFileA(src_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir_;
    std::string src_, dst_;
    std::vector<char> original_;
};

TEST_F(CompactWindows, CompactsIntoANewFile) {
    const CompactResult r = CompactDatabase(src_, dst_, "");
    EXPECT_LT(r.size_after, r.size_before);
    EXPECT_EQ(r.size_after, fs::file_size(dst_));
    EXPECT_GT(r.rows, 0u);
    EXPECT_TRUE(ReadAll(src_) == original_);
    EXPECT_EQ(Files(), (std::vector<std::string>{"site.mdb", "site.mdb_123456"}));
}

TEST_F(CompactWindows, CompactsIntoADriveRoot) {
    // D: is a folder of the build tree under Wine (cmake/wine-run.sh).
    if (GetFileAttributesA("D:\\") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no drive D:";
    const std::string dst = "D:\\qv-compact-" + std::to_string(GetCurrentProcessId()) + ".mdb";
    const CompactResult r = CompactDatabase(src_, dst, "");
    EXPECT_EQ(r.size_after, fs::file_size(dst));
    DeleteFileA(dst.c_str());
}

TEST_F(CompactWindows, FolderAndNameEndingInA5CTrailByte) {
    // "錦" is E5 5C in code page 936: its second byte is no separator.
    EXPECT_EQ(FolderOf("D:\\web\\錦.mdb"), "D:\\web");
    EXPECT_EQ(FolderOf("D:\\錦\\a.mdb"), "D:\\錦");
    EXPECT_EQ(FolderOf("D:\\錦"), "D:\\");

    const std::string folder = dir_.string() + "\\錦";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string src = folder + "\\錦.mdb";
    const std::string dst = folder + "\\錦.mdb_123456";
    ASSERT_TRUE(CopyFileA(src_.c_str(), src.c_str(), TRUE));
    const CompactResult r = CompactDatabase(src, dst, "");
    EXPECT_LT(r.size_after, r.size_before);
    EXPECT_NE(GetFileAttributesA(dst.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(dst.c_str());
    DeleteFileA(src.c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST_F(CompactWindows, RefusesASourceOpenForWritingElsewhere) {
    HANDLE writer = OpenForWriting();
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    try {
        CompactDatabase(src_, dst_, "");
        ADD_FAILURE() << "compacted a file open for writing";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), compact_code::kSourceLocked);
        EXPECT_THAT(e.what(), HasSubstr("源数据库正被其他程序以写方式打开"));
    }
    CloseHandle(writer);
    EXPECT_TRUE(ReadAll(src_) == original_);
    EXPECT_EQ(Files(), std::vector<std::string>{"site.mdb"});
}

TEST_F(CompactWindows, GuardKeepsWritersOut) {
    {
        SourceGuard guard(src_);
        HANDLE writer = OpenForWriting();
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    }
    HANDLE writer = OpenForWriting();
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
}

TEST_F(CompactWindows, RenameNeverReplaces) {
    const std::string other = (dir_ / "other.mdb").string();
    fs::copy_file(src_, other);
    EXPECT_THROW(RenameNoReplace(other, src_), Error);
    EXPECT_TRUE(fs::exists(other));
    RenameNoReplace(other, dst_);
    EXPECT_FALSE(fs::exists(other));
    EXPECT_TRUE(fs::exists(dst_));
}

// What the Ctrl+C handler does: remove the partial file while this process has it open, for
// writing or for the read-back.
TEST_F(CompactWindows, APartialFileOpenInThisProcessCanBeRemoved) {
    const std::string partial = (dir_ / ".partial-1").string();
    for (const bool verifying : {false, true}) {
        auto file = OpenFile(partial, OpenMode::kCreateNew);
        const std::uint8_t page[16] = {1};
        file->write(0, page);
        if (verifying) {
            file.reset();  // closed before it is read back, as by the compaction
            file = OpenFile(partial, OpenMode::kReadOnlyDenyWrite);
        }
        EXPECT_TRUE(DeleteFileA(partial.c_str())) << GetLastError();
        file.reset();
        EXPECT_EQ(Files(), std::vector<std::string>{"site.mdb"}) << "verifying: " << verifying;
    }
}

// Ctrl+C removes the partial file although the compaction still has it open: our handler
// runs first (registered last), then the test's, which takes the event instead of the default
// handler that would end the process.
HANDLE g_ctrl_seen = nullptr;
BOOL WINAPI TakeCtrlEvent(DWORD) {
    SetEvent(g_ctrl_seen);
    return TRUE;
}

TEST_F(CompactWindows, CtrlCRemovesThePartialFile) {
    g_ctrl_seen = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(SetConsoleCtrlHandler(TakeCtrlEvent, TRUE));
    RemovePartialOnInterrupt();
    const std::string partial = (dir_ / ".partial-1").string();
    // While the copy is written, and while it is read back to be verified.
    for (const bool verifying : {false, true}) {
        auto file = OpenFile(partial, OpenMode::kCreateNew);
        const std::uint8_t page[16] = {1};
        file->write(0, page);
        if (verifying) {
            file.reset();  // closed before it is read back, as by the compaction
            file = OpenFile(partial, OpenMode::kReadOnlyDenyWrite);
        }
        SetPartialForInterrupt(partial);
        ResetEvent(g_ctrl_seen);
        if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
            GTEST_SKIP() << "no console to send Ctrl+C to (Wine under ctest has none)";
        ASSERT_EQ(WaitForSingleObject(g_ctrl_seen, 10000), WAIT_OBJECT_0);
        SetPartialForInterrupt({});
        file.reset();  // the last handle: a file deleted while open goes now
        EXPECT_EQ(GetFileAttributesA(partial.c_str()), INVALID_FILE_ATTRIBUTES) << "verifying: " << verifying;
        EXPECT_EQ(Files(), std::vector<std::string>{"site.mdb"});
    }
    CloseHandle(g_ctrl_seen);
}

}  // namespace
}  // namespace jet
