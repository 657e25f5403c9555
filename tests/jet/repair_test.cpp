// Repairs of damaged corpus copies, one fixture a kind of damage: the tier the repair reaches,
// what its report names, and the rows the copy gives back against the original's. Every repair
// also keeps what every repair promises (repair_fixture.h); every corpus file, sound, repairs to
// its compaction's bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "compact_fixture.h"
#include "damage_fixture.h"
#include "index_fixture.h"
#include "jet/catalog/database.h"
#include "jet/compact/compact_database.h"
#include "jet/core/utf.h"
#include "jet/repair/repair_database.h"
#include "jet/repair/salvage_table.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"
#include "repair_fixture.h"
#include "text_key_fixture.h"

namespace jet {
namespace {

namespace fs = std::filesystem;
using Kind = RepairFinding::Kind;
using testing::CopyFromCorpus;
using testing::FileBytes;
using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

std::multiset<std::string> RowsOf(const std::string& path, const std::string& table) {
    return testing::TableRows(path, table);
}

// ---- Damage, one way a function; each works on a corpus copy in place.

std::uint32_t TablePage(const std::string& path, const std::string& table) {
    return Database::Open(path)->table(table).page;
}

void ZeroPage(const std::string& path, std::uint32_t page) {
    FileBytes b = ReadAll(path);
    std::fill_n(b.begin() + std::ptrdiff_t(page) * kPageSize, kPageSize, std::uint8_t{0});
    WriteAll(path, b);
}

std::uint32_t IndexRoot(const std::string& path, const std::string& table, const std::string& index) {
    const auto db = Database::Open(path);
    const TableDef& def = db->table(table);
    for (const LogicalIndex& l : def.logical_indexes)
        if (l.name == index) return def.real_indexes[l.real_index].root_page;
    ADD_FAILURE() << "no index " << index << " in " << table;
    return 0;
}

// Where a row's first variable offset lies in the file.
std::uint64_t FirstOffsetOf(const RowRef& r) {
    const std::size_t var_table = r.bytes.size() - (U16(r.bytes, 0) + 7) / 8 - 2;
    return testing::RowOffset(r) + var_table - 2;
}

// The first row's first two variable offsets out of order: the row cannot be split.
void UnorderFirstRowOffsets(const std::string& path, const std::string& table) {
    std::uint64_t at = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& def = db->table(table);
        db->ForEachRow(def, [&](const RowRef& r) {
            if (at || !(r.location == r.address)) return;
            const std::size_t var_table = r.bytes.size() - (U16(r.bytes, 0) + 7) / 8 - 2;
            if (U16(r.bytes, var_table) >= 2) at = FirstOffsetOf(r);
        });
    }
    ASSERT_NE(at, 0u);
    FileBytes b = ReadAll(path);
    b[at + 1] = 0x7F;  // far past the next offset
    WriteAll(path, b);
}

// The start of the first row of `table` on its first data page two bytes lower, still above the
// next row's: that row then reads on over two bytes of the next one, which ends two bytes early.
void LowerTheFirstSlot(const std::string& path, const std::string& table) {
    std::uint64_t slot_at = 0;
    {
        const auto db = Database::Open(path);
        db->ForEachRow(db->table(table), [&](const RowRef& r) {
            if (!slot_at && r.address.row == 0 && r.location == r.address)
                slot_at = std::uint64_t{r.address.page} * kPageSize + data_layout::kSlots;
        });
    }
    ASSERT_NE(slot_at, 0u);
    FileBytes b = ReadAll(path);
    testing::PutLe16(b, slot_at, std::uint16_t(U16(b, slot_at) - 2));
    WriteAll(path, b);
}

// Three catalog rows of queries damaged and a table's definition lost: the second query takes the
// first one's Id (which the catalog's index on Id holds once: that row is lost), the third's
// offsets go out of order (so the reader cannot read the catalog as it is), and the last user
// table's definition page is zeroed (its catalog row goes, found by its place after the others).
void DamageTheCatalogAndLoseATable(const std::string& path) {
    std::uint64_t id_at = 0, offsets_at = 0;
    std::uint32_t id = 0, tdef = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& cat = db->table_at(kCatalogPage);
        std::vector<const CatalogObject*> queries;
        for (const CatalogObject& o : db->objects()) {
            if (o.type == object_type::kQuery) queries.push_back(&o);
            if (o.is_table() && !o.is_system()) tdef = o.id;
        }
        ASSERT_GE(queries.size(), 3u);
        id = queries[0]->id;
        const RowRef second = db->ResolveRow(queries[1]->row);
        const auto fields = SplitRow(second.bytes, cat, second.location.page);
        const RowField& f = fields.at(std::size_t(cat.find_column("Id") - cat.columns.data()));
        id_at = testing::RowOffset(second) + std::uint64_t(f.data.data() - second.bytes.data());
        offsets_at = FirstOffsetOf(db->ResolveRow(queries[2]->row));
    }
    FileBytes b = ReadAll(path);
    for (int i = 0; i < 4; ++i) b[id_at + i] = std::uint8_t(id >> (8 * i));
    b[offsets_at + 1] = 0x7F;
    std::fill_n(b.begin() + std::ptrdiff_t(tdef) * kPageSize, kPageSize, std::uint8_t{0});
    WriteAll(path, b);
}

