// Data pages, rows, values, table definitions, long values and page access over small
// hand-built fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jet/core/error.h"
#include "jet/core/pager.h"
#include "jet/core/rc4.h"
#include "jet/core/utf.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"
#include "jet/table/tdef.h"
#include "jet/table/value.h"
#include "memory_file.h"

namespace jet {
namespace {

using testing::MemoryFile;
using testing::PutLe;
using Buf = std::vector<std::uint8_t>;

std::string Utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// A data page holding `rows` (row 0 at the page end), each slot with its flags.
Buf DataPage(std::uint32_t owner, const std::vector<std::pair<Buf, std::uint16_t>>& rows) {
    Buf p(kPageSize, 0);
    p[0] = 0x01;
    p[1] = 0x01;
    PutLe(p, data_layout::kOwner, owner, 4);
    PutLe(p, data_layout::kNumRows, rows.size(), 2);
    std::size_t end = kPageSize;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Buf& b = rows[r].first;
        end -= b.size();
        if (!b.empty()) std::memcpy(p.data() + end, b.data(), b.size());
        PutLe(p, data_layout::kSlots + 2 * r, end | rows[r].second, 2);
    }
    return p;
}

TEST(DataPage, SlotsFlagsAndBounds) {
    const Buf page = DataPage(7, {{Buf(10, 1), 0}, {Buf(5, 2), 0xC000}, {Buf(0, 0), 0xC000}, {Buf(8, 3), 0x4000}});
    const auto slots = ReadSlots(page, 9);
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0].length, 10);
    EXPECT_TRUE(slots[0].live());
    EXPECT_EQ(slots[1].length, 5);
    EXPECT_FALSE(slots[1].live());
    EXPECT_EQ(slots[2].length, 0);
    EXPECT_TRUE(slots[3].overflow());
    EXPECT_EQ(RowBytes(page, 9, 3).size(), 8u);
    EXPECT_THROW(RowBytes(page, 9, 4), Error);

    Buf bad = page;
    PutLe(bad, data_layout::kSlots, 6, 2);  // live row starting inside the slot table
    try {
        ReadSlots(bad, 9);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kCorrupt);
        EXPECT_EQ(e.page(), 9u);
    }
    Buf many = page;
    PutLe(many, data_layout::kNumRows, 3000, 2);
    EXPECT_THROW(ReadSlots(many, 9), Error);
    Buf index_page = page;
    index_page[0] = 0x04;
    EXPECT_THROW(ReadSlots(index_page, 9), Error);
}

