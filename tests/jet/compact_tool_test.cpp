// jetcompact's command line: what it prints on success, and the exit status of each kind of
// failure, as --help documents them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "compact_fixture.h"

namespace jet {
namespace {

using ::testing::ContainsRegex;
using testing::CopyFromCorpus;
using ::testing::HasSubstr;
using testing::TempDir;

// status stays -1 unless the tool exited by itself, so a run killed by a signal can match none of
// the statuses the tests expect.
struct ToolRun {
    int status = -1;
    std::string out;  // stdout and stderr
};

// Runs the tool through the shell and waits for it to end. args goes into the command line as it
// stands, so callers must quote each path with Q; 2>&1 folds error messages into the same pipe,
// which lets one string serve both success and failure checks.
ToolRun Tool(const std::string& args) {
    ToolRun r;
    FILE* p = ::popen((std::string(JETCOMPACT_PATH) + " " + args + " 2>&1").c_str(), "r");
    char buf[4096];
    // The output is read to its end before pclose, since a tool still writing could otherwise be
    // cut off or block on a full pipe. buf has no terminating zero, hence the append by count.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int raw = ::pclose(p);
    // pclose gives a wait status, not the exit code, so the code has to be extracted before it is
    // compared.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Single quotes make the shell take spaces, '$' and a leading '-' literally, but they don't stop
// the tool from reading "-x" as an option. s must not itself contain a single quote.
std::string Q(const std::string& s) { return "'" + s + "'"; }

TEST(JetCompactTool, PrintsSizesAndTheShareSaved) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/jackcess__testV2000.mdb", dir);
    const ToolRun r = Tool(Q(src) + " " + Q(dir / "out.mdb"));
    EXPECT_EQ(r.status, 0) << r.out;
    // The source is a fixed corpus file, so its size is checked exactly; the size after and the
    // share saved are checked only for their form.
    EXPECT_THAT(r.out, ContainsRegex("size before: 3043328 bytes"));
    EXPECT_THAT(r.out, ContainsRegex("size after: +[0-9]+ bytes"));
    EXPECT_THAT(r.out, ContainsRegex("saved: +[0-9]+\\.[0-9]%"));
}

// Northwind's navigation pane names two objects that are gone; the copy stores 0 for them.
TEST(JetCompactTool, SaysHowManyIdsNamingNoObjectItSetToZero) {
    QV_REQUIRE_CORPUS();
    const struct {
        const char* file;
        // The newline ending each text pins the whole number: without it "0: 2" would also match a
        // count of 20.
        const char* says;
    } cases[] = {
        {"real/jackcess__testV2000.mdb", "Ids naming no object, set to 0: 0\n"},
        {"real/northwind-gl__Northwind.mdb", "Ids naming no object, set to 0: 2\n"},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps out.mdb from existing already, which would end the run
        // with status 7.
        TempDir dir;
        const ToolRun r = Tool(Q(CopyFromCorpus(c.file, dir)) + " " + Q(dir / "out.mdb"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.says));
    }
}

TEST(JetCompactTool, HelpExplainsWhatIsKept) {
    const ToolRun r = Tool("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr("Index statistics and AutoNumber counters are kept as they are"));
    EXPECT_THAT(r.out, HasSubstr("below the highest number in its column, which the copy raises"));
    EXPECT_THAT(r.out, HasSubstr("deleted records"));
    EXPECT_THAT(r.out, HasSubstr("Exit status"));
}

// After "--" every argument is a path, also one that starts with '-'.
TEST(JetCompactTool, DoubleDashEndsTheOptions) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    std::filesystem::rename(CopyFromCorpus("real/jackcess__empty.mdb", dir), dir / "-site.mdb");
    const auto cwd = std::filesystem::current_path();
    // The path must be relative to begin with '-', as one built from dir would begin with the
    // folder's name. The child inherits this directory; it is restored before the checks, because
    // it belongs to the whole test process.
    std::filesystem::current_path(dir.path());
    const ToolRun r = Tool("-- -site.mdb --password");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(r.status, 0) << r.out;
    // The exact list shows that "--password" became the destination's name and that no other file
    // was left in the folder.
    EXPECT_EQ(testing::FilesIn(dir.path()), (std::vector<std::string>{"--password", "-site.mdb"}));
}

// args is a function because its paths depend on a folder that exists only once the test runs;
// being a plain pointer, it accepts only lambdas without captures. name becomes part of the test's
// name, so it must be unique and made of letters and digits.
struct ExitCase {
    const char* name;
    std::string (*args)(const TempDir&);
    int status;
};

// The status 1 cases name files that are never created. A missing source gives 4, so getting 1
// shows that the command line is rejected before the source is looked for.
const ExitCase kExits[] = {
    {"NoArguments", [](const TempDir&) { return std::string(); }, 1},
    {"UnknownOption", [](const TempDir& d) { return "--frobnicate " + Q(d / "a.mdb") + " " + Q(d / "b.mdb"); }, 1},
    {"NotJet4",
     [](const TempDir& d) { return Q(CopyFromCorpus("negative/jackcess__testV1997.mdb", d)) + " " + Q(d / "o.mdb"); },
     2},
    {"WrongPassword",
     [](const TempDir& d) {
         return Q(CopyFromCorpus("real/mdb-reader__V2000_with-password.mdb", d)) + " " + Q(d / "o.mdb") +
                " --password nope";
     },
     3},
    {"SourceMissing", [](const TempDir& d) { return Q(d / "none.mdb") + " " + Q(d / "o.mdb"); }, 4},
    {"Damaged",
     [](const TempDir& d) {
         // The same file gives 19 under --repair, in the last test below.
         return Q(CopyFromCorpus("negative/derived/derived-zeroed-page2__jackcess__test2V2000.mdb", d)) + " " +
                Q(d / "o.mdb");
     },
     6},
    {"DestinationExists",
     [](const TempDir& d) {
         // The source doubles as the destination, so the destination surely exists.
         const std::string src = CopyFromCorpus("real/jackcess__empty.mdb", d);
         return Q(src) + " " + Q(src);
     },
     7},
    {"DestinationFolderMissing",
     [](const TempDir& d) { return Q(CopyFromCorpus("real/jackcess__empty.mdb", d)) + " " + Q(d / "nope/o.mdb"); }, 8},
    {"DestinationEmpty", [](const TempDir& d) { return Q(CopyFromCorpus("real/jackcess__empty.mdb", d)) + " ''"; }, 16},
    {"DestinationNameTooLong",
     [](const TempDir& d) {
         // 300 letters plus ".mdb" make a name of 304 bytes, above the 255 that common file
         // systems allow.
         return Q(CopyFromCorpus("real/jackcess__empty.mdb", d)) + " " + Q(d / (std::string(300, 'n') + ".mdb"));
     },
     16},
    {"ThreadsOutOfRange", [](const TempDir& d) { return "--threads 65 " + Q(d / "a.mdb") + " " + Q(d / "b.mdb"); }, 1},
    {"ThreadsNotANumber", [](const TempDir& d) { return "--threads=2x " + Q(d / "a.mdb") + " " + Q(d / "b.mdb"); }, 1},
    {"ThirdPositional", [](const TempDir& d) { return "-- " + Q(d / "a.mdb") + " " + Q(d / "b.mdb") + " --password"; },
     1},
};

class JetCompactExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(JetCompactExit, HasTheDocumentedStatus) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    // The case's corpus copy is made here, while args builds the command line, so dir must live
    // until the tool has ended.
    const ToolRun r = Tool(GetParam().args(dir));
    EXPECT_EQ(r.status, GetParam().status) << r.out;
    EXPECT_FALSE(r.out.empty()) << "a failure must say why";
}

INSTANTIATE_TEST_SUITE_P(Cases, JetCompactExit, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return std::string(info.param.name); });

