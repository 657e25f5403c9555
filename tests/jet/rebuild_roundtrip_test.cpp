// Rebuilds corpus files into memory, then reads the copy back: the reader and the verifier
// must find the same content, the structural check nothing, and mdb-export the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/check/database_check.h"
#include "jet/compact/rebuild.h"
#include "jet/compact/verify.h"
#include "jet/core/rc4.h"
#include "jet/index/index_tree.h"
#include "jet/table/data_page.h"
#include "jet/table/row.h"
#include "jet/write/long_key.h"

namespace jet {
namespace {

using testing::TempDir;

struct RoundTrip {
    const char* file;
    const char* password;
};

std::vector<std::uint8_t> Rebuild(const Database& db) {
    MemoryPageSink sink;
    RebuildDatabase(db, sink);
    EXPECT_TRUE(sink.finished());
    std::vector<std::uint8_t> bytes = sink.bytes();
    // What a file sink does: encrypt every page but the header with the header's key.
    if (db.header().encrypted())
        for (std::size_t p = 1; p < bytes.size() / kPageSize; ++p)
            Rc4ApplyPage(db.header().encoding_key, std::uint32_t(p),
                         std::span(bytes).subspan(p * kPageSize, kPageSize));
    return bytes;
}

std::string Run(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// mdb-export's rows of a table, sorted (row order is not part of a table's content).
std::string ExportSorted(const std::string& path, const std::string& table) {
    return Run("mdb-export -b hex '" + path + "' '" + table + "' 2>&1 | LC_ALL=C sort");
}

class RebuildRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RebuildRoundTrip, CopyHoldsTheSameTablesRowsAndIndexes) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string src = testing::CopyFromCorpus(GetParam().file, dir);
    const auto source = Database::Open(src, GetParam().password);
    const std::vector<std::uint8_t> copy_bytes = Rebuild(*source);
    const std::string dst = dir / "copy.mdb";
    testing::WriteAll(dst, copy_bytes);
    const auto copy = Database::Open(dst, GetParam().password);

    EXPECT_LE(copy_bytes.size(), testing::ReadAll(src).size()) << "the copy must not grow";
    const VerifySummary summary = VerifyCopy(*source, *copy);
    EXPECT_GT(summary.tables, 0u);

    const CheckReport report = CheckDatabase(*copy);
    for (const auto& f : report.findings)
        ADD_FAILURE() << (f.severity == FindingSeverity::kDamage ? "damage" : "note") << " at page " << f.page << ": "
                      << f.message;
    EXPECT_EQ(report.stats.unaccounted_pages, 0u);
    EXPECT_EQ(report.stats.free_pages, 0u) << "every page of the copy is in use";

    // AutoNumber counters and index statistics stay as they were; row counts are the live rows.
    for (const CatalogObject* t : source->tables(true)) {
        const TableDef& before = source->table_at(t->id);
        const TableDef& after = copy->table(t->name);
        EXPECT_EQ(after.autonumber, before.autonumber) << t->name;
        ASSERT_EQ(after.real_indexes.size(), before.real_indexes.size()) << t->name;
        for (std::size_t i = 0; i < before.real_indexes.size(); ++i) {
            EXPECT_EQ(after.real_indexes[i].stat_rows, before.real_indexes[i].stat_rows) << t->name << " index " << i;
            EXPECT_EQ(after.real_indexes[i].stat_distinct, before.real_indexes[i].stat_distinct)
                << t->name << " index " << i;
        }
        std::uint32_t live = 0;
        copy->ForEachRow(after, [&](const RowRef&) { ++live; });
        EXPECT_EQ(after.num_rows, live) << t->name;
    }

    // Rows are written whole and live: no slot of the copy is deleted or an overflow pointer.
    for (const CatalogObject* t : copy->tables(true))
        for (std::uint32_t p : copy->DataPages(copy->table_at(t->id)))
            for (const RowSlot& slot : ReadSlots(*copy->page(p), p))
                ASSERT_EQ(slot.raw & (data_layout::kDeletedFlag | data_layout::kOverflowFlag), 0)
                    << t->name << " page " << p;

