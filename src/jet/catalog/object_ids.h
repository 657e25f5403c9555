#pragma once
// Names in the catalog and the columns that hold object Ids. Jet compares object names
// without regard to ASCII case; the Ids are the tables' TDEF pages, so a compaction renumbers
// every column below (the rebuild writes new Ids, the verifier maps the old ones to compare).

#include <string_view>

#include "jet/table/column_type.h"
#include "jet/table/tdef.h"

namespace jet {

inline bool SameAsciiName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

struct IdColumnRule {
    const char* table;
    const char* column;
};
inline constexpr IdColumnRule kIdColumns[] = {
    {"MSysObjects", "Id"},
    {"MSysObjects", "ParentId"},
    {"MSysACEs", "ObjectId"},
    {"MSysNavPaneGroupToObjects", "ObjectID"},
    {"MSysNavPaneGroups", "ObjectID"},
    {"MSysNavPaneObjectIDs", "Id"},
};

// True when `column` of the table known as `table` holds object Ids: named by a rule and of
// type Long (the rebuild refuses a named column whose definition gives another length).
// The catalog is to be passed as "MSysObjects" whatever its own row calls it.
inline bool HoldsObjectId(std::string_view table, const Column& column) {
    if (column.type != std::uint8_t(ColumnType::kLong)) return false;
    for (const IdColumnRule& rule : kIdColumns)
        if (SameAsciiName(table, rule.table) && SameAsciiName(column.name, rule.column)) return true;
    return false;
}

}  // namespace jet
