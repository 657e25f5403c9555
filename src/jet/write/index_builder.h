#pragma once
// Building a whole index B-tree from its entries, already sorted.
//
// Leaves are filled in order and form one linked chain. Each node level above holds one entry
// per child, a copy of the child subtree's last entry plus the child page; a node with more
// than one child keeps its last child in the tail field instead of an entry. Node pages are
// linked only to siblings under the same parent. Each page shares the longest prefix its
// stored entries have in common (within their key bytes): the first entry is stored whole,
// the others without it, as Access does. An empty index is one empty leaf. Page layout
// constants: jet/index/index_page.h.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jet/index/index_page.h"
#include "jet/write/usage_map_writer.h"

namespace jet {

inline constexpr std::size_t kIndexEntryRoom = 4096 - index_layout::kEntries;  // 3616

// How many entries (leaves) or children (nodes) each page of each level gets, and the prefix
// its entries share; level 0 = leaves, the last level holds the root alone. Depends only on
// the keys, in order.
struct IndexPagePlan {
    std::size_t items = 0;
    std::size_t prefix = 0;
};
struct IndexShape {
    std::vector<std::vector<IndexPagePlan>> levels;
    std::uint32_t page_count() const;
};
IndexShape PlanIndexShape(std::span<const IndexEntry> sorted);

struct BuiltIndex {
    std::vector<Page> pages;  // pages[i] goes to page first_page + i
    std::uint32_t root = 0;
};

// Pages are numbered consecutively from `first_page`: leaves first, then each node level, the
// root last. `owner` is the table's TDEF page.
BuiltIndex BuildIndexPages(std::span<const IndexEntry> sorted, std::uint32_t first_page, std::uint32_t owner);

}  // namespace jet
