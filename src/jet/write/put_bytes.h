#pragma once
// Little stores for building pages: Jet integers are little-endian, index entries big-endian.

#include <cstdint>

namespace jet::put {

inline void U8(std::uint8_t* p, std::uint32_t v) { p[0] = static_cast<std::uint8_t>(v); }
inline void Le16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Be24(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 16);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v);
}
inline void Be32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// A row pointer outside index pages: [row:1][page:3 LE], i.e. (page << 8) | row as LE u32.
inline void RowPointer(std::uint8_t* p, std::uint32_t page, std::uint32_t row) { Le32(p, (page << 8) | (row & 0xFF)); }

}  // namespace jet::put
