#include "jet/check/index_keys.h"

#include <algorithm>

#include "jet/index/text_key.h"
#include "jet/table/value.h"

namespace jet {

std::optional<std::vector<std::uint8_t>> NumericKeyPart(ColumnType type, bool present,
                                                        std::span<const std::uint8_t> stored,
                                                        bool ascending) {
  std::size_t size = 0;
  bool ieee = false, sign_flip = true;
  switch (type) {
    case ColumnType::kByte: size = 1, sign_flip = false; break;
    case ColumnType::kInteger: size = 2; break;
    case ColumnType::kLong: size = 4; break;
    case ColumnType::kCurrency: size = 8; break;
    case ColumnType::kSingle: size = 4, ieee = true; break;
    case ColumnType::kDouble:
    case ColumnType::kDateTime: size = 8, ieee = true; break;
    default: return std::nullopt;
  }
  if (!present) return std::vector<std::uint8_t>{std::uint8_t(ascending ? 0x00 : 0xFF)};
  if (stored.size() != size) return std::nullopt;
  std::vector<std::uint8_t> part{std::uint8_t(ascending ? 0x7F : 0x80)};
  for (std::size_t i = size; i-- > 0;) part.push_back(stored[i]);  // little- to big-endian
  if (ieee && (part[1] & 0x80)) {
    for (std::size_t i = 1; i < part.size(); ++i) part[i] = std::uint8_t(~part[i]);
  } else if (sign_flip) {
    part[1] ^= 0x80;
  }
  if (!ascending)
    for (std::size_t i = 1; i < part.size(); ++i) part[i] = std::uint8_t(~part[i]);
  return part;
}

std::optional<std::vector<std::uint8_t>> BinaryKeyPart(bool present, std::span<const std::uint8_t> stored,
                                                       bool ascending) {
  if (!present) return std::vector<std::uint8_t>{std::uint8_t(ascending ? 0x00 : 0xFF)};
  if (stored.empty()) return std::nullopt;  // no stored key shows how an empty value looks
  std::vector<std::uint8_t> part{std::uint8_t(ascending ? 0x7F : 0x80)};
  const std::uint8_t flip = ascending ? 0x00 : 0xFF;
  for (std::size_t at = 0; at < stored.size(); at += 8) {
    const std::size_t n = std::min<std::size_t>(8, stored.size() - at);
    for (std::size_t i = 0; i < 8; ++i) part.push_back(std::uint8_t((i < n ? stored[at + i] : 0) ^ flip));
    part.push_back(at + 8 < stored.size() ? 9 : std::uint8_t(n ^ flip));
  }
  return part;
}

namespace {

// The part of a text or memo column, or the gap that stops the key there.
std::optional<std::vector<std::uint8_t>> TextKeyPart(const Column& c, const RowField& f, bool ascending,
                                                     const LongValueReader& read_long_value, KeyGap& gap) {
  if (c.sort_lcid != kGeneralSortOrder) {
    gap = KeyGap::kSortOrder;
    return std::nullopt;
  }
  if (!f.present) return std::vector<std::uint8_t>{std::uint8_t(ascending ? 0x00 : 0xFF)};
  std::optional<std::vector<std::uint8_t>> part;
  if (c.column_type() == ColumnType::kMemo) {
    const std::vector<std::uint8_t> text = read_long_value(f.data);
    part = GeneralTextKeyPart(DecodeTextUnits(text), ascending);
  } else {
    part = GeneralTextKeyPart(DecodeTextUnits(f.data), ascending);
  }
  if (!part) gap = KeyGap::kUnknownCharacter;
  return part;
}

}  // namespace

ExpectedKey ExpectedIndexKey(const TableDef& table, const RealIndex& index,
                             const std::vector<RowField>& row, const LongValueReader& read_long_value) {
  ExpectedKey key;
  for (const IndexColumn& ic : index.columns) {
    const Column* c = table.column_by_number(ic.column_number);
    const std::size_t at = c ? static_cast<std::size_t>(c - table.columns.data()) : row.size();
    if (at >= row.size()) {
      key.gap = KeyGap::kType;
      key.gap_column = c;
      return key;
    }
    std::optional<std::vector<std::uint8_t>> part;
    KeyGap gap = KeyGap::kType;
    const ColumnType type = c->column_type();
    if (type == ColumnType::kText || type == ColumnType::kMemo)
      part = TextKeyPart(*c, row[at], ic.ascending, read_long_value, gap);
    else if (type == ColumnType::kBinary)
      part = BinaryKeyPart(row[at].present, row[at].data, ic.ascending);
    else
      part = NumericKeyPart(type, row[at].present, row[at].data, ic.ascending);
    if (!part) {
      key.gap = gap;
      key.gap_column = c;
      return key;
    }
    key.bytes.insert(key.bytes.end(), part->begin(), part->end());
  }
  return key;
}

}  // namespace jet