// The second row of `table` takes the first one's Id (a Long Integer), which its unique index
// on Id then holds twice.
void GiveTheSecondRowTheFirstsId(const std::string& path, const std::string& table) {
    std::vector<std::uint64_t> id_at;
    {
        const auto db = Database::Open(path);
        const TableDef& def = db->table(table);
        const std::size_t id = std::size_t(def.find_column("Id") - def.columns.data());
        db->ForEachRow(def, [&](const RowRef& r) {
            if (id_at.size() == 2) return;
            const auto fields = SplitRow(r.bytes, def, r.location.page);
            id_at.push_back(testing::RowOffset(r) + std::uint64_t(fields.at(id).data.data() - r.bytes.data()));
        });
    }
    ASSERT_EQ(id_at.size(), 2u);
    FileBytes b = ReadAll(path);
    std::copy_n(b.begin() + std::ptrdiff_t(id_at[0]), 4, b.begin() + std::ptrdiff_t(id_at[1]));
    WriteAll(path, b);
}

// The first long value of `table` kept in one LVAL row points at a page past the end.
void PointALongValuePastTheEnd(const std::string& path, const std::string& table) {
    std::uint64_t at = 0;
    std::uint32_t pages = 0;
    {
        const auto db = Database::Open(path);
        pages = db->page_count();
        const TableDef& def = db->table(table);
        db->ForEachRow(def, [&](const RowRef& r) {
            if (at) return;
            const auto fields = SplitRow(r.bytes, def, r.location.page);
            for (std::size_t i = 0; i < fields.size() && !at; ++i)
                if (def.columns[i].long_value() && fields[i].present && fields[i].data.size() >= 12 &&
                    (fields[i].data[3] & 0xC0) == long_value_layout::kSingleRow)
                    at = testing::RowOffset(r) + std::uint64_t(fields[i].data.data() - r.bytes.data()) +
                         long_value_layout::kRowPointer;
        });
    }
    ASSERT_NE(at, 0u) << "no long value in one row in " << table;
    FileBytes b = ReadAll(path);
    testing::PutLe16(b, at + 1, std::uint16_t(pages + 5));
    b[at + 3] = 0;
    WriteAll(path, b);
}

// The catalog row of `table` deleted, its definition and rows left as they were.
void DeleteCatalogRow(const std::string& path, const std::string& table) {
    std::uint64_t slot_at = 0;
    {
        const auto db = Database::Open(path);
        for (const CatalogObject& o : db->objects())
            if (o.is_table() && o.name == table)
                slot_at = std::uint64_t{o.row.page} * kPageSize + data_layout::kSlots + 2 * o.row.row;
    }
    ASSERT_NE(slot_at, 0u);
    FileBytes b = ReadAll(path);
    b[slot_at + 1] |= 0x80;
    WriteAll(path, b);
}

