/*
 * Builds the index key part of a text so that comparing bytes gives the sort order. Each
 * character's table word is looked up; inline codes go straight into the key, while extra, kana
 * and unprintable codes gather in stack buffers, because they must follow all the inline codes.
 * Decode unpacks the words that the two short paths in the loop do not handle. The buffers are
 * appended once the text is read, and a descending part is inverted last, when all its bytes are
 * in place.
 */
#include "jet/index/text_key.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "jet/index/general_sort_codes.h"

namespace jet {

namespace {

namespace gc = general_codes;

// Bytes of a key part kept aside while its inline codes are written, on the stack.
template <std::size_t N>
class PartBytes {
public:
    // The capacities follow from kMaxKeyCharacters, so the text must be cut to that length before
    // anything is pushed.
    void push(std::uint8_t v) {
        if (size_ == N) throw std::length_error("text key part too long");
        bytes_[size_++] = v;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // This and pop_back need a non-empty buffer; callers test empty() first.
    std::uint8_t& back() { return bytes_[size_ - 1]; }
    void pop_back() { --size_; }
    const std::uint8_t* begin() const { return bytes_.data(); }
    const std::uint8_t* end() const { return bytes_.data() + size_; }

private:
    // Left uninitialised; only the first size_ bytes mean anything.
    std::array<std::uint8_t, N> bytes_;
    std::size_t size_ = 0;
};

// The extra codes hold at most a 02 per position (a character takes up to three), two codes a
// character and a modifier before any; the unprintable codes four bytes a character.
constexpr std::size_t kMaxExtras = 3 * kMaxKeyCharacters + 2 * kMaxKeyCharacters + 1;

// The codes of a character that is not one or two inline codes alone.
struct Codes {
    std::uint8_t inline_len = 0, inline_codes[4] = {};
    std::uint8_t extra_len = 0, extra_codes[2] = {};
    std::uint8_t letters = 0;  // positions taken
    bool expansion = false, modifier = false, unprintable = false;
    std::uint8_t value = 0;  // the modifier or the unprintable code
    std::uint8_t kana = 0;   // 0 none, 2 small, 3 other
};

Codes Decode(std::uint32_t w) {
    Codes c;
    if (w & gc::kLong) {
        // A long word carries no codes itself: its low 16 bits index the table of long entries.
        const gc::LongEntry& e = gc::kLongEntries[w & 0xFFFF];
        c.inline_len = e.inline_len;
        // All four are copied, but only the first inline_len count.
        std::copy_n(e.inline_codes, 4, c.inline_codes);
        c.extra_len = e.extra_len;
        std::copy_n(e.extra_codes, 2, c.extra_codes);
        c.letters = e.letters;
        c.expansion = e.expansion;
        return c;
    }
    c.inline_len = std::uint8_t((w >> gc::kInlineShift) & 3);
    // The first code sits in the higher byte: low bits 0x0E12 give 0E, then 12.
    if (c.inline_len == 2) c.inline_codes[0] = std::uint8_t(w >> 8), c.inline_codes[1] = std::uint8_t(w);
    if (c.inline_len == 1) c.inline_codes[0] = std::uint8_t(w);
    // A character without inline codes takes no position, so a combining mark stays with the
    // letter before it.
    c.letters = c.inline_len ? 1 : 0;
    if (w & gc::kExtra) c.extra_len = 1, c.extra_codes[0] = std::uint8_t(w >> gc::kExtraShift);
    c.kana = std::uint8_t((w & gc::kKanaMask) >> gc::kKanaShift);
    c.modifier = (w & gc::kModifier) != 0;
    c.unprintable = (w & gc::kUnprintable) != 0;
    // The same low byte holds an inline code in other words, so this has meaning only with one of
    // the two flags above.
    c.value = std::uint8_t(w);
    return c;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> GeneralTextKeyPart(std::u16string_view text, bool ascending,
                                                            Expansions expansions) {
    std::vector<std::uint8_t> key;
    if (!AppendGeneralTextKeyPart(text, ascending, key, expansions)) return std::nullopt;
    return key;
}

bool AppendGeneralTextKeyPart(std::u16string_view text, bool ascending, std::vector<std::uint8_t>& key,
                              Expansions expansions, bool* holds_expansion) {
    // Cut first, then strip: "ab", 253 spaces and "c" is cut to 255 characters, loses the "c", and
    // then shrinks to "ab".
    text = text.substr(0, kMaxKeyCharacters);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);

    // The key may already hold other parts; rollback and inversion must not touch bytes before
    // this point.
    const std::size_t first = key.size();
    key.push_back(std::uint8_t(ascending ? 0x7F : 0x80));
    PartBytes<kMaxExtras> extras;
    PartBytes<4 * kMaxKeyCharacters> unprintable;
    PartBytes<kMaxKeyCharacters> kana;
    // Positions so far; positions the extra codes cover; extra codes that unprintable offsets
    // do not count (a modifier written before any).
    std::size_t position = 0, filled = 0, uncounted = 0;
    bool any_extras = false, any_kana = false, expansion = false;
    for (char16_t ch : text) {
        const std::uint32_t w = gc::Word(ch);
        // Most characters: one or two inline codes and nothing else.
        if (w >> gc::kInlineShift == 1) {
            key.push_back(std::uint8_t(w));
            ++position;
            continue;
        }
        if (w >> gc::kInlineShift == 2) {
            key.push_back(std::uint8_t(w >> 8));
            key.push_back(std::uint8_t(w));
            ++position;
            continue;
        }
        if (w == 0) continue;  // ignored
        if (w == gc::kUnknown) {
            // Takes back the flag byte and all codes written so far; *holds_expansion is left
            // unset.
            key.resize(first);
            return false;
        }
        const Codes c = Decode(w);
        // The position before this character, which padding and unprintable offsets are measured
        // from.
        const std::size_t here = position;
        key.insert(key.end(), c.inline_codes, c.inline_codes + c.inline_len);
        expansion = expansion || c.expansion;
        const std::size_t letters = c.expansion && expansions == Expansions::kOnePosition ? 1 : c.letters;
        position += letters;
        if (c.extra_len > 0 || c.modifier) {
            any_extras = true;
            // Positions since the last extra code get 02. An accent on the fourth letter after
            // three plain ones gives 02 02 02 and then its code.
            for (; filled < here; ++filled) extras.push(0x02);
            if (c.extra_len > 0) {
                for (std::size_t i = 0; i < c.extra_len; ++i) extras.push(c.extra_codes[i]);
                filled += letters;
            } else if (!extras.empty()) {
                // The padding has already given the letter before the mark a byte, so the value is
                // added to that: 02 plus the value for a plain letter.
                extras.back() = std::uint8_t(extras.back() + c.value);
            } else {
                // A modifier ahead of every position has no byte to add to. Its own byte stands
                // for no position, hence uncounted; further modifiers there add to it.
                extras.push(c.value);
                uncounted = 1;
            }
        }
        if (c.unprintable) {
            // Once extra codes came, the offset counts their bytes (and the positions since).
            const std::size_t at = any_extras ? extras.size() + (here - filled) - uncounted : here;
            // After three plain letters `at` is 3: 7 + 12 = 19, stored as 80 13. One letter with
            // two extra codes and then a plain one also give 3, from 2 bytes plus 1 position.
            const unsigned offset = unsigned(7 + 4 * at) | 0x8000u;
            unprintable.push(std::uint8_t(offset >> 8));
            unprintable.push(std::uint8_t(offset));
            unprintable.push(0x06);
            unprintable.push(c.value);
        }
        if (c.kana) {
            any_kana = true;
            kana.push(c.kana);
        }
    }
    if (holds_expansion) *holds_expansion = expansion;
    while (!extras.empty() && extras.back() <= 0x02) extras.pop_back();
    key.push_back(0x01);
    key.insert(key.end(), extras.begin(), extras.end());
    if (any_kana || !unprintable.empty()) {
        key.insert(key.end(), {0x01, 0x01});
        // Tested by flag, not by the buffer: kana that are all 3 are trimmed away, yet the fixed
        // bytes after them are still written.
        if (any_kana) {
            while (!kana.empty() && kana.back() == 3) kana.pop_back();
            for (std::size_t i = 0; i < kana.size(); i += 3) {
                std::uint8_t b = 0x80;
                // Kana 2, 3, 2 give 0x80 | 0x20 | 0x0C | 0x02 = 0xAE. Unused places in the last
                // byte stay 0.
                for (std::size_t k = 0; k < 3 && i + k < kana.size(); ++k)
                    b = std::uint8_t(b | kana.begin()[i + k] << (2 * (2 - k)));
                key.push_back(b);
            }
            key.insert(key.end(), {0xFF, 0x02, 0x80, 0xFF, 0x80});
            if (!unprintable.empty()) key.push_back(0xFF);
        }
        if (!unprintable.empty()) {
            key.push_back(0x01);
            key.insert(key.end(), unprintable.begin(), unprintable.end());
        }
    }
    if (!ascending) {
        // Added before the inversion, so it ends up as FF ahead of the closing 00.
        key.push_back(0x00);
        // Starts after the flag byte, which already tells the direction and stays as it is.
        for (std::size_t i = first + 1; i < key.size(); ++i) key[i] = std::uint8_t(~key[i]);
    }
    // Ends the part in both directions and is never inverted.
    key.push_back(0x00);
    return true;
}

}  // namespace jet