    // Every table of the copy sits where its Id says; MSysObjects stays on page 2.
    for (const CatalogObject* t : copy->tables(true)) EXPECT_EQ(copy->table_at(t->id).page, t->id) << t->name;
    EXPECT_EQ(copy->table("MSysObjects").page, kCatalogPage);

    // An independent reader sees the same rows (mdb-export cannot decrypt with a password it
    // is not given, and the Id-holding system tables differ by design).
    if (!source->header().has_password) {
        for (const CatalogObject* t : source->tables(false)) {
            const std::string before = ExportSorted(src, t->name);
            ASSERT_FALSE(before.empty()) << "mdb-export gave nothing (is mdbtools installed?)";
            EXPECT_EQ(before, ExportSorted(dst, t->name)) << t->name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, RebuildRoundTrip,
    ::testing::Values(RoundTrip{"real/jackcess__testV2000.mdb", ""},           // 663 leaked LVAL pages, memos
                      RoundTrip{"real/northwind-gl__Northwind.mdb", ""},       // FKs, many indexes, deleted rows
                      RoundTrip{"real/jackcess__overflowTestV2000.mdb", ""},   // overflow rows
                      RoundTrip{"real/jackcess__delColTestV2000.mdb", ""},     // dropped columns
                      RoundTrip{"real/jackcess__compIndexTestV2000.mdb", ""},  // multi-level index
                      RoundTrip{"real/access_parser__test.mdb", ""},           // nav-pane tables holding Ids
                      RoundTrip{"real/jackcessencrypt__db-enc.mdb", ""},       // RC4-encrypted
                      RoundTrip{"real/mdb-reader__V2000_with-password.mdb", "password"},
                      RoundTrip{"generated/g16_small_v2000.mdb.gz", ""},
                      RoundTrip{"generated/g03_memo_v2000.mdb.gz", ""},  // maps past 512 pages: 0x05 pages
                      RoundTrip{"generated/g15_edge_values_v2003.mdb.gz", ""}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) {
        std::string name = std::filesystem::path(info.param.file).stem().string();
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// A table with a primary key comes out in key order: walking the copy's primary-key index
// visits its data pages and rows in ascending order. That holds for the catalog too, whose
// key is the (new) Id.
TEST(Rebuild, RowsOfATableWithAPrimaryKeyAreWrittenInKeyOrder) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const auto source = Database::Open(testing::CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir));
    testing::WriteAll(dir / "copy.mdb", Rebuild(*source));
    const auto copy = Database::Open(dir / "copy.mdb");
    std::size_t checked = 0;
    for (const CatalogObject* t : copy->tables(true)) {
        const TableDef& def = copy->table_at(t->id);
        for (const LogicalIndex& li : def.logical_indexes) {
            if (!li.primary_key()) continue;
            const auto entries =
                ReadIndexEntries(copy->fetcher(), def.real_indexes[li.real_index].root_page, copy->page_count());
            for (std::size_t i = 1; i < entries.size(); ++i)
                ASSERT_LT((RowPointer{entries[i - 1].page, entries[i - 1].row}),
                          (RowPointer{entries[i].page, entries[i].row}))
                    << t->name << " entry " << i;
            checked += entries.size();
        }
    }
    EXPECT_GT(checked, 1000u);
}

// The Ids that name tables follow them to their new pages, in MSysObjects, MSysACEs and the
// keys of the indexes over them.
TEST(Rebuild, TableIdsFollowTheirDefinitionPages) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const auto source = Database::Open(testing::CopyFromCorpus("real/jackcess__testV2000.mdb", dir));
    testing::WriteAll(dir / "copy.mdb", Rebuild(*source));
    const auto copy = Database::Open(dir / "copy.mdb");
    std::set<std::uint32_t> moved;
    for (const CatalogObject* t : source->tables(true)) {
        const TableDef& now = copy->table(t->name);
        if (now.page != t->id) moved.insert(now.page);
    }
    EXPECT_FALSE(moved.empty()) << "the rebuild should have moved some tables";
    // MSysACEs rows for every moved table name the new page.
    const TableDef& aces = copy->table("MSysACEs");
    const Column* object_id = aces.find_column("ObjectId");
    ASSERT_NE(object_id, nullptr);
    std::set<std::uint32_t> named;
    copy->ForEachRow(aces, [&](const RowRef& r) {
        const auto values = copy->DecodeRow(aces, r);
        const Value& v = values[std::size_t(object_id - aces.columns.data())];
        if (!v.null()) named.insert(std::uint32_t(v.integer));
    });
    for (std::uint32_t page : moved) EXPECT_TRUE(named.count(page)) << "no ACE names table " << page;

    // The ObjectId index's keys encode the new Ids: each key is the Long key of its row's value.
    std::size_t keys = 0;
    for (const RealIndex& ri : aces.real_indexes) {
        if (ri.columns.size() != 1 || ri.columns[0].column_number != object_id->number) continue;
        for (const IndexEntry& e : ReadIndexEntries(copy->fetcher(), ri.root_page, copy->page_count())) {
            const RowRef row = copy->ResolveRow(RowPointer{e.page, e.row});
            const Value v = copy->DecodeRow(aces, row)[std::size_t(object_id - aces.columns.data())];
            ASSERT_FALSE(v.null());
            const auto expected = EncodeLongKey(std::int32_t(v.integer), ri.columns[0].ascending);
            EXPECT_TRUE(std::ranges::equal(e.key, expected)) << "entry for ObjectId " << v.integer;
            ++keys;
        }
    }
    EXPECT_GT(keys, 10u);
}

// A foreign key names the other table by its TDEF page; it must name the same table after
// the tables moved.
TEST(Rebuild, ForeignKeysStillNameTheirOtherTable) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const auto source = Database::Open(testing::CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir));
    testing::WriteAll(dir / "copy.mdb", Rebuild(*source));
    const auto copy = Database::Open(dir / "copy.mdb");
    const auto name_at = [](const Database& db, std::uint32_t page) {
        for (const CatalogObject* t : db.tables(true))
            if (t->id == page) return t->name;
        return std::string("(no table at page " + std::to_string(page) + ")");
    };
    std::size_t keys = 0;
    for (const CatalogObject* t : source->tables(false)) {
        const TableDef& before = source->table_at(t->id);
        const TableDef& after = copy->table(t->name);
        ASSERT_EQ(before.logical_indexes.size(), after.logical_indexes.size()) << t->name;
        for (std::size_t i = 0; i < before.logical_indexes.size(); ++i) {
            if (!before.logical_indexes[i].foreign_key()) continue;
            EXPECT_EQ(name_at(*copy, after.logical_indexes[i].rel_table_page),
                      name_at(*source, before.logical_indexes[i].rel_table_page))
                << t->name << "." << before.logical_indexes[i].name;
            ++keys;
        }
    }
    EXPECT_GT(keys, 5u);
}

