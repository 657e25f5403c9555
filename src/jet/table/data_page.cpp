#include "jet/table/data_page.h"

#include <algorithm>
#include <string>

#include "jet/core/error.h"

namespace jet {

namespace D = data_layout;

namespace {

// Reads slots 0 to `last` (at most the page's count), handing each to `on_slot(r, slot)`;
// returns the page's count.
template <typename OnSlot>
std::uint16_t ScanSlots(Bytes page, std::uint32_t page_number, std::size_t last, const OnSlot& on_slot) {
    if (page.empty() || page[0] != D::kPageType) ThrowCorrupt("not a data page", page_number, 0);
    const std::uint16_t n = U16(page, D::kNumRows, page_number);
    const std::size_t table_end = D::kSlots + 2 * std::size_t(n);
    if (n > D::kMaxRows || table_end > page.size())
        ThrowCorrupt("data page has " + std::to_string(n) + " row slots", page_number, D::kNumRows);
    // Rows lie between the page's free space, which follows the slot table, and the page end,
    // each ending where the one before it starts. A slot out of that order, deleted or not,
    // makes its neighbours' extents overlap: Jet would read the row after it longer or shorter.
    const std::size_t free = U16(page, D::kFreeSpace, page_number);
    const std::size_t rows_from = table_end + free;
    std::size_t end = page.size();
    const std::size_t upto = std::min<std::size_t>(n, last + 1);
    for (std::uint16_t r = 0; r < upto; ++r) {
        RowSlot s;
        s.raw = std::uint16_t(page[D::kSlots + 2 * r] | page[D::kSlots + 2 * r + 1] << 8);
        s.start = s.raw & D::kOffsetMask;
        const auto fail = [&](const std::string& why) {
            ThrowCorrupt("row " + std::to_string(r) + " starts at " + std::to_string(s.start) + ", " + why, page_number,
                         std::uint32_t(D::kSlots + 2 * r));
        };
        if (s.start > end)
            fail(r == 0 ? "past the page end"
                        : "past the start of row " + std::to_string(r - 1) + " (" + std::to_string(end) +
                              "): the rows overlap");
        if (s.start < table_end) fail("inside the slot table (which ends at " + std::to_string(table_end) + ")");
        if (s.start < rows_from)
            fail("inside the page's free space (" + std::to_string(free) + " bytes from " + std::to_string(table_end) +
                 ")");
        s.length = std::uint16_t(end - s.start);
        end = s.start;
        on_slot(r, s);
    }
    return n;
}

}  // namespace

SlotTable ReadSlots(Bytes page, std::uint32_t page_number) {
    SlotTable slots;
    slots.count_ =
        ScanSlots(page, page_number, D::kMaxRows, [&](std::size_t r, const RowSlot& s) { slots.slots_[r] = s; });
    return slots;
}

std::optional<RowSlot> ReadSlot(Bytes page, std::uint32_t page_number, std::uint8_t row) {
    RowSlot found;
    if (row >= ScanSlots(page, page_number, row, [&](std::size_t r, const RowSlot& s) {
            if (r == row) found = s;
        }))
        return std::nullopt;
    return found;
}

Bytes RowBytes(Bytes page, std::uint32_t page_number, std::uint8_t row) {
    const std::optional<RowSlot> slot = ReadSlot(page, page_number, row);
    if (!slot) ThrowCorrupt("reference to missing row " + std::to_string(row), page_number, D::kNumRows);
    return page.subspan(slot->start, slot->length);
}

}  // namespace jet
