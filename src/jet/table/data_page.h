// Data pages (type 0x01): table rows, long-value rows and usage-map rows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "jet/core/bytes.h"

namespace jet {

// Data page header (Jet 4):
//   0  u8   0x01        1 u8 0x01        2 u16 free space
//   4  u32  owner: TDEF page, "LVAL" for long-value pages, 0 for usage-map holders
//   8  u32  unknown (write 0)
//   12 u16  number of row slots
//   14 u16 x n  slots: low 13 bits = row start, 0x8000 deleted (or overflow target), 0x4000 overflow
// Rows grow down from the page end: row 0 ends at the page end, row r ends where row r-1 starts.
namespace data_layout {
inline constexpr std::uint8_t kPageType = 0x01;
inline constexpr std::size_t kFreeSpace = 2;
inline constexpr std::size_t kOwner = 4;
inline constexpr std::size_t kNumRows = 12;
inline constexpr std::size_t kSlots = 14;
inline constexpr std::uint16_t kOffsetMask = 0x1FFF;
inline constexpr std::uint16_t kDeletedFlag = 0x8000;
inline constexpr std::uint16_t kOverflowFlag = 0x4000;
inline constexpr std::uint32_t kLvalOwner = 0x4C41564C;  // "LVAL" read as LE u32
inline constexpr std::size_t kMaxRows = 255;
}  // namespace data_layout

struct RowSlot {
    std::uint16_t raw = 0;
    std::uint16_t start = 0;  // offset in the page
    std::uint16_t length = 0;
    bool deleted() const { return raw & data_layout::kDeletedFlag; }
    bool overflow() const { return raw & data_layout::kOverflowFlag; }
    // A row a table scan returns: neither deleted nor an overflow target (both carry 0x8000).
    bool live() const { return !deleted(); }
};

// The slots of one data page, held inline (a page has at most kMaxRows): reading them
// allocates nothing.
class SlotTable {
public:
    std::size_t size() const { return count_; }
    const RowSlot& operator[](std::size_t i) const { return slots_[i]; }
    const RowSlot& at(std::size_t i) const {
        if (i >= count_) throw std::out_of_range("no such row slot");
        return slots_[i];
    }
    const RowSlot* begin() const { return slots_.data(); }
    const RowSlot* end() const { return slots_.data() + count_; }

private:
    friend SlotTable ReadSlots(Bytes page, std::uint32_t page_number);
    std::array<RowSlot, data_layout::kMaxRows> slots_;
    std::size_t count_ = 0;
};

// The slots of a data page. Every slot, deleted ones too, is checked to start at or below the
// start of the one before it (row 0: the page end) and above the slot table and the free space
// after it (the header's free-space field), so that no two rows overlap. Throws kCorrupt naming
// `page_number`.
SlotTable ReadSlots(Bytes page, std::uint32_t page_number);

// Slot `row` alone, checked as ReadSlots checks it and the slots before it; nullopt when the
// page has fewer slots.
std::optional<RowSlot> ReadSlot(Bytes page, std::uint32_t page_number, std::uint8_t row);

// Row `row` of a data page (any flags), or kCorrupt if there is no such slot.
Bytes RowBytes(Bytes page, std::uint32_t page_number, std::uint8_t row);

}  // namespace jet
