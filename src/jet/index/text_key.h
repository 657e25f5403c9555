// Index key parts of text under the General sort order (LCID 1033, the "General legacy" order
// of Jet 4), from the table of every code unit's codes (general_sort_codes.h).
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

// How many positions an expansion (a letter that sorts as several: ß as "ss", Æ as "AE")
// takes among the extra and unprintable codes after it: one in all, as Jackcess and most
// Access files store it, or one per letter, as older Access files do (Northwind's ß).
enum class Expansions { kOnePosition, kPositionPerLetter };

// A key part, after the flag byte: the inline codes of every character, 01; the extra codes
// (accents), one per position from the first character that has any, 02 where a position has
// none, trailing 00-02 dropped; a modifier (a combining mark, a kana voicing mark) adds its
// value to the last extra code. When some character is kana or unprintable: 01 01, then the
// kana codes (2 bits a kana, three to a byte) and FF 02 80 FF 80, then (FF after kana) 01 and
// per unprintable character its offset (7 + 4 x its position, 0x8000 set, big-endian), 06
// and its code. Then 00. Descending: 0x80 and every byte after the flag inverted, then 00.

// The key part of a non-null text value (flag byte included), or nullopt when the indexed
// characters include U+0000 or a UTF-16 surrogate, whose codes no stored key shows.
std::optional<std::vector<std::uint8_t>> GeneralTextKeyPart(std::u16string_view text, bool ascending,
                                                            Expansions expansions = Expansions::kOnePosition);
// The same appended to `out`; false, and `out` as it was, where the above gives nullopt. Keys
// computed for every row this way allocate nothing once their buffers have room.
// `*holds_expansion`, when given, tells whether the text holds an expansion (so that the
// other Expansions value may give another key).
bool AppendGeneralTextKeyPart(std::u16string_view text, bool ascending, std::vector<std::uint8_t>& out,
                              Expansions expansions = Expansions::kOnePosition, bool* holds_expansion = nullptr);

}  // namespace jet
