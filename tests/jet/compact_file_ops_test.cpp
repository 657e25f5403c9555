// The file-system steps of a compaction: the source guard against writers and the
// no-replace rename that makes a copy the result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compact_fixture.h"
#include "jet/compact/compact_codes.h"
#include "jet/compact/compact_database.h"
#include "jet/compact/file_ops.h"

namespace jet {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

// Takes the guard and releases it at once. ErrorCode{} stands for "no failure", so the codes
// expected from a refusal must differ from it.
ErrorCode GuardFailure(const std::string& path) {
    try {
        SourceGuard guard(path);
    } catch (const Error& e) {
        return e.code();
    }
    return ErrorCode{};
}

// One path goes through each state in turn. Closing a descriptor drops its lock, and the last
// check shows that the refusals came from the locks and not from the file.
TEST(SourceGuard, RefusesMissingSourcesAndSourcesHeldByWriters) {
    TempDir dir;
    const std::string db = dir / "site.mdb";
    EXPECT_EQ(GuardFailure(db), compact_code::kSourceMissing);
    WriteAll(db, {1, 2, 3});
    EXPECT_EQ(GuardFailure(db), ErrorCode{});

    // A writer holding a record lock (what cooperating POSIX writers take).
    {
        const int fd = ::open(db.c_str(), O_RDWR);
        // The braces zero the rest: start and length 0 cover the whole file however it grows, and
        // open-file-description locks require l_pid to be 0.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // This kind of lock belongs to the open file, not to the process. An ordinary F_SETLK lock
        // would not conflict with a guard in the same process, and the test would show nothing.
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        EXPECT_EQ(GuardFailure(db), compact_code::kSourceLocked);
        ::close(fd);
    }
    // A writer holding an flock lock.
    {
        const int fd = ::open(db.c_str(), O_RDWR);
        // On Linux, flock and record locks do not see each other on a local file, so the guard has
        // to notice both kinds.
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
    // Opened for writing because a write lock needs a writable descriptor; on a read-only one the
    // calls below would fail for another reason.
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
    // Different contents show afterwards which file is under which name: a refused rename must
    // leave both as they were.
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

TEST(FileOps, FolderAndNameOfAPath) {
    EXPECT_EQ(FolderOf("/srv/web/site.mdb"), "/srv/web");
    EXPECT_EQ(FolderOf("/site.mdb"), "/");
    EXPECT_EQ(FolderOf("site.mdb"), ".");
    EXPECT_EQ(FileNameOf("/srv/web/site.mdb"), "site.mdb");
    EXPECT_EQ(FileNameOf("site.mdb"), "site.mdb");
    // A path that ends in a slash has an empty name, not the name of the last folder.
    EXPECT_EQ(FileNameOf("/srv/web/"), "");
}

TEST(FileOps, NamesInAFolder) {
    TempDir dir;
    WriteAll(dir / "b.mdb", {1});
    WriteAll(dir / ".a.mdb.partial-1", {1});
    std::filesystem::create_directory(dir.path() / "sub");
    std::vector<std::string> names = NamesInFolder(dir.path().string());
    // Folder entries come in no set order. The expected list also shows that hidden files and
    // subfolders are included.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".a.mdb.partial-1", "b.mdb", "sub"}));
    EXPECT_TRUE(NamesInFolder((dir.path() / "missing").string()).empty());
}

TEST(FileOps, ProcessRunning) {
    EXPECT_TRUE(ProcessRunning(CurrentProcessId()));
    EXPECT_TRUE(ProcessRunning(static_cast<unsigned long>(::getppid())));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit leaves out the exit handlers and the flushing of buffers copied from the parent, which
    // could print test output twice.
    if (child == 0) ::_exit(0);
    // The child has to be waited for first: until then it stays a zombie whose id still exists,
    // and it could count as running.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(ProcessRunning(static_cast<unsigned long>(child)));
    // Numbers that are no one process's (kill would take 0 and negative ones for groups).
    EXPECT_FALSE(ProcessRunning(0));
    // As a 32-bit pid_t this is -1, which kill takes for every process it may signal.
    EXPECT_FALSE(ProcessRunning(0xFFFFFFFFul));
}

// A partial copy's name says what it is: the destination's name and the process's id.
TEST(FileOps, PartialCopyNames) {
    // Attempt 0 is the default and adds no suffix; later attempts add theirs after the process id.
    EXPECT_EQ(PartialCopyName("site.mdb", 4242), ".site.mdb.partial-4242");
    EXPECT_EQ(PartialCopyName("site.mdb_123456", 4242), ".site.mdb_123456.partial-4242");
    EXPECT_EQ(PartialCopyName("site.mdb", 4242, 3), ".site.mdb.partial-4242-3");
    EXPECT_EQ(PartialPathFor("/srv/web/site.mdb", 7, 0), "/srv/web/.site.mdb.partial-7");
    // The extra length is 24: the leading dot, 9 for ".partial-", 10 digits of the largest 32-bit
    // id and 4 for "-100". A higher attempt number with such an id would need more.
    EXPECT_EQ(PartialCopyName(std::string(200, 'n'), 4294967295ul, 100).size(), 200 + kPartialNameExtra);
    const struct {
        std::string name;
        bool is;
        std::string destination;
        unsigned long pid;
        unsigned attempt;
    } cases[] = {
        {".site.mdb.partial-4242", true, "site.mdb", 4242, 0},
        {".site.mdb_123456.partial-4242-3", true, "site.mdb_123456", 4242, 3},
        {".a.partial-1.mdb.partial-77", true, "a.partial-1.mdb", 77, 0},  // the last mark counts
        {".数据.mdb.partial-9", true, "数据.mdb", 9, 0},
        {".partial-4242", false, "", 0, 0},  // no destination: an older run's
        {"site.mdb.partial-4242", false, "", 0, 0},
        {".site.mdb.partial-", false, "", 0, 0},
        {".site.mdb.partial-42x", false, "", 0, 0},
        {".site.mdb.partial-042", false, "", 0, 0},
        {".site.mdb.partial-4242-", false, "", 0, 0},
        {".site.mdb.partial-4242-0", false, "", 0, 0},
        {".site.mdb.partial-99999999999", false, "", 0, 0},
        {".site.mdb", false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto of = ParsePartialCopyName(c.name);
        ASSERT_EQ(of.has_value(), c.is);
        if (!of) continue;
        EXPECT_EQ(of->destination, c.destination);
        EXPECT_EQ(of->process_id, c.pid);
        EXPECT_EQ(of->attempt, c.attempt);
        // A name that parses must be rebuilt exactly. That is why "042" and "-0" are refused
        // above: they would come back as "42" and as no suffix.
        EXPECT_EQ(PartialCopyName(of->destination, of->process_id, of->attempt), c.name);
    }
}

}  // namespace
}  // namespace jet