// The free space of the page holding the catalog row of `table`, the lowest row on it, given as
// one byte less than it is: the row's end can no longer be told, though a reader still reads it.
void MisstateTheFreeSpaceBelowTheCatalogRowOf(const std::string& path, const std::string& table) {
    RowPointer at{};
    {
        const auto db = Database::Open(path);
        for (const CatalogObject& o : db->objects())
            if (o.is_table() && o.name == table) at = o.row;
    }
    ASSERT_NE(at.page, 0u);
    FileBytes b = ReadAll(path);
    const std::uint64_t page = std::uint64_t{at.page} * kPageSize;
    const auto slot = [&](std::size_t k) {
        return (b[page + data_layout::kSlots + 2 * k] | b[page + data_layout::kSlots + 2 * k + 1] << 8);
    };
    const std::size_t rows = b[page + 12] | b[page + 13] << 8;
    for (std::size_t k = 0; k < rows; ++k)
        if (!(slot(k) & 0xC000)) ASSERT_GE(slot(k) & 0x1FFF, slot(at.row) & 0x1FFF) << "not the lowest row";
    --b[page + data_layout::kFreeSpace];
    WriteAll(path, b);
}

// Two objects that are no tables given one name and owners whose Ids name no object (5000 and
// 5001): apart in the catalog's index on owner and name, one key in a copy, which stores 0 for
// both owners. The index's entries no longer match the rows, so the catalog is made again.
void GiveTwoObjectsOneNameUnderOwnersNamingNothing(const std::string& path) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> at;  // (owner, name) offsets of each
    std::vector<std::uint8_t> first_name;
    {
        const auto db = Database::Open(path);
        const TableDef& cat = db->table_at(kCatalogPage);
        const auto column = [&](const char* name) { return std::size_t(cat.find_column(name) - cat.columns.data()); };
        for (const CatalogObject& o : db->objects()) {
            if (o.is_table() || o.name.empty() || at.size() == 2) continue;
            const RowRef r = db->ResolveRow(o.row);
            const auto fields = SplitRow(r.bytes, cat, r.location.page);
            const RowField& name = fields.at(column("Name"));
            if (!first_name.empty() && (name.data.size() != first_name.size() ||
                                        std::equal(first_name.begin(), first_name.end(), name.data.begin())))
                continue;
            if (first_name.empty()) first_name.assign(name.data.begin(), name.data.end());
            const std::uint64_t row = testing::RowOffset(r);
            at.emplace_back(row + std::uint64_t(fields.at(column("ParentId")).data.data() - r.bytes.data()),
                            row + std::uint64_t(name.data.data() - r.bytes.data()));
        }
    }
    ASSERT_EQ(at.size(), 2u);
    FileBytes b = ReadAll(path);
    for (std::size_t k = 0; k < 2; ++k) {
        const std::uint32_t owner = 5000 + std::uint32_t(k);
        for (int i = 0; i < 4; ++i) b[at[k].first + i] = std::uint8_t(owner >> (8 * i));
    }
    std::copy(first_name.begin(), first_name.end(), b.begin() + std::ptrdiff_t(at[1].second));
    WriteAll(path, b);
}

// The catalog row of `table` names it `name` instead (as long, in UTF-16).
void RenameInTheCatalog(const std::string& path, const std::string& table, const std::string& name) {
    std::uint64_t at = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& cat = db->table_at(kCatalogPage);
        for (const CatalogObject& o : db->objects()) {
            if (!o.is_table() || o.name != table) continue;
            const RowRef r = db->ResolveRow(o.row);
            const auto fields = SplitRow(r.bytes, cat, r.location.page);
            const RowField& f = fields.at(std::size_t(cat.find_column("Name") - cat.columns.data()));
            ASSERT_EQ(f.data.size(), 2 * name.size());
            at = testing::RowOffset(r) + std::uint64_t(f.data.data() - r.bytes.data());
        }
    }
    ASSERT_NE(at, 0u);
    FileBytes b = ReadAll(path);
    for (std::size_t i = 0; i < name.size(); ++i) testing::PutLe16(b, at + 2 * i, std::uint8_t(name[i]));
    WriteAll(path, b);
}

void SetRowCount(const std::string& path, const std::string& table, std::uint32_t rows) {
    const std::uint32_t page = TablePage(path, table);
    FileBytes b = ReadAll(path);
    for (int i = 0; i < 4; ++i)
        b[std::uint64_t{page} * kPageSize + tdef_layout::kNumRows + i] = std::uint8_t(rows >> (8 * i));
    WriteAll(path, b);
}

// The owned-pages map of `table` of an unknown type: it cannot be read.
void BreakOwnedMap(const std::string& path, const std::string& table) {
    std::uint64_t at = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& def = db->table(table);
        const PageRef p = db->page(def.owned_map.page);
        const RowSlot s = ReadSlots(*p, def.owned_map.page).at(def.owned_map.row);
        at = std::uint64_t{def.owned_map.page} * kPageSize + s.start;
    }
    FileBytes b = ReadAll(path);
    b[at] = 0x07;
    WriteAll(path, b);
}

