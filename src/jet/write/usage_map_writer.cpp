/*
 * Encodes sets of pages as usage-map rows, either with the bitmap inside the row or with pointers
 * to separate bitmap pages. For ordinary maps, ChooseUsageMapForm picks the form from the page
 * range, the caller supplies one page number per window, and EncodeUsageMap sets the bits. The
 * global map is planned by PlanGlobalMap, encoded with inverted meaning by EncodeGlobalMap and put
 * on its page by BuildGlobalMapPage.
 */
#include "jet/write/usage_map_writer.h"

#include <algorithm>
#include <stdexcept>

#include "jet/core/error.h"
#include "jet/write/put_bytes.h"
#include "jet/write/row_page.h"

namespace jet {
namespace {

constexpr std::uint32_t kBitmapPagePages = usage_layout::kPagesPerBitmapPage;  // 32736

void SetBit(std::uint8_t* bitmap, std::uint32_t bit) { bitmap[bit / 8] |= std::uint8_t(1u << (bit % 8)); }

Page NewBitmapPage(bool all_set) {
    Page page{};
    page[0] = usage_layout::kBitmapPageType;
    page[1] = 0x01;
    if (all_set) std::fill(page.begin() + usage_layout::kBitmapPageData, page.end(), std::uint8_t{0xFF});
    return page;
}

std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

}  // namespace

UsageMapForm ChooseUsageMapForm(std::uint32_t first, std::uint32_t last) {
    UsageMapForm form;
    if (first > last) return form;  // empty: inline, start 0
    // Pages 1003 to 1511 start at 1000 and stay inline, since 1511 - 1000 = 511; a last page of
    // 1512 needs the reference form.
    form.start = first & ~7u;
    if (last - form.start < kInlineMapPages) return form;
    form.inline_map = false;
    // Pages 30000 to 70000 touch windows 0, 1 and 2. A window inside the range gets a bitmap page
    // even if no page in it is marked later.
    for (std::uint32_t w = first / kBitmapPagePages; w <= last / kBitmapPagePages; ++w) form.windows.push_back(w);
    // Windows are ascending, so checking the last one is enough; page 556511 is the highest that
    // 17 pointers reach.
    if (form.windows.back() >= kReferenceMapPointers) throw Error(ErrorCode::kUnsupported, "页范围超出使用映射的容量");
    return form;
}

EncodedUsageMap EncodeUsageMap(const UsageMapForm& form, std::span<const std::uint32_t> pages,
                               std::span<const std::uint32_t> bitmap_page_numbers) {
    return EncodeUsageMap(
        form,
        [&](const MarkPage& mark) {
            for (const std::uint32_t p : pages) mark(p);
        },
        bitmap_page_numbers);
}

EncodedUsageMap EncodeUsageMap(const UsageMapForm& form, const std::function<void(const MarkPage&)>& for_each_page,
                               std::span<const std::uint32_t> bitmap_page_numbers) {
    EncodedUsageMap out;
    out.row.assign(kMapRowLen, 0);
    if (form.inline_map) {
        out.row[0] = usage_layout::kInline;
        put::Le32(&out.row[usage_layout::kInlineStart], form.start);
        for_each_page([&](std::uint32_t p) {
            // Testing against start first keeps the unsigned difference from wrapping.
            if (p < form.start || p - form.start >= kInlineMapPages) throw std::logic_error("page outside inline map");
            SetBit(&out.row[usage_layout::kInlineBitmap], p - form.start);
        });
        return out;
    }
    if (bitmap_page_numbers.size() != form.windows.size()) throw std::logic_error("one 0x05 page per window");
    out.row[0] = usage_layout::kReference;
    for (std::size_t i = 0; i < form.windows.size(); ++i) {
        // The pointer's place follows the window number, not i: a map touching only window 2 fills
        // the third pointer and leaves the others 0.
        put::Le32(&out.row[usage_layout::kReferencePointers + 4 * form.windows[i]], bitmap_page_numbers[i]);
        out.bitmap_pages.push_back(NewBitmapPage(false));
    }
    for_each_page([&](std::uint32_t p) {
        const std::uint32_t w = p / kBitmapPagePages;
        // bitmap_pages was filled in the order of form.windows, so the position found here indexes
        // both.
        auto it = std::find(form.windows.begin(), form.windows.end(), w);
        if (it == form.windows.end()) throw std::logic_error("page outside reference map");
        SetBit(&out.bitmap_pages[std::size_t(it - form.windows.begin())][usage_layout::kBitmapPageData],
               p % kBitmapPagePages);
    });
    return out;
}

// The inline global map's row length: room for every page and, like Jet's own files, for
// more past the end (bitmaps in steps of 64 bytes = 512 pages), as far as page 1 allows.
std::size_t GlobalInlineRowLen(std::uint32_t page_count) {
    const std::size_t needed = CeilDiv(page_count, 8);
    // An exact multiple still gains a step: 512 pages need 64 bytes and get 128, leaving 512 more
    // pages to describe.
    const std::size_t stepped = std::max<std::size_t>(64, (needed / 64 + 1) * 64);
    return 5 + std::min(stepped, kMaxGlobalInlineRow - 5);
}

GlobalMapLayout PlanGlobalMap(std::uint32_t pages_without_bitmaps) {
    // The row limit is 4009 bytes, so up to 32032 pages stay inline. The default result has 0
    // bitmap pages, which EncodeGlobalMap takes as the inline form.
    if (5 + CeilDiv(pages_without_bitmaps, 8) <= kMaxGlobalInlineRow) return {};
    // The 0x05 pages are part of the file they describe.
    std::uint32_t n = 1;
    while (std::uint64_t(n) * kBitmapPagePages < std::uint64_t(pages_without_bitmaps) + n) ++n;
    if (n > kReferenceMapPointers) throw Error(ErrorCode::kUnsupported, "文件太大, 全局使用映射容纳不下");
    return {false, n};
}

EncodedUsageMap EncodeGlobalMap(std::uint32_t page_count, std::uint32_t first_bitmap_page, std::uint32_t bitmap_pages) {
    EncodedUsageMap out;
    if (bitmap_pages == 0) {
        const std::size_t len = GlobalInlineRowLen(page_count);
        if (5 + CeilDiv(page_count, 8) > len) throw std::logic_error("global map row too short");
        out.row.assign(len, 0);
        const std::uint32_t capacity = std::uint32_t(len - usage_layout::kInlineBitmap) * 8;
        // The type and start bytes stay 0, so bit p stands for page p. Bits below page_count stay
        // clear, meaning in use.
        for (std::uint32_t p = page_count; p < capacity; ++p) SetBit(&out.row[usage_layout::kInlineBitmap], p);
        return out;
    }
    out.row.assign(kMapRowLen, 0);
    out.row[0] = usage_layout::kReference;
    for (std::uint32_t i = 0; i < bitmap_pages; ++i) {
        put::Le32(&out.row[usage_layout::kReferencePointers + 4 * i], first_bitmap_page + i);
        // Starting with all bits set leaves the pages past page_count free, and the loop clears
        // only those in use.
        Page page = NewBitmapPage(true);
        for (std::uint32_t p = i * kBitmapPagePages; p < std::min(page_count, (i + 1) * kBitmapPagePages); ++p) {
            const std::uint32_t bit = p % kBitmapPagePages;
            page[usage_layout::kBitmapPageData + bit / 8] &= std::uint8_t(~(1u << (bit % 8)));
        }
        out.bitmap_pages.push_back(page);
    }
    return out;
}

Page BuildGlobalMapPage(std::span<const std::uint8_t> global_row) {
    RowPageBuilder builder(1);
    // The order fixes the slots: the global map must be added first to be row 0. At its longest
    // the page is exactly full: 14 + 4 + 4009 + 69 = 4096.
    builder.Add(global_row);
    const std::vector<std::uint8_t> second(kMapRowLen, 0);
    builder.Add(second);
    return builder.Take();
}

}  // namespace jet
