#include "jet/write/long_key.h"

namespace jet {

std::array<std::uint8_t, kLongKeyLen> EncodeLongKey(std::int32_t value, bool ascending) {
    const std::uint32_t flipped = static_cast<std::uint32_t>(value) ^ 0x80000000u;
    std::array<std::uint8_t, kLongKeyLen> out{};
    out[0] = ascending ? 0x7F : 0x80;
    for (int i = 0; i < 4; ++i) {
        const auto b = static_cast<std::uint8_t>(flipped >> (24 - 8 * i));
        out[1 + i] = ascending ? b : static_cast<std::uint8_t>(~b);
    }
    return out;
}

std::optional<std::int32_t> DecodeLongKey(std::span<const std::uint8_t> part) {
    if (part.size() < kLongKeyLen || (part[0] != 0x7F && part[0] != 0x80)) return std::nullopt;
    const bool ascending = part[0] == 0x7F;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | (ascending ? part[1 + i] : std::uint8_t(~part[1 + i]));
    return static_cast<std::int32_t>(v ^ 0x80000000u);
}

std::size_t FixedKeyPartLen(std::uint8_t column_type, std::uint8_t first_byte) {
    if (first_byte == 0x00 || first_byte == 0xFF) return 1;  // null
    switch (column_type) {
        case 0x01:
            return 2;  // Boolean
        case 0x02:
            return 2;  // Byte
        case 0x03:
            return 3;  // Integer
        case 0x04:
            return 5;  // Long
        case 0x05:
            return 9;  // Currency
        case 0x06:
            return 5;  // Single
        case 0x07:
            return 9;  // Double
        case 0x08:
            return 9;  // Date/Time
        case 0x10:
            return 18;  // Decimal
        default:
            return 0;
    }
}

}  // namespace jet
