// The number of workers only shares out the reading: the copy, the compaction's result and
// the structural check's report are the same on one worker as on many.
#include <gtest/gtest.h>

#include <sstream>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_database.h"

namespace jet {
namespace {

using testing::CopyFromCorpus;
using testing::ReadAll;
using testing::TempDir;

// Files with many tables, many indexes, long values and Chinese text.
const char* const kFiles[] = {
    "generated/g05_indexes_v2000.mdb.gz",
    "generated/g11_many_tables_v2003.mdb.gz",
    "real/mvocp-bbs__data.mdb",
};
const unsigned kWorkerCounts[] = {3, 8, 64};

// Everything a report holds, in its order.
std::string Describe(const CheckReport& r) {
    std::ostringstream out;
    for (const CheckFinding& f : r.findings)
        out << int(f.severity) << ' ' << f.page << ' ' << (f.row ? std::to_string(*f.row) : "-") << ' '
            << f.rebuilt_by_compaction << ' ' << f.message << '\n';
    const PageStatistics& s = r.stats;
    out << s.page_size << ' ' << s.total_pages << ' ' << s.header_pages << ' ' << s.definition_pages << ' '
        << s.data_pages << ' ' << s.long_value_pages << ' ' << s.index_pages << ' ' << s.map_pages << ' '
        << s.free_pages << ' ' << s.unaccounted_pages << ' ' << s.blank_pages << ' ' << s.live_rows << ' '
        << s.live_row_bytes << ' ' << s.long_value_bytes << ' ' << s.index_entries << ' ' << s.index_entry_bytes
        << ' ' << s.deleted_rows << ' ' << s.estimated_pages << '\n';
    out << r.keys.compared << ' ' << r.keys.order_only << '\n';
    for (const OrderOnlyKeys& k : r.keys.order_only_keys)
        out << k.page << ' ' << k.index << ' ' << k.reason << ' ' << k.count << '\n';
    return out.str();
}

class Workers : public ::testing::TestWithParam<const char*> {};

TEST_P(Workers, CopyIsByteIdenticalOnOneWorkerAndOnMany) {
    QV_REQUIRE_CORPUS();
    QV_SKIP_IF_SLOW();  // four compactions of g05: a minute under the sanitizers
    TempDir dir;
    const std::string src = CopyFromCorpus(GetParam(), dir);
    const CompactResult one = CompactDatabase(src, dir / "one.mdb", "", CompactOptions{1});
    const testing::FileBytes expected = ReadAll(dir / "one.mdb");
    ASSERT_GT(one.index_entries, 0u);
    for (unsigned workers : kWorkerCounts) {
        const std::string out = dir / ("w" + std::to_string(workers) + ".mdb");
        const CompactResult many = CompactDatabase(src, out, "", CompactOptions{workers});
        EXPECT_TRUE(ReadAll(out) == expected) << workers << " workers wrote another copy";
        EXPECT_EQ(many.size_after, one.size_after) << workers;
        EXPECT_EQ(many.tables, one.tables) << workers;
        EXPECT_EQ(many.rows, one.rows) << workers;
        EXPECT_EQ(many.index_entries, one.index_entries) << workers;
    }
}

TEST_P(Workers, CheckReportIsIdenticalOnOneWorkerAndOnMany) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const auto db = Database::Open(CopyFromCorpus(GetParam(), dir));
    const std::string expected = Describe(CheckDatabase(*db, {1}));
    for (unsigned workers : kWorkerCounts) EXPECT_EQ(Describe(CheckDatabase(*db, {workers})), expected) << workers;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Workers, ::testing::ValuesIn(kFiles), [](const auto& info) {
    std::string n = std::filesystem::path(info.param).stem().stem().string();
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// A damaged file's findings, met in different tasks, come in the one-worker order whatever
// the number of workers.
TEST(Workers, DamageIsReportedInTheSameOrderOnOneWorkerAndOnMany) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const auto db = Database::Open(CopyFromCorpus("negative/derived/derived-random-page__mvocp-bbs__data.mdb", dir));
    const CheckReport one = CheckDatabase(*db, {1});
    ASSERT_TRUE(one.damaged());
    for (unsigned workers : kWorkerCounts) EXPECT_EQ(Describe(CheckDatabase(*db, {workers})), Describe(one)) << workers;
}

}  // namespace
}  // namespace jet
