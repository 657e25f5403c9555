// How the entries of an index fill its pages when a tree is written from them in order: each
// page takes as many entries as fit, its stored entries sharing the longest prefix they have in
// common (stored once, in the first). The rebuild plans its trees with it, and the structural
// check counts the pages a compacted copy's trees will take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jet/core/header.h"
#include "jet/index/index_page.h"

namespace jet {

inline constexpr std::size_t kIndexEntryRoom = kPageSize - index_layout::kEntries;  // 3616

// Page layout of one planned index page: its items (entries, or children of a node) and the
// prefix its stored entries share.
struct IndexPagePlan {
    std::size_t items = 0;
    std::size_t prefix = 0;
};

// Groups the items of one tree level into pages, one item at a time. Items are keys with
// `pointer` bytes each; a node page (`node`) stores every child but the last (the tail).
class IndexPageGrouper {
public:
    IndexPageGrouper(std::size_t pointer, bool node) : pointer_(pointer), node_(node) {}
    // Takes the next item; true when it starts a new page, with the plan of the page it
    // closes in `closed`. Throws kUnsupported for an item no page can hold.
    bool Add(std::span<const std::uint8_t> key, IndexPagePlan& closed);
    // The last page, if any item came.
    bool Finish(IndexPagePlan& last) const;
    // The last item of the page Add just closed, and of the page still open.
    std::span<const std::uint8_t> closed_last() const { return closed_last_; }
    std::span<const std::uint8_t> open_last() const { return previous_; }

private:
    std::size_t pointer_;
    bool node_;
    bool open_ = false;
    std::vector<std::uint8_t> first_, previous_, closed_last_;
    std::size_t count_ = 0, stored_ = 0, sum_ = 0, prefix_ = 0;
};

// Counts the pages of the tree written from an index's keys, given in order: leaves, and each
// node level above them up to the root. A key no page can hold (the rebuild refuses it) is
// left out.
class IndexTreePageCounter {
public:
    void Add(std::span<const std::uint8_t> key);
    // Once all keys are in: the pages of each level, leaves first (an empty index is one leaf),
    // and their sum.
    std::vector<std::uint32_t> levels();
    std::uint64_t pages();

private:
    void Push(std::size_t level, std::span<const std::uint8_t> key);
    std::vector<IndexPageGrouper> levels_;
    std::vector<std::uint64_t> closed_;  // pages closed, per level
    std::vector<std::uint8_t> carried_;  // the key a closed page hands up
    bool finished_ = false;
};

}  // namespace jet
