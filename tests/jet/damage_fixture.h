// Damaged copies of corpus files that the check and the compaction once took for sound ones:
// each function changes a few bytes of a copy in place.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compact_fixture.h"
#include "jet/catalog/database.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"

namespace jet::testing {

inline void PutLe16(FileBytes& bytes, std::uint64_t at, std::uint16_t v) {
    bytes[at] = std::uint8_t(v);
    bytes[at + 1] = std::uint8_t(v >> 8);
}

// Where row `r`'s bytes start in the file.
inline std::uint64_t RowOffset(const RowRef& r) {
    return std::uint64_t{r.location.page} * kPageSize + std::uint64_t(r.bytes.data() - r.holder->data());
}

// In `table`, the slot of a deleted row that still holds its bytes (as Jackcess leaves them) is
// moved past the start of the row before it. A reader that passes over the slot then reads the
// live row after it on over the deleted row's bytes. The first such row is taken that still reads
// as a row (its fields and long values) with other values, but with the ones it had in every
// indexed column, so that only the overlap shows the damage. Returns the page.
inline std::uint32_t MoveADeletedSlotPastTheRowBefore(const std::string& path, const std::string& table) {
    std::uint64_t slot_at = 0;
    std::uint16_t moved = 0;
    std::uint32_t page = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& def = db->table(table);
        for (const std::uint32_t n : db->DataPages(def)) {
            const PageRef p = db->page(n);
            const SlotTable slots = ReadSlots(*p, n);
            for (std::size_t r = 1; !page && r + 1 < slots.size(); ++r) {
                const RowSlot &before = slots[r - 1], &deleted = slots[r], &after = slots[r + 1];
                if (!deleted.deleted() || deleted.length == 0 || !after.live() || after.overflow()) continue;
                const RowPointer at{n, std::uint8_t(r + 1)};
                const RowRef longer{at, at, Bytes(*p).subspan(after.start, before.start - after.start), p};
                std::vector<Value> was, now;
                try {
                    was = db->DecodeRow(def, db->ResolveRow(at));
                    now = db->DecodeRow(def, longer);
                } catch (const Error&) {
                    continue;
                }
                bool keys_kept = true, differs = false;
                for (std::size_t i = 0; i < def.columns.size(); ++i) {
                    const bool same = was[i].kind == now[i].kind && was[i].integer == now[i].integer &&
                                      was[i].text == now[i].text && was[i].bytes == now[i].bytes;
                    bool indexed = false;
                    for (const RealIndex& ri : def.real_indexes)
                        for (const IndexColumn& ic : ri.columns) indexed |= ic.column_number == def.columns[i].number;
                    differs |= !same;
                    keys_kept &= same || !indexed;
                }
                if (!keys_kept || !differs) continue;
                page = n;
                slot_at = std::uint64_t{n} * kPageSize + data_layout::kSlots + 2 * r;
                moved = std::uint16_t((deleted.raw & ~data_layout::kOffsetMask) | (before.start + 1));
            }
            if (page) break;
        }
    }
    EXPECT_NE(page, 0u) << "no deleted row with bytes between live rows in " << table;
    if (!page) return 0;
    FileBytes bytes = ReadAll(path);
    PutLe16(bytes, slot_at, moved);
    WriteAll(path, bytes);
    return page;
}

// In the first row of `table`, variable column `column` (a Long Integer) starts one byte later:
// it holds 3 bytes, the column before it one more. Returns the row's page.
inline std::uint32_t ShortenAVariableLong(const std::string& path, const std::string& table,
                                          const std::string& column) {
    std::uint64_t entry_at = 0;
    std::uint16_t start = 0;
    std::uint32_t page = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& def = db->table(table);
        const Column* c = def.find_column(column);
        EXPECT_TRUE(c && !c->fixed() && c->var_index > 0) << column;
        if (!c) return 0;
        db->ForEachRow(def, [&](const RowRef& r) {
            if (page || !(r.location == r.address)) return;
            const Bytes row = r.bytes;
            const std::size_t var_table = row.size() - (U16(row, 0) + 7) / 8 - 2;
            const std::size_t at = var_table - 2 - 2 * std::size_t(c->var_index);
            if (U16(row, at - 2) - U16(row, at) != 4) return;  // the value: 4 bytes
            page = r.location.page;
            entry_at = RowOffset(r) + at;
            start = std::uint16_t(U16(row, at) + 1);
        });
    }
    EXPECT_NE(page, 0u) << "no row of " << table << " with a value in " << column;
    if (!page) return 0;
    FileBytes bytes = ReadAll(path);
    PutLe16(bytes, entry_at, start);
    WriteAll(path, bytes);
    return page;
}

// In the catalog row of table `table`, the chunk of its property blob (LvProp) that holds the
// table's own values (type 0x00) is given type 0x80, that of the list of property names: the blob
// then lists names twice, the second time read from values. Returns the catalog row's page.
inline std::uint32_t RetypeAPropertyChunk(const std::string& path, const std::string& table) {
    std::vector<std::uint64_t> file_at;  // per byte of the blob, where it lies in the file
    std::vector<std::uint8_t> blob;
    std::uint32_t page = 0;
    {
        const auto db = Database::Open(path);
        const TableDef& catalog = db->table_at(kCatalogPage);
        const Column* lvprop = catalog.find_column("LvProp");
        for (const CatalogObject& o : db->objects()) {
            if (!o.is_table() || o.name != table) continue;
            const RowRef r = db->ResolveRow(o.row);
            const RowField f =
                SplitRow(r.bytes, catalog, r.location.page).at(std::size_t(lvprop - catalog.columns.data()));
            const LongValueHeader h = ParseLongValueHeader(f.data, r.location.page);
            if (h.storage == long_value_layout::kInline) {
                const std::uint64_t at = std::uint64_t{r.location.page} * kPageSize +
                                         std::uint64_t(f.data.data() - r.holder->data()) +
                                         long_value_layout::kHeaderLen;
                for (std::size_t i = 0; i < h.length; ++i) file_at.push_back(at + i);
            } else {
                WalkLongValue(db->pager(), h, r.location.page, [&](RowPointer part, Bytes data) {
                    const RowSlot slot = ReadSlots(*db->page(part.page), part.page).at(part.row);
                    const std::uint64_t at =
                        std::uint64_t{part.page} * kPageSize + slot.start + (slot.length - data.size());
                    for (std::size_t i = 0; i < data.size(); ++i) file_at.push_back(at + i);
                });
            }
            blob = ReadLongValue(db->pager(), f.data, r.location.page);
            page = o.row.page;
        }
    }
    EXPECT_NE(page, 0u) << "no catalog row for " << table;
    std::size_t type_at = 0;
    for (std::size_t at = 4; page && at + 6 <= blob.size() && !type_at; at += U32(blob, at))
        if (U16(blob, at + 4) == 0x0000) type_at = at + 4;
    EXPECT_NE(type_at, 0u) << "no chunk of the table's own properties";
    if (!type_at) return 0;
    FileBytes bytes = ReadAll(path);
    bytes[file_at.at(type_at)] = 0x80;
    WriteAll(path, bytes);
    return page;
}

}  // namespace jet::testing
