/*
 * Turns the chain of pages that defines a table into a TableDef. ReadTableDef follows the page
 * links and joins the pages into one buffer, which ParseTableDef then reads front to back. The
 * sections have no directory: each starts where the one before it ended, so a running offset
 * carries the parse and the order of the steps is fixed by the format. Columns are sorted by
 * number only after their names are read, and CheckColumnLayout then refuses definitions whose
 * columns could not lie together in a row.
 */
#include "jet/table/tdef.h"

#include <algorithm>
#include <unordered_set>

#include "jet/core/error.h"
#include "jet/core/pager.h"
#include "jet/core/utf.h"

namespace jet {

namespace T = tdef_layout;

namespace {

// Reads a u16-length-prefixed UCS-2 name at `at`, advancing it.
std::string ReadName(Bytes b, std::size_t& at, std::uint32_t page) {
    // The length counts bytes, not characters: a three-letter name has length 6 and moves `at` on
    // by 8, to the next name.
    const std::uint16_t len = U16(b, at, page);
    const Bytes text = Slice(b, at + 2, len, page);
    at += 2 + len;
    return Utf16LeToUtf8(text);
}

// Column definitions that no writer makes: a reader would place values where they are not, and
// a copy would read back differently from its source.
void CheckColumnLayout(const TableDef& t) {
    // Text and binary hold at most 255 characters or 510 bytes; no row is longer than a page.
    constexpr std::uint16_t kMaxVariableLength = 510;
    constexpr std::size_t kMaxFixedEnd = kPageSize - 16;
    std::vector<const Column*> fixed;
    std::unordered_set<std::uint16_t> var_slots;
    for (const Column& c : t.columns) {
        const auto fail = [&](const std::string& what, std::size_t field) {
            ThrowCorrupt("column \"" + c.name + "\" " + what, t.page, std::uint32_t(c.def_offset + field));
        };
        if (!IsKnownColumnType(c.type)) fail("has an unknown type (" + ColumnTypeName(c.type) + ")", T::kColType);
        const ColumnType type = c.column_type();
        // Types without a size of their own yield no length here and skip this check; their
        // declared length is a maximum or is not tested.
        if (const auto length = LengthOfType(type); length && c.length != *length)
            fail("is a " + ColumnTypeName(c.type) + " of " + std::to_string(c.length) + " bytes", T::kColLen);
        if ((type == ColumnType::kText || type == ColumnType::kBinary) && c.length > kMaxVariableLength)
            fail("is a " + ColumnTypeName(c.type) + " of " + std::to_string(c.length) + " bytes", T::kColLen);
        if (c.long_value() && c.fixed()) fail("is a fixed-length " + ColumnTypeName(c.type), T::kColFlags);
        if (type == ColumnType::kBoolean) continue;  // no data: its value is the null-mask bit
        if (c.fixed()) {
            if (std::size_t(c.fixed_offset) + c.length > kMaxFixedEnd)
                fail("lies past the end of any row", T::kColFixedOff);
            // Pointers into t.columns are enough, as the table is const here and its columns stay
            // where they are.
            fixed.push_back(&c);
        } else if (!var_slots.insert(c.var_index).second) {
            fail("shares its variable-column slot with another column", T::kColVarIdx);
        }
    }
    // Once sorted by offset, comparing neighbours is enough: if each column ends before the next
    // begins, no two can overlap. A 4-byte column at offset 0 followed by one at offset 2 fails,
    // since 4 > 2; one at offset 4 passes.
    std::sort(fixed.begin(), fixed.end(),
              [](const Column* a, const Column* b) { return a->fixed_offset < b->fixed_offset; });
    for (std::size_t i = 1; i < fixed.size(); ++i)
        if (fixed[i - 1]->fixed_offset + fixed[i - 1]->length > fixed[i]->fixed_offset)
            ThrowCorrupt("columns \"" + fixed[i - 1]->name + "\" and \"" + fixed[i]->name + "\" overlap in the row",
                         t.page, std::uint32_t(fixed[i]->def_offset + T::kColFixedOff));
}

}  // namespace

// The comparison is exact, byte for byte. Duplicate names are not refused by the parser, so the
// first match in column number order wins. The pointer is into `columns` and lasts only as long as
// that vector is left alone.
const Column* TableDef::find_column(const std::string& name) const {
    for (const auto& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

// ParseTableDef refuses repeated numbers, so in a table it returned the first match is the only
// one. Numbers may have gaps, which is why the number is not used as a position.
const Column* TableDef::column_by_number(std::uint16_t number) const {
    for (const auto& c : columns)
        if (c.number == number) return &c;
    return nullptr;
}

TableDef ParseTableDef(std::vector<std::uint8_t> bytes, std::uint32_t page) {
    TableDef t;
    t.page = page;
    t.bytes = std::move(bytes);
    // The view is made after the move, over the buffer that `t` now owns. That buffer must not be
    // resized while the parse goes on.
    const Bytes b = t.bytes;
    // The size test comes first, as it also covers the unchecked reads of b[0] and the table type
    // below.
    if (b.size() < T::kHeaderEnd || b[0] != T::kPageType) ThrowCorrupt("not a table definition page", page, 0);
    t.tdef_len = U32(b, T::kTdefLen, page);
    t.num_rows = U32(b, T::kNumRows, page);
    t.autonumber = U32(b, T::kAutonumber, page);
    t.table_type = b[T::kTableType];
    t.max_cols = U16(b, T::kMaxCols, page);
    t.num_var_cols = U16(b, T::kNumVarCols, page);
    const std::uint16_t num_cols = U16(b, T::kNumCols, page);
    const std::uint32_t num_idx = U32(b, T::kNumIdx, page);
    const std::uint32_t num_real_idx = U32(b, T::kNumRealIdx, page);
    t.owned_map = RowPointer::FromU32(U32(b, T::kOwnedMap, page));
    t.free_map = RowPointer::FromU32(U32(b, T::kFreeMap, page));
    // Counts beyond what the buffer could hold are damage; checking here keeps the
    // allocations below bounded by the buffer size.
    if (num_cols > t.max_cols) ThrowCorrupt("more columns than max_cols", page, T::kNumCols);
    // Each real index takes 12 bytes of statistics and 52 of definition. The product is taken in
    // 64 bits: a count of 67108864 times 64 is 2^32, which would come out as 0 in 32 bits and
    // pass.
    if (std::uint64_t(num_real_idx) * (T::kRealIndexStatsLen + T::kRealIndexDefLen) > b.size())
        ThrowCorrupt("real index count too large", page, T::kNumRealIdx);
    if (std::uint64_t(num_idx) * T::kLogicalIndexDefLen > b.size())
        ThrowCorrupt("logical index count too large", page, T::kNumIdx);

    std::size_t at = T::kHeaderEnd;
    t.real_indexes.resize(num_real_idx);
    for (std::uint32_t i = 0; i < num_real_idx; ++i) {
        t.real_indexes[i].stats_offset = at;
        t.real_indexes[i].stat_rows = U32(b, at, page);
        t.real_indexes[i].stat_distinct = U32(b, at + 4, page);
        at += T::kRealIndexStatsLen;
    }

    t.columns_offset = at;
    // Called for its range check alone, with the result unused. It has to come before the resize
    // and the loop, which reads single bytes by plain indexing.
    Slice(b, at, std::size_t(num_cols) * T::kColumnDefLen, page);
    t.columns.resize(num_cols);
    for (std::uint16_t i = 0; i < num_cols; ++i) {
        Column& c = t.columns[i];
        const std::size_t d = at + std::size_t(i) * T::kColumnDefLen;
        c.def_offset = d;
        c.def_position = i;
        c.type = b[d + T::kColType];
        c.number = U16(b, d + T::kColNum, page);
        c.var_index = U16(b, d + T::kColVarIdx, page);
        c.flags = b[d + T::kColFlags];
        c.extra_flags = b[d + T::kColExtraFlags];
        c.fixed_offset = U16(b, d + T::kColFixedOff, page);
        c.length = U16(b, d + T::kColLen, page);
        // The same four bytes mean different things by type: precision and scale for numerics, a
        // sort order for text and memo. Other types leave these fields at 0.
        if (c.column_type() == ColumnType::kNumeric) {
            c.precision = b[d + T::kColPrecision];
            c.scale = b[d + T::kColScale];
        } else if (c.column_type() == ColumnType::kText || c.column_type() == ColumnType::kMemo) {
            c.sort_lcid = U16(b, d + T::kColMisc, page);
        }
        if (c.number >= t.max_cols)
            ThrowCorrupt("column number not below max_cols", page, std::uint32_t(d + T::kColNum));
        // Booleans are exempt because their value is the null-mask bit, so they need no variable
        // slot whatever their flags say.
        if (!c.fixed() && c.column_type() != ColumnType::kBoolean && c.var_index >= t.num_var_cols)
            ThrowCorrupt("variable column index not below num_var_cols", page, std::uint32_t(d + T::kColVarIdx));
    }
    at += std::size_t(num_cols) * T::kColumnDefLen;
    t.column_names_offset = at;
    // Names are stored in the order of the definitions and carry no column number. Sorting the
    // columns before this loop would give them each other's names.
    for (auto& c : t.columns) c.name = ReadName(b, at, page);

    t.real_indexes_offset = at;
    Slice(b, at, std::size_t(num_real_idx) * T::kRealIndexDefLen, page);
    for (auto& r : t.real_indexes) {
        r.def_offset = at;
        for (std::size_t k = 0; k < T::kRealIdxMaxColumns; ++k) {
            const std::size_t e = at + T::kRealIdxColumns + 3 * k;
            const std::uint16_t col = U16(b, e, page);
            // Unused slots are skipped, not taken as the end of the list, so columns after a gap
            // are still picked up. Slot 1 is read at offset 7 of the definition, its order byte at
            // offset 9.
            if (col == 0xFFFF) continue;
            r.columns.push_back({col, b[e + 2] != 0});
        }
        r.usage_map = RowPointer::FromU32(U32(b, at + T::kRealIdxUsageMap, page));
        r.root_page = U32(b, at + T::kRealIdxRoot, page);
        r.flags = b[at + T::kRealIdxFlags];
        at += T::kRealIndexDefLen;
    }

    t.logical_indexes_offset = at;
    Slice(b, at, std::size_t(num_idx) * T::kLogicalIndexDefLen, page);
    t.logical_indexes.resize(num_idx);
    for (auto& l : t.logical_indexes) {
        l.def_offset = at;
        l.number = U32(b, at + T::kLogIdxNumber, page);
        l.real_index = U32(b, at + T::kLogIdxReal, page);
        l.rel_table_type = b[at + T::kLogIdxRelType];
        // Read as unsigned and turned to signed, so that FF FF FF FF becomes -1.
        l.rel_index_number = std::int32_t(U32(b, at + T::kLogIdxRelIdx, page));
        l.rel_table_page = U32(b, at + T::kLogIdxRelPage, page);
        l.cascade_update = b[at + T::kLogIdxCascadeUpdate];
        l.cascade_delete = b[at + T::kLogIdxCascadeDelete];
        l.index_type = b[at + T::kLogIdxType];
        // Code that uses `real_index` as a position in `real_indexes` relies on this check.
        if (l.real_index >= num_real_idx)
            ThrowCorrupt("logical index refers to a missing real index", page, std::uint32_t(at + T::kLogIdxReal));
        at += T::kLogicalIndexDefLen;
    }
    t.logical_names_offset = at;
    for (auto& l : t.logical_indexes) l.name = ReadName(b, at, page);

    t.long_value_maps_offset = at;
    // Bounded by the buffer: every entry consumes 10 bytes.
    while (true) {
        const std::uint16_t col = U16(b, at, page);
        if (col == T::kLvMapEnd) break;
        LongValueMaps m;
        m.def_offset = at;
        m.column_number = col;
        m.owned = RowPointer::FromU32(U32(b, at + 2, page));
        m.free = RowPointer::FromU32(U32(b, at + 6, page));
        t.long_value_maps.push_back(m);
        at += T::kLvMapEntryLen;
    }

    // Sorting brings equal numbers side by side for the check below. def_position and def_offset
    // still tell where each definition was stored.
    std::sort(t.columns.begin(), t.columns.end(), [](const Column& a, const Column& c) { return a.number < c.number; });
    for (std::size_t i = 1; i < t.columns.size(); ++i)
        if (t.columns[i].number == t.columns[i - 1].number)
            ThrowCorrupt("two columns with the same number", page, std::uint32_t(t.columns[i].def_offset + T::kColNum));
    // Runs last because its messages quote column names, which are known only by now.
    CheckColumnLayout(t);
    return t;
}

TableDef ReadTableDef(const Pager& pager, std::uint32_t page) {
    std::vector<std::uint8_t> joined;
    std::vector<std::uint32_t> pages;
    std::unordered_set<std::uint32_t> seen;
    std::uint32_t next = page;
    // A start page of 0 skips the loop, and ParseTableDef then refuses the empty buffer.
    while (next != 0) {
        if (!seen.insert(next).second) ThrowCorrupt("table definition pages form a cycle", next, T::kNextPage);
        if (pages.size() == T::kMaxPages)
            ThrowCorrupt("table definition runs over more pages than any table needs", next, 0);
        const PageRef p = pager.page(next);
        if ((*p)[0] != T::kPageType) ThrowCorrupt("table definition chain reaches a page that is not one", next, 0);
        pages.push_back(next);
        // Later pages lose their 8-byte header so that a section crossing a page border reads on
        // without a break. Two pages of 4096 bytes join to 8184.
        const std::size_t from = joined.empty() ? 0 : T::kContinuationHeader;
        joined.insert(joined.end(), p->begin() + from, p->end());
        next = U32(*p, T::kNextPage, next);
    }
    TableDef t = ParseTableDef(std::move(joined), page);
    // The parser sees only the joined buffer, so the list of pages is filled in here.
    t.pages = std::move(pages);
    return t;
}

}  // namespace jet
