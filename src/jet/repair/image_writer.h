#pragma once
// Writing a table the repair made again into the mended image: its rows on new data pages in
// their order, each index a new tree of its entries, its owned-pages map on a page of its own,
// and its definition, pointing at them, on the pages given for it. What the rebuild reads of a
// table is there; its other maps (free space, indexes, long values) are left as they were, as
// the rebuild makes them anew without reading them.

#include <cstdint>
#include <vector>

#include "jet/repair/mended_image.h"
#include "jet/repair/salvage_table.h"

namespace jet {

struct TableImage {
    std::uint32_t id = 0;                         // its definition's first page: owner of its pages
    std::vector<std::uint32_t> definition_pages;  // where its definition goes, `id` first
    std::vector<std::uint8_t> definition;         // its bytes; row count, owned map and roots are set here
    std::vector<std::size_t> index_definitions;   // offset of each real index's definition in it
    std::vector<const std::vector<std::uint8_t>*> rows;
    std::vector<std::vector<SalvageEntry>> indexes;  // per real index; SalvageEntry::row is a place in `rows`
};

void WriteTable(MendedImage& image, const TableImage& table);

}  // namespace jet