// The catalog is the table on page 2 whatever its own row calls it: its Ids still follow the
// tables when that row's name is not "MSysObjects".
TEST(Rebuild, CatalogIdsMoveEvenWhenTheCatalogRowIsRenamed) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string path = testing::CopyFromCorpus("real/jackcess__testV2000.mdb", dir);
    std::size_t name_at = 0;  // file offset of the first name byte of the catalog's own row
    {
        const auto db = Database::Open(path);
        const TableDef& catalog = db->table_at(kCatalogPage);
        for (const CatalogObject& o : db->objects()) {
            if (o.id != kCatalogPage || o.type != object_type::kTable) continue;
            const RowRef row = db->ResolveRow(o.row);
            const auto fields = SplitRow(row.bytes, catalog, row.location.page);
            const RowField& name = fields[std::size_t(catalog.find_column("Name") - catalog.columns.data())];
            ASSERT_GE(name.data.size(), 4u);
            name_at = std::size_t(row.location.page) * kPageSize + std::size_t(name.data.data() - row.holder->data()) +
                      name.data.size() - 1;
        }
        ASSERT_NE(name_at, 0u);
    }
    auto bytes = testing::ReadAll(path);
    bytes[name_at] ^= 0x20;  // "MSysObjects" -> "MSysObjectS"
    testing::WriteAll(path, bytes);
    const auto source = Database::Open(path);
    testing::WriteAll(dir / "copy.mdb", Rebuild(*source));
    const auto copy = Database::Open(dir / "copy.mdb");
    std::size_t moved = 0;
    for (const CatalogObject* t : copy->tables(true)) {
        EXPECT_EQ(copy->table_at(t->id).page, t->id) << t->name;
        moved += source->table(t->name).page != t->id;
    }
    EXPECT_GT(moved, 0u);
}

