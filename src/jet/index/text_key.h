// Index key parts of text under the General sort order (LCID 1033, the "General legacy" order
// of Jet 4), from a table of sort codes learned from stored keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace jet {

inline constexpr std::uint16_t kGeneralSortOrder = 1033;
// Text keys hold at most this many characters, trailing spaces left out.
inline constexpr std::size_t kMaxKeyCharacters = 255;

// One character's codes. In a key part come, after the flag byte: the inline codes of every
// character, 01, the extra codes (accents: one code per position, 02 where a position has
// none, trailing 02s dropped), and when some character is unprintable 01 01 01 and for each
// such character (7 + 4 x its position) | 0x8000 big-endian, 06 and its codes; then 00.
// Positions count inline code runs; a run may take two (ß, as "ss").
struct GeneralSortCode {
    char16_t character;
    std::uint8_t inline_len;
    std::uint8_t inline_codes[4];
    std::uint8_t positions;
    std::int8_t extra_len;  // -1: none (a position without extra codes)
    std::uint8_t extra_codes[2];
    std::int8_t unprintable_len;  // -1: not unprintable
    std::uint8_t unprintable_codes[2];
};

extern const GeneralSortCode kGeneralSortCodes[];  // sorted by character
extern const std::size_t kGeneralSortCodeCount;

// The codes of `c`, or nullptr when they are not known.
const GeneralSortCode* FindGeneralSortCode(char16_t c);

// The key part of a non-null text value (flag byte included; descending: 0x80 and every byte
// of the value inverted, then 00) under the General sort order, or nullopt when the indexed
// characters include one whose codes are not known.
std::optional<std::vector<std::uint8_t>> GeneralTextKeyPart(std::u16string_view text, bool ascending);
// The same appended to `out`; false, and `out` as it was, where the above gives nullopt. Keys
// computed for every row this way allocate nothing once their buffers have room.
bool AppendGeneralTextKeyPart(std::u16string_view text, bool ascending, std::vector<std::uint8_t>& out);

}  // namespace jet
