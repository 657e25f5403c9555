// The key bytes an index entry must hold, computed from its row, to catch keys that no longer
// match their rows: numbers and dates, binary values, and text under the General sort order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "jet/index/text_key.h"
#include "jet/table/row.h"
#include "jet/table/tdef.h"

namespace jet {

// One column's key part: flag byte 0x7F (ascending) or 0x80 (descending) and the value bytes,
// or the lone null flag 0x00 / 0xFF. nullopt for the other types (text, memo, binary, GUID,
// decimal, boolean), or for stored bytes of the wrong size.
//   Byte: the byte.  Integer, Long, Currency: big-endian, sign bit flipped.
//   Single, Double, Date: big-endian IEEE; sign bit flipped when clear, all bits inverted when set.
//   Descending: every value byte inverted.
std::optional<std::vector<std::uint8_t>> NumericKeyPart(ColumnType type, bool present,
                                                        std::span<const std::uint8_t> stored, bool ascending);

// A Binary column's key part: the value in 8-byte pieces, each followed by 9 ("more
// follows"), the last zero-padded and followed by its length; descending inverts all but the
// 9s. nullopt for an empty value.
std::optional<std::vector<std::uint8_t>> BinaryKeyPart(bool present, std::span<const std::uint8_t> stored,
                                                       bool ascending);

// Why a key was not computed whole: the column where computing stopped is of a type whose
// keys are not computed, or is text in a sort order other than General, or is General text
// holding U+0000 or a UTF-16 surrogate, whose sort codes are not known.
enum class KeyGap { kNone, kType, kSortOrder, kUnknownCharacter };

struct ExpectedKey {
    std::vector<std::uint8_t> bytes;  // the parts of the leading columns up to the gap
    KeyGap gap = KeyGap::kNone;       // kNone: `bytes` is the whole key
    const Column* gap_column = nullptr;
    // Its text holds an expansion (ß, Æ): counted the other way (Expansions), the key may be
    // another that writers store.
    bool expansion = false;
};

// All the index's columns are null in the row (fields in TableDef::columns order): an
// ignore-nulls index has no entry for it.
bool AllIndexColumnsNull(const TableDef& table, const RealIndex& index, const std::vector<RowField>& row);

// A key of nothing but nulls (each column's lone null flag): a unique index takes any number
// of them, as Jet allows any number of rows without a value.
bool AllNullKey(const RealIndex& index, std::span<const std::uint8_t> key);

// The whole long value of a memo field (its stored field bytes).
using LongValueReader = std::function<std::vector<std::uint8_t>(Bytes field)>;

// The key for `row` (fields in TableDef::columns order), as far as it can be computed.
ExpectedKey ExpectedIndexKey(const TableDef& table, const RealIndex& index, const std::vector<RowField>& row,
                             const LongValueReader& read_long_value, Expansions expansions = Expansions::kOnePosition);
// The same into `key`, reusing its room.
void ExpectedIndexKey(const TableDef& table, const RealIndex& index, const std::vector<RowField>& row,
                      const LongValueReader& read_long_value, ExpectedKey& key,
                      Expansions expansions = Expansions::kOnePosition);

}  // namespace jet
