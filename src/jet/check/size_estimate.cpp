#include "jet/check/size_estimate.h"

namespace jet {

void CompactedSizeEstimate::Packer::Add(std::size_t length) {
    const std::size_t need = length + 2;
    if (pages == 0 || used + need > kRowPageRoom || rows == kMaxRowsPerPage) {
        ++pages;
        used = 0;
        rows = 0;
    }
    used += need;
    ++rows;
}

void CompactedSizeEstimate::BeginTable(std::size_t tdef_len, std::size_t usage_maps) {
    pages_ += 1;
    if (tdef_len > kPageSize) pages_ += (tdef_len - kPageSize + (kPageSize - 8) - 1) / (kPageSize - 8);
    maps_ += usage_maps;
    rows_ = Packer{};
    long_values_.clear();
}

void CompactedSizeEstimate::AddRow(std::size_t length) { rows_.Add(length); }

void CompactedSizeEstimate::AddLongValueRow(std::uint16_t column, std::size_t length) {
    long_values_[column].Add(length);
}

void CompactedSizeEstimate::AddIndexPages(std::uint64_t pages) { pages_ += pages + BitmapPages(pages); }

std::uint64_t CompactedSizeEstimate::BitmapPages(std::uint64_t pages) {
    // Where the range starts within its 8 pages is not known here: the middle is taken.
    if (pages + 4 <= kInlineMapPages) return 0;
    return (pages + kBitmapPagePages - 1) / kBitmapPagePages;
}

void CompactedSizeEstimate::EndTable() {
    // Each data and long-value range has two maps: the pages it owns, and those with room.
    pages_ += rows_.pages + 2 * BitmapPages(rows_.pages);
    for (const auto& [column, packer] : long_values_) pages_ += packer.pages + 2 * BitmapPages(packer.pages);
    rows_ = Packer{};
    long_values_.clear();
}

void CompactedSizeEstimate::Add(const CompactedSizeEstimate& other) {
    pages_ += other.pages_ - kFilePages;  // its page 0 and global map are this one's
    maps_ += other.maps_;
}

std::uint64_t CompactedSizeEstimate::PagesForMaps() const {
    const std::uint64_t per_page = kRowPageRoom / (kUsageMapRowLen + 2);
    return (maps_ + per_page - 1) / per_page;
}

}  // namespace jet
