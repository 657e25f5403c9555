#include "jet/check/index_keys.h"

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

std::vector<std::uint8_t> ExpectedKeyPrefix(const TableDef& table, const RealIndex& index,
                                            const std::vector<RowField>& row) {
  std::vector<std::uint8_t> key;
  for (const IndexColumn& ic : index.columns) {
    const Column* c = table.column_by_number(ic.column_number);
    if (!c) break;
    const std::size_t at = static_cast<std::size_t>(c - table.columns.data());
    if (at >= row.size()) break;
    const auto part = NumericKeyPart(c->column_type(), row[at].present, row[at].data, ic.ascending);
    if (!part) break;
    key.insert(key.end(), part->begin(), part->end());
  }
  return key;
}

}  // namespace jet
