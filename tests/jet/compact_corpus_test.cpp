// Compaction of every corpus file the reader opens: it succeeds, the copy passes jetcheck,
// mdb-reader and mdbtools read the same tables, columns and rows from copy and source, the
// copy is never larger, and compacting it again changes its size by less than 1%.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/compact/compact_database.h"

namespace jet {
namespace {

using testing::CopyFromCorpus;
using testing::CorpusDir;
using testing::TempDir;
namespace fs = std::filesystem;

// The status is what pclose returns, a wait status and not a plain exit code; 0 still means that
// the command ran and exited with 0. The initial -1 stays when popen fails, so a command that
// never started cannot pass for a success.
struct Output {
    int status = -1;
    std::string out;
};

// Runs the command in a shell and collects its standard output. Error messages are dropped, so
// they cannot get into the listings compared below.
Output Capture(const std::string& command) {
    Output r;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    char buf[65536];
    // Reads until the command closes its output. Closing the pipe earlier could end a command that
    // is still writing, and its status would then be a failure.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    r.status = ::pclose(p);
    return r;
}

// Single quotes keep spaces and dollar signs from the shell. The string must not hold a single
// quote itself, as that would end the quoting.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string MdbReaderFolder() {
    if (const char* env = std::getenv("MDB_READER"); env && *env) return env;
    return QV_ORACLE_JS;
}

bool MdbReaderAvailable() { return fs::exists(fs::path(MdbReaderFolder()) / "node_modules/mdb-reader/package.json"); }

// Per table of a hash listing: "<sha> <rows> [user] <name>" lines, keyed by name.
std::map<std::string, std::string> Lines(const std::string& listing, const std::string& only_kind = "") {
    // "ab12 3 user My Table" gives out["My Table"] = "ab12 3". If a name occurs twice, the later
    // line wins.
    std::map<std::string, std::string> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string sha, rows, third, name;
        fields >> sha >> rows >> third;
        // Takes the rest of the line instead of one more word, so names with spaces stay whole. It
        // starts with the space that >> left behind, which is erased below.
        std::getline(fields, name);
        const bool has_kind = third == "user" || third == "system" || third == "index" || third == "indexes";
        // With no kind column, the third word already belongs to the name: "ab12 3 Order Details"
        // leaves "Order" and " Details", joined again here.
        if (!has_kind) name = third + name;  // mdbtools: no kind column
        if (!name.empty() && name[0] == ' ') name.erase(0, 1);
        if (!only_kind.empty() && third != only_kind) continue;
        out[name] = sha + " " + rows;
    }
    return out;
}

// "ab12 3" gives "3". Without a space, find returns npos, npos + 1 wraps to 0, and the whole
// string comes back.
std::string RowsOf(const std::string& sha_and_rows) { return sha_and_rows.substr(sha_and_rows.find(' ') + 1); }

struct CorpusFile {
    std::string relative;
    std::string password;
};

// Called while gtest registers the tests, before one of them could skip. A missing folder is
// therefore passed over, and without a corpus the list is just empty.
std::vector<CorpusFile> ListCorpus() {
    std::vector<CorpusFile> out;
    for (const char* folder : {"real", "generated", "sortorder"}) {
        const fs::path dir = CorpusDir() / folder;
        if (!fs::is_directory(dir)) continue;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (n.ends_with(".mdb") || n.ends_with(".mdb.gz")) names.push_back(n);
        }
        // The order of a directory iterator is unspecified; sorting keeps the order of the tests
        // the same from run to run.
        std::sort(names.begin(), names.end());
        for (const auto& n : names) out.push_back({std::string(folder) + "/" + n, testing::CorpusPassword(n)});
    }
    return out;
}

// mdbtools and mdb-reader see deleted rows again in this file (Jackcess-written 0x8000
// slots); the Jackcess view, which the table definitions' row counts agree with, is its
// content (corpus README, "Known differences"). Its copy is compared with the Jackcess hashes.
bool ReadersDisagreeOnRows(const std::string& relative) {
    return relative == "generated/g14_mixed_rounds_v2000.mdb.gz";
}

class CompactCorpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CompactCorpus, CopyReadsLikeTheSourceAndIsNotLarger) {
    QV_REQUIRE_CORPUS();
    QV_SKIP_IF_SLOW();
    const CorpusFile& file = GetParam();
    TempDir dir;
    const std::string src = CopyFromCorpus(file.relative, dir);
    try {
        // Only whether this throws matters. A file that the reader refuses is skipped, since
        // compaction has to read it the same way.
        Database::Open(src, file.password);
    } catch (const Error& e) {
        GTEST_SKIP() << "the reader does not open it: " << e.what();
    }
    const std::string out = dir / "compacted.mdb";
    const CompactResult r = CompactDatabase(src, out, file.password);
    EXPECT_EQ(r.size_before, fs::file_size(src));
    EXPECT_EQ(r.size_after, fs::file_size(out));
    EXPECT_LE(r.size_after, r.size_before) << "the copy is larger than the source";

