#pragma once
// Building a row of a table in the Jet 4 layout (jet/table/row.h) from its values, for the rows
// a repair adds to the catalog.

#include <cstdint>
#include <optional>
#include <vector>

#include "jet/table/tdef.h"

namespace jet {

// One value a column, in TableDef::columns order: the stored bytes, or nullopt for null (a
// Boolean's value is whether it is given). A fixed column's bytes must be its length; the row
// counts every column of the definition and keeps a variable offset for each variable one.
std::vector<std::uint8_t> BuildRow(const TableDef& table,
                                   const std::vector<std::optional<std::vector<std::uint8_t>>>& values);

}  // namespace jet
