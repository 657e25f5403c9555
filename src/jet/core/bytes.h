// Little-endian reads over byte spans, bounds-checked: a read past the end is damage, not UB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "jet/core/error.h"

namespace jet {

using Bytes = std::span<const std::uint8_t>;

// Reads an unsigned little-endian integer of `width` bytes (1..8) at `at`. Throws kCorrupt
// naming `page` and the offset when the span is too short.
inline std::uint64_t ReadLe(Bytes b, std::size_t at, std::size_t width, std::uint32_t page = 0) {
    if (at > b.size() || width > b.size() - at)
        ThrowCorrupt("read past the end of a structure", page, std::uint32_t(at));
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t(b[at + i]) << (8 * i);
    return v;
}
inline std::uint8_t U8(Bytes b, std::size_t at, std::uint32_t page = 0) { return std::uint8_t(ReadLe(b, at, 1, page)); }
inline std::uint16_t U16(Bytes b, std::size_t at, std::uint32_t page = 0) {
    return std::uint16_t(ReadLe(b, at, 2, page));
}
inline std::uint32_t U24(Bytes b, std::size_t at, std::uint32_t page = 0) {
    return std::uint32_t(ReadLe(b, at, 3, page));
}
inline std::uint32_t U32(Bytes b, std::size_t at, std::uint32_t page = 0) {
    return std::uint32_t(ReadLe(b, at, 4, page));
}

// Sub-span [at, at + len) or kCorrupt.
inline Bytes Slice(Bytes b, std::size_t at, std::size_t len, std::uint32_t page = 0) {
    if (at > b.size() || len > b.size() - at) ThrowCorrupt("structure runs past its end", page, std::uint32_t(at));
    return b.subspan(at, len);
}

// A row pointer as stored outside index pages: [row:1][page:3 LE].
struct RowPointer {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    static RowPointer FromU32(std::uint32_t v) { return {v >> 8, std::uint8_t(v & 0xFF)}; }
    std::uint32_t ToU32() const { return (page << 8) | row; }
    bool empty() const { return page == 0 && row == 0; }
    friend bool operator==(const RowPointer&, const RowPointer&) = default;
    friend auto operator<=>(const RowPointer&, const RowPointer&) = default;
};

}  // namespace jet
