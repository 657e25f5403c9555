// Table definitions (TDEF pages, type 0x02), possibly spanning several pages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jet/core/bytes.h"
#include "jet/table/column_type.h"

namespace jet {

class Pager;

// TDEF layout (Jet 4), offsets into the buffer joined from all its pages (the first page
// whole, later pages from offset 8 on):
//   0   u8   0x02          1  u8  0x01         2  u16  free space on that page
//   4   u32  next TDEF page (0 = last)         8  u32  tdef_len (through the final FF FF)
//   12  u32  1625          16 u32  num_rows    20 u32  autonumber (last value handed out)
//   24  u8   0x01          40 u8   table type ('N' user, 'S' system)
//   41  u16  max_cols      43 u16  num_var_cols           45 u16 num_cols
//   47  u32  num_idx (logical)                 51 u32  num_real_idx
//   55  u32  owned-pages usage map (row ptr)   59 u32  free-space usage map (row ptr)
//   63       num_real_idx x 12 bytes of index statistics (rows, distinct keys, 0)
//            num_cols x 25-byte column definitions
//            num_cols names (u16 byte length + UCS-2)
//            num_real_idx x 52-byte real index definitions
//            num_idx x 28-byte logical index definitions
//            num_idx names
//            long-value column maps: 10-byte { u16 col_num, u32 owned, u32 free } ... u16 0xFFFF
namespace tdef_layout {
inline constexpr std::uint8_t kPageType = 0x02;
inline constexpr std::size_t kFreeSpace = 2;
inline constexpr std::size_t kNextPage = 4;
inline constexpr std::size_t kContinuationHeader = 8;
inline constexpr std::size_t kTdefLen = 8;
inline constexpr std::size_t kNumRows = 16;
inline constexpr std::size_t kAutonumber = 20;
inline constexpr std::size_t kTableType = 40;
inline constexpr std::size_t kMaxCols = 41;
inline constexpr std::size_t kNumVarCols = 43;
inline constexpr std::size_t kNumCols = 45;
inline constexpr std::size_t kNumIdx = 47;
inline constexpr std::size_t kNumRealIdx = 51;
inline constexpr std::size_t kOwnedMap = 55;
inline constexpr std::size_t kFreeMap = 59;
inline constexpr std::size_t kHeaderEnd = 63;
inline constexpr std::size_t kRealIndexStatsLen = 12;
// Column definition (25 bytes):
//   0 u8 type   1 u32 1625   5 u16 col_num   7 u16 var_idx   9 u16 col_num again
//   11 4 misc (text: u16 LCID + 2; numeric: u8 precision, u8 scale)   15 u8 flags
//   16 u8 extra flags   17 u32 0   21 u16 fixed_off   23 u16 col_len
inline constexpr std::size_t kColumnDefLen = 25;
inline constexpr std::size_t kColType = 0, kColNum = 5, kColVarIdx = 7, kColMisc = 11, kColPrecision = 11,
                             kColScale = 12, kColFlags = 15, kColExtraFlags = 16, kColFixedOff = 21, kColLen = 23;
// Real index definition (52 bytes):
//   0 u32 1923   4 10 x {u16 col_num (0xFFFF unused), u8 order: 1 asc, 0 desc}
//   34 u32 usage map (row ptr)   38 u32 root page   42 u32 garbage   46 u8 flags   47 5 x 0
inline constexpr std::size_t kRealIndexDefLen = 52;
inline constexpr std::size_t kRealIdxColumns = 4, kRealIdxMaxColumns = 10, kRealIdxUsageMap = 34, kRealIdxRoot = 38,
                             kRealIdxFlags = 46;
// Logical index definition (28 bytes):
//   0 u32 1625   4 u32 index_num   8 u32 real index   12 u8 rel_tbl_type   13 i32 rel_idx_num
//   17 u32 rel_tbl_page   21 u8 cascade update   22 u8 cascade delete   23 u8 type   24 u32 0
inline constexpr std::size_t kLogicalIndexDefLen = 28;
inline constexpr std::size_t kLogIdxNumber = 4, kLogIdxReal = 8, kLogIdxRelType = 12, kLogIdxRelIdx = 13,
                             kLogIdxRelPage = 17, kLogIdxCascadeUpdate = 21, kLogIdxCascadeDelete = 22,
                             kLogIdxType = 23;
inline constexpr std::size_t kLvMapEntryLen = 10;
inline constexpr std::uint16_t kLvMapEnd = 0xFFFF;
// Jet allows 255 columns and 32 indexes per table, which with the longest names comes to
// about 50 KB of definition; a longer chain is damage, and stopping keeps memory bounded.
inline constexpr std::size_t kMaxPages = 64;
}  // namespace tdef_layout

namespace index_flags {
inline constexpr std::uint8_t kUnique = 0x01;
inline constexpr std::uint8_t kIgnoreNulls = 0x02;
inline constexpr std::uint8_t kRequired = 0x08;
}  // namespace index_flags

struct Column {
    std::string name;                // UTF-8
    std::uint8_t type = 0;           // ColumnType code
    std::uint16_t number = 0;        // col_num: null-mask bit, what indexes refer to
    std::uint16_t var_index = 0;     // slot in the var offset table (variable columns)
    std::uint16_t fixed_offset = 0;  // in the fixed area (fixed columns)
    std::uint16_t length = 0;        // col_len
    std::uint8_t flags = 0;
    std::uint8_t extra_flags = 0;
    std::uint8_t precision = 0;    // numeric
    std::uint8_t scale = 0;        // numeric
    std::uint16_t sort_lcid = 0;   // text/memo
    std::size_t def_offset = 0;    // offset of its 25-byte definition in TableDef::bytes
    std::size_t def_position = 0;  // position among the TDEF's column definitions

