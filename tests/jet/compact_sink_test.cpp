// The file page sink and the verifier, over byte-exact copies of corpus files: writing every
// plaintext page of a database through the sink must give back the very file (so encryption
// per page is right), and the verifier must accept that copy and reject altered ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/compact/compact_codes.h"
#include "jet/compact/file_page_sink.h"
#include "jet/compact/verify.h"
#include "jet/core/file.h"

namespace jet {
namespace {

using testing::CopyFromCorpus;
using ::testing::HasSubstr;
using testing::ReadAll;
using testing::TempDir;

// Writes every page of `db` as plaintext through a FilePageSink into a new file: page 0 first,
// then runs of three pages from the end of the file down, on two threads.
void CopyThroughSink(const Database& db, const std::string& to) {
    auto file = OpenFile(to, OpenMode::kCreateNew);
    FilePageSink sink(*file);
    sink.write_page(0, *db.page(0));
    const auto write_runs = [&](std::uint32_t parity) {
        std::vector<std::uint8_t> run;
        std::uint32_t k = 0;
        for (std::uint32_t end = db.page_count(); end > 1; end = end > 4 ? end - 3 : 1, ++k) {
            const std::uint32_t first = end > 4 ? end - 3 : 1;
            if (k % 2 != parity) continue;
            run.clear();
            for (std::uint32_t n = first; n < end; ++n) run.insert(run.end(), db.page(n)->begin(), db.page(n)->end());
            sink.write_pages(first, run);
        }
    };
    std::thread other(write_runs, 1);
    write_runs(0);
    other.join();
    sink.finish();
    EXPECT_TRUE(sink.finished());
    EXPECT_EQ(sink.page_count(), db.page_count());
}

struct CorpusCase {
    const char* file;
    const char* password;
};

class SinkRoundTrip : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(SinkRoundTrip, GivesBackTheFileAndTheVerifierAcceptsIt) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus(GetParam().file, dir);
    const std::string out = dir / "copy.mdb";
    const auto source = Database::Open(src, GetParam().password);
    CopyThroughSink(*source, out);
    EXPECT_TRUE(ReadAll(out) == ReadAll(src)) << "the sink changed bytes";

    const auto copy = Database::Open(out, GetParam().password);
    const VerifySummary s = VerifyCopy(*source, *copy);
    EXPECT_GT(s.tables, 0u);
    EXPECT_GT(s.rows, 0u);
    // The source's rows digested ahead, as a compaction does, prove the same.
    const SourceRows ahead = DigestSourceRows(*source);
    EXPECT_FALSE(ahead.tables.empty());
    const VerifySummary a = VerifyCopy(*source, *copy, 0, nullptr, &ahead);
    EXPECT_EQ(a.tables, s.tables);
    EXPECT_EQ(a.rows, s.rows);
    EXPECT_EQ(a.index_entries, s.index_entries);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SinkRoundTrip,
                         ::testing::Values(CorpusCase{"real/jackcessencrypt__db-enc.mdb", ""},  // RC4-encrypted
                                           CorpusCase{"real/mdb-reader__V2000_with-password.mdb", "password"},
                                           CorpusCase{"real/jackcess__indexTestV2000.mdb", ""},  // overflow rows
                                           CorpusCase{"real/northwind-gl__Northwind.mdb", ""}));

// A file that takes no writes: the sink must refuse a broken contract before writing.
class NoWritesFile final : public File {
public:
    std::size_t read(std::uint64_t, std::span<std::uint8_t>) override { return 0; }
    void write(std::uint64_t, std::span<const std::uint8_t>) override { ADD_FAILURE() << "written"; }
    void flush() override {}
    std::uint64_t size() override { return 0; }
};

TEST(FilePageSink, RefusesPagesOutOfOrderOrOfTheWrongSize) {
    QV_REQUIRE_CORPUS();
    const auto db = Database::Open((testing::CorpusDir() / "real/jackcess__empty.mdb").string());
    NoWritesFile file;
    FilePageSink sink(file);
    EXPECT_THROW(sink.write_page(1, *db->page(1)), std::logic_error);  // page 0 first
    EXPECT_THROW(sink.write_page(0, std::span<const std::uint8_t>(db->page(0)->data(), 100)), std::logic_error);
    EXPECT_EQ(sink.page_count(), 0u);
}

// The pages a sink takes must cover the file, each once, before it is finished.
TEST(PageSink, RefusesAPageTwiceOrAFileWithAHole) {
    const std::vector<std::uint8_t> page(PageSink::kPageSize, 0);
    MemoryPageSink twice;
    twice.write_page(0, page);
    twice.write_page(2, page);
    EXPECT_THROW(twice.write_page(2, page), std::logic_error);
    MemoryPageSink hole;
    hole.write_page(0, page);
    hole.write_page(2, page);
    EXPECT_THROW(hole.finish(), std::logic_error);
    hole.write_page(1, page);
    hole.finish();
    EXPECT_TRUE(hole.finished());
    EXPECT_THROW(hole.write_page(3, page), std::logic_error);
}

// Changes one byte of the first row of `table` in the file at `path`.
void AlterFirstRow(const std::string& path, const std::string& table, std::size_t byte_in_row) {
    std::uint64_t at = 0;
    {
        const auto db = Database::Open(path);
        bool found = false;
        db->ForEachRow(db->table(table), [&](const RowRef& r) {
            if (found) return;
            found = true;
            at = std::uint64_t(r.location.page) * kPageSize + std::uint64_t(r.bytes.data() - r.holder->data()) +
                 byte_in_row;
        });
        ASSERT_TRUE(found) << table << " has no rows";
    }
    auto bytes = ReadAll(path);
    bytes[at] ^= 0x5A;
    testing::WriteAll(path, bytes);
}

TEST(VerifyCopy, NamesTheTableWhoseRowsDiffer) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    const std::string out = dir / "copy.mdb";
    std::filesystem::copy_file(src, out);
    AlterFirstRow(out, "Shippers", 3);  // inside the fixed area: ShipperID, which its key indexes
    const auto source = Database::Open(src);
    const auto copy = Database::Open(out);
    // Read on both sides, and with the source's rows digested ahead (the catalog's, which hold
    // Ids of the copy's tables, are not).
    const SourceRows ahead = DigestSourceRows(*source);
    EXPECT_TRUE(ahead.tables.count("Shippers"));
    EXPECT_FALSE(ahead.tables.count("MSysObjects"));
    for (const SourceRows* source_rows : {static_cast<const SourceRows*>(nullptr), &ahead}) {
        try {
            VerifyCopy(*source, *copy, 0, nullptr, source_rows);
            FAIL() << "an altered row passed";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), compact_code::kCopyDiffers);
            EXPECT_THAT(e.what(), HasSubstr("Shippers"));
        }
    }
}

