#include "jet/usage/usage_map.h"

#include <algorithm>
#include <string>

#include "jet/core/error.h"

namespace jet {
namespace {

namespace L = usage_layout;

std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }

[[noreturn]] void Damaged(std::uint32_t page, std::size_t offset, const std::string& what) {
    throw Error(ErrorCode::kCorrupt, "usage map: " + what, page, static_cast<std::uint32_t>(offset));
}

// Passes the pages of `bitmap` (bit k = page first + k) to `visit`, counting those past the end.
void AddBits(std::span<const std::uint8_t> bitmap, std::uint64_t first, std::uint32_t page_count, UsageMap& map,
             const std::function<void(std::uint32_t)>& visit) {
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        const std::uint8_t b = bitmap[i];
        if (b == 0) continue;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (!(b & (1u << bit))) continue;
            const std::uint64_t page = first + i * 8 + bit;
            if (page < page_count)
                visit(static_cast<std::uint32_t>(page));
            else
                ++map.bits_past_end;
        }
    }
}

}  // namespace

UsageMap DecodeUsageMap(std::span<const std::uint8_t> row, std::uint32_t holder_page, std::uint32_t page_count,
                        const PageFetch& fetch) {
    std::vector<std::uint32_t> pages;
    UsageMap map =
        DecodeUsageMap(row, holder_page, page_count, fetch, [&](std::uint32_t page) { pages.push_back(page); });
    map.pages = std::move(pages);
    return map;
}

UsageMap DecodeUsageMap(std::span<const std::uint8_t> row, std::uint32_t holder_page, std::uint32_t page_count,
                        const PageFetch& fetch, const std::function<void(std::uint32_t)>& visit) {
    if (row.empty()) Damaged(holder_page, 0, "empty usage map row");
    UsageMap map;
    map.type = row[0];
    if (map.type == L::kInline) {
        if (row.size() < L::kInlineBitmap)
            Damaged(holder_page, 0, "inline map row of " + std::to_string(row.size()) + " bytes");
        map.start_page = Le32(row.data() + L::kInlineStart);
        const auto bitmap = row.subspan(L::kInlineBitmap);
        map.capacity_end = std::uint64_t{map.start_page} + bitmap.size() * 8;
        AddBits(bitmap, map.start_page, page_count, map, visit);
    } else if (map.type == L::kReference) {
        const std::size_t pointers = (row.size() - L::kReferencePointers) / 4;
        for (std::size_t i = 0; i < pointers; ++i) {
            const std::uint32_t bitmap_page = Le32(row.data() + L::kReferencePointers + 4 * i);
            if (bitmap_page == 0) continue;
            if (bitmap_page >= page_count || bitmap_page < 2)
                Damaged(holder_page, L::kReferencePointers + 4 * i,
                        "bitmap page " + std::to_string(bitmap_page) + " outside the file");
            if (std::find(map.bitmap_pages.begin(), map.bitmap_pages.end(), bitmap_page) != map.bitmap_pages.end())
                Damaged(holder_page, L::kReferencePointers + 4 * i,
                        "bitmap page " + std::to_string(bitmap_page) + " referenced twice");
            const auto page = fetch(bitmap_page);
            if (page.size() <= L::kBitmapPageData || page[0] != L::kBitmapPageType)
                Damaged(bitmap_page, 0, "page referenced by a usage map is not a bitmap page");
            const auto bitmap = page.subspan(L::kBitmapPageData);
            map.bitmap_pages.push_back(bitmap_page);
            AddBits(bitmap.first(std::min(bitmap.size(), L::kPagesPerBitmapPage / 8)),
                    i * std::uint64_t{L::kPagesPerBitmapPage}, page_count, map, visit);
        }
        map.capacity_end = pointers * std::uint64_t{L::kPagesPerBitmapPage};
    } else {
        Damaged(holder_page, 0, "unknown usage map type " + std::to_string(map.type));
    }
    return map;
}

bool UsageMapHas(const UsageMap& map, std::uint32_t page) {
    return std::binary_search(map.pages.begin(), map.pages.end(), page);
}

}  // namespace jet
