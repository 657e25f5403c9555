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
#include "jet/index/index_page_grouper.h"
#include "jet/write/row_page.h"

namespace jet {

// The entries of one index, keys kept back to back: an index may hold millions of them, so
// each costs its key bytes and 12 more, not a vector of its own.
class IndexEntryList {
public:
    void Add(std::span<const std::uint8_t> key, std::uint32_t page, std::uint8_t row);
    // Room for `entries` entries of `key_bytes` in all, so that the list does not grow by copies.
    void Reserve(std::size_t entries, std::size_t key_bytes) {
        refs_.reserve(entries);
        keys_.reserve(key_bytes);
    }
    std::size_t size() const { return refs_.size(); }
    std::size_t key_bytes() const { return keys_.size(); }
    bool empty() const { return refs_.empty(); }
    std::span<const std::uint8_t> key(std::size_t i) const { return {keys_.data() + refs_[i].offset, refs_[i].length}; }
    std::span<std::uint8_t> mutable_key(std::size_t i) { return {keys_.data() + refs_[i].offset, refs_[i].length}; }
    std::uint32_t page(std::size_t i) const { return refs_[i].page; }
    std::uint8_t row(std::size_t i) const { return refs_[i].row; }
    void SetPointer(std::size_t i, std::uint32_t page, std::uint8_t row);
    // Jet's order: key bytes (a prefix first), then page, then row.
    void Sort();
    // By key bytes alone, keeping the present order among equal keys.
    void StableSortByKey();
    void Clear() {
        refs_.clear();
        keys_.clear();
    }

private:
    struct Ref {
        std::uint32_t offset;
        std::uint16_t length;
        std::uint8_t row;
        std::uint32_t page;
    };
    std::vector<std::uint8_t> keys_;
    std::vector<Ref> refs_;
};

// How many entries (leaves) or children (nodes) each page of each level gets, and the prefix
// its entries share; level 0 = leaves, the last level holds the root alone. Depends only on
// the keys, in order.
struct IndexShape {
    std::vector<std::vector<IndexPagePlan>> levels;
    std::uint32_t page_count() const;
    std::uint32_t root(std::uint32_t first_page) const { return first_page + page_count() - 1; }
};
IndexShape PlanIndexShape(const IndexEntryList& sorted);

// Writes an index tree from its entries as they come, in order: each leaf page goes out as
// soon as it is full, and only each leaf's last entry is kept, for the node levels written at
// Finish(). Pages are numbered consecutively from `first_page`: leaves first, then each node
// level, the root last; the same pages WriteIndexPages writes from the whole list. `owner` is
// the table's TDEF page.
class IndexTreeWriter {
public:
    IndexTreeWriter(std::uint32_t first_page, std::uint32_t owner, PageEmit emit);
    // Throws kUnsupported for a key no page can hold.
    void Add(std::span<const std::uint8_t> key, std::uint32_t page, std::uint8_t row);
    // Writes the last leaf and the node levels; returns the number of pages written.
    std::uint32_t Finish();

private:
    void WriteLeaf(const IndexPagePlan& plan, bool more);

    std::uint32_t first_page_, owner_;
    PageEmit emit_;
    IndexPageGrouper leaves_;
    IndexEntryList open_;   // entries of the leaf being filled
    IndexEntryList lasts_;  // last entry of each leaf written
    std::uint32_t leaves_written_ = 0;
};

// Writes the tree of `shape` (from PlanIndexShape of the same entries) to pages numbered
// consecutively from `first_page`, in that order: leaves first, then each node level, the
// root last. `owner` is the table's TDEF page. Returns the root page.
std::uint32_t WriteIndexPages(const IndexEntryList& sorted, const IndexShape& shape, std::uint32_t first_page,
                              std::uint32_t owner, const PageEmit& emit);

// Jet's order of index keys: byte by byte, a prefix first.
int CompareIndexKeys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace jet
