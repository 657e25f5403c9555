// Sources read through a memory map on Windows: the pages are the file's, and a mapped page
// that cannot be read ends in an error on every thread reading the view, never in a crash.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "jet/catalog/database.h"
#include "jet/core/error.h"
#include "jet/core/file.h"
#include "jet/core/mapped_view.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

// Copied into the build tree by CMake.
const char* const kSample = "corpus/jackcess__indexTestV2000.mdb";

class MappedSource : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("qv-mapped-" + std::to_string(rd()));
        fs::create_directories(dir_);
        path_ = (dir_ / "site.mdb").string();
        fs::copy_file(kSample, path_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
    std::string path_;
};

bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Under Wine only. Nothing on the Windows side can shorten a file that is mapped or open
// without write sharing, but a Linux system call can: the one way to make a mapped page fail
// to read in a test.
bool ShortenThroughUnix(const std::string& path, long length) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_name) return false;
    std::wstring wide(path.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), int(wide.size())));
    const char* name = unix_name(wide.c_str());
    if (!name) return false;
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(76L /* Linux x86-64 truncate */), "D"(name), "S"(length)
                 : "rcx", "r11", "memory");
    HeapFree(GetProcessHeap(), 0, const_cast<char*>(name));
    return result == 0;
}

TEST_F(MappedSource, SourceIsMappedAndReadsAsTheFile) {
    const auto mapped = Database::Open(path_);
    EXPECT_TRUE(mapped->pager().mapped());
    // A file opened for writing is read page by page: both give the same pages.
    const std::string other = (dir_ / "other.mdb").string();
    fs::copy_file(path_, other);
    const auto read = Database::Open(OpenFile(other, OpenMode::kReadWrite));
    EXPECT_FALSE(read->pager().mapped());
    ASSERT_EQ(mapped->page_count(), fs::file_size(path_) / kPageSize);
    ASSERT_EQ(read->page_count(), mapped->page_count());
    for (std::uint32_t p = 0; p < mapped->page_count(); ++p)
        ASSERT_TRUE(*mapped->page(p) == *read->page(p)) << "page " << p;
}

TEST_F(MappedSource, PagesThatCannotBeReadEndEveryReaderInAnError) {
    if (!UnderWine()) GTEST_SKIP() << "only Wine's Unix side can shorten a mapped file";
    auto db = Database::Open(path_);
    ASSERT_TRUE(db->pager().mapped());
    const std::uint32_t pages = db->page_count();
    // Threads read every page over and over; the file loses all but 8 pages under them.
    constexpr int kReaders = 4;
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};
    std::vector<std::string> ends(kReaders, "stopped");
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&, i] {
            try {
                for (unsigned sum = 0; !stop.load(); ++passes) {
                    for (std::uint32_t p = pages; p-- > 0;) {
                        const PageRef page = db->page(p);
                        for (std::size_t at = 0; at < kPageSize; at += 512) sum += (*page)[at];
                    }
                    if (sum == 1) std::this_thread::yield();  // keeps the sum from being optimised away
                }
            } catch (const Error& e) {
                ends[i] = e.code() == ErrorCode::kIo ? "io" : e.what();
            }
        });
    while (passes.load() < kReaders) std::this_thread::yield();
    const bool shortened = ShortenThroughUnix(path_, 8 * kPageSize);
    if (!shortened) stop.store(true);
    for (std::thread& t : readers) t.join();
    ASSERT_TRUE(shortened);
    for (const std::string& end : ends) EXPECT_EQ(end, "io");
    EXPECT_TRUE(db->pager().file().cut_short());
    try {
        db->page(0);
        ADD_FAILURE() << "a page was read after the view failed";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kIo) << e.what();
    }
    // The failed view is given back, and the next file is mapped and read as usual.
    db.reset();
    const auto again = Database::Open(OpenFile(kSample, OpenMode::kReadOnlyDenyWrite));
    EXPECT_TRUE(again->pager().mapped());
    EXPECT_FALSE(again->pager().file().cut_short());
    EXPECT_FALSE(again->tables(false).empty());
}

TEST_F(MappedSource, ViewsGivenUpReadAsFailedAndTheFileCanGo) {
    auto db = Database::Open(path_);
    ASSERT_TRUE(db->pager().mapped());
    ASSERT_NO_THROW(db->page(db->page_count() - 1));
    SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);  // the sample may be read-only
    GiveUpMappedViews();
    EXPECT_TRUE(db->pager().file().cut_short());
    EXPECT_THROW(db->page(0), Error);
    // The file is still open (shared for deletion), but no view keeps it any more.
    EXPECT_TRUE(DeleteFileA(path_.c_str())) << GetLastError();
    db.reset();
    EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
}  // namespace jet