void SwapTwoEntriesOfALeaf(const std::string& path, std::uint32_t leaf) {
    FileBytes b = ReadAll(path);
    testing::SwapFirstTwoRowPointers(std::span<std::uint8_t>(b).subspan(std::size_t(leaf) * kPageSize, kPageSize));
    WriteAll(path, b);
}

// The one-page definition of `table` runs on over the definition page of `onto`: the check finds
// the page owned twice, and both tables are made again.
void RunDefinitionOnto(const std::string& path, const std::string& table, const std::string& onto) {
    const std::uint32_t page = TablePage(path, table), next = TablePage(path, onto);
    FileBytes b = ReadAll(path);
    ASSERT_EQ(U32(b, std::uint64_t{page} * kPageSize + tdef_layout::kNextPage), 0u);
    for (int i = 0; i < 4; ++i)
        b[std::uint64_t{page} * kPageSize + tdef_layout::kNextPage + i] = std::uint8_t(next >> (8 * i));
    WriteAll(path, b);
}

void Truncate(const std::string& path, std::uint32_t pages) {
    FileBytes b = ReadAll(path);
    b.resize(std::size_t(pages) * kPageSize);
    WriteAll(path, b);
}

// ---- The fixtures.

// Which rows the copy's table must hold: the original's, or those the damaged file holds as Jet
// reads it (where the damage changed a value that reads well), or a subset of the original's
// with `altered` rows changed.
enum class Rows { kOriginal, kAsDamaged, kOriginalLessLost };

struct Case {
    const char* name;
    const char* file;
    std::function<void(const std::string&)> damage;
    RepairTier tier;
    std::vector<Kind> kinds;  // the report names each
    const char* table;        // whose rows are compared (original name)
    const char* repaired_as;  // its name in the copy ("": the same)
    Rows rows;
    const char* conflicts = "";     // the table its rows moved to, with `table`'s ("": none)
    bool compaction_mends = false;  // a compaction mends it too (else it refuses the file)
};

