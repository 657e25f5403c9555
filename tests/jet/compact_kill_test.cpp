// The compaction tool killed at random moments: the source stays byte-identical and no file
// is left under the destination's name unless it is the complete, verified result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/compact/verify.h"

namespace jet {
namespace {

using testing::CopyFromCorpus;
using testing::FilesIn;
using testing::ReadAll;
using testing::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t StartTool(const std::string& src, const std::string& dst) {
    std::fflush(stdout);  // or the child writes our buffered output again
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(JETCOMPACT_PATH, JETCOMPACT_PATH, src.c_str(), dst.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(CompactKill, KilledAnywhereLeavesTheSourceAndNoFalseResult) {
    QV_REQUIRE_CORPUS();
    QV_SKIP_IF_SLOW();
    TempDir dir;
    const std::string src = CopyFromCorpus("generated/g05_indexes_v2000.mdb.gz", dir);
    const auto original = ReadAll(src);
    const std::string dst = dir / "out.mdb";

    // How long a whole run takes here, so the kills fall inside it.
    const auto start = Clock::now();
    ASSERT_EQ(Wait(StartTool(src, dst)), 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    fs::remove(dst);

    // Kill at random moments inside a run until 20 kills have landed during one; a run that
    // ends before its kill (the machine is busy, runs vary) does not count and is tried again.
    std::mt19937 rng(20261231);
    std::uniform_int_distribution<long> moment(0, whole.count() * 3 / 4);
    int killed_midway = 0;
    int attempts = 0;
    while (killed_midway < 20 && attempts < 200) {
        ++attempts;
        const pid_t pid = StartTool(src, dst);
        const long at = moment(rng);
        std::this_thread::sleep_for(std::chrono::microseconds(at));
        ::kill(pid, SIGKILL);
        const int status = Wait(pid);
        if (!WIFEXITED(status)) ++killed_midway;

        ASSERT_TRUE(ReadAll(src) == original) << "the source changed (kill at " << at << " us)";
        for (const std::string& name : FilesIn(dir.path()))
            EXPECT_TRUE(name == "g05_indexes_v2000.mdb" || name == "out.mdb" || name.starts_with(".out.mdb.partial-"))
                << name;
        if (fs::exists(dst)) {
            // Only a run that got to its rename leaves this name, and then the copy is whole.
            const auto source = Database::Open(src);
            const auto copy = Database::Open(dst);
            EXPECT_NO_THROW(VerifyCopy(*source, *copy)) << "kill at " << at << " us left a false result";
            fs::remove(dst);
        }
    }
    std::printf("%d kills landed during a run in %d attempts (a whole run takes %lld us)\n", killed_midway, attempts,
                static_cast<long long>(whole.count()));
    EXPECT_EQ(killed_midway, 20) << "kills should land during the run (a run takes " << whole.count() << " us)";

    // A later run is not confused by what the killed ones left, and removes it.
    EXPECT_EQ(Wait(StartTool(src, dst)), 0);
    const auto source = Database::Open(src);
    EXPECT_NO_THROW(VerifyCopy(*source, *Database::Open(dst)));
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"g05_indexes_v2000.mdb", "out.mdb"}));
}

// Stopped by a signal while the copy is written or verified, the tool removes its partial
// file and ends by that signal, as it would have without the handler.
TEST(CompactKill, StopSignalsRemoveThePartialFile) {
    QV_REQUIRE_CORPUS();
    QV_SKIP_IF_SLOW();
    TempDir dir;
    const std::string src = CopyFromCorpus("generated/g05_indexes_v2000.mdb.gz", dir);
    const auto original = ReadAll(src);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        bool stopped = false;
        for (int attempt = 0; attempt < 10 && !stopped; ++attempt) {
            const pid_t pid = StartTool(src, dir / "out.mdb");
            // Wait for the partial file, then a little longer, well inside the run.
            bool seen = false;
            for (int i = 0; i < 20000 && !seen; ++i) {
                for (const std::string& name : FilesIn(dir.path()))
                    seen = seen || name.starts_with(".out.mdb.partial-");
                if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::kill(pid, sig);
            const int status = Wait(pid);
            if (WIFEXITED(status)) {  // finished before the signal came: try again
                fs::remove(dir / "out.mdb");
                continue;
            }
            stopped = true;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
            EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"g05_indexes_v2000.mdb"}) << "signal " << sig;
        }
        EXPECT_TRUE(stopped) << "signal " << sig << " never landed during a run";
    }
    EXPECT_TRUE(ReadAll(src) == original);
}

}  // namespace
}  // namespace jet
