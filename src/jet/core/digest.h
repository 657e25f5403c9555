// 128-bit digests of byte streams and multisets of them, for comparing large collections
// (rows, index entries) in whatever order their members come and without holding them.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "jet/core/bytes.h"

namespace jet {

using Hash = std::array<std::uint64_t, 2>;

// Two multiply-xorshift lanes over 8-byte words. What is guarded against is an accidental
// difference, not a crafted one, and two lanes make a collision that hides one negligible.
class Digest {
public:
    void add(const std::uint8_t* p, std::size_t n) {
        len_ += n;
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        if (n) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, n);
            word(w ^ (std::uint64_t(n) << 59));
        }
    }
    void add(Bytes b) { add(b.data(), b.size()); }
    void add_u64(std::uint64_t v) {
        len_ += 8;
        word(v);
    }
    Hash value() const { return {Mix(a_ ^ len_), Mix(b_ + 0x632BE59BD9B4E019ull * len_)}; }

private:
    void word(std::uint64_t w) {
        a_ = (a_ ^ w) * 0x100000001B3ull;
        a_ ^= a_ >> 32;
        b_ = (b_ + w) * 0x9E3779B97F4A7C15ull;
        b_ ^= b_ >> 29;
    }
    static std::uint64_t Mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t a_ = 0xCBF29CE484222325ull, b_ = 0x6A09E667F3BCC909ull, len_ = 0;
};

// A multiset of digests: their count and sums, equal for two multisets of the same members.
struct Multiset {
    std::uint64_t count = 0;
    Hash sum{0, 0};
    void add(const Hash& h) {
        ++count;
        sum[0] += h[0];
        sum[1] += h[1];
    }
    void add(const Multiset& other) {
        count += other.count;
        sum[0] += other.sum[0];
        sum[1] += other.sum[1];
    }
    friend bool operator==(const Multiset&, const Multiset&) = default;
};

}  // namespace jet