// --repair: 0 when nothing was lost, 18 when something was (the copy written all the same), 19
// when the source cannot be repaired; the report goes where --report says.
TEST(JetCompactTool, RepairsWithTheDocumentedStatusAndReport) {
    QV_REQUIRE_CORPUS();
    const struct {
        const char* file;
        int status;
        const char* says;
    } cases[] = {
        {"real/jackcess__testV2000.mdb", 0, "tier:        sound (nothing to repair)"},
        {"negative/derived/derived-random-page__mvocp-bbs__data.mdb", 18, "tier:        loss"},
        {"negative/derived/derived-zeroed-page2__jackcess__test2V2000.mdb", 19, "无法修复"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string report = dir / "report.tsv";
        const ToolRun r =
            Tool("--repair --report " + Q(report) + " " + Q(CopyFromCorpus(c.file, dir)) + " " + Q(dir / "out.mdb"));
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_THAT(r.out, HasSubstr(c.says));
        // Status 18 still leaves both the copy and the report behind; 19 must leave neither, not
        // even a partial file.
        EXPECT_EQ(std::filesystem::exists(dir / "out.mdb"), c.status != 19);
        EXPECT_EQ(std::filesystem::exists(report), c.status != 19);
        if (c.status != 19) {
            // The leading newline requires the column header to start a line of its own, after at
            // least one earlier line.
            EXPECT_THAT(testing::ReadAllText(report),
                        HasSubstr("\ntable\tcounted\tfound\trecovered\tlost\taltered\tmoved\n"));
        }
    }
    TempDir dir;
    // --report without --repair is a command line error: neither database exists, so accepting the
    // option would give another status, such as 4.
    const ToolRun r = Tool("--report " + Q(dir / "r.tsv") + " " + Q(dir / "a.mdb") + " " + Q(dir / "b.mdb"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_THAT(Tool("--help").out, HasSubstr("Nothing is guessed"));
}

}  // namespace
}  // namespace jet