    ColumnType column_type() const { return ColumnType(type); }
    bool fixed() const { return flags & column_flags::kFixed; }
    bool long_value() const { return IsLongValueType(column_type()); }
};

struct IndexColumn {
    std::uint16_t column_number = 0;  // col_num
    bool ascending = true;
};

struct RealIndex {
    std::vector<IndexColumn> columns;
    RowPointer usage_map;
    std::uint32_t root_page = 0;
    std::uint8_t flags = 0;
    std::uint32_t stat_rows = 0;      // statistics block: rows when last refreshed
    std::uint32_t stat_distinct = 0;  // distinct keys
    std::size_t def_offset = 0;       // offset of its 52-byte definition
    std::size_t stats_offset = 0;     // offset of its 12-byte statistics block

    bool unique() const { return flags & index_flags::kUnique; }
    bool ignore_nulls() const { return flags & index_flags::kIgnoreNulls; }
};

struct LogicalIndex {
    std::string name;                 // UTF-8
    std::uint32_t number = 0;         // index_num
    std::uint32_t real_index = 0;     // position in TableDef::real_indexes
    std::uint8_t rel_table_type = 0;  // FK: 1 primary side, 2 secondary side
    std::int32_t rel_index_number = -1;
    std::uint32_t rel_table_page = 0;  // FK: the other table's TDEF page
    std::uint8_t cascade_update = 0;
    std::uint8_t cascade_delete = 0;
    std::uint8_t index_type = 0;  // 1 primary key, 2 foreign key
    std::size_t def_offset = 0;

    bool primary_key() const { return index_type == 1; }
    bool foreign_key() const { return index_type == 2; }
};

struct LongValueMaps {
    std::uint16_t column_number = 0;
    RowPointer owned;
    RowPointer free;
    std::size_t def_offset = 0;
};

struct TableDef {
    std::uint32_t page = 0;            // first TDEF page (= table Id)
    std::vector<std::uint32_t> pages;  // every TDEF page, in chain order
    std::vector<std::uint8_t> bytes;   // joined buffer, kept for verbatim copies

    std::uint32_t tdef_len = 0;
    std::uint32_t num_rows = 0;
    std::uint32_t autonumber = 0;
    std::uint8_t table_type = 0;
    std::uint16_t max_cols = 0;
    std::uint16_t num_var_cols = 0;
    RowPointer owned_map;
    RowPointer free_map;

    std::vector<Column> columns;                // sorted by Column::number
    std::vector<RealIndex> real_indexes;        // in definition order
    std::vector<LogicalIndex> logical_indexes;  // in definition order
    std::vector<LongValueMaps> long_value_maps;

    // Where each section starts in `bytes`.
    std::size_t columns_offset = 0, column_names_offset = 0, real_indexes_offset = 0, logical_indexes_offset = 0,
                logical_names_offset = 0, long_value_maps_offset = 0;

    bool system() const { return table_type == 'S'; }
    const Column* find_column(const std::string& name) const;  // case-sensitive
    const Column* column_by_number(std::uint16_t number) const;
};

// Parses a joined TDEF buffer. `page` names the first page in errors.
TableDef ParseTableDef(std::vector<std::uint8_t> bytes, std::uint32_t page);

// Reads and joins the TDEF chain starting at `page` (cycle-checked) and parses it.
TableDef ReadTableDef(const Pager& pager, std::uint32_t page);

}  // namespace jet
