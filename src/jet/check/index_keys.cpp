/*
 * Rebuilds from a row's stored fields the bytes its index entry should hold, one index column
 * after another in a single growing buffer. ExpectedIndexKey finds each column's field, passes it
 * to the text, binary or numeric appender by column type, and stops at the first part that cannot
 * be computed, recording the reason and the column. NumericKeyPart and BinaryKeyPart run the same
 * appenders on a single value. The two null tests stand apart: one looks at the row's fields, the
 * other at finished key bytes.
 */
#include "jet/check/index_keys.h"

#include <algorithm>
#include <array>

#include "jet/index/text_key.h"
#include "jet/table/value.h"

namespace jet {

namespace {

// The parts appended to a key being built (false, and `out` as it was, where the functions
// below give nullopt), so that computing a key allocates nothing once its buffer has room.
bool AppendNumericKeyPart(ColumnType type, bool present, std::span<const std::uint8_t> stored, bool ascending,
                          std::vector<std::uint8_t>& out) {
    std::size_t size = 0;
    bool ieee = false, sign_flip = true;
    switch (type) {
        case ColumnType::kByte:
            size = 1, sign_flip = false;
            break;
        case ColumnType::kInteger:
            size = 2;
            break;
        case ColumnType::kLong:
            size = 4;
            break;
        case ColumnType::kCurrency:
            size = 8;
            break;
        case ColumnType::kSingle:
            size = 4, ieee = true;
            break;
        case ColumnType::kDouble:
        case ColumnType::kDateTime:
            size = 8, ieee = true;
            break;
        default:
            return false;
    }
    // Tested after the type, so a null in a column of an unsupported type is still a failure and
    // not a flag byte.
    if (!present) {
        out.push_back(ascending ? 0x00 : 0xFF);
        return true;
    }
    // Must come before the first push_back: a failure has to leave `out` untouched.
    if (stored.size() != size) return false;
    // The first value byte, just past the flag pushed next; the inversions below start here so
    // that earlier columns' parts stay as they are.
    const std::size_t first = out.size() + 1;
    out.push_back(ascending ? 0x7F : 0x80);
    for (std::size_t i = size; i-- > 0;) out.push_back(stored[i]);  // little- to big-endian
    // After the reversal the sign is the top bit of out[first]. Inverting a negative value whole
    // makes larger magnitudes sort lower: Single -1.0, BF 80 00 00, becomes 40 7F FF FF, below
    // 1.0, which takes the other branch and becomes BF 80 00 00.
    if (ieee && (out[first] & 0x80)) {
        for (std::size_t i = first; i < out.size(); ++i) out[i] = std::uint8_t(~out[i]);
    } else if (sign_flip) {
        // Puts negatives below positives in byte order: Long -1 becomes 7F FF FF FF and 1 becomes
        // 80 00 00 01.
        out[first] ^= 0x80;
    }
    // Works on the finished ascending form, so it must come last: Long 1 ends as 7F FF FF FE. The
    // flag was already chosen by direction and is left out.
    if (!ascending)
        for (std::size_t i = first; i < out.size(); ++i) out[i] = std::uint8_t(~out[i]);
    return true;
}

bool AppendBinaryKeyPart(bool present, std::span<const std::uint8_t> stored, bool ascending,
                         std::vector<std::uint8_t>& out) {
    if (!present) {
        out.push_back(ascending ? 0x00 : 0xFF);
        return true;
    }
    if (stored.empty()) return false;  // no stored key shows how an empty value looks
    out.push_back(ascending ? 0x7F : 0x80);
    const std::uint8_t flip = ascending ? 0x00 : 0xFF;
    // Ten bytes ascending give the flag, eight bytes, 09, the last two bytes, six zeros and 02.
    // Exactly eight bytes give one piece ending in 08, with no empty piece after it.
    for (std::size_t at = 0; at < stored.size(); at += 8) {
        const std::size_t n = std::min<std::size_t>(8, stored.size() - at);
        for (std::size_t i = 0; i < 8; ++i) out.push_back(std::uint8_t((i < n ? stored[at + i] : 0) ^ flip));
        out.push_back(at + 8 < stored.size() ? 9 : std::uint8_t(n ^ flip));
    }
    return true;
}

// The part of a text or memo column, or the gap that stops the key there.
bool AppendTextKeyPart(const Column& c, const RowField& f, bool ascending, const LongValueReader& read_long_value,
                       Expansions expansions, std::vector<std::uint8_t>& out, KeyGap& gap, bool& expansion) {
    // Tested before null, so even a null in another sort order is reported as a gap.
    if (c.sort_lcid != kGeneralSortOrder) {
        gap = KeyGap::kSortOrder;
        return false;
    }
    if (!f.present) {
        out.push_back(ascending ? 0x00 : 0xFF);
        return true;
    }
    // A key holds the first kMaxKeyCharacters characters only.
    std::array<char16_t, kMaxKeyCharacters> units;
    // Only a memo goes through read_long_value; a text field is decoded from its own bytes. Just
    // the first n units are set, so nothing past n may be read.
    const std::size_t n = c.column_type() == ColumnType::kMemo ? DecodeTextUnitsInto(read_long_value(f.data), units)
                                                               : DecodeTextUnitsInto(f.data, units);
    bool holds = false;
    if (!AppendGeneralTextKeyPart(std::u16string_view(units.data(), n), ascending, out, expansions, &holds)) {
        gap = KeyGap::kUnknownCharacter;
        return false;
    }
    // Accumulates over the key's columns: a later text without an expansion must not clear what an
    // earlier one set.
    expansion = expansion || holds;
    return true;
}

}  // namespace

// An index column that is not in the table, or lies past the row's fields, does not count as
// present.
bool AllIndexColumnsNull(const TableDef& table, const RealIndex& index, const std::vector<RowField>& row) {
    for (const IndexColumn& ic : index.columns)
        for (std::size_t i = 0; i < table.columns.size() && i < row.size(); ++i)
            if (table.columns[i].number == ic.column_number && row[i].present) return false;
    return true;
}

// The length test leaves one byte per column, so byte i belongs to column i: an ascending then a
// descending column give 00 FF.
bool AllNullKey(const RealIndex& index, std::span<const std::uint8_t> key) {
    if (key.size() != index.columns.size()) return false;
    for (std::size_t i = 0; i < index.columns.size(); ++i)
        if (key[i] != (index.columns[i].ascending ? 0x00 : 0xFF)) return false;
    return true;
}

std::optional<std::vector<std::uint8_t>> NumericKeyPart(ColumnType type, bool present,
                                                        std::span<const std::uint8_t> stored, bool ascending) {
    std::vector<std::uint8_t> part;
    if (!AppendNumericKeyPart(type, present, stored, ascending, part)) return std::nullopt;
    return part;
}

std::optional<std::vector<std::uint8_t>> BinaryKeyPart(bool present, std::span<const std::uint8_t> stored,
                                                       bool ascending) {
    std::vector<std::uint8_t> part;
    if (!AppendBinaryKeyPart(present, stored, ascending, part)) return std::nullopt;
    return part;
}

// Every field of `key` is reset first, so one object can serve row after row; clear() keeps the
// buffer's capacity. gap_column may point into table.columns, so it must not outlive the table.
void ExpectedIndexKey(const TableDef& table, const RealIndex& index, const std::vector<RowField>& row,
                      const LongValueReader& read_long_value, ExpectedKey& key, Expansions expansions) {
    key.bytes.clear();
    key.gap = KeyGap::kNone;
    key.gap_column = nullptr;
    key.expansion = false;
    for (const IndexColumn& ic : index.columns) {
        const Column* c = table.column_by_number(ic.column_number);
        // Fields are matched by position, so the column's offset in table.columns is its place in
        // `row`. An unknown column number gets row.size(), which the next test turns into a gap
        // with a null gap_column.
        const std::size_t at = c ? static_cast<std::size_t>(c - table.columns.data()) : row.size();
        if (at >= row.size()) {
            key.gap = KeyGap::kType;
            key.gap_column = c;
            return;
        }
        const std::size_t before = key.bytes.size();
        // The default reason, since only the text appender reports one of its own.
        KeyGap gap = KeyGap::kType;
        const ColumnType type = c->column_type();
        bool whole;
        if (type == ColumnType::kText || type == ColumnType::kMemo)
            whole = AppendTextKeyPart(*c, row[at], ic.ascending, read_long_value, expansions, key.bytes, gap,
                                      key.expansion);
        else if (type == ColumnType::kBinary)
            whole = AppendBinaryKeyPart(row[at].present, row[at].data, ic.ascending, key.bytes);
        else
            whole = AppendNumericKeyPart(type, row[at].present, row[at].data, ic.ascending, key.bytes);
        if (!whole) {
            // Drops anything a failed part left behind, so that the bytes end at a column
            // boundary.
            key.bytes.resize(before);
            key.gap = gap;
            key.gap_column = c;
            return;
        }
    }
}

ExpectedKey ExpectedIndexKey(const TableDef& table, const RealIndex& index, const std::vector<RowField>& row,
                             const LongValueReader& read_long_value, Expansions expansions) {
    ExpectedKey key;
    ExpectedIndexKey(table, index, row, read_long_value, key, expansions);
    return key;
}

}  // namespace jet
