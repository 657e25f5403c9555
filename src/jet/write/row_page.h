#pragma once
// Building data pages (type 0x01): table rows, long-value (LVAL) rows, usage-map rows, page 1.
//
// Header (Jet 4):
//   0   u8   0x01
//   1   u8   0x01
//   2   u16  free space = page size - 14 - 2 * rows - sum of row lengths
//   4   u32  owner: TDEF page, "LVAL" for long values, 0 for usage-map holders, 1 on page 1
//   8   u32  0
//   12  u16  number of row slots
//   14  u16 × rows: slot r = start offset of row r (low 13 bits); written without flags
// Rows are stored from the end of the page down, row 0 ending at the page end.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "jet/core/header.h"
#include "jet/table/data_page.h"

namespace jet {

using Page = std::array<std::uint8_t, kPageSize>;
// Receives finished pages in ascending order.
using PageEmit = std::function<void(std::uint32_t page_number, const Page& page)>;

// Field offsets and flags: data_layout in jet/table/data_page.h. What the writer adds:
namespace row_writing {
inline constexpr std::size_t kSlotSize = 2;
// Long values written to LVAL rows: one row holds at most kLvalSingleMax bytes; a chain part
// is a 4-byte pointer to the next part (0 on the last) and up to kLvalChainData bytes.
inline constexpr std::size_t kLvalSingleMax = 4076;
inline constexpr std::size_t kLvalChainData = 4072;
}  // namespace row_writing

// Whether a page holding `rows` rows in `row_bytes` bytes can take one more of `len` bytes.
constexpr bool RowFits(std::size_t rows, std::size_t row_bytes, std::size_t len) {
    return rows < data_layout::kMaxRows &&
           data_layout::kSlots + row_writing::kSlotSize * (rows + 1) + row_bytes + len <= kPageSize;
}

// Where rows go when packed greedily into consecutive pages: the same sequence of lengths
// always lands at the same places, so a layout can be planned before it is written.
class RowPacker {
public:
    struct Place {
        std::uint32_t page_index;  // 0-based among this packer's pages
        std::uint8_t row;
        bool operator==(const Place&) const = default;
    };
    Place Add(std::size_t len);
    std::uint32_t page_count() const { return pages_; }
    std::size_t rows_on_page() const { return rows_; }
    std::size_t bytes_on_page() const { return bytes_; }
    // For each page, by index, the current one included: whether it is left with room for
    // more rows.
    std::vector<bool> RoomByPage() const;
    // A packer at the same place that keeps no bits of pages with room: cheap to copy, for
    // looking ahead.
    RowPacker Position() const {
        RowPacker p;
        p.pages_ = pages_;
        p.rows_ = rows_;
        p.bytes_ = bytes_;
        p.keeps_room_ = false;
        return p;
    }

private:
    std::uint32_t pages_ = 0;
    std::size_t rows_ = 0;
    std::size_t bytes_ = 0;
    std::vector<bool> room_;  // of each page closed
    bool keeps_room_ = true;
    void Close();
};

// A page is listed in a free-space map only with room for a real row; a page left out merely
// wastes its last bytes, one listed wrongly could mislead Jet.
inline constexpr std::size_t kFreeMapMinRoom = 100;
bool HasRoomForFreeMap(std::size_t rows, std::size_t row_bytes);

// One data page being filled.
class RowPageBuilder {
public:
    explicit RowPageBuilder(std::uint32_t owner);
    bool Fits(std::size_t len) const { return RowFits(rows_, bytes_, len); }
    // Appends a row and returns its slot number. The caller checks Fits first.
    std::uint8_t Add(std::span<const std::uint8_t> row);
    // Appends a row of `len` zero bytes and returns them, for the caller to fill before the
    // builder starts over.
    std::span<std::uint8_t> AddRoom(std::size_t len);
    std::size_t row_count() const { return rows_; }
    std::size_t free_space() const;
    bool empty() const { return rows_ == 0; }
    // The finished page; the builder then starts over empty with the same owner.
    Page Take();
    // The same without a copy: the page finished, valid until StartOver().
    const Page& Finished();
    void StartOver();

private:
    std::uint32_t owner_;
    Page page_{};
    std::size_t rows_ = 0;
    std::size_t bytes_ = 0;
};

// Rows packed into consecutive pages first_page, first_page + 1, ... Without an emitter it
// only plans (places rows by length); with one it builds the pages and hands each over when
// it is full and at Finish().
class RowPageWriter {
public:
    struct Ref {
        std::uint32_t page;
        std::uint8_t row;
        bool operator==(const Ref&) const = default;
    };
    RowPageWriter(std::uint32_t owner, std::uint32_t first_page, PageEmit emit = {});
    Ref Add(std::span<const std::uint8_t> row);
    // Writing: adds a row of `len` zero bytes and returns them in the page being built, for the
    // caller to fill before the next Add, AddRoom or Finish (so that a row's bytes can come
    // straight from where they are read).
    std::span<std::uint8_t> AddRoom(std::size_t len);
    Ref Reserve(std::size_t len);  // planning: a row of this length, no bytes
    // Where rows of these lengths would land if added next (the writer is not changed).
    std::vector<Ref> Preview(std::span<const std::size_t> lengths) const;
    // The same into `places`, reusing its room.
    void Preview(std::span<const std::size_t> lengths, std::vector<Ref>& places) const;
    void Finish();
    std::uint32_t first_page() const { return first_page_; }
    std::uint32_t page_count() const { return packer_.page_count(); }
    std::vector<bool> RoomByPage() const;  // from first_page()

private:
    std::uint32_t first_page_;
    PageEmit emit_;
    RowPacker packer_;
    RowPageBuilder builder_;
    std::uint32_t built_page_ = 0;  // page index the builder holds
    bool finished_ = false;
    Ref Place(std::size_t len);  // the packer's place, the page before handed over when left
    void EmitBuilt();
};

}  // namespace jet