const Case kCases[] = {
    // No loss: the structures around the data.
    {"IndexLeafZeroed",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) { ZeroPage(p, IndexRoot(p, "Customers", "PrimaryKey")); },
     RepairTier::kNoLoss,
     {Kind::kMended},
     "Customers",
     "",
     Rows::kOriginal},
    {"IndexEntriesSwapped",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) { SwapTwoEntriesOfALeaf(p, IndexRoot(p, "Shippers", "PrimaryKey")); },
     RepairTier::kNoLoss,
     {Kind::kMended},
     "Shippers",
     "",
     Rows::kOriginal},
    {"DefinitionRunsOntoAnothers",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) {
         // Customers' own index lost too: a definition of it as it was is then no longer sound.
         ZeroPage(p, IndexRoot(p, "Customers", "PrimaryKey"));
         RunDefinitionOnto(p, "Suppliers", "Customers");
     },
     RepairTier::kNoLoss,
     {Kind::kMended},
     "Customers",
     "",
     Rows::kOriginal},
    {"RowCountWrong",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) { SetRowCount(p, "Orders", 900); },
     RepairTier::kNoLoss,
     {Kind::kMended},
     "Orders",
     "",
     Rows::kOriginal},
    {"OwnedMapUnreadable",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) { BreakOwnedMap(p, "Products"); },
     RepairTier::kNoLoss,
     {Kind::kMended},
     "Products",
     "",
     Rows::kOriginal},
    {"GlobalMapZeroed",
     "real/mvocp-bbs__data.mdb",
     [](const std::string& p) { ZeroPage(p, 1); },
     RepairTier::kNoLoss,
     {Kind::kMended},
     "forum",
     "",
     Rows::kOriginal,
     "",
     true},
    {"ChineseKeysKept",
     "real/mvocp-bbs__data.mdb",
     [](const std::string& p) { ZeroPage(p, IndexRoot(p, "user", "PrimaryKey")); },
     RepairTier::kNoLoss,
     {Kind::kMended, Kind::kKeysKept},
     "user",
     "",
     Rows::kOriginal},
    // Loss: rows, values, names.
    {"RowOffsetsOutOfOrder",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) { UnorderFirstRowOffsets(p, "Suppliers"); },
     RepairTier::kLoss,
     {Kind::kLostRow},
     "Suppliers",
     "",
     Rows::kOriginalLessLost},
    {"SlotLoweredInOrder",
     "real/jackcess__overflowTestV2000.mdb",
     [](const std::string& p) { LowerTheFirstSlot(p, "Table1"); },
     RepairTier::kLoss,
     {Kind::kLostRow},
     "Table1",
     "",
     Rows::kOriginalLessLost},
    {"LongValuePastTheEnd",
     "real/mvocp-bbs__data.mdb",
     [](const std::string& p) { PointALongValuePastTheEnd(p, "forum"); },
     RepairTier::kLoss,
     {Kind::kNullValue},
     "forum",
     "",
     Rows::kOriginalLessLost},
    {"CatalogRowLost",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) { DeleteCatalogRow(p, "Shippers"); },
     RepairTier::kLoss,
     {Kind::kRecoveredTable},
     "Shippers",
     "Recovered_368",
     Rows::kOriginal},
    // The check reads the table's catalog row, the repair of the catalog's index cannot trust
    // it: the table comes back as one whose catalog row is lost.
    {"CatalogRowUntrusted",
     "real/jackcess__testV2000.mdb",
     [](const std::string& p) {
         MisstateTheFreeSpaceBelowTheCatalogRowOf(p, "Table4");
         ZeroPage(p, IndexRoot(p, "MSysObjects", "Id"));
     },
     RepairTier::kLoss,
     {Kind::kRecoveredTable, Kind::kLostRow},
     "Table4",
     "Recovered_32",
     Rows::kOriginal},
    {"DefinitionZeroed",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) { ZeroPage(p, TablePage(p, "Customers")); },
     RepairTier::kLoss,
     {Kind::kLostTable, Kind::kLostRow},
     "Orders",
     "",
     Rows::kOriginal},
    // Two catalog rows one key in its unique index on parent and name (names alike but for case):
    // the later row's table is renamed.
    {"CatalogNameTakenInAnotherCase",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) { RenameInTheCatalog(p, "Suppliers", "CUSTOMERS"); },
     RepairTier::kLoss,
     {Kind::kRenamedTable},
     "Suppliers",
     "Recovered_372",
     Rows::kOriginal},
    // The same for a table made again, whose unreadable row is listed once.
    {"CatalogNameTakenByATableMadeAgain",
     "real/northwind-gl__Northwind.mdb",
     [](const std::string& p) {
         UnorderFirstRowOffsets(p, "Suppliers");
         RenameInTheCatalog(p, "Suppliers", "CUSTOMERS");
     },
     RepairTier::kLoss,
     {Kind::kRenamedTable, Kind::kLostRow},
     "Suppliers",
     "Recovered_372",
     Rows::kOriginalLessLost},
    {"OneKeyInTheCopyOfTheCatalogsIndex",
     "real/northwind-gl__Northwind.mdb",
     GiveTwoObjectsOneNameUnderOwnersNamingNothing,
     RepairTier::kLoss,
     {Kind::kLostRow},
     "Orders",
     "",
     Rows::kOriginal},
    {"CutShort",
     "real/jackcess__testV2000.mdb",
     [](const std::string& p) { Truncate(p, 600); },
     RepairTier::kLoss,
     {Kind::kLostTable, Kind::kNullValue},
     "Table1",
     "",
     Rows::kOriginal},
    {"OneKeyTwiceInAUniqueIndex",
     testing::kUniqueTextFile,
     testing::StoreOneUniqueKeyTwice,
     RepairTier::kLoss,
     {Kind::kMovedRow},
     "Customers",
     "",
     Rows::kAsDamaged,
     "Customers_conflicts"},
    // A navigation pane's rows name objects by Id: under a conflicts table's name those Ids would
    // not follow the objects into the copy, so the row breaking its key is lost instead.
    {"NavigationPaneRowTakesAnothersId",
     "real/access_parser__test.mdb",
     [](const std::string& p) { GiveTheSecondRowTheFirstsId(p, "MSysNavPaneGroups"); },
     RepairTier::kLoss,
     {Kind::kLostRow},
     "",
     "",
     Rows::kOriginal},
    {"CatalogDamagedAndADefinitionLost",
     "real/northwind-gl__Northwind.mdb",
     DamageTheCatalogAndLoseATable,
     RepairTier::kLoss,
     {Kind::kLostTable, Kind::kLostRow},
     "Orders",
     "",
     Rows::kOriginal},
    {"ChineseIndexZeroed",
     "real/mvocp-bbs__data.mdb",
     [](const std::string& p) { ZeroPage(p, IndexRoot(p, "user", "username")); },
     RepairTier::kLoss,
     {Kind::kSortOrderChanged},
     "user",
     "",
     Rows::kOriginal},
};

