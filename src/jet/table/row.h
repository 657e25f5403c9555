// Rows in the Jet 4 layout, split into per-column fields.
//
//   [0]  u16 ncols (columns when written)   [2..] fixed area: column at 2 + fixed_off
//   ...  variable data, then u16 eod, u16 x nvar offsets in reverse order, u16 nvar,
//   null mask of (ncols + 7) / 8 bytes at the very end (bit = col_num, 1 = not null).
// Without variable columns in the TDEF there is no eod, offset table or nvar.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/core/bytes.h"
#include "jet/table/tdef.h"

namespace jet {

struct RowField {
    bool present = false;  // not null (for booleans: the value)
    Bytes data;            // stored bytes (empty for booleans)
};

// One field per TableDef::columns entry (same order). Columns added after the row was
// written read as null. Throws kCorrupt naming `page` when the row's own layout is broken.
std::vector<RowField> SplitRow(Bytes row, const TableDef& table, std::uint32_t page);
// The same into `fields`, reusing its room (a scan splits every row into one vector).
void SplitRow(Bytes row, const TableDef& table, std::uint32_t page, std::vector<RowField>& fields);

}  // namespace jet