// A header declaring 0 bytes in front of a stored long-value row (found by fuzzing) once read
// as an empty value and was copied as one, while other readers read the row: it is damage
// naming the long-value row's page, and the value never reaches a copy as empty.
TEST(Rebuild, OutOfLineHeaderDeclaringNoBytesIsDamage) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string path = testing::CopyFromCorpus("generated/g01_tiny_v2000.mdb.gz", dir);
    std::size_t header_at = 0;  // file offset of a non-inline Notes header
    {
        const auto db = Database::Open(path);
        const TableDef& t = db->table("Customers");
        const std::size_t notes = std::size_t(t.find_column("Notes") - t.columns.data());
        db->ForEachRow(t, [&](const RowRef& row) {
            if (header_at != 0) return;
            const auto fields = SplitRow(row.bytes, t, row.location.page);
            const RowField& f = fields[notes];
            if (!f.present || f.data.size() < 12 || (f.data[3] & 0x80) != 0) return;
            header_at = std::size_t(row.location.page) * kPageSize + std::size_t(f.data.data() - row.holder->data());
        });
        ASSERT_NE(header_at, 0u) << "g01 has an out-of-line Notes value";
    }
    auto bytes = testing::ReadAll(path);
    bytes[header_at] = bytes[header_at + 1] = bytes[header_at + 2] = 0;  // length 0, storage kept
    bytes[header_at + 3] &= 0xC0;
    testing::WriteAll(path, bytes);

    const auto source = Database::Open(path);
    const CheckReport report = CheckDatabase(*source);
    bool named = false;
    for (const auto& f : report.findings)
        named |= f.severity == FindingSeverity::kDamage &&
                 f.message.find("long value of 0 bytes in a row of") != std::string::npos;
    EXPECT_TRUE(named);
    EXPECT_THROW(Rebuild(*source), Error);
}

// What a rebuild of `path` on `workers` threads fails with, "" when it does not; a rebuild that
// fails has handed no page over.
std::string RebuildFailure(const std::string& path, unsigned workers) {
    const auto db = Database::Open(path);
    MemoryPageSink sink;
    try {
        RebuildDatabase(*db, sink, workers);
    } catch (const Error& e) {
        EXPECT_EQ(sink.page_count(), 0u) << e.what();
        return e.what();
    }
    return "";
}

