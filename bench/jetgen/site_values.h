// Deterministic values for a web-site-shaped database: Latin and Chinese text from a fixed set
// of words and hanzi, memos of several size bands, OLE bytes, numbers and dates. The same seed
// always gives the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace jetgen {

// splitmix64: small, fast and the same on every platform (std distributions are not).
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t Below(std::uint64_t n) { return n ? Next() % n : 0; }
    std::int64_t Between(std::int64_t lo, std::int64_t hi) {
        return lo + std::int64_t(Below(std::uint64_t(hi - lo + 1)));
    }
    bool Chance(double p) { return double(Next() >> 11) * 0x1.0p-53 < p; }
    double Unit() { return double(Next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

class SiteValues {
public:
    SiteValues();
    // A title or name of at most `max_chars` characters: Latin words, Chinese or both.
    std::u16string Text(Rng& rng, std::size_t max_chars) const;
    // Memo text of exactly `chars` characters, with sentences, tabs and new lines.
    std::u16string Memo(Rng& rng, std::size_t chars) const;
    // A memo length: short (inline), page-sized, or a multi-page chain now and then.
    static std::size_t MemoLength(Rng& rng);
    // OLE bytes: random, the second half compressible half of the time.
    static std::vector<std::uint8_t> Ole(Rng& rng, std::size_t len);
    static std::size_t OleLength(Rng& rng);
    // A text unique to `n` (upper-case letters and digits, so no two collate equal).
    static std::u16string UniqueCode(std::uint64_t n, std::size_t max_chars);

private:
    std::vector<std::u16string> words_;  // Latin words, some accented
    std::u16string hanzi_;               // common Chinese characters
    void AppendPhrase(Rng& rng, std::u16string& out, std::size_t max_chars) const;
};

}  // namespace jetgen