class Repair : public ::testing::TestWithParam<Case> {};

TEST_P(Repair, ReachesItsTierAndGivesBackTheRows) {
    QV_REQUIRE_CORPUS();
    const Case& c = GetParam();
    TempDir dir;
    const std::string src = CopyFromCorpus(c.file, dir);
    const fs::path original = dir.path() / "original.mdb";
    fs::copy_file(src, original);
    c.damage(src);
    // A compaction refuses them but those it mends itself: only the repair gives them back.
    if (c.compaction_mends) {
        EXPECT_NO_THROW(CompactDatabase(src, dir / "compacted.mdb", ""));
    } else {
        EXPECT_THROW(CompactDatabase(src, dir / "compacted.mdb", ""), Error);
    }

    const testing::RepairOutcome out = testing::RepairAndCheck(src, dir);
    ASSERT_TRUE(out.result) << out.failure->what();
    const RepairReport& report = out.result->report;
    EXPECT_EQ(out.result->tier, c.tier) << report.Text();
    for (const Kind k : c.kinds) EXPECT_GT(report.count(k), 0u) << int(k) << "\n" << report.Text();
    std::set<std::tuple<std::string, std::uint32_t, std::uint32_t>> lost_rows;
    for (const RepairFinding& f : report.findings) {
        if (f.kind != Kind::kLostRow) continue;
        const std::uint32_t page = f.page.value_or(0), row = f.row.value_or(~0u);
        EXPECT_TRUE(lost_rows.insert({f.table, page, row}).second)
            << "listed twice: " << f.table << " " << page << ":" << row << "\n"
            << report.Text();
    }
    if (!*c.table) return;

    const std::string as = *c.repaired_as ? c.repaired_as : c.table;
    std::multiset<std::string> want = c.rows == Rows::kAsDamaged ? RowsOf(src, c.table) : RowsOf(original, c.table);
    std::multiset<std::string> got = RowsOf(out.copy, as);
    if (*c.conflicts) {
        const auto moved = RowsOf(out.copy, c.conflicts);
        EXPECT_FALSE(moved.empty());
        got.insert(moved.begin(), moved.end());
    }
    if (c.rows != Rows::kOriginalLessLost) {
        EXPECT_TRUE(got == want) << got.size() << " rows given back of " << want.size();
        return;
    }
    // Each row given back is one of the original's, but those the report counts as altered.
    std::uint64_t altered = 0, lost = 0;
    for (const RepairTableRows& t : report.tables)
        if (t.table == as) altered = t.altered, lost = t.lost;
    std::size_t other = 0;
    for (const std::string& row : got) {
        const auto it = want.find(row);
        if (it == want.end())
            ++other;
        else
            want.erase(it);
    }
    EXPECT_EQ(other, altered);
    EXPECT_EQ(want.size(), lost + altered);
    EXPECT_GT(lost + altered, 0u);
}

