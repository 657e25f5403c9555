#pragma once
// Reading the source the way the rebuild needs it: every live row of a table as raw bytes,
// overflow rows followed to their data.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "jet/core/bytes.h"
#include "jet/table/tdef.h"

namespace jet {

class Pager;

// The bytes of the row whose header slot is `header`, following overflow pointers (bounded,
// cycle-checked) to where the data really is. `table_page` is the owner every page must have.
// Throws kCorrupt on a deleted or missing slot, a bad pointer or a loop.
std::vector<std::uint8_t> ReadRowData(const Pager& pager, RowPointer header, std::uint32_t table_page);

// Every live row of the table in page order of its owned-pages map: header pointer and bytes.
void ForEachLiveRow(const Pager& pager, const TableDef& def,
                    const std::function<void(RowPointer header, std::span<const std::uint8_t> row)>& fn);

}  // namespace jet
