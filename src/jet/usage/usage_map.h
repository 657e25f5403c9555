// Usage maps: the row bytes of a map turned into the set of pages it marks.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "jet/usage/page_fetch.h"

namespace jet {

// A map is the bytes of one row; byte 0 is its type.
// Type 0 (inline):
//   0  u8   0x00
//   1  u32  start page
//   5  ...  bitmap: bit k (byte k/8, LSB first) stands for page start + k
// Type 1 (reference):
//   0  u8   0x01
//   1  u32 × (row_len - 1) / 4: pointer i (0 = none) names a 0x05 page that covers
//           pages [i * 32736, (i + 1) * 32736)
// Bitmap page (type 0x05):
//   0  05 01 00 00
//   4  4092 bitmap bytes, LSB first
namespace usage_layout {
inline constexpr std::uint8_t kInline = 0x00;
inline constexpr std::uint8_t kReference = 0x01;
inline constexpr std::uint8_t kBitmapPageType = 0x05;
inline constexpr std::size_t kInlineStart = 1;
inline constexpr std::size_t kInlineBitmap = 5;
inline constexpr std::size_t kReferencePointers = 1;
inline constexpr std::size_t kBitmapPageData = 4;
inline constexpr std::size_t kPagesPerBitmapPage = (4096 - kBitmapPageData) * 8;  // 32736
}  // namespace usage_layout

struct UsageMap {
    std::uint8_t type = 0;
    std::uint32_t start_page = 0;             // type 0
    std::vector<std::uint32_t> bitmap_pages;  // type 1: the 0x05 pages it refers to
    std::vector<std::uint32_t> pages;         // set bits below page_count, ascending
    std::uint64_t bits_past_end = 0;          // set bits for pages at or past page_count
    std::uint64_t capacity_end = 0;           // first page number the map can no longer describe
};

// Decodes the map held in `row` (a row on page `holder_page`). Pages of type 0x05 are read
// through `fetch`. Throws jet::Error on an unknown type, a row too short for its type, or a
// pointer to something that is not a bitmap page inside the file.
UsageMap DecodeUsageMap(std::span<const std::uint8_t> row, std::uint32_t holder_page, std::uint32_t page_count,
                        const PageFetch& fetch);
// The same, passing each page to `visit` in ascending order instead of keeping `pages`, for
// maps of large tables.
UsageMap DecodeUsageMap(std::span<const std::uint8_t> row, std::uint32_t holder_page, std::uint32_t page_count,
                        const PageFetch& fetch, const std::function<void(std::uint32_t)>& visit);

// Whether `page` is set in a decoded map (pages are sorted).
bool UsageMapHas(const UsageMap& map, std::uint32_t page);

}  // namespace jet
