#pragma once
// Writing usage maps: the rows that say which pages a table, index or long-value column owns,
// and the global map of page 1.
//
// A map row is kMapRowLen bytes, as Jet creates them:
//   type 0 (inline):    00 | start page u32 | 64-byte bitmap covering start .. start + 511
//   type 1 (reference): 01 | 17 × u32 pointers to 0x05 bitmap pages, pointer i covering
//                       pages [i * 32736, (i + 1) * 32736)
// A 0x05 page is `05 01 00 00` then 4092 bitmap bytes. Bits are LSB first.
// Inline is used whenever the pages fit the 512-page window from their first page rounded
// down to a multiple of 8; a wider range needs one 0x05 page per window it touches.

#include "jet/usage/usage_map.h"
#include "jet/write/row_page.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace jet {

inline constexpr std::size_t kMapRowLen = 69;
inline constexpr std::uint32_t kInlineMapPages = (kMapRowLen - 5) * 8;      // 512
inline constexpr std::size_t kReferenceMapPointers = (kMapRowLen - 1) / 4;  // 17

// The form a map over the page range [first, last] takes. `first > last` is an empty range.
struct UsageMapForm {
    bool inline_map = true;
    std::uint32_t start = 0;             // inline: the first page the bitmap covers
    std::vector<std::uint32_t> windows;  // reference: the 32736-page windows needing a 0x05 page
};
UsageMapForm ChooseUsageMapForm(std::uint32_t first, std::uint32_t last);

struct EncodedUsageMap {
    std::vector<std::uint8_t> row;   // kMapRowLen bytes
    std::vector<Page> bitmap_pages;  // reference maps: one per window, in window order
};

// Encodes a map marking the pages `for_each_page` hands to the function it is given (all inside
// the form's range). Reference maps put their 0x05 pages at `bitmap_page_numbers` (one per
// window).
using MarkPage = std::function<void(std::uint32_t page)>;
EncodedUsageMap EncodeUsageMap(const UsageMapForm& form, const std::function<void(const MarkPage&)>& for_each_page,
                               std::span<const std::uint32_t> bitmap_page_numbers);
// The same for a list of pages.
EncodedUsageMap EncodeUsageMap(const UsageMapForm& form, std::span<const std::uint32_t> pages,
                               std::span<const std::uint32_t> bitmap_page_numbers);

// Page 1's global map, where a set bit means free: pages [0, page_count) are in use and every
// page past them that the map can describe is free. Returns the row (inline, start 0, at least
// kMapRowLen bytes long, with room for pages past the end) when the file is small enough for
// one; otherwise the reference row and its 0x05 pages, numbered from `first_bitmap_page`
// (those pages lie inside page_count).
struct GlobalMapLayout {
    bool inline_map = true;
    std::uint32_t bitmap_pages = 0;
};
inline constexpr std::size_t kMaxGlobalInlineRow = 4096 - 14 - 2 * 2 - kMapRowLen;  // room on page 1
GlobalMapLayout PlanGlobalMap(std::uint32_t pages_without_bitmaps);
EncodedUsageMap EncodeGlobalMap(std::uint32_t page_count, std::uint32_t first_bitmap_page, std::uint32_t bitmap_pages);

// Page 1 itself: a data page owned by page 1 holding the global map (row 0) and the
// all-zero second map row Jet keeps beside it (row 1).
Page BuildGlobalMapPage(std::span<const std::uint8_t> global_row);

}  // namespace jet
