#include "jet/index/text_key.h"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <stdexcept>

namespace jet {

namespace {

// Which characters have codes: one bit each over every UTF-16 code unit, with how many are
// set before each word; a character's codes are at its rank in the sorted table (a lookup
// costs a bit test and a population count, for Chinese text as for Latin).
struct CodeIndex {
    std::array<std::uint64_t, 1024> present{};
    std::array<std::uint16_t, 1024> before{};
    CodeIndex() {
        for (std::size_t i = 0; i < kGeneralSortCodeCount; ++i) {
            const char16_t c = kGeneralSortCodes[i].character;
            if (i > 0 && c <= kGeneralSortCodes[i - 1].character) throw std::logic_error("sort codes out of order");
            present[c / 64] |= std::uint64_t{1} << (c % 64);
        }
        std::uint16_t n = 0;
        for (std::size_t w = 0; w < present.size(); ++w) {
            before[w] = n;
            n = std::uint16_t(n + std::popcount(present[w]));
        }
    }
};

// Bytes of a key part kept aside while its inline codes are written, on the stack: a key part
// covers at most kMaxKeyCharacters characters, each taking at most two positions and adding at
// most 5 bytes here.
class PartBytes {
public:
    void push(std::uint8_t v) { push(&v, 1); }
    void push(const std::uint8_t* p, std::size_t n) {
        if (n > bytes_.size() - size_) throw std::length_error("text key part too long");
        std::copy_n(p, n, bytes_.data() + size_);
        size_ += n;
    }
    void push_repeated(std::size_t n, std::uint8_t v) {
        for (std::size_t i = 0; i < n; ++i) push(v);
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t back() const { return bytes_[size_ - 1]; }
    void pop_back() { --size_; }
    const std::uint8_t* begin() const { return bytes_.data(); }
    const std::uint8_t* end() const { return bytes_.data() + size_; }

private:
    std::array<std::uint8_t, 5 * kMaxKeyCharacters + 2 * kMaxKeyCharacters + 16> bytes_;
    std::size_t size_ = 0;
};

}  // namespace

const GeneralSortCode* FindGeneralSortCode(char16_t c) {
    static const CodeIndex index;
    const std::uint64_t word = index.present[c / 64], bit = std::uint64_t{1} << (c % 64);
    if (!(word & bit)) return nullptr;
    return &kGeneralSortCodes[index.before[c / 64] + std::popcount(word & (bit - 1))];
}

std::optional<std::vector<std::uint8_t>> GeneralTextKeyPart(std::u16string_view text, bool ascending) {
    std::vector<std::uint8_t> key;
    if (!AppendGeneralTextKeyPart(text, ascending, key)) return std::nullopt;
    return key;
}

bool AppendGeneralTextKeyPart(std::u16string_view text, bool ascending, std::vector<std::uint8_t>& key) {
    text = text.substr(0, kMaxKeyCharacters);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);

    const std::size_t first = key.size();
    key.push_back(std::uint8_t(ascending ? 0x7F : 0x80));
    PartBytes extras, unprintable;
    long position = 0, extra_positions = 0;
    bool any_extras = false;
    for (char16_t c : text) {
        const GeneralSortCode* s = FindGeneralSortCode(c);
        if (!s) {
            key.resize(first);
            return false;
        }
        const long here = position;
        key.insert(key.end(), s->inline_codes, s->inline_codes + s->inline_len);
        position += s->positions;
        if (s->extra_len >= 0) {
            any_extras = true;
            if (extra_positions < here) {
                extras.push_repeated(std::size_t(here - extra_positions), 0x02);
                extra_positions = here;
            }
            extras.push(s->extra_codes, std::size_t(s->extra_len));
            ++extra_positions;
        }
        if (s->unprintable_len >= 0) {
            // Once extra codes were written, the offset counts their bytes (and the positions
            // after them) instead of positions.
            const long at = any_extras ? long(extras.size()) + (here - extra_positions) : here;
            const unsigned offset = unsigned(7 + 4 * at) | 0x8000u;
            unprintable.push(std::uint8_t(offset >> 8));
            unprintable.push(std::uint8_t(offset));
            unprintable.push(0x06);
            unprintable.push(s->unprintable_codes, std::size_t(s->unprintable_len));
        }
    }
    while (!extras.empty() && extras.back() == 0x02) extras.pop_back();
    key.push_back(0x01);
    key.insert(key.end(), extras.begin(), extras.end());
    if (!unprintable.empty()) {
        key.insert(key.end(), {0x01, 0x01, 0x01});
        key.insert(key.end(), unprintable.begin(), unprintable.end());
    }
    if (!ascending) {
        key.push_back(0x00);
        for (std::size_t i = first + 1; i < key.size(); ++i) key[i] = std::uint8_t(~key[i]);
    }
    key.push_back(0x00);
    return true;
}

}  // namespace jet
