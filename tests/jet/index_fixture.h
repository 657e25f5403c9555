// Builds index pages byte by byte from the layout tables, for the index and check tests.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "jet/core/error.h"
#include "jet/index/index_page.h"
#include "jet/usage/page_fetch.h"

namespace jet::testing {

using Buffer = std::vector<std::uint8_t>;

inline void PutLe(Buffer& b, std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Full entry bytes: key, then page (3 bytes BE) and row, then for nodes the child (4 bytes BE).
inline Buffer EntryBytes(const Buffer& key, std::uint32_t page, std::uint8_t row, std::uint32_t child = 0,
                         bool node = false) {
    Buffer e = key;
    e.push_back(static_cast<std::uint8_t>(page >> 16));
    e.push_back(static_cast<std::uint8_t>(page >> 8));
    e.push_back(static_cast<std::uint8_t>(page));
    e.push_back(row);
    if (node) {
        for (int s = 24; s >= 0; s -= 8) e.push_back(static_cast<std::uint8_t>(child >> s));
    }
    return e;
}

struct PageSpec {
    bool leaf = true;
    std::uint32_t owner = 2;
    std::uint32_t prev = 0, next = 0, tail = 0;
    std::uint16_t prefix_len = 0;
    std::vector<Buffer> entries;  // full entry bytes; the prefix is cut off all but the first
};

inline Buffer BuildIndexPage(const PageSpec& s) {
    namespace L = index_layout;
    Buffer p(4096, 0);
    p[0] = s.leaf ? L::kLeafPage : L::kNodePage;
    p[1] = 1;
    PutLe(p, L::kOwner, s.owner, 4);
    PutLe(p, L::kPrev, s.prev, 4);
    PutLe(p, L::kNext, s.next, 4);
    PutLe(p, L::kTail, s.tail, 4);
    PutLe(p, L::kPrefixLen, s.prefix_len, 2);
    std::size_t at = 0;
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const std::size_t skip = i == 0 ? 0 : s.prefix_len;
        for (std::size_t k = skip; k < s.entries[i].size(); ++k) p[L::kEntries + at++] = s.entries[i][k];
        p[L::kMask + at / 8] |= static_cast<std::uint8_t>(1u << (at % 8));
    }
    PutLe(p, L::kFreeSpace, static_cast<std::uint32_t>(4096 - L::kEntries - at), 2);
    return p;
}

// An in-memory set of pages; anything else reads as outside the file.
struct FakePages {
    std::map<std::uint32_t, Buffer> pages;
    std::uint32_t count = 64;
    PageFetch Fetch() const {
        return [this](std::uint32_t n) -> std::span<const std::uint8_t> {
            auto it = pages.find(n);
            if (it == pages.end()) throw Error(ErrorCode::kCorrupt, "no such page", n, 0);
            return it->second;
        };
    }
};

// Swaps the row pointers (each entry's last 4 bytes) of the first two entries of a leaf page:
// each of the two rows keeps one entry, under the other row's key.
inline void SwapFirstTwoRowPointers(std::span<std::uint8_t> page) {
    namespace L = index_layout;
    std::size_t ends[2], found = 0;  // a mask bit marks where an entry ends
    for (std::size_t at = 0; found < 2 && at < L::kMaskLen * 8; ++at)
        if (page[L::kMask + at / 8] & (1u << (at % 8))) ends[found++] = at;
    if (found < 2) throw std::logic_error("the leaf has fewer than two entries");
    for (std::size_t i = 1; i <= 4; ++i) std::swap(page[L::kEntries + ends[0] - i], page[L::kEntries + ends[1] - i]);
}

}  // namespace jet::testing
