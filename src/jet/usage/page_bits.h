// A set of page numbers, one bit a page, in blocks made only where a page is set: a set of a
// few clustered pages stays small in a large file, and none is bigger than one bit a page.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace jet {

class PageBits {
public:
    explicit PageBits(std::uint32_t page_count = 0) : blocks_((std::uint64_t{page_count} + kBlock - 1) / kBlock) {}

    // False when `page` was in the set already. `page` must lie below the page count.
    bool insert(std::uint32_t page) {
        std::unique_ptr<std::uint64_t[]>& block = blocks_[page / kBlock];
        if (!block) block = std::make_unique<std::uint64_t[]>(kWords);
        std::uint64_t& word = block[page % kBlock / 64];
        const std::uint64_t bit = std::uint64_t{1} << (page % 64);
        if (word & bit) return false;
        word |= bit;
        return true;
    }

    // Pages at or past the page count are never in the set.
    bool contains(std::uint32_t page) const {
        if (page / kBlock >= blocks_.size()) return false;
        const std::unique_ptr<std::uint64_t[]>& block = blocks_[page / kBlock];
        return block && (block[page % kBlock / 64] >> (page % 64) & 1);
    }

    // Calls `visit(page)` for every page in the set, ascending.
    template <typename Visit>
    void ForEach(const Visit& visit) const {
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            if (!blocks_[b]) continue;
            for (std::size_t w = 0; w < kWords; ++w)
                for (std::uint64_t word = blocks_[b][w]; word != 0; word &= word - 1)
                    visit(std::uint32_t(b * kBlock + w * 64 + unsigned(std::countr_zero(word))));
        }
    }

private:
    static constexpr std::uint32_t kBlock = 4096, kWords = kBlock / 64;  // pages; 512 bytes a block
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
};

}  // namespace jet
