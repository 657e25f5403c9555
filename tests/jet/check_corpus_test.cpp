// The structural check over the corpus: healthy files show no damage; the one real file that
// is genuinely inconsistent shows exactly what is wrong with it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "jet/catalog/database.h"
#include "compact_fixture.h"
#include "jet/check/database_check.h"
#include "jet/core/error.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

// Findings of other severities are left out, so a failed expectation prints just what made it
// fail.
std::string DamageText(const CheckReport& r) {
    std::string out;
    for (const CheckFinding& f : r.findings)
        if (f.severity == FindingSeverity::kDamage) out += "page " + std::to_string(f.page) + ": " + f.message + "\n";
    return out;
}

// Holds the page statistics against each other. The eight kinds must add up to the total, so a
// page counted twice or under no kind shows. Blank pages are a part of the unaccounted ones, not a
// ninth kind.
void ExpectSane(const PageStatistics& s, const std::string& file) {
    SCOPED_TRACE(file);
    EXPECT_EQ(s.header_pages + s.definition_pages + s.data_pages + s.long_value_pages + s.index_pages + s.map_pages +
                  s.free_pages + s.unaccounted_pages,
              s.total_pages);
    EXPECT_LE(s.blank_pages, s.unaccounted_pages);
    EXPECT_GE(s.definition_pages, 1u);  // MSysObjects at least
    EXPECT_GT(s.estimated_pages, 2u);
    // A compacted copy holds at least the live rows.
    EXPECT_GE(std::uint64_t{s.estimated_pages} * s.page_size, s.live_row_bytes);
}

// Runs the check over each .mdb file of the folder. The one file with known damage is told apart
// by name and leaves the loop body before the general expectation.
TEST(CheckCorpus, RealFilesShowNoDamage) {
    const fs::path dir = testing::CorpusDir() / "real";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus not found at " << dir;
    std::size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".mdb") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const auto db = Database::Open(entry.path().string(), testing::CorpusPassword(name));
        const CheckReport report = CheckDatabase(*db);
        ExpectSane(report.stats, name);
        ++checked;
        if (name == "jackcess__testRefGlobalV2000.mdb") {
            // Jackcess broke this file's global map on purpose (a reference map whose only pointer
            // is garbage). Only that shows, and a compaction rebuilds it.
            EXPECT_TRUE(report.damaged());
            // Damage that a compaction rebuilds counts in damaged() but not in
            // damaged_beyond_rebuild().
            EXPECT_FALSE(report.damaged_beyond_rebuild()) << DamageText(report);
            // An assertion, because the next lines index findings[0].
            ASSERT_FALSE(report.findings.empty());
            EXPECT_EQ(report.findings[0].page, 1u);
            EXPECT_NE(report.findings[0].message.find("global map"), std::string::npos);
            continue;
        }
        EXPECT_FALSE(report.damaged()) << DamageText(report);
    }
    // A floor on the count, so that a nearly empty folder does not pass as a success.
    EXPECT_GE(checked, 50u);
}

// Each archive is unpacked, checked and removed before the next one, so one unpacked database at a
// time takes up disk space.
TEST(CheckCorpus, GeneratedFilesShowNoDamage) {
    const fs::path dir = testing::CorpusDir() / "generated";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus not found at " << dir;
    if (std::getenv("QV_SKIP_SLOW")) GTEST_SKIP() << "QV_SKIP_SLOW set";
    const fs::path tmp = fs::temp_directory_path() / ("jet_check_corpus_" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    std::size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".gz") continue;
        // stem() drops the last extension alone: a.mdb.gz becomes a.mdb.
        const fs::path db_path = tmp / entry.path().stem();
        const std::string cmd = "gzip -dc '" + entry.path().string() + "' > '" + db_path.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::string name = db_path.filename().string();
        SCOPED_TRACE(name);
        {
            // The inner scope ends the life of db before the file under it is removed.
            const auto db = Database::Open(db_path.string());
            const CheckReport report = CheckDatabase(*db);
            EXPECT_FALSE(report.damaged()) << DamageText(report);
            ExpectSane(report.stats, name);
            // Jackcess blanked the dropped tables' pages, mostly without marking them free.
            if (name.rfind("g07_dropped", 0) == 0) {
                // Blank pages are counted among the unaccounted ones, never among the free ones,
                // so this sum counts no page twice.
                EXPECT_GT(report.stats.free_pages + report.stats.blank_pages, 1600u);
            }
        }
        fs::remove(db_path);
        ++checked;
    }
    fs::remove_all(tmp);
    EXPECT_GE(checked, 12u);
}

// The corpus' own page statistics script counts free-map and blank pages independently.
TEST(CheckCorpus, FreeAndBlankPagesAgreeWithThePageStatisticsScript) {
    // Lets the script print its counts for all the real files at once, then opens each listed file
    // and compares the totals line by line.
    const fs::path dir = testing::CorpusDir() / "real";
    const fs::path script = testing::CorpusDir() / "tools" / "jet-pagestats.py";
    if (!fs::is_directory(dir) || !fs::exists(script)) GTEST_SKIP() << "corpus not found at " << dir;
    if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 not installed";
    const std::string cmd = "python3 '" + script.string() + "' --tsv '" + dir.string() + "'/*.mdb";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // pclose waits for the script to end, and its output is parsed only after an exit status of 0.
    ASSERT_EQ(pclose(p), 0) << out;
    std::size_t compared = 0;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream cols(line);
        for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
        // Field 0 is the path, and fields 2, 3 and 4 are the total, free and blank pages.
        ASSERT_GE(f.size(), 5u) << line;
        const std::string name = fs::path(f[0]).filename().string();
        if (name == "jackcessencrypt__db-enc.mdb") continue;  // the script cannot decrypt pages
        SCOPED_TRACE(name);
        const auto db = Database::Open(f[0], testing::CorpusPassword(name));
        const PageStatistics s = CheckDatabase(*db).stats;
        EXPECT_EQ(std::to_string(s.total_pages), f[2]);
        EXPECT_EQ(std::to_string(s.free_pages), f[3]);
        EXPECT_EQ(std::to_string(s.blank_pages), f[4]);
        ++compared;
    }
    // Guards against a script that succeeds but lists few files, or none.
    EXPECT_GE(compared, 50u);
}

}  // namespace
}  // namespace jet
