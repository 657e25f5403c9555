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
#include <memory>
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

class IndexPageComposer;

// How many pages each level of a tree takes, level 0 = leaves, the last level the root alone.
// Depends only on the keys, in order.
struct IndexShape {
    std::vector<std::uint32_t> levels;
    std::uint32_t page_count() const;
    std::uint32_t root(std::uint32_t first_page) const { return first_page + page_count() - 1; }
};
IndexShape PlanIndexShape(const IndexEntryList& sorted);

// Writes an index tree of a planned shape from its entries as they come, in order. Pages are
// numbered consecutively from `first_page`: leaves first, then each node level, the root last.
// Each page goes out as soon as its content is known (a node page once the next one on its
// level tells whether they share a parent), so pages of different levels come interleaved,
// each level's in order, and what is held is about one page per level. `owner` is the table's
// TDEF page.
class IndexTreeWriter {
public:
    IndexTreeWriter(std::uint32_t first_page, std::uint32_t owner, const IndexShape& shape, PageEmit emit);
    ~IndexTreeWriter();
    // Throws kUnsupported for a key no page can hold.
    void Add(std::span<const std::uint8_t> key, std::uint32_t page, std::uint8_t row);
    // Writes the last page of each level; returns the number of pages written. Throws
    // std::logic_error when the tree came out other than planned.
    std::uint32_t Finish();

private:
    struct Level {
        Level(std::size_t pointer, bool node) : grouper(pointer, node) {}
        IndexPageGrouper grouper;
        IndexEntryList open;                  // items of the page being filled: a child's last entry on nodes
        std::vector<std::uint32_t> children;  // on nodes, each item's child page
        std::uint32_t first = 0, planned = 0, written = 0;
        Page held{};  // a node page waiting for its next link
        bool holding = false;
    };
    void Push(std::size_t level, std::span<const std::uint8_t> key, std::uint32_t page, std::uint8_t row,
              std::uint32_t child);
    void ClosePage(std::size_t level, const IndexPagePlan& plan, bool more);

    std::uint32_t owner_;
    PageEmit emit_;
    std::vector<std::unique_ptr<Level>> levels_;
    std::unique_ptr<IndexPageComposer> composer_;
};

// Writes the tree of `shape` (from PlanIndexShape of the same entries) to pages numbered
// consecutively from `first_page`, in that order: leaves first, then each node level, the
// root last. `owner` is the table's TDEF page. Returns the root page.
std::uint32_t WriteIndexPages(const IndexEntryList& sorted, const IndexShape& shape, std::uint32_t first_page,
                              std::uint32_t owner, const PageEmit& emit);

// Jet's order of index keys: byte by byte, a prefix first.
int CompareIndexKeys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace jet
