#include "jet/table/data_page.h"

#include <string>

#include "jet/core/error.h"

namespace jet {

namespace D = data_layout;

std::vector<RowSlot> ReadSlots(Bytes page, std::uint32_t page_number) {
    if (page.empty() || page[0] != D::kPageType) ThrowCorrupt("not a data page", page_number, 0);
    const std::uint16_t n = U16(page, D::kNumRows, page_number);
    const std::size_t table_end = D::kSlots + 2 * std::size_t(n);
    if (n > D::kMaxRows || table_end > page.size())
        ThrowCorrupt("data page has " + std::to_string(n) + " row slots", page_number, D::kNumRows);
    std::vector<RowSlot> slots(n);
    std::size_t end = page.size();
    for (std::uint16_t r = 0; r < n; ++r) {
        RowSlot& s = slots[r];
        s.raw = U16(page, D::kSlots + 2 * r, page_number);
        s.start = s.raw & D::kOffsetMask;
        // A slot past the previous row's start breaks the downward layout: damage, unless the
        // row is deleted (deleted rows have no bytes we need).
        if (s.start < table_end || s.start > end) {
            if (s.deleted()) {
                s.start = std::uint16_t(end);
                s.length = 0;
                continue;
            }
            ThrowCorrupt("row " + std::to_string(r) + " lies outside its page", page_number,
                         std::uint32_t(D::kSlots + 2 * r));
        }
        s.length = std::uint16_t(end - s.start);
        end = s.start;
    }
    return slots;
}

Bytes RowBytes(Bytes page, std::uint32_t page_number, std::uint8_t row) {
    const auto slots = ReadSlots(page, page_number);
    if (row >= slots.size())
        ThrowCorrupt("reference to missing row " + std::to_string(row), page_number, D::kNumRows);
    return page.subspan(slots[row].start, slots[row].length);
}

}  // namespace jet