// Swaps the bytes of two rows of the same length on one page: the rows stay the same as a
// set, but the index entries now point at each other's rows.
void SwapTwoRows(const std::string& path, const std::string& table) {
    std::uint64_t a = 0, b = 0;
    std::size_t len = 0;
    {
        const auto db = Database::Open(path);
        std::map<std::pair<std::uint32_t, std::size_t>, std::uint64_t> seen;  // (page, length) -> offset
        db->ForEachRow(db->table(table), [&](const RowRef& r) {
            if (len || r.address != r.location) return;
            const std::uint64_t at =
                std::uint64_t(r.location.page) * kPageSize + std::uint64_t(r.bytes.data() - r.holder->data());
            auto [it, fresh] = seen.emplace(std::make_pair(r.location.page, r.bytes.size()), at);
            if (!fresh) a = it->second, b = at, len = r.bytes.size();
        });
        ASSERT_NE(len, 0u) << table << " has no two rows of one length on one page";
    }
    auto bytes = ReadAll(path);
    std::swap_ranges(bytes.begin() + std::ptrdiff_t(a), bytes.begin() + std::ptrdiff_t(a + len),
                     bytes.begin() + std::ptrdiff_t(b));
    testing::WriteAll(path, bytes);
}

TEST(VerifyCopy, NoticesIndexEntriesPointingAtOtherRows) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    const std::string out = dir / "copy.mdb";
    std::filesystem::copy_file(src, out);
    SwapTwoRows(out, "Order Details");
    const auto source = Database::Open(src);
    const auto copy = Database::Open(out);
    try {
        VerifyCopy(*source, *copy);
        FAIL() << "index entries pointing at swapped rows passed";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), compact_code::kCopyDiffers);
        EXPECT_THAT(e.what(), HasSubstr("Order Details"));
        EXPECT_THAT(e.what(), HasSubstr("do not point at the same rows"));
    }
}

TEST(VerifyCopy, NoticesAChangedAutoNumberCounter) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    const std::string out = dir / "copy.mdb";
    std::filesystem::copy_file(src, out);
    std::uint64_t at = 0;
    {
        const auto db = Database::Open(out);
        at = std::uint64_t(db->table("Shippers").page) * kPageSize + tdef_layout::kAutonumber;
    }
    auto bytes = ReadAll(out);
    bytes[at] += 1;  // as if the counter had been reset to another value
    testing::WriteAll(out, bytes);
    try {
        VerifyCopy(*Database::Open(src), *Database::Open(out));
        FAIL() << "a changed AutoNumber counter passed";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), compact_code::kCopyDiffers);
        EXPECT_THAT(e.what(), HasSubstr("AutoNumber"));
    }
}

TEST(VerifyCopy, RejectsAnotherDatabase) {
    QV_REQUIRE_CORPUS();
    const auto a = Database::Open((testing::CorpusDir() / "real/mdb-reader__V2000_no-password.mdb").string());
    const auto b = Database::Open((testing::CorpusDir() / "real/mdb-reader__V2003_no-password.mdb").string());
    try {
        VerifyCopy(*a, *b);
        FAIL() << "two different databases compared equal";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), compact_code::kCopyDiffers);
    }
}

}  // namespace
}  // namespace jet