    const Output check = Capture(std::string(JETCHECK_PATH) + " " + Quote(out) +
                                 (file.password.empty() ? "" : " --password " + Quote(file.password)));
    EXPECT_EQ(check.status, 0) << check.out;

    const std::string pw = file.password.empty() ? "" : " --password=" + Quote(file.password);
    if (MdbReaderAvailable()) {
        const std::string js = "MDB_READER=" + Quote(MdbReaderFolder()) + " node " +
                               Quote((CorpusDir() / "tools/dump-mdbreader.mjs").string()) + " --hash --user-only" + pw +
                               " ";
        const Output a = Capture(js + Quote(src)), b = Capture(js + Quote(out));
        ASSERT_EQ(b.status, 0) << "mdb-reader cannot read the copy";
        // Without this, two runs that both printed nothing would compare as equal.
        ASSERT_FALSE(b.out.empty());
        if (ReadersDisagreeOnRows(file.relative)) {
            const fs::path expected =
                CorpusDir() / "generated/expected" / (fs::path(file.relative).stem().string() + ".jackcess.hash");
            // stem() takes off only the last extension, so "x.mdb.gz" becomes
            // "x.mdb.jackcess.hash".
            EXPECT_EQ(Lines(b.out, "user"), Lines(testing::ReadAllText(expected), "user"));
        } else {
            ASSERT_EQ(a.status, 0);
            EXPECT_EQ(b.out, a.out);
        }
    } else {
        ADD_FAILURE() << "mdb-reader not installed in " << MdbReaderFolder() << " (scripts/setup installs it)";
    }

    // The shell reports a command it cannot find as a nonzero status, so this also tells whether
    // mdbtools is installed.
    if (Capture("mdb-export --version").status == 0) {
        const std::string sh = Quote((CorpusDir() / "tools/dump-mdbtools.sh").string()) + " --hash ";
        const Output a = Capture(sh + Quote(src)), b = Capture(sh + Quote(out));
        ASSERT_EQ(b.status, 0) << "mdbtools cannot read the copy";
        if (ReadersDisagreeOnRows(file.relative)) {
            // Row counts only: mdbtools' row text differs from the Jackcess dump's.
            const fs::path expected =
                CorpusDir() / "generated/expected" / (fs::path(file.relative).stem().string() + ".jackcess.hash");
            const auto jackcess = Lines(testing::ReadAllText(expected), "user");
            const auto mdbtools = Lines(b.out);
            // Goes through the Jackcess tables only, so a table that mdbtools alone lists does not
            // fail here. The check before at() turns a missing table into a failure with its name
            // instead of an exception.
            for (const auto& [table, line] : jackcess) {
                ASSERT_TRUE(mdbtools.count(table)) << table;
                EXPECT_EQ(RowsOf(mdbtools.at(table)), RowsOf(line)) << table;
            }
        } else {
            ASSERT_EQ(a.status, 0);
            EXPECT_EQ(b.out, a.out);
        }
    } else {
        ADD_FAILURE() << "mdbtools not installed (scripts/setup installs it)";
    }

    const std::string again = dir / "again.mdb";
    const CompactResult r2 = CompactDatabase(out, again, file.password);
    // Growth and shrinkage count alike: from 1,000,000 bytes, the second copy must differ by less
    // than 10,000. Converting before subtracting keeps a smaller result from wrapping around.
    const double change = std::abs(double(r2.size_after) - double(r2.size_before)) / double(r2.size_before);
    EXPECT_LT(change, 0.01) << "second compaction: " << r2.size_before << " -> " << r2.size_after;
}

// gtest accepts only letters, digits and underscores in these names and needs them unique. The
// folder is not part of the name, so equal file names in two folders would clash, as would
// "a-b.mdb" and "a_b.mdb".
INSTANTIATE_TEST_SUITE_P(Corpus, CompactCorpus, ::testing::ValuesIn(ListCorpus()), [](const auto& info) {
    std::string n = fs::path(info.param.relative).filename().string();
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});
// An empty list makes no tests, which gtest would otherwise report as a failure on machines
// without the corpus.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CompactCorpus);

// Since an empty list is allowed above, this is what fails when the corpus is there but no file in
// it was found.
TEST(CompactCorpus, CorpusIsThere) {
    QV_REQUIRE_CORPUS();
    EXPECT_FALSE(ListCorpus().empty());
}

}  // namespace
}  // namespace jet