// Rows may not overlap, deleted ones included, nor lie in the slot table or the free space.
TEST(DataPage, OverlappingRowsAreDamage) {
    // Rows of 10, 5 (deleted, bytes kept), 8 and 0 (deleted, squeezed out) bytes.
    const Buf page = DataPage(7, {{Buf(10, 1), 0}, {Buf(5, 2), 0xC000}, {Buf(8, 3), 0}, {Buf(0, 0), 0xC000}});
    const std::size_t gap = kPageSize - data_layout::kSlots - 2 * 4 - 23;
    Buf exact = page;
    PutLe(exact, data_layout::kFreeSpace, gap, 2);
    EXPECT_EQ(ReadSlots(exact, 9).size(), 4u);
    const struct {
        const char* name;
        std::size_t at;  // 16-bit field to change
        std::size_t value;
        const char* says;
    } cases[] = {
        {"a deleted slot past the row before it", data_layout::kSlots + 2, 0xC000 | (kPageSize - 9),
         "row 1 starts at 4087, past the start of row 0 (4086): the rows overlap"},
        {"a live slot past the row before it", data_layout::kSlots + 4, kPageSize - 14,
         "row 2 starts at 4082, past the start of row 1 (4081): the rows overlap"},
        {"row 0 past the page end", data_layout::kSlots, 0x1FFF, "row 0 starts at 8191, past the page end"},
        {"a deleted slot in the slot table", data_layout::kSlots + 6, 0xC000 | 20,
         "row 3 starts at 20, inside the slot table (which ends at 22)"},
        {"rows in the free space", data_layout::kFreeSpace, gap + 1,
         "row 2 starts at 4073, inside the page's free space (4052 bytes from 22)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Buf bad = exact;
        PutLe(bad, c.at, c.value, 2);
        try {
            ReadSlots(bad, 9);
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::kCorrupt);
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(Text, CompressedAndWide) {
    const struct {
        Buf bytes;
        std::string text;
    } cases[] = {
        {{'a', 0, 'b', 0}, "ab"},
        {{0xFF, 0xFE, 'a', 'b', 'c'}, "abc"},
        {{0xFF, 0xFE, 'a', 0x00, 0x2D, 0x4E, 0x00, 'z'}, Utf8(u8"a中z")},  // toggles to wide and back
        {{0xFF, 0xFE, 0xE9}, Utf8(u8"é")},
        {{0xFF, 0xFE, 'a', 0x00, 0x2D}, "a"},       // odd trailing byte in wide mode
        {{0x3D, 0xD8, 0x00, 0xDE}, Utf8(u8"😀")},    // surrogate pair
        {{0x3D, 0xD8, 'a', 0}, Utf8(u8"\uFFFDa")},  // unpaired halves become U+FFFD
        {{0x00, 0xDE, 0x3D, 0xD8}, Utf8(u8"\uFFFD\uFFFD")},
        {{0xFF, 0xFE, 0x00, 0x3D, 0xD8, 0x00, 'a', 'b'}, Utf8(u8"\uFFFDab")},  // before a run of one-byte characters
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeText(c.bytes), c.text);
}

TEST(Values, FixedTypes) {
    auto num = [](bool negative, std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
        Buf b(17, 0);
        b[0] = negative ? 0x80 : 0;
        PutLe(b, 1, w0, 4);
        PutLe(b, 5, w1, 4);
        PutLe(b, 9, w2, 4);
        PutLe(b, 13, w3, 4);
        return b;
    };
    EXPECT_EQ(NumericToString(num(false, 0, 0, 0, 12345), 2), "123.45");
    EXPECT_EQ(NumericToString(num(true, 0, 0, 0, 5), 3), "-0.005");
    EXPECT_EQ(NumericToString(num(false, 0, 0, 0, 0), 0), "0");
    EXPECT_EQ(NumericToString(num(false, 0, 0, 1, 0), 0), "4294967296");  // words most significant first

    EXPECT_EQ(DecodeFixedValue(ColumnType::kInteger, Buf{0xFF, 0xFF}, 0, 1).integer, -1);
    EXPECT_EQ(DecodeFixedValue(ColumnType::kByte, Buf{0xFF}, 0, 1).integer, 255);
    EXPECT_EQ(DecodeFixedValue(ColumnType::kLong, Buf{0, 0, 0, 0x80}, 0, 1).integer, INT32_MIN);
    EXPECT_EQ(DecodeFixedValue(ColumnType::kCurrency, Buf{0x10, 0x27, 0, 0, 0, 0, 0, 0}, 0, 1).integer, 10000);
    EXPECT_EQ(
        DecodeFixedValue(ColumnType::kGuid, Buf{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0, 1).text,
        "{04030201-0605-0807-090A-0B0C0D0E0F10}");
    const Value d = DecodeFixedValue(ColumnType::kDateTime, Buf{0, 0, 0, 0, 0, 0x6A, 0xE4, 0x40}, 0, 1);
    EXPECT_EQ(d.kind, Value::Kind::kDateTime);
    EXPECT_DOUBLE_EQ(d.real, 41808.0);
    EXPECT_THROW(DecodeFixedValue(ColumnType::kDouble, Buf{1, 2, 3}, 0, 1), Error);
}

// TDEF builder: columns {type, number, var_idx, fixed_off, len, flags, name}.
struct ColSpec {
    std::uint8_t type;
    std::uint16_t number, var_idx, fixed_off, len;
    std::uint8_t flags;
    std::u16string name;
};

Buf Tdef(std::uint16_t max_cols, std::uint16_t num_var, const std::vector<ColSpec>& cols, bool with_index = false) {
    Buf b(tdef_layout::kHeaderEnd, 0);
    b[0] = 0x02;
    b[1] = 0x01;
    b[tdef_layout::kTableType] = 'N';
    PutLe(b, tdef_layout::kMaxCols, max_cols, 2);
    PutLe(b, tdef_layout::kNumVarCols, num_var, 2);
    PutLe(b, tdef_layout::kNumCols, cols.size(), 2);
    PutLe(b, tdef_layout::kNumIdx, with_index ? 1 : 0, 4);
    PutLe(b, tdef_layout::kNumRealIdx, with_index ? 1 : 0, 4);
    PutLe(b, tdef_layout::kOwnedMap, (5u << 8) | 1, 4);
    auto append = [&](std::size_t n) {
        b.resize(b.size() + n, 0);
        return b.size() - n;
    };
    if (with_index) {
        const std::size_t s = append(12);
        PutLe(b, s, 42, 4);
    }
    // Definitions in reverse order: the parser must sort by column number.
    for (auto it = cols.rbegin(); it != cols.rend(); ++it) {
        const std::size_t d = append(tdef_layout::kColumnDefLen);
        b[d] = it->type;
        PutLe(b, d + tdef_layout::kColNum, it->number, 2);
        PutLe(b, d + tdef_layout::kColVarIdx, it->var_idx, 2);
        PutLe(b, d + tdef_layout::kColFixedOff, it->fixed_off, 2);
        PutLe(b, d + tdef_layout::kColLen, it->len, 2);
        b[d + tdef_layout::kColFlags] = it->flags;
    }
    for (auto it = cols.rbegin(); it != cols.rend(); ++it) {
        const std::size_t d = append(2 + 2 * it->name.size());
        PutLe(b, d, 2 * it->name.size(), 2);
        for (std::size_t i = 0; i < it->name.size(); ++i) PutLe(b, d + 2 + 2 * i, it->name[i], 2);
    }
    if (with_index) {
        const std::size_t r = append(tdef_layout::kRealIndexDefLen);
        for (int k = 0; k < 10; ++k) PutLe(b, r + 4 + 3 * k, 0xFFFF, 2);
        PutLe(b, r + 4, 0, 2);
        b[r + 6] = 0;  // descending
        PutLe(b, r + tdef_layout::kRealIdxRoot, 12, 4);
        b[r + tdef_layout::kRealIdxFlags] = 0x89;
        const std::size_t l = append(tdef_layout::kLogicalIndexDefLen);
        PutLe(b, l + tdef_layout::kLogIdxNumber, 0, 4);
        PutLe(b, l + tdef_layout::kLogIdxRelIdx, 0xFFFFFFFF, 4);
        b[l + tdef_layout::kLogIdxType] = 1;
        const std::size_t n = append(4);
        PutLe(b, n, 2, 2);
        PutLe(b, n + 2, 'P', 2);
        const std::size_t m = append(10);
        PutLe(b, m, 2, 2);
        PutLe(b, m + 2, (8u << 8) | 3, 4);
    }
    const std::size_t end = append(2);
    PutLe(b, end, 0xFFFF, 2);
    PutLe(b, tdef_layout::kTdefLen, b.size(), 4);
    return b;
}

// Columns: 0 Long fixed @0, 1 Text var 0, 2 Boolean, 3 Memo var 1.
std::vector<ColSpec> SampleColumns() {
    return {{0x04, 0, 0, 0, 4, 0x03, u"Id"},
            {0x0A, 1, 0, 0, 100, 0x02, u"Name"},
            {0x01, 2, 0, 0, 0, 0x03, u"Flag"},
            {0x0C, 3, 1, 0, 0, 0x02, u"Notes"}};
}

TEST(TableDefinition, ParsesColumnsIndexesAndMaps) {
    const TableDef t = ParseTableDef(Tdef(4, 2, SampleColumns(), true), 20);
    ASSERT_EQ(t.columns.size(), 4u);
    EXPECT_EQ(t.columns[0].name, "Id");
    EXPECT_EQ(t.columns[0].def_position, 3u);  // stored last, sorted first
    EXPECT_EQ(t.columns[3].name, "Notes");
    EXPECT_TRUE(t.columns[3].long_value());
    EXPECT_EQ(t.owned_map, (RowPointer{5, 1}));
    ASSERT_EQ(t.real_indexes.size(), 1u);
    EXPECT_EQ(t.real_indexes[0].stat_rows, 42u);
    EXPECT_EQ(t.real_indexes[0].root_page, 12u);
    ASSERT_EQ(t.real_indexes[0].columns.size(), 1u);
    EXPECT_FALSE(t.real_indexes[0].columns[0].ascending);
    EXPECT_TRUE(t.real_indexes[0].unique());
    ASSERT_EQ(t.logical_indexes.size(), 1u);
    EXPECT_EQ(t.logical_indexes[0].name, "P");
    EXPECT_TRUE(t.logical_indexes[0].primary_key());
    EXPECT_EQ(t.logical_indexes[0].rel_index_number, -1);
    ASSERT_EQ(t.long_value_maps.size(), 1u);
    EXPECT_EQ(t.long_value_maps[0].owned, (RowPointer{8, 3}));
    EXPECT_EQ(t.bytes.size(), t.tdef_len);
}

TEST(TableDefinition, DamageIsRefused) {
    const Buf good = Tdef(4, 2, SampleColumns(), true);
    auto with = [&](std::size_t at, std::uint32_t v, int n) {
        Buf b = good;
        PutLe(b, at, v, n);
        return b;
    };
    const Buf cases[] = {
        Buf(good.begin(), good.begin() + good.size() - 20),                      // truncated
        with(tdef_layout::kNumCols, 9, 2),                                       // more columns than max_cols
        with(tdef_layout::kNumRealIdx, 100000, 4),                               // absurd index count
        with(tdef_layout::kNumIdx, 0xFFFFFFFF, 4), Tdef(2, 2, SampleColumns()),  // column number beyond max_cols
        Tdef(4, 1, SampleColumns()),                                             // var index beyond num_var_cols
        Tdef(4, 2, {{0x04, 1, 0, 0, 4, 3, u"a"}, {0x04, 1, 0, 4, 4, 3, u"b"}}),  // duplicate numbers
        // Column definitions no writer makes.
        Tdef(4, 2, {{0xAA, 0, 0, 0, 4, 3, u"a"}}),                                   // unknown type
        Tdef(4, 2, {{0x0F, 0, 0, 0, 4, 3, u"a"}}),                                   // a GUID of 4 bytes
        Tdef(4, 2, {{0x0A, 0, 0, 0, 1000, 2, u"a"}}),                                // text of 1000 bytes
        Tdef(4, 2, {{0x0C, 0, 0, 0, 0, 3, u"a"}}),                                   // fixed memo
        Tdef(4, 2, {{0x04, 0, 0, 4090, 4, 3, u"a"}}),                                // past any row
        Tdef(4, 2, {{0x04, 0, 0, 0, 4, 3, u"a"}, {0x04, 1, 0, 2, 4, 3, u"b"}}),      // fixed overlapping
        Tdef(4, 2, {{0x0A, 0, 0, 0, 100, 2, u"a"}, {0x0A, 1, 0, 0, 100, 2, u"b"}}),  // one var slot
    };
    for (const auto& b : cases) EXPECT_THROW(ParseTableDef(b, 20), Error);
}

Buf Row(std::uint16_t ncols, const Buf& fixed, const std::vector<Buf>& vars, const Buf& mask, bool var_table = true) {
    Buf r(2, 0);
    PutLe(r, 0, ncols, 2);
    r.insert(r.end(), fixed.begin(), fixed.end());
    std::vector<std::uint16_t> offs;
    for (const auto& v : vars) {
        offs.push_back(std::uint16_t(r.size()));
        r.insert(r.end(), v.begin(), v.end());
    }
    if (var_table) {
        const std::uint16_t eod = std::uint16_t(r.size());
        r.resize(r.size() + 2 + 2 * vars.size() + 2);
        std::size_t at = r.size() - 2;
        PutLe(r, at, vars.size(), 2);
        for (std::size_t i = 0; i < vars.size(); ++i) PutLe(r, at - 2 - 2 * i, offs[i], 2);
        PutLe(r, at - 2 - 2 * vars.size(), eod, 2);
    }
    r.insert(r.end(), mask.begin(), mask.end());
    return r;
}

TEST(Rows, SplitFixedVariableBooleanAndNull) {
    const TableDef t = ParseTableDef(Tdef(4, 2, SampleColumns()), 20);
    const Buf name = {'a', 0, 'b', 0};
    // All present, Flag true.
    // Fields point into the row, so each row outlives its fields.
    const Buf all = Row(4, {7, 0, 0, 0}, {name, Buf(12, 0)}, {0x0F});
    auto f = SplitRow(all, t, 1);
    EXPECT_TRUE(f[0].present);
    EXPECT_EQ(DecodeFixedValue(ColumnType::kLong, f[0].data, 0, 1).integer, 7);
    EXPECT_EQ(DecodeText(f[1].data), "ab");
    EXPECT_TRUE(f[2].present);
    EXPECT_EQ(f[3].data.size(), 12u);
    // Name null, Flag false.
    const Buf some_null = Row(4, {7, 0, 0, 0}, {{}, Buf(12, 0)}, {0x09});
    f = SplitRow(some_null, t, 1);
    EXPECT_FALSE(f[1].present);
    EXPECT_FALSE(f[2].present);
    // Written when the table had two columns: the later ones read as null.
    const Buf older = Row(2, {7, 0, 0, 0}, {name}, {0x03});
    f = SplitRow(older, t, 1);
    EXPECT_TRUE(f[1].present);
    EXPECT_FALSE(f[2].present);
    EXPECT_FALSE(f[3].present);
    // Damaged var offsets (pointing past the data) are refused.
    Buf bad = Row(4, {7, 0, 0, 0}, {name, Buf(12, 0)}, {0x0F});
    PutLe(bad, bad.size() - 1 - 2 - 4, 200, 2);
    EXPECT_THROW(SplitRow(bad, t, 1), Error);
    // Offsets no column reads (Name is null) still have to be in order and after the fixed
    // columns: a copy would carry them.
    Buf out_of_order = some_null;
    PutLe(out_of_order, out_of_order.size() - 1 - 2 - 2, 18, 2);  // Name's start past Notes' start
    EXPECT_THROW(SplitRow(out_of_order, t, 1), Error);
    Buf into_fixed = some_null;
    PutLe(into_fixed, into_fixed.size() - 1 - 2 - 2, 4, 2);  // inside Id
    PutLe(into_fixed, into_fixed.size() - 1 - 2 - 4, 4, 2);
    EXPECT_THROW(SplitRow(into_fixed, t, 1), Error);
    EXPECT_THROW(SplitRow(Buf{4}, t, 1), Error);
    EXPECT_THROW(SplitRow(Buf{0xFF, 0xFF, 1, 2}, t, 1), Error);
}

TEST(Rows, DroppedColumnsAndNoVariableColumns) {
    // Column 1 (variable, var_idx 0) was dropped: Notes keeps var slot 1, the row keeps both.
    const TableDef t = ParseTableDef(Tdef(4, 2, {{0x04, 0, 0, 0, 4, 3, u"Id"}, {0x0C, 3, 1, 0, 0, 2, u"Notes"}}), 20);
    const Buf row = Row(4, {9, 0, 0, 0}, {{'x', 0}, Buf(12, 1)}, {0x0B});
    const auto f = SplitRow(row, t, 1);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].data.size(), 12u);
    EXPECT_EQ(f[1].data[0], 1);
    // No variable columns: no offset table at all.
    const TableDef fixed_only = ParseTableDef(Tdef(1, 0, {{0x03, 0, 0, 0, 2, 3, u"n"}}), 20);
    const Buf short_row = Row(1, {5, 0}, {}, {0x01}, false);
    const auto g = SplitRow(short_row, fixed_only, 1);
    EXPECT_EQ(DecodeFixedValue(ColumnType::kInteger, g[0].data, 0, 1).integer, 5);
}

// A file of `pages` pages; page n (n >= 1) given by `page`.
std::unique_ptr<Pager> PagerOver(const std::vector<Buf>& pages) {
    Buf file;
    for (const auto& p : pages) file.insert(file.end(), p.begin(), p.end());
    return std::make_unique<Pager>(std::make_unique<MemoryFile>(file), 0, 2);
}

Buf LvHeader(std::uint32_t length, std::uint8_t storage, RowPointer first) {
    Buf h(12, 0);
    PutLe(h, 0, length | (std::uint32_t(storage) << 24), 4);
    PutLe(h, 4, first.ToU32(), 4);
    return h;
}

TEST(TableDefinition, SpansPagesAndRefusesCycles) {
    // 60 columns need more than one page: page 1 holds the first 4096 bytes, page 2 adds
    // the rest from its offset 8 on.
    std::vector<ColSpec> cols;
    for (std::uint16_t i = 0; i < 60; ++i)
        cols.push_back({0x04, i, 0, std::uint16_t(4 * i), 4, 0x03,
                        u"column_with_a_long_name_" + std::u16string(1, char16_t('A' + i % 26))});
    const Buf whole = Tdef(60, 0, cols);
    ASSERT_GT(whole.size(), kPageSize);
    ASSERT_LE(whole.size(), 2 * kPageSize - 8);
    Buf first(whole.begin(), whole.begin() + kPageSize), second(kPageSize, 0);
    PutLe(first, tdef_layout::kNextPage, 2, 4);
    second[0] = 0x02;
    second[1] = 0x01;
    std::copy(whole.begin() + kPageSize, whole.end(), second.begin() + 8);
    const TableDef t = ReadTableDef(*PagerOver({Buf(kPageSize, 0), first, second}), 1);
    EXPECT_EQ(t.pages, (std::vector<std::uint32_t>{1, 2}));
    ASSERT_EQ(t.columns.size(), 60u);
    EXPECT_EQ(t.columns[59].name, "column_with_a_long_name_H");
    EXPECT_EQ(t.columns[59].fixed_offset, 236);
    EXPECT_TRUE(std::equal(whole.begin() + kPageSize, whole.end(), t.bytes.begin() + kPageSize));

    Buf looping = second;
    PutLe(looping, tdef_layout::kNextPage, 1, 4);
    EXPECT_THROW(ReadTableDef(*PagerOver({Buf(kPageSize, 0), first, looping}), 1), Error);
    // A chain longer than any table needs ends in an error, not in memory use.
    std::vector<Buf> chain(1, Buf(kPageSize, 0));
    for (std::uint32_t n = 1; n <= 70; ++n) {
        Buf p = n == 1 ? first : second;
        PutLe(p, tdef_layout::kNextPage, n < 70 ? n + 1 : 0, 4);
        chain.push_back(p);
    }
    EXPECT_THROW(ReadTableDef(*PagerOver(chain), 1), Error);
    Buf to_data = second;
    to_data[0] = 0x01;
    EXPECT_THROW(ReadTableDef(*PagerOver({Buf(kPageSize, 0), first, to_data}), 1), Error);
}

TEST(LongValues, InlineSingleAndChain) {
    const std::uint32_t lval = data_layout::kLvalOwner;
    Buf part1 = {0, 2, 0, 0};  // next: row 0 of page 2
    part1.insert(part1.end(), {'h', 'e', 'l'});
    Buf part2 = {0, 0, 0, 0, 'l', 'o'};
    const auto pager =
        PagerOver({Buf(kPageSize, 0), DataPage(lval, {{part1, 0}, {Buf{'x', 'y'}, 0}}), DataPage(lval, {{part2, 0}})});
    Buf inl = LvHeader(3, long_value_layout::kInline, {});
    inl.insert(inl.end(), {'a', 'b', 'c'});
    EXPECT_EQ(ReadLongValue(*pager, inl, 9), (Buf{'a', 'b', 'c'}));
    EXPECT_EQ(ReadLongValue(*pager, LvHeader(2, long_value_layout::kSingleRow, {1, 1}), 9), (Buf{'x', 'y'}));
    EXPECT_EQ(ReadLongValue(*pager, LvHeader(5, long_value_layout::kChain, {1, 0}), 9), (Buf{'h', 'e', 'l', 'l', 'o'}));
}

// A value never comes back cut or padded: stored data longer or shorter than the declared
// length is damage, whichever way it is stored.
TEST(LongValues, DamageEndsInAnError) {
    const std::uint32_t lval = data_layout::kLvalOwner;
    Buf loop = {0, 1, 0, 0, 'a'};          // points at itself
    Buf to_last = {1, 3, 0, 0, 'h', 'e'};  // next: row 1 of page 3
    Buf last = {0, 0, 0, 0, 'l', 'l', 'o'};
    const auto pager = PagerOver({Buf(kPageSize, 0), DataPage(lval, {{loop, 0}, {Buf{'x', 'y', 'z'}, 0}}),
                                  DataPage(9, {{Buf{1}, 0}}), DataPage(lval, {{to_last, 0}, {last, 0}})});
    Buf inline_longer = LvHeader(2, long_value_layout::kInline, {});
    inline_longer.insert(inline_longer.end(), {'a', 'b', 'c'});
    ASSERT_EQ(ReadLongValue(*pager, LvHeader(5, long_value_layout::kChain, {3, 0}), 9), (Buf{'h', 'e', 'l', 'l', 'o'}));
    const Buf cases[] = {
        LvHeader(100, long_value_layout::kChain, {1, 0}),         // chain loops
        LvHeader(100, long_value_layout::kSingleRow, {1, 0}),     // row shorter than the length
        LvHeader(2, long_value_layout::kSingleRow, {1, 1}),       // row longer than the length
        LvHeader(4, long_value_layout::kChain, {3, 0}),           // last part holds more
        LvHeader(2, long_value_layout::kChain, {3, 0}),           // chain goes on past the length
        LvHeader(6, long_value_layout::kChain, {3, 0}),           // chain ends before the length
        inline_longer,                                            // inline field holds more
        LvHeader(1, long_value_layout::kSingleRow, {2, 0}),       // page holds no long values
        LvHeader(1, long_value_layout::kSingleRow, {1, 7}),       // missing row
        LvHeader(1, long_value_layout::kSingleRow, {99, 0}),      // past the end of the file
        LvHeader(0x3FFFFFFF, long_value_layout::kChain, {1, 0}),  // longer than the file
        LvHeader(5, long_value_layout::kInline, {}),              // inline data missing
        LvHeader(1, 0xC0, {1, 0}),                                // unknown storage
        Buf(5, 0),                                                // header cut short
    };
    for (const auto& c : cases) EXPECT_THROW(ReadLongValue(*pager, c, 9), Error);
}

TEST(Pager, BoundsCacheAndReadErrors) {
    Buf file(3 * kPageSize + 100, 0);  // a trailing partial page is not a page
    for (int p = 0; p < 3; ++p) file[p * kPageSize + 8] = std::uint8_t(p + 1);
    auto mem = std::make_unique<MemoryFile>(file);
    MemoryFile* raw = mem.get();
    Pager pager(std::move(mem), 0, 1);
    EXPECT_EQ(pager.page_count(), 3u);
    const PageRef one = pager.page(1);
    const PageRef two = pager.page(2);  // evicts page 1 from a one-page cache
    EXPECT_EQ((*one)[8], 2);            // the evicted page stays valid for its holder
    EXPECT_EQ((*two)[8], 3);
    try {
        pager.page(3);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kCorrupt);
        EXPECT_EQ(e.page(), 3u);
    }
    raw->fail_reads_from = kPageSize;
    try {
        pager.page(1);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kIo);
    }
}

TEST(Pager, DecryptsEveryPageButTheHeader) {
    Buf plain(3 * kPageSize, 0);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = std::uint8_t(i * 7);
    Buf stored = plain;
    const std::uint32_t key = 0x6B39DAC7;
    for (std::uint32_t p = 1; p < 3; ++p) Rc4ApplyPage(key, p, std::span(stored).subspan(p * kPageSize, kPageSize));
    Pager pager(std::make_unique<MemoryFile>(stored), key);
    for (std::uint32_t p = 0; p < 3; ++p)
        EXPECT_TRUE(std::equal(pager.page(p)->begin(), pager.page(p)->end(), plain.begin() + p * kPageSize)) << p;
}

}  // namespace
}  // namespace jet
