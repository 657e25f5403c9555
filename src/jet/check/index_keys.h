// The key bytes an index entry must hold for the leading index columns whose encoding needs no
// collation table (numbers and dates), computed from the row, to catch keys that no longer
// match their rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "jet/table/row.h"
#include "jet/table/tdef.h"

namespace jet {

// One column's key part: flag byte 0x7F (ascending) or 0x80 (descending) and the value bytes,
// or the lone null flag 0x00 / 0xFF. nullopt for types encoded through collation or
// otherwise not handled here (text, memo, binary, GUID, decimal, boolean), or for stored bytes
// of the wrong size.
//   Byte: the byte.  Integer, Long, Currency: big-endian, sign bit flipped.
//   Single, Double, Date: big-endian IEEE; sign bit flipped when clear, all bits inverted when set.
//   Descending: every value byte inverted.
std::optional<std::vector<std::uint8_t>> NumericKeyPart(ColumnType type, bool present,
                                                        std::span<const std::uint8_t> stored,
                                                        bool ascending);

// The expected prefix of the entry key for `row` (fields in TableDef::columns order): the
// parts of the leading columns up to the first one NumericKeyPart does not handle.
std::vector<std::uint8_t> ExpectedKeyPrefix(const TableDef& table, const RealIndex& index,
                                            const std::vector<RowField>& row);

}  // namespace jet
