// The file-system steps of a compaction: the source guard against writers and the
// no-replace rename that makes a copy the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "compact_fixture.h"
#include "jet/compact/compact_codes.h"
#include "jet/compact/file_ops.h"

namespace jet {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

ErrorCode GuardFailure(const std::string& path) {
    try {
        SourceGuard guard(path);
    } catch (const Error& e) {
        return e.code();
    }
    return ErrorCode{};
}

TEST(SourceGuard, RefusesMissingSourcesAndSourcesHeldByWriters) {
    TempDir dir;
    const std::string db = dir / "site.mdb";
    EXPECT_EQ(GuardFailure(db), compact_code::kSourceMissing);
    WriteAll(db, {1, 2, 3});
    EXPECT_EQ(GuardFailure(db), ErrorCode{});

    // A writer holding a record lock (what cooperating POSIX writers take).
    {
        const int fd = ::open(db.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        EXPECT_EQ(GuardFailure(db), compact_code::kSourceLocked);
        ::close(fd);
    }
    // A writer holding an flock lock.
    {
        const int fd = ::open(db.c_str(), O_RDWR);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(GuardFailure(db), compact_code::kSourceLocked);
        ::close(fd);
    }
    EXPECT_EQ(GuardFailure(db), ErrorCode{});
}

TEST(SourceGuard, KeepsWritersOutWhileHeld) {
    TempDir dir;
    const std::string db = dir / "site.mdb";
    WriteAll(db, {1, 2, 3});
    SourceGuard guard(db);
    const int fd = ::open(db.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    EXPECT_NE(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST(RenameNoReplace, NeverReplacesAnExistingFile) {
    TempDir dir;
    const std::string from = dir / "a.partial", to = dir / "a.mdb";
    WriteAll(from, {1});
    WriteAll(to, {2});
    try {
        RenameNoReplace(from, to);
        FAIL() << "replaced an existing file";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kExists);
    }
    EXPECT_EQ(ReadAll(from), testing::FileBytes{1});
    EXPECT_EQ(ReadAll(to), testing::FileBytes{2});

    std::filesystem::remove(to);
    RenameNoReplace(from, to);
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_EQ(ReadAll(to), testing::FileBytes{1});
}

TEST(FileOps, FolderOfAPath) {
    EXPECT_EQ(FolderOf("/srv/web/site.mdb"), "/srv/web");
    EXPECT_EQ(FolderOf("/site.mdb"), "/");
    EXPECT_EQ(FolderOf("site.mdb"), ".");
}

}  // namespace
}  // namespace jet
