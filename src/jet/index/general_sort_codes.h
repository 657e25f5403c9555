// The General sort order's key codes for every UTF-16 code unit, one packed word each, kept in
// general_sort_codes.cpp as runs that the compiler expands (tools/derive_text_codes.py writes
// them): a lookup is two loads, and the table is constant data shared by every process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace jet::general_codes {

// A word: bits 0-15 the value (the inline codes, big-endian; a modifier; an unprintable
// code; or a longer entry's index), 16-23 the extra code, 24-25 how many inline codes (0-2),
// and flags. 0: ignored. A word of one or two inline codes and nothing else is 1 or 2 << 24.
inline constexpr int kInlineShift = 24, kExtraShift = 16, kKanaShift = 27;
inline constexpr std::uint32_t kExtra = 1u << 26;        // one extra code
inline constexpr std::uint32_t kKanaMask = 3u << 27;     // kana: 2 small, 3 not
inline constexpr std::uint32_t kModifier = 1u << 29;     // adds the value to the last extra code
inline constexpr std::uint32_t kUnprintable = 1u << 30;  // the value is its unprintable code
inline constexpr std::uint32_t kLong = 1u << 31;         // the value indexes kLongEntries
// U+0000 and the UTF-16 surrogates: no stored key shows their codes.
inline constexpr std::uint32_t kUnknown = kLong | 0xFFFF;

// A character of more than two inline codes, of two extra codes, or an expansion.
struct LongEntry {
    std::uint8_t inline_len;
    std::uint8_t inline_codes[4];
    std::uint8_t letters;  // the positions it takes
    bool expansion;        // a letter written as `letters` letters (ß as "ss"): one position in all, or one each
    std::uint8_t extra_len;
    std::uint8_t extra_codes[2];
};

inline constexpr std::size_t kBlockSize = 4096, kBlockCount = 0x10000 / kBlockSize;
using Block = std::array<std::uint32_t, kBlockSize>;

extern const Block* const kBlocks[kBlockCount];
extern const LongEntry kLongEntries[];
extern const std::size_t kLongEntryCount;

inline std::uint32_t Word(char16_t c) { return (*kBlocks[c / kBlockSize])[c % kBlockSize]; }

// A block's words from its runs: "N:W" is N times the word W, "N+W" N words from W up by one
// each (hex, comma-separated). One block a constant so that no evaluation outgrows a
// compiler's step limit.
consteval Block Expand(std::string_view runs) {
    Block block{};
    std::size_t at = 0, filled = 0;
    const auto hex = [&] {
        std::uint32_t v = 0;
        for (; at < runs.size(); ++at) {
            const char c = runs[at];
            if (c >= '0' && c <= '9')
                v = v * 16 + std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v = v * 16 + std::uint32_t(c - 'a' + 10);
            else
                break;
        }
        return v;
    };
    while (at < runs.size()) {
        const std::uint32_t count = hex();
        if (at >= runs.size() || (runs[at] != ':' && runs[at] != '+')) throw "a run without its word";
        const std::uint32_t step = runs[at++] == '+' ? 1 : 0;
        const std::uint32_t word = hex();
        if (at < runs.size() && runs[at++] != ',') throw "runs not separated by commas";
        if (count > kBlockSize - filled) throw "runs past the block's end";
        for (std::uint32_t i = 0; i < count; ++i) block[filled++] = word + step * i;
    }
    if (filled != kBlockSize) throw "runs short of the block's end";
    return block;
}

}  // namespace jet::general_codes