// A table's live rows are found in runs of its pages, and its rows prepared a batch at a time,
// on workers: a damaged table fails with the damage a one-thread rebuild meets first (the
// scan's in page order, the rows' in the order they are written), whatever the workers.
TEST(Rebuild, DamageIsMetInTheOneThreadOrderOnAnyNumberOfWorkers) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string path = testing::CopyFromCorpus("generated/g14_mixed_rounds_v2000.mdb.gz", dir);
    const testing::FileBytes clean = testing::ReadAll(path);
    // File offsets: of the out-of-line Notes headers of two Customers rows, the 200th and the
    // 1500th in key order (in one batch, in different slices of it); of the pointers of two
    // Orders overflow rows in the first and the last quarter of its pages (runs apart).
    std::uint64_t notes[2] = {}, pointers[2] = {};
    std::string scan_failure;  // the reader's own pass over the rows, with both pointers damaged
    {
        const auto db = Database::Open(path);
        const TableDef& customers = db->table("Customers");
        const std::size_t column = std::size_t(customers.find_column("Notes") - customers.columns.data());
        std::size_t position = 0;  // in key order
        WalkIndex(db->fetcher(), customers.real_indexes[0].root_page, db->page_count(), [&](const IndexEntry& e) {
            ++position;
            int i = -1;  // which of the two rows this one may be
            if (position > 200 && !notes[0])
                i = 0;
            else if (position > 1500 && !notes[1])
                i = 1;
            if (i < 0) return;
            const RowRef row = db->ResolveRow(RowPointer{e.page, e.row});
            const auto fields = SplitRow(row.bytes, customers, row.location.page);
            const RowField& f = fields[column];
            if (f.present && f.data.size() >= 12 && (f.data[3] & 0x80) == 0)
                notes[i] =
                    std::uint64_t{row.location.page} * kPageSize + std::uint64_t(f.data.data() - row.holder->data());
        });
        ASSERT_TRUE(notes[0] && notes[1] && position > 2048);

        const std::vector<std::uint32_t> pages = db->DataPages(db->table("Orders"));
        ASSERT_GT(pages.size(), 600u) << "pages enough for several runs";
        for (int i = 0; i < 2; ++i)
            for (std::size_t k = i == 0 ? 0 : pages.size() * 3 / 4; !pointers[i] && k < pages.size(); ++k) {
                const SlotTable slots = ReadSlots(*db->page(pages[k]), pages[k]);
                for (std::size_t r = 0; !pointers[i] && r < slots.size(); ++r)
                    if (slots[r].live() && slots[r].overflow())
                        pointers[i] = std::uint64_t{pages[k]} * kPageSize + slots[r].start;
            }
        ASSERT_TRUE(pointers[0] && pointers[1] && pointers[0] / kPageSize < pages[pages.size() / 4]);
    }
    // Damage: a header declaring 0 bytes; an overflow row pointing at page 0, or at itself.
    const auto damage = [&](bool first_note, bool second_note, bool first_pointer, bool second_pointer) {
        testing::FileBytes bytes = clean;
        for (const auto& [at, on] : {std::pair{notes[0], first_note}, std::pair{notes[1], second_note}})
            if (on) {
                bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
                bytes[at + 3] &= 0xC0;
            }
        if (first_pointer) std::fill_n(bytes.begin() + std::ptrdiff_t(pointers[0]), 4, std::uint8_t{0});
        if (second_pointer) {
            const std::uint32_t self = std::uint32_t(pointers[1] / kPageSize) << 8;
            const std::uint32_t page = std::uint32_t(pointers[1] / kPageSize);
            const SlotTable slots = ReadSlots(Bytes(bytes).subspan(std::size_t(page) * kPageSize, kPageSize), page);
            std::uint32_t row = 0;
            while (std::uint64_t{page} * kPageSize + slots[row].start != pointers[1]) ++row;
            for (int b = 0; b < 4; ++b) bytes[pointers[1] + b] = std::uint8_t((self | row) >> (8 * b));
        }
        testing::WriteAll(path, bytes);
    };

    damage(true, false, false, false);
    const std::string first_note = RebuildFailure(path, 1);
    damage(false, true, false, false);
    const std::string second_note = RebuildFailure(path, 1);
    EXPECT_NE(first_note, "");
    EXPECT_NE(first_note, second_note) << "the two damaged rows fail apart";

    damage(false, false, true, false);
    const std::string first_pointer = RebuildFailure(path, 1);
    damage(false, false, false, true);
    const std::string second_pointer = RebuildFailure(path, 1);
    EXPECT_NE(first_pointer, "");
    EXPECT_NE(first_pointer, second_pointer) << "the two damaged pointers fail apart";
    damage(false, false, true, true);
    {
        const auto db = Database::Open(path);
        try {
            db->ForEachRow(db->table("Orders"), [](const RowRef&) {});
        } catch (const Error& e) {
            scan_failure = e.what();
        }
    }
    EXPECT_EQ(scan_failure, first_pointer);

    for (unsigned workers : {1u, 8u, 12u}) {
        damage(true, true, false, false);
        EXPECT_EQ(RebuildFailure(path, workers), first_note) << workers << " workers";
        damage(false, false, true, true);
        EXPECT_EQ(RebuildFailure(path, workers), first_pointer) << workers << " workers";
    }
}

