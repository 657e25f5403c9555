// The General text key encoder against every stored key of the corpus: each entry of an index
// with a General text column re-encodes from its row to exactly its stored key bytes
// (multi-column and descending keys included), and the check compares every one in full.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compact_fixture.h"
#include "text_key_fixture.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/check/index_keys.h"
#include "jet/core/error.h"
#include "jet/index/index_tree.h"
#include "jet/index/text_key.h"

namespace fs = std::filesystem;

namespace jet {
namespace {

struct Tally {
    std::uint64_t text_keys = 0;         // entries of indexes with a General text column
    std::uint64_t whole = 0;             // of those, re-encoded whole and equal to the stored key
    std::uint64_t per_letter = 0;        // of those, equal with expansions counted per letter
    std::uint64_t multi_descending = 0;  // of those, of several columns with a descending one
    std::uint64_t unknown = 0;           // stopped at a character without known codes
    std::uint64_t wrong = 0;
};

bool GeneralText(const Column& c) {
    return (c.column_type() == ColumnType::kText || c.column_type() == ColumnType::kMemo) &&
           c.sort_lcid == kGeneralSortOrder;
}

void ReencodeKeys(const Database& db, const std::string& name, Tally& tally) {
    SCOPED_TRACE(name);
    for (const CatalogObject* t : db.tables(true)) {
        const TableDef& def = db.table_at(t->id);
        for (const RealIndex& ri : def.real_indexes) {
            bool text = false, descending = false;
            for (const IndexColumn& ic : ri.columns) {
                const Column* c = def.column_by_number(ic.column_number);
                text |= c && GeneralText(*c);
                descending |= !ic.ascending;
            }
            if (!text) continue;
            for (const IndexEntry& e : ReadIndexEntries(db.fetcher(), ri.root_page, db.page_count())) {
                const RowRef row = db.ResolveRow({e.page, e.row});
                const std::uint32_t page = row.location.page;
                const std::vector<RowField> fields = SplitRow(row.bytes, def, page);
                const LongValueReader read = [&](Bytes f) { return db.ReadLongValue(f, page); };
                const ExpectedKey want = ExpectedIndexKey(def, ri, fields, read);
                ++tally.text_keys;
                if (want.gap == KeyGap::kUnknownCharacter) {
                    ++tally.unknown;
                    continue;
                }
                ASSERT_EQ(want.gap, KeyGap::kNone) << t->name;
                if (want.bytes == e.key) {
                    ++tally.whole;
                } else if (want.expansion &&
                           ExpectedIndexKey(def, ri, fields, read, Expansions::kPositionPerLetter).bytes == e.key) {
                    ++tally.per_letter;
                } else if (++tally.wrong <= 10) {
                    ADD_FAILURE() << t->name << " entry for row (" << e.page << "," << int(e.row)
                                  << ") does not re-encode to its stored key";
                }
                if (ri.columns.size() > 1 && descending) ++tally.multi_descending;
            }
        }
    }
}

// The check compares every General text entry with its row in full and finds every key as
// its row has it.
void ExpectGeneralTextComparedInFull(const Database& db, const std::string& name) {
    SCOPED_TRACE(name);
    const CheckReport report = CheckDatabase(db);
    for (const CheckFinding& f : report.findings)
        EXPECT_EQ(f.message.find("does not match the row's values"), std::string::npos) << f.message;
    for (const OrderOnlyKeys& o : report.keys.order_only_keys)
        EXPECT_EQ(o.reason.find("General sort codes"), std::string::npos) << o.index << ": " << o.reason;
}

TEST(TextKeyCorpus, EveryGeneralTextKeyReencodesFromItsRowAndIsCompared) {
    QV_REQUIRE_CORPUS();
    QV_SKIP_IF_SLOW();
    const testing::TempDir dir;
    Tally tally;
    std::size_t files = 0;
    for (const char* folder : {"real", "generated", "sortorder"}) {
        for (const auto& entry : fs::directory_iterator(testing::CorpusDir() / folder)) {
            const std::string file = entry.path().filename().string();
            const bool gz = file.size() > 7 && file.ends_with(".mdb.gz");
            if (!gz && entry.path().extension() != ".mdb") continue;
            const std::string path = testing::CopyFromCorpus(std::string(folder) + "/" + file, dir);
            const std::string name = fs::path(path).filename().string();
            {
                const auto db = Database::Open(path, testing::CorpusPassword(name));
                ReencodeKeys(*db, name, tally);
                ExpectGeneralTextComparedInFull(*db, name);
            }
            fs::remove(path);
            ++files;
        }
    }
    std::printf(
        "%zu files: %llu General text keys, %llu re-encoded whole (%llu of several columns, one descending), %llu "
        "with expansions counted per letter, %llu holding characters without known codes\n",
        files, static_cast<unsigned long long>(tally.text_keys), static_cast<unsigned long long>(tally.whole),
        static_cast<unsigned long long>(tally.multi_descending), static_cast<unsigned long long>(tally.per_letter),
        static_cast<unsigned long long>(tally.unknown));
    EXPECT_GE(files, 69u);
    EXPECT_EQ(tally.wrong, 0u);
    EXPECT_EQ(tally.unknown, 0u);
    // Every code unit alone, 32,000 mixed strings, and the real and generated files' keys.
    EXPECT_GE(tally.whole, 190000u);
    EXPECT_GE(tally.multi_descending, 9000u);
    // Northwind's "Nuß-Nougat-Creme" and "Großmärkte" count the ß per letter.
    EXPECT_GE(tally.per_letter, 2u);
}

// Northwind counts its ß per letter. Where an index's entries do not add up to its rows' (one
// row's text changed here), each is compared with its row: those keys still pass, the changed
// row's does not.
TEST(TextKeyCorpus, EntriesComparedOneByOneTakeEitherCountOfAnExpansion) {
    QV_REQUIRE_CORPUS();
    const testing::TempDir dir;
    const std::string path = testing::CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    testing::FileBytes bytes = testing::ReadAll(path);
    testing::ChangeCodeInItsRow(bytes, "Exotic Liquids", "Exotic Liquidz");
    testing::WriteAll(path, bytes);
    const auto db = Database::Open(path);
    const CheckReport report = CheckDatabase(*db);
    std::vector<std::string> wrong;
    for (const CheckFinding& f : report.findings)
        if (f.message.find("does not match the row's values") != std::string::npos) wrong.push_back(f.message);
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_NE(wrong[0].find("table 'Suppliers'"), std::string::npos) << wrong[0];
}

// What the check cannot compare it counts, and says why.
TEST(TextKeyCorpus, CheckCountsKeysComparedByOrderOnlyAndSaysWhy) {
    QV_REQUIRE_CORPUS();
    const auto db = Database::Open((testing::CorpusDir() / "real" / "asp_sample_cms__Config.mdb").string());
    const CheckReport report = CheckDatabase(*db);
    EXPECT_FALSE(report.damaged());
    EXPECT_GT(report.keys.compared, 0u);
    std::uint64_t listed = 0;
    bool said = false;
    for (const OrderOnlyKeys& o : report.keys.order_only_keys) {
        listed += o.count;
        said |= o.reason.find("is in sort order 2052, not General") != std::string::npos && o.count > 0;
    }
    EXPECT_TRUE(said);
    EXPECT_EQ(listed, report.keys.order_only);
}

}  // namespace
}  // namespace jet
