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
  long_values_ = Packer{};
}

void CompactedSizeEstimate::AddRow(std::size_t length) { rows_.Add(length); }

void CompactedSizeEstimate::AddLongValueRow(std::size_t length) { long_values_.Add(length); }

void CompactedSizeEstimate::EndTable() {
  pages_ += rows_.pages + long_values_.pages;
  rows_ = Packer{};
  long_values_ = Packer{};
}

std::uint64_t CompactedSizeEstimate::PagesForMaps() const {
  const std::uint64_t per_page = kRowPageRoom / (kUsageMapRowLen + 2);
  return (maps_ + per_page - 1) / per_page;
}

}  // namespace jet
