#pragma once
// Writing a table definition (TDEF, page type 0x02) onto one or more pages.
//
// The definition is one joined buffer: the first page holds its first 4096 bytes (its own
// 8-byte header included), each continuation page `02 01 <free:2> <next:4>` then the next 4088
// bytes. Per page: free = 4096 - bytes on the page - 8, floored at 0; next = the following
// TDEF page or 0. tdef_len (+8) counts the joined buffer and is left as given.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "jet/table/tdef.h"
#include "jet/write/row_page.h"

namespace jet {

std::uint32_t TableDefinitionPageCount(std::size_t buffer_len);

// Pages for `buffer` placed at first_page, first_page + 1, ...
std::vector<Page> SplitTableDefinition(std::span<const std::uint8_t> buffer, std::uint32_t first_page);
// The same placed on `pages`, in their order (TableDefinitionPageCount of them).
std::vector<Page> SplitTableDefinition(std::span<const std::uint8_t> buffer, std::span<const std::uint32_t> pages);

// The definition of a table with the columns of `table` and no index: its statistics, real
// and logical index definitions and index names left out, the counts and tdef_len to match.
// The usage-map references are left as they are, for the writer to set.
std::vector<std::uint8_t> TableDefinitionWithoutIndexes(const TableDef& table);

}  // namespace jet
