// Decoding of one Jet 4 index page (node 0x03 or leaf 0x04).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace jet {

// Index page header (Jet 4), offsets from the page start:
//   0   u8    page type: 0x03 node, 0x04 leaf
//   1   u8    0x01
//   2   u16   free space = page size - (0x1E0 + end of the last entry)
//   4   u32   owner: TDEF page of the table
//   8   u32   0
//   12  u32   previous page at this level (0 = none)
//   16  u32   next page at this level (0 = none)
//   20  u32   tail page (nodes only): the last child, not listed as an entry
//   24  u16   prefix length shared by every entry after the first
//   26  u8    unknown
//   27  453   entry bitmask: bit p set where an entry ends, p counted from 0x1E0
//   480 ...   entries, packed
// Leaf entry: key | data page (3 bytes big-endian) | data row (1 byte)
// Node entry: key | data page (3 BE) | data row | child page (4 bytes BE)
namespace index_layout {
inline constexpr std::uint8_t kNodePage = 0x03;
inline constexpr std::uint8_t kLeafPage = 0x04;
inline constexpr std::size_t kFreeSpace = 2;
inline constexpr std::size_t kOwner = 4;
inline constexpr std::size_t kPrev = 12;
inline constexpr std::size_t kNext = 16;
inline constexpr std::size_t kTail = 20;
inline constexpr std::size_t kPrefixLen = 24;
inline constexpr std::size_t kMask = 27;
inline constexpr std::size_t kMaskLen = 453;
inline constexpr std::size_t kEntries = 0x1E0;
inline constexpr std::size_t kLeafPointerLen = 4;
inline constexpr std::size_t kNodePointerLen = 8;
}  // namespace index_layout

// One entry as the index stores it: the key bytes and the row it points at.
struct IndexEntry {
    std::vector<std::uint8_t> key;
    std::uint32_t page = 0;   // data page of the row's header slot
    std::uint8_t row = 0;     // slot number on that page
    std::uint32_t child = 0;  // node entries only: the child page whose last entry this copies

    // Entries sort by key bytes, then by row pointer (page first).
    friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// Orders entries the way Jet sorts them: unsigned key bytes, shorter prefix first, then (page, row).
// Negative, zero or positive like memcmp. The child page is not part of the order.
int CompareIndexEntries(const IndexEntry& a, const IndexEntry& b);

// An entry of a decoded page. Its key is the page's key bytes from the previous entry's end
// (0 for the first) to key_end.
struct IndexPageEntry {
    std::uint32_t key_end = 0;
    std::uint32_t page = 0;
    std::uint32_t child = 0;
    std::uint8_t row = 0;
};

struct IndexPage {
    std::uint32_t number = 0;
    bool leaf = true;
    std::uint16_t free_space = 0;
    std::uint32_t owner = 0;
    std::uint32_t prev = 0;
    std::uint32_t next = 0;
    std::uint32_t tail = 0;
    std::uint16_t prefix_len = 0;
    std::size_t used_bytes = 0;  // entry bytes as stored (after prefix compression)
    // The entries' keys back to back (prefix restored), so that a page's entries take two
    // allocations, not one per key.
    std::vector<std::uint8_t> keys;
    std::vector<IndexPageEntry> entries;

    std::span<const std::uint8_t> key(std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : entries[i - 1].key_end;
        return std::span<const std::uint8_t>(keys).subspan(begin, entries[i].key_end - begin);
    }
    // Entry `i` into `out`, reusing the room of its key.
    void Get(std::size_t i, IndexEntry& out) const {
        const std::span<const std::uint8_t> k = key(i);
        out.key.assign(k.begin(), k.end());
        out.page = entries[i].page;
        out.row = entries[i].row;
        out.child = entries[i].child;
    }
    IndexEntry entry(std::size_t i) const {
        IndexEntry e;
        Get(i, e);
        return e;
    }
};

// Decodes the page; `page` must hold one whole page. Throws jet::Error naming the page and the
// offset on anything that does not make sense (wrong type, mask beyond the page, an entry too
// short for its pointer, a prefix longer than the first entry).
IndexPage DecodeIndexPage(std::span<const std::uint8_t> page, std::uint32_t page_number);
// The same into `out`, reusing its room: a walk that decodes page after page into one
// IndexPage allocates nothing once the room is there.
void DecodeIndexPage(std::span<const std::uint8_t> page, std::uint32_t page_number, IndexPage& out);

}  // namespace jet