// A catalog whose Id column claims another length than a Long's cannot have its Ids renewed
// (found by fuzzing): the definition is refused as damage on its page before any rebuild.
TEST(Rebuild, RefusesAnIdColumnOfTheWrongLength) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string path = testing::CopyFromCorpus("generated/g16_small_v2000.mdb.gz", dir);
    std::size_t len_at = 0;
    {
        const auto db = Database::Open(path);
        len_at = db->table_at(kCatalogPage).find_column("Id")->def_offset + tdef_layout::kColLen;
        ASSERT_LT(len_at + 2, kPageSize);
    }
    auto bytes = testing::ReadAll(path);
    bytes[kCatalogPage * kPageSize + len_at] = 15;
    testing::WriteAll(path, bytes);

    try {
        const auto db = Database::Open(path);
        MemoryPageSink sink;
        RebuildDatabase(*db, sink);
        FAIL() << "rebuilt a catalog whose Id column is 15 bytes long";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kCorrupt) << e.what();
        EXPECT_EQ(e.page(), kCatalogPage) << e.what();
        EXPECT_NE(std::string(e.what()).find("Long Integer of 15 bytes"), std::string::npos) << e.what();
    }
}

// Two columns reading the same bytes would have one value changed by the rewrite of the
// other's long-value pointer: a definition giving them one variable-column slot is refused
// on its page (the rebuild also refuses rows whose fields overlap).
TEST(Rebuild, RefusesColumnsSharingTheBytesOfARewrittenPointer) {
    QV_REQUIRE_CORPUS();
    TempDir dir;
    const std::string path = testing::CopyFromCorpus("real/northwind-gl__Northwind.mdb", dir);
    std::uint32_t tdef = 0;
    std::size_t var_idx_at = 0;
    std::uint16_t notes_slot = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& t = db->table("Employees");
        tdef = t.page;
        notes_slot = t.find_column("Notes")->var_index;
        var_idx_at = t.find_column("Extension")->def_offset + tdef_layout::kColVarIdx;
        ASSERT_LT(var_idx_at + 2, kPageSize) << "the column definition lies on the first TDEF page";
    }
    // Extension now reads the bytes of Notes, long-value header included.
    auto bytes = testing::ReadAll(path);
    bytes[tdef * kPageSize + var_idx_at] = std::uint8_t(notes_slot);
    bytes[tdef * kPageSize + var_idx_at + 1] = std::uint8_t(notes_slot >> 8);
    testing::WriteAll(path, bytes);

    const auto db = Database::Open(path);
    MemoryPageSink sink;
    try {
        RebuildDatabase(*db, sink);
        FAIL() << "rebuilt a table whose fields overlap";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kCorrupt);
        EXPECT_EQ(e.page(), tdef) << e.what();
        EXPECT_NE(std::string(e.what()).find("shares its variable-column slot"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(sink.finished());
}

}  // namespace
}  // namespace jet