INSTANTIATE_TEST_SUITE_P(Damage, Repair, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each value of `column` (a Long) in the rows of `table`, in row order.
std::vector<std::uint32_t> LongsOf(const Database& db, const std::string& table, const std::string& column) {
    const TableDef& def = db.table(table);
    const std::size_t c = std::size_t(def.find_column(column) - def.columns.data());
    std::vector<std::uint32_t> values;
    db.ForEachRow(def, [&](const RowRef& r) {
        const auto fields = SplitRow(r.bytes, def, r.location.page);
        const std::uint8_t* at = fields.at(c).data.data();
        values.push_back(at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24);
    });
    return values;
}

// An Id past the source's end names nothing, so not the table the repair adds on that page: a
// permission row of the access table made again naming the page the conflicts table takes names
// none in the copy (two fuzz inputs; the copy had it name the conflicts table, or was refused).
TEST(RepairIds, AnIdPastTheEndNamesNoTableTheRepairAdds) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus(testing::kUniqueTextFile, dir);
    testing::StoreOneUniqueKeyTwice(src);  // its later row goes to Customers_conflicts, on a new page
    const std::uint32_t first_new_page = std::uint32_t(std::filesystem::file_size(src) / kPageSize);
    std::uint64_t at = 0;
    {
        const auto db = Database::Open(src);
        const TableDef& def = db->table("MSysACEs");
        const std::size_t c = std::size_t(def.find_column("ObjectId") - def.columns.data());
        db->ForEachRow(def, [&](const RowRef& r) {
            const auto fields = SplitRow(r.bytes, def, r.location.page);
            at = testing::RowOffset(r) + std::uint64_t(fields.at(c).data.data() - r.bytes.data());
        });
    }
    ASSERT_NE(at, 0u);
    FileBytes b = ReadAll(src);
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(first_new_page >> (8 * i));
    WriteAll(src, b);
    ZeroPage(src, IndexRoot(src, "MSysACEs", "ObjectId"));  // so that the access table is made again

    const testing::RepairOutcome out = testing::RepairAndCheck(src, dir);
    ASSERT_TRUE(out.result) << out.failure->what();
    const auto copy = Database::Open(out.copy);
    const std::uint32_t conflicts = copy->table("Customers_conflicts").page;
    const std::vector<std::uint32_t> ids = LongsOf(*copy, "MSysACEs", "ObjectId");
    EXPECT_EQ(std::count(ids.begin(), ids.end(), conflicts), 0);
    EXPECT_GT(std::count(ids.begin(), ids.end(), 0u), 0);
}

// In a catalog the reader cannot read as it is, a query's ParentId names a table whose own row is
// lost: the Id names the table recovered on that page (a fuzz input: the catalog made again for
// the check set it to 0 before that table was recovered, and the copy then failed its proof).
TEST(RepairIds, AnIdNamesTheTableRecoveredOnItsPage) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    std::uint32_t tdef = 0;
    std::uint64_t parent_at = 0, offsets_at = 0;
    {
        const auto db = Database::Open(src);
        const TableDef& cat = db->table_at(kCatalogPage);
        const CatalogObject* table = nullptr;
        const CatalogObject* query = nullptr;
        for (const CatalogObject& o : db->objects()) {
            if (!table && o.is_table() && !o.is_system()) table = &o;
            if (!query && o.type == object_type::kQuery) query = &o;
        }
        ASSERT_TRUE(table && query);
        tdef = table->id;
        offsets_at = FirstOffsetOf(db->ResolveRow(table->row));  // its row then cannot be split
        const RowRef q = db->ResolveRow(query->row);
        const auto fields = SplitRow(q.bytes, cat, q.location.page);
        const RowField& f = fields.at(std::size_t(cat.find_column("ParentId") - cat.columns.data()));
        parent_at = testing::RowOffset(q) + std::uint64_t(f.data.data() - q.bytes.data());
    }
    FileBytes b = ReadAll(src);
    for (int i = 0; i < 4; ++i) b[parent_at + i] = std::uint8_t(tdef >> (8 * i));
    b[offsets_at + 1] = 0x7F;
    WriteAll(src, b);

    const testing::RepairOutcome out = testing::RepairAndCheck(src, dir);
    ASSERT_TRUE(out.result) << out.failure->what();
    const auto copy = Database::Open(out.copy);
    const std::uint32_t recovered = copy->table("Recovered_" + std::to_string(tdef)).page;
    const std::vector<std::uint32_t> parents = LongsOf(*copy, "MSysObjects", "ParentId");
    EXPECT_EQ(std::count(parents.begin(), parents.end(), recovered), 1);
}

// A key's date in the report: to the second within Jet's years, else the number damage left (a
// fuzz input's row held 1.9e84 days, which overflowed the conversion).
TEST(RepairReportText, GivesADateOrTheNumberDamageLeft) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {36526.5, "2000-01-01 12:00:00"},
        {-657434.0, "0100-01-01 00:00:00"},
        {2958465.99999, "9999-12-31 23:59:59"},
        {1.9067e84, "1.9067e+84"},
        {-1e300, "-1.0000000000000001e+300"},
        {std::nan(""), "nan"},
    };
    for (const auto& [days, text] : cases) EXPECT_EQ(OleDateText(days), text) << days;
}

