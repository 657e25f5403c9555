// Walking a whole index B-tree from its root: every leaf entry in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jet/index/index_page.h"
#include "jet/usage/page_bits.h"
#include "jet/usage/page_fetch.h"

namespace jet {

// A page of the tree as the walk met it (entries left out).
struct IndexTreePage {
    std::uint32_t number = 0;
    bool leaf = true;
    unsigned depth = 0;  // 0 = root
    std::uint32_t owner = 0;
    std::uint32_t prev = 0;
    std::uint32_t next = 0;
    std::uint32_t tail = 0;
    std::uint16_t free_space = 0;
    std::size_t used_bytes = 0;
    std::size_t entry_count = 0;
};

// Something inconsistent that does not stop the walk (links, order, node copies, free space).
struct IndexProblem {
    std::uint32_t page = 0;
    std::string message;
};

struct IndexWalkResult {
    PageBits walked;  // every page of the tree
    std::vector<IndexProblem> problems;
    std::uint64_t entry_count = 0;
};

inline constexpr unsigned kMaxIndexDepth = 32;

// Visits every leaf entry of the tree rooted at `root`, left to right (node entries, then the
// tail). `page_count` bounds every page number. Unreadable structure (a page outside the file,
// not an index page, a page reached twice, a tree deeper than kMaxIndexDepth) throws jet::Error;
// softer inconsistencies are collected as problems.
IndexWalkResult WalkIndex(const PageFetch& fetch, std::uint32_t root, std::uint32_t page_count,
                          const std::function<void(const IndexEntry&)>& on_entry);
// The same, passing each page to `on_page` as it is visited (depth first).
IndexWalkResult WalkIndex(const PageFetch& fetch, std::uint32_t root, std::uint32_t page_count,
                          const std::function<void(const IndexEntry&)>& on_entry,
                          const std::function<void(const IndexTreePage&)>& on_page);

// Every leaf entry in order.
std::vector<IndexEntry> ReadIndexEntries(const PageFetch& fetch, std::uint32_t root, std::uint32_t page_count);

}  // namespace jet
