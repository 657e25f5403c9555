#pragma once
// The index key part of a Long Integer column, for re-keying Ids that change with pages.
//   ascending:  0x7F then the value big-endian with the sign bit flipped; null = 0x00
//   descending: 0x80 then those 4 bytes inverted;                           null = 0xFF
// Long 0 -> 7F 80 00 00 00, 1 -> 7F 80 00 00 01, -1 -> 7F 7F FF FF FF.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace jet {

inline constexpr std::size_t kLongKeyLen = 5;

std::array<std::uint8_t, kLongKeyLen> EncodeLongKey(std::int32_t value, bool ascending);

// The value of a non-null Long key part at the start of `part`; nullopt for a null part or
// bytes that are no Long key part.
std::optional<std::int32_t> DecodeLongKey(std::span<const std::uint8_t> part);

// How many bytes the key part of a column of this type takes, when that does not depend on
// the value (null parts are one byte); 0 for types whose parts end by a terminator.
std::size_t FixedKeyPartLen(std::uint8_t column_type, std::uint8_t first_byte);

}  // namespace jet
