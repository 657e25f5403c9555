#pragma once
// Names in the catalog and the columns that hold object Ids. Jet compares object names
// without regard to ASCII case; the Ids are the tables' TDEF pages, so a compaction renumbers
// every column below (the rebuild writes new Ids, the verifier maps the old ones to compare),
// both by IdInCopy.

#include <cstdint>
#include <string_view>
#include <unordered_map>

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

// Table Ids are page numbers, so they lie below this; every other object's Id lies above it
// (containers 0x0F..., the database 0x10..., the rest 0x8...).
inline constexpr std::uint32_t kFirstIdAbovePages = 1u << 24;
// The Id no object has: page 0 is the header, and Access itself stores 0 for "no object"
// (MSysNavPaneGroups.ObjectID of the groups that are not an object's).
inline constexpr std::uint32_t kNoObject = 0;

// A source table's Id -> its Id in the copy.
using TableIdMap = std::unordered_map<std::uint32_t, std::uint32_t>;

// An Id stored in one of the columns above that names no object: in the range of page numbers,
// where tables' Ids lie, but no table's (a deleted object's, say). A compaction renumbers tables,
// so in a copy that number would come to name whichever table lands on that page.
inline bool NamesNoObject(std::uint32_t id, const TableIdMap& tables) {
    return id != kNoObject && id < kFirstIdAbovePages && !tables.contains(id);
}

// The Id a copy stores for `id`: a table's new Id; kNoObject for an Id that names no object, so
// that it names none in the copy either; any other Id as it is (Ids above the page numbers are
// never renumbered, so they go on naming what they named). The rebuild writes it and the
// verifier expects it.
inline std::uint32_t IdInCopy(std::uint32_t id, const TableIdMap& tables) {
    if (const auto it = tables.find(id); it != tables.end()) return it->second;
    return NamesNoObject(id, tables) ? kNoObject : id;
}

}  // namespace jet
