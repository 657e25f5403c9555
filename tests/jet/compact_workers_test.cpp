// The number of workers only shares out the reading: the copy, the compaction's result and
// the structural check's report are the same on one worker as on many.
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_database.h"
#include "jet/core/batch_pipeline.h"

namespace jet {
namespace {

using testing::CopyFromCorpus;
using testing::ReadAll;
using testing::TempDir;

// Files with many tables, many indexes, long values and Chinese text.
const char* const kFiles[] = {
    "generated/g05_indexes_v2000.mdb.gz",
    "generated/g11_many_tables_v2003.mdb.gz",
    "generated/g13_nearly_empty_v2003.mdb.gz",  // notes of two tables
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
        << s.live_row_bytes << ' ' << s.long_value_bytes << ' ' << s.index_entries << ' ' << s.index_entry_bytes << ' '
        << s.deleted_rows << ' ' << s.estimated_pages << '\n';
    out << r.keys.compared << ' ' << r.keys.order_only << '\n';
    for (const OrderOnlyKeys& k : r.keys.order_only_keys)
        out << k.page << ' ' << k.index << ' ' << k.reason << ' ' << k.count << '\n';
    for (const BoundIndex& b : r.bound_indexes)
        out << "bound " << b.table << ' ' << b.index << ' ' << b.entries << '\n';
    for (const auto& [table, rows] : r.live_rows) out << "rows " << table << ' ' << rows << '\n';
    out << r.ids_naming_nothing << '\n';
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

// Items summed on the workers come back once each, in the order they were added, with the
// parts of their slices; what a slice throws comes out of the call that takes its batch, after
// every batch before it was taken.
TEST(Workers, BatchPipelineHandsBackEveryItemInOrder) {
    struct Part {
        std::size_t from = 0, to = 0, sum = 0;
    };
    for (unsigned workers : {1u, 2u, 8u}) {
        // Several batches, the last one short.
        constexpr std::size_t kMany = BatchPipeline<std::size_t, int>::kBatch * 5 / 2;
        for (std::size_t count : {std::size_t{0}, std::size_t{100}, kMany}) {
            SCOPED_TRACE(std::to_string(workers) + " workers, " + std::to_string(count) + " items");
            std::vector<std::size_t> taken;
            std::size_t sum = 0;
            BatchPipeline<std::size_t, Part> batches(
                workers, [] { return Part(); },
                [](std::span<const std::size_t> items, std::size_t first, Part& part) {
                    part.from = first;
                    part.to = first + items.size();
                    for (std::size_t i : items) part.sum += i;
                },
                [&](std::span<const std::size_t> items, std::vector<Part>& parts) {
                    std::size_t next = 0;
                    for (const Part& p : parts) {
                        EXPECT_EQ(p.from, next);  // slices in order, back to back
                        next = p.to;
                        sum += p.sum;
                    }
                    EXPECT_EQ(next, items.size());
                    taken.insert(taken.end(), items.begin(), items.end());
                });
            for (std::size_t i = 0; i < count; ++i) batches.Add(i);
            batches.Finish();
            ASSERT_EQ(taken.size(), count);
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(taken[i], i);
            EXPECT_EQ(sum, count * (count - (count ? 1 : 0)) / 2);
        }

        // In the second batch: the first is taken before the failure comes out.
        constexpr std::size_t kFailing = BatchPipeline<std::size_t, int>::kBatch * 3 / 2;
        std::vector<std::size_t> taken;
        BatchPipeline<std::size_t, int> failing(
            workers, [] { return 0; },
            [](std::span<const std::size_t> items, std::size_t, int&) {
                for (std::size_t i : items)
                    if (i == kFailing) throw std::runtime_error("the failing item");
            },
            [&](std::span<const std::size_t> items, std::vector<int>&) {
                taken.insert(taken.end(), items.begin(), items.end());
            });
        try {
            for (std::size_t i = 0; i < kMany; ++i) failing.Add(i);
            failing.Finish();
            ADD_FAILURE() << "the failure was lost (" << workers << " workers)";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "the failing item");
        }
        ASSERT_FALSE(taken.empty()) << workers;
        EXPECT_LT(taken.back(), kFailing) << workers;
        for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i) << workers;
    }
}

}  // namespace
}  // namespace jet