// Each finding a line of eight fields, each table one of seven whose numbers add up; the summary
// says in Chinese what was lost.
TEST(RepairReportText, IsOneLineAFindingThenTheTables) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    UnorderFirstRowOffsets(src, "Suppliers");
    PointALongValuePastTheEnd(src, "Employees");
    const testing::RepairOutcome out = testing::RepairAndCheck(src, dir);
    ASSERT_TRUE(out.result);
    std::istringstream text(out.result->report.Text());
    std::string line;
    std::getline(text, line);
    EXPECT_THAT(line, ::testing::StartsWith("# "));
    std::getline(text, line);
    EXPECT_EQ(line, "kind\ttier\ttable\tpage\trow\tcolumn\tkey\tdetail");
    std::size_t findings = 0, tables = 0;
    bool in_tables = false;
    while (std::getline(text, line)) {
        if (line.empty()) {
            in_tables = true;
            std::getline(text, line);
            EXPECT_EQ(line, "table\tcounted\tfound\trecovered\tlost\taltered\tmoved");
            continue;
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (!in_tables) {
            ++findings;
            EXPECT_GE(f.size(), 7u) << line;  // the detail may be empty, the last field then not split off
            continue;
        }
        ++tables;
        ASSERT_EQ(f.size(), 7u) << line;
        EXPECT_EQ(std::stoull(f[3]) + std::stoull(f[4]), std::stoull(f[2])) << line;
    }
    EXPECT_EQ(findings, out.result->report.findings.size());
    EXPECT_EQ(tables, out.result->report.tables.size());
    const std::string lost_row = "lost-row\tloss\tSuppliers\t";
    EXPECT_THAT(out.result->report.Text(), ::testing::HasSubstr(lost_row));
    EXPECT_THAT(out.result->report.Text(), ::testing::HasSubstr("null-value\tloss\tEmployees\t"));
    EXPECT_THAT(out.result->report.Text(), ::testing::ContainsRegex("\tEmployeeID=[0-9]+\t"));
    const std::string summary = out.result->report.Summary();
    EXPECT_THAT(summary, ::testing::HasSubstr(reinterpret_cast<const char*>(u8"丢失 1 行")));
    EXPECT_THAT(summary, ::testing::HasSubstr(reinterpret_cast<const char*>(u8"1 个备注或 OLE 值无法读取")));
}

// ---- The round trip: a sound file repairs to what its compaction writes.

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> out;
    for (const char* folder : {"real", "generated", "sortorder"}) {
        const fs::path dir = testing::CorpusDir() / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            if (n.ends_with(".mdb") || n.ends_with(".mdb.gz")) out.push_back(std::string(folder) + "/" + n);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

class RepairOfASoundFile : public ::testing::TestWithParam<std::string> {};

TEST_P(RepairOfASoundFile, IsItsCompactionByteForByte) {
    QV_REQUIRE_CORPUS();
    QV_SKIP_IF_SLOW();
    TempDir dir;
    const std::string src = CopyFromCorpus(GetParam(), dir);
    const std::string password = testing::CorpusPassword(fs::path(src).filename().string());
    try {
        Database::Open(src, password);
    } catch (const Error& e) {
        GTEST_SKIP() << "the reader does not open it: " << e.what();
    }
    CompactDatabase(src, dir / "compacted.mdb", password);
    const RepairResult r = RepairDatabase(src, dir / "repaired.mdb", password);
    // What a compaction mends too (a global map that cannot be read, in one file) is all it names.
    EXPECT_NE(r.tier, RepairTier::kLoss) << r.report.Text();
    for (const RepairFinding& f : r.report.findings) EXPECT_EQ(f.kind, Kind::kMended) << f.detail;
    EXPECT_TRUE(ReadAll(dir / "repaired.mdb") == ReadAll(dir / "compacted.mdb"));
    for (const RepairTableRows& t : r.report.tables) {
        EXPECT_EQ(t.found, t.recovered) << t.table;
        EXPECT_EQ(t.lost, 0u) << t.table;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, RepairOfASoundFile, ::testing::ValuesIn(CorpusFiles()), [](const auto& info) {
    std::string n = info.param;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});
// Without the corpus there is nothing to instantiate it with; the corpus tests say so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RepairOfASoundFile);

}  // namespace
}  // namespace jet
