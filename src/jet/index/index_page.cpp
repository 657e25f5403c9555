/*
 * Decodes an index page, node or leaf, into an IndexPage, and defines the order of index entries.
 * Decoding reads the header fields, then walks the entry mask, whose set bits mark where entries
 * end, restores the prefix shared with the first entry and splits each entry into key and pointer.
 * Key bytes are stored back to back in one buffer, with each entry recording where its key ends.
 * Pages that break the layout raise kCorrupt with the page number and offset.
 */
#include "jet/index/index_page.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "jet/core/error.h"

namespace jet {
namespace {

namespace L = index_layout;

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is widened to unsigned first, as shifting it by 24 as an int could reach the sign
// bit.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint32_t Be24(const std::uint8_t* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }
std::uint32_t Be32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

[[noreturn]] void Damaged(std::uint32_t page, std::size_t offset, const std::string& what) {
    throw Error(ErrorCode::kCorrupt, "index: " + what, page, static_cast<std::uint32_t>(offset));
}

}  // namespace

// Keys compare as unsigned bytes, and a key that is the beginning of another sorts first: 01 02
// comes before 01 02 00. Equal keys are ordered by page, then row, so 0 means all three match.
int CompareIndexEntries(const IndexEntry& a, const IndexEntry& b) {
    const std::size_t n = std::min(a.key.size(), b.key.size());
    if (n != 0) {
        if (int c = std::memcmp(a.key.data(), b.key.data(), n); c != 0) return c < 0 ? -1 : 1;
    }
    if (a.key.size() != b.key.size()) return a.key.size() < b.key.size() ? -1 : 1;
    if (a.page != b.page) return a.page < b.page ? -1 : 1;
    if (a.row != b.row) return a.row < b.row ? -1 : 1;
    return 0;
}

IndexPage DecodeIndexPage(std::span<const std::uint8_t> page, std::uint32_t page_number) {
    IndexPage out;
    DecodeIndexPage(page, page_number, out);
    return out;
}

// Fills a caller's IndexPage, replacing its previous entries, so one object can serve for many
// pages. If it throws, out may be left partly filled.
void DecodeIndexPage(std::span<const std::uint8_t> page, std::uint32_t page_number, IndexPage& out) {
    if (page.size() < L::kEntries + 1)
        Damaged(page_number, 0, "page too small (" + std::to_string(page.size()) + " bytes)");
    const std::uint8_t* p = page.data();
    out.number = page_number;
    if (p[0] != L::kNodePage && p[0] != L::kLeafPage)
        Damaged(page_number, 0, "not an index page (type " + std::to_string(p[0]) + ")");
    out.leaf = p[0] == L::kLeafPage;
    out.free_space = static_cast<std::uint16_t>(Le16(p + L::kFreeSpace));
    out.owner = Le32(p + L::kOwner);
    out.prev = Le32(p + L::kPrev);
    out.next = Le32(p + L::kNext);
    out.tail = Le32(p + L::kTail);
    out.prefix_len = static_cast<std::uint16_t>(Le16(p + L::kPrefixLen));

    // Entries can reach no further than the page end or the last position the mask can express,
    // whichever comes first.
    const std::size_t room = std::min(page.size() - L::kEntries, L::kMaskLen * 8);
    const std::size_t pointer_len = out.leaf ? L::kLeafPointerLen : L::kNodePointerLen;
    std::size_t start = 0;
    const std::uint8_t* prefix = nullptr;  // the first entry's first prefix_len bytes, as stored
    out.keys.clear();
    out.entries.clear();
    for (std::size_t bit = 0; bit < L::kMaskLen * 8; ++bit) {
        if (!(p[L::kMask + bit / 8] & (1u << (bit % 8)))) continue;
        // Bits 12 and 20 set, for example, give a first entry of bytes 0 to 11 and a second of
        // bytes 12 to 19, counted from kEntries.
        const std::size_t end = bit;  // the entry ends here; the next one starts here
        if (end > room) Damaged(page_number, L::kMask + bit / 8, "entry mask runs past the page end");
        // Bits are visited in rising order, so this catches bit 0, which would end the first entry
        // before it has a byte.
        if (end <= start) Damaged(page_number, L::kMask + bit / 8, "empty entry in the entry mask");
        const std::uint8_t* stored = p + L::kEntries + start;
        const std::size_t stored_len = end - start;

        const std::size_t key_begin = out.keys.size();
        if (out.entries.empty()) {
            if (out.prefix_len > stored_len) Damaged(page_number, L::kPrefixLen, "prefix longer than the first entry");
            // Points into the page and not into out.keys, whose storage may move as it grows.
            prefix = stored;
        } else {
            // Later entries are stored without the shared prefix: with prefix_len 3, an entry of 9
            // stored bytes becomes 12 here.
            out.keys.insert(out.keys.end(), prefix, prefix + out.prefix_len);
        }
        out.keys.insert(out.keys.end(), stored, stored + stored_len);
        const std::size_t len = out.keys.size() - key_begin;
        if (len < pointer_len)
            Damaged(page_number, L::kEntries + start,
                    "entry of " + std::to_string(len) + " bytes is shorter than its pointer");
        // The pointer is taken from the end of the rebuilt entry, since a long prefix may cover
        // part of the pointer as well as the key.
        const std::uint8_t* ptr = out.keys.data() + out.keys.size() - pointer_len;
        IndexPageEntry& e = out.entries.emplace_back();
        e.page = Be24(ptr);
        e.row = ptr[3];
        // Only node entries carry a child page, in the four bytes after page and row; reading them
        // on a leaf would go past its shorter pointer.
        e.child = out.leaf ? 0 : Be32(ptr + 4);
        // Dropping the pointer leaves only key bytes in the buffer, so this key begins at the
        // previous entry's key_end, or at 0 for the first.
        out.keys.resize(out.keys.size() - pointer_len);
        e.key_end = static_cast<std::uint32_t>(out.keys.size());
        start = end;
    }
    out.used_bytes = start;
}

}  // namespace jet
