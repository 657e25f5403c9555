/*
 * Packs rows into data pages, bytes from the page end down and slots from the header up. RowPacker
 * only counts rows and bytes, RowPageBuilder holds the real page, and RowPageWriter drives both
 * with the same lengths, so a change in the packer's page index is its signal to emit the built
 * page. Both test with RowFits, which keeps them in step. The last page goes out only at Finish().
 */
#include "jet/write/row_page.h"

#include <algorithm>
#include <stdexcept>

#include "jet/core/error.h"
#include "jet/write/put_bytes.h"

namespace jet {

// The subtraction is unsigned, so rows and row_bytes must already fit a page. With 10 rows in 3900
// bytes, 4096 - 14 - 20 - 3900 leaves 162, which is enough.
bool HasRoomForFreeMap(std::size_t rows, std::size_t row_bytes) {
    return rows < data_layout::kMaxRows &&
           kPageSize - data_layout::kSlots - row_writing::kSlotSize * rows - row_bytes >= kFreeMapMinRoom;
}

void RowPacker::Close() {
    if (pages_ > 0 && keeps_room_) room_.push_back(HasRoomForFreeMap(rows_, bytes_));
}

std::vector<bool> RowPacker::RoomByPage() const {
    std::vector<bool> out = room_;
    if (pages_ > 0) out.push_back(HasRoomForFreeMap(rows_, bytes_));
    return out;
}

RowPacker::Place RowPacker::Add(std::size_t len) {
    if (pages_ == 0 || !RowFits(rows_, bytes_, len)) {
        Close();
        ++pages_;
        rows_ = 0;
        bytes_ = 0;
    }
    // Failing again on a fresh page means the row is too long for any page; the limit is 4096 - 14
    // - 2 = 4080 bytes.
    if (!RowFits(rows_, bytes_, len)) throw Error(ErrorCode::kUnsupported, "行超过一页");
    Place place{pages_ - 1, static_cast<std::uint8_t>(rows_)};
    ++rows_;
    bytes_ += len;
    return place;
}

RowPageBuilder::RowPageBuilder(std::uint32_t owner) : owner_(owner) { StartOver(); }

void RowPageBuilder::StartOver() {
    // Clearing the old rows is what lets AddRoom promise zero bytes.
    page_.fill(0);
    page_[0] = 0x01;
    page_[1] = 0x01;
    put::Le32(&page_[data_layout::kOwner], owner_);
    rows_ = 0;
    bytes_ = 0;
}

std::size_t RowPageBuilder::free_space() const {
    return kPageSize - data_layout::kSlots - row_writing::kSlotSize * rows_ - bytes_;
}

std::span<std::uint8_t> RowPageBuilder::AddRoom(std::size_t len) {
    if (!Fits(len)) throw std::logic_error("row does not fit the page");
    // A first row of 100 bytes starts at 3996, and a second of 50 at 3946.
    const std::size_t start = kPageSize - bytes_ - len;
    put::Le16(&page_[data_layout::kSlots + row_writing::kSlotSize * rows_], static_cast<std::uint32_t>(start));
    bytes_ += len;
    ++rows_;
    return std::span<std::uint8_t>(page_).subspan(start, len);
}

std::uint8_t RowPageBuilder::Add(std::span<const std::uint8_t> row) {
    std::copy(row.begin(), row.end(), AddRoom(row.size()).begin());
    return static_cast<std::uint8_t>(rows_ - 1);
}

const Page& RowPageBuilder::Finished() {
    // These two header fields are written only here, so the page is not complete before this call.
    put::Le16(&page_[data_layout::kFreeSpace], static_cast<std::uint32_t>(free_space()));
    put::Le16(&page_[data_layout::kNumRows], static_cast<std::uint32_t>(rows_));
    return page_;
}

Page RowPageBuilder::Take() {
    Page page = Finished();
    StartOver();
    return page;
}

RowPageWriter::RowPageWriter(std::uint32_t owner, std::uint32_t first_page, PageEmit emit)
    : first_page_(first_page), emit_(std::move(emit)), builder_(owner) {}

RowPageWriter::Ref RowPageWriter::Reserve(std::size_t len) {
    const RowPacker::Place place = packer_.Add(len);
    return {first_page_ + place.page_index, place.row};
}

RowPageWriter::Ref RowPageWriter::Place(std::size_t len) {
    const RowPacker::Place place = packer_.Add(len);
    // The first row lands on index 0, which built_page_ already holds, so no empty page is emitted
    // ahead of it.
    if (emit_ && place.page_index != built_page_) {
        EmitBuilt();
        built_page_ = place.page_index;
    }
    return {first_page_ + place.page_index, place.row};
}

void RowPageWriter::EmitBuilt() {
    emit_(first_page_ + built_page_, builder_.Finished());
    builder_.StartOver();
}

RowPageWriter::Ref RowPageWriter::Add(std::span<const std::uint8_t> row) {
    const Ref ref = Place(row.size());
    if (emit_) builder_.Add(row);
    return ref;
}

std::span<std::uint8_t> RowPageWriter::AddRoom(std::size_t len) {
    if (!emit_) throw std::logic_error("room for a row asked of a writer that only plans");
    Place(len);
    return builder_.AddRoom(len);
}

std::vector<RowPageWriter::Ref> RowPageWriter::Preview(std::span<const std::size_t> lengths) const {
    std::vector<Ref> places;
    Preview(lengths, places);
    return places;
}

void RowPageWriter::Preview(std::span<const std::size_t> lengths, std::vector<Ref>& places) const {
    RowPacker sim = packer_.Position();
    places.clear();
    for (std::size_t len : lengths) {
        const RowPacker::Place place = sim.Add(len);
        places.push_back({first_page_ + place.page_index, place.row});
    }
}

void RowPageWriter::Finish() {
    if (finished_) return;
    finished_ = true;
    // A writer that got no rows has page_count 0 and emits nothing.
    if (emit_ && packer_.page_count() > 0) EmitBuilt();
}

std::vector<bool> RowPageWriter::RoomByPage() const { return packer_.RoomByPage(); }

}  // namespace jet
