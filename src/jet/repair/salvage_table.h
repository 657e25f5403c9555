#pragma once
// What a repair makes of one table of a damaged file: its rows (salvage_rows.h) and, computed
// from them, the entries of each of its indexes, with the rows a unique index would hold twice
// set apart.
//
// An index's entries, per row:
//   - where every key can be computed (numbers, dates, currency, binary, text under the
//     General sort order): the key computed from the row, or the stored one where it is one of
//     the two a writer may store for it (expansions counted one way or the other);
//   - where some cannot (text in another sort order such as Chinese PRC, types whose keys are not
//     computed, characters whose codes are not known): the stored keys, when the stored tree is
//     whole and holds every row once under a key that agrees with the row as far as it can be
//     computed; else, for text in another sort order, that column's sort order becomes General
//     and the keys are computed; anything else stops the repair (Error kUnsupported). No key is
//     ever guessed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jet/catalog/object_ids.h"
#include "jet/repair/repair_report.h"
#include "jet/repair/salvage_rows.h"
#include "jet/table/tdef.h"
#include "jet/usage/page_bits.h"

namespace jet {

class Database;

// The data pages of the file by the table their owner field names, and the pages the global map
// marks free (none known when it cannot be read): where a table's own map cannot be read.
class PageOwners {
public:
    explicit PageOwners(const Database& db);
    std::vector<std::uint32_t> PagesNaming(std::uint32_t tdef) const;  // ascending, less the free ones

private:
    std::map<std::uint32_t, std::vector<std::uint32_t>> by_owner_;
    PageBits free_;
};

// An index's tree as stored, read as far as it goes.
struct StoredIndex {
    bool whole = false;   // walked to its end with no problem, every page its table's
    std::string problem;  // what stopped or troubled the walk
    // (row address as RowPointer::ToU32, key), by address.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> entries;
    // The entries for the row at `address`: [first, last).
    std::pair<std::size_t, std::size_t> at(std::uint32_t address) const;
};

struct SalvageEntry {
    std::vector<std::uint8_t> key;
    std::uint32_t row = 0;  // position in TableSalvage::rows.rows
};

struct TableSalvage {
    std::uint32_t page = 0;    // its definition's first page in the source: the table's Id
    std::string name;          // as the repaired catalog names it
    std::string catalog_name;  // as the source's catalog names it ("" for none)
    bool system = false;       // a system table (the catalog's flags, else its definition, say so)
    TableDef def;              // as the repaired file holds it
    TableRows rows;
    std::vector<StoredIndex> stored;                 // per real index, as the source holds it
    std::vector<std::vector<SalvageEntry>> indexes;  // per real index
    std::vector<bool> moved;                         // per row: set apart for breaking a unique index
    std::uint64_t counted = 0;                       // rows the definition counts
    std::vector<std::string> cut_off;                // why rows may be missing (map past the end, ...)

    std::uint64_t found() const { return rows.rows.size() + rows.lost.size(); }
    std::uint64_t kept() const;
};

// Reads table `page`: its definition (Error kCorrupt when it cannot be read), its indexes as
// stored, its data pages and rows; reports each row lost and each value made null. Its data
// pages are those its owned-pages map lists that name it, as Jet reads them (where the map's row
// or the map cannot be read: those naming it that the global map does not mark free), those
// naming it that an entry of one of its indexes points at, and, of a user table, the others
// naming it that the global map does not mark free (Jet leaves such pages behind only for system
// tables; rows on them are counted as not read).
TableSalvage ReadTable(const Database& db, std::uint32_t page, const std::string& name, const std::string& catalog_name,
                       bool system, const PageOwners& owners, RepairReport& report);

// What happens to a row that would make a unique index hold one key twice: moved to the
// table's conflicts table, or lost (rows of the catalog, or of a table whose rows name objects
// by Id, which would not follow the objects under another table's name).
enum class ConflictPolicy { kMove, kLose };

// Computes the entries of every index from the rows (above), sets apart the rows that break a
// unique index (TableSalvage::moved, their entries left out), and reports what was made again,
// kept, changed and set apart, as moved or as lost after `conflicts`.
void IndexTable(const Database& db, TableSalvage& table, ConflictPolicy conflicts, RepairReport& report);

// Stores 0 for each Id, in the columns of `table` (known as `known_as`) that hold object Ids, that
// names no table of `tables`, as a copy stores it (IdInCopy), so that keys computed from the rows
// are the copy's; `zeroed(row, column)` is told of each. Rows the repair built are left alone.
void ZeroIdsNamingNothing(TableSalvage& table, std::string_view known_as, const TableIdMap& tables,
                          const std::function<void(std::size_t, std::size_t)>& zeroed = {});

// Of `tables` (by Id), those a row read from the source can name: none the repair adds on pages
// past the source's `source_pages`.
TableIdMap IdsTheSourceCanName(const std::map<std::uint32_t, std::string>& tables, std::uint32_t source_pages);

// Takes the rows set apart out of the table's rows into its lost ones; returns which of its rows
// (by their places before) went.
std::vector<bool> LoseSetApartRows(TableSalvage& table);

// Compares the rows found with the definition's count, and reports rows it counts that were
// not found (unless an index shows the count alone is wrong); of a system table, whose count Jet
// does not keep exact, the rows seen but not read.
void CountRows(const TableSalvage& table, RepairReport& report);

// The row's key for a report: its primary key's (else the first unique index's) columns and
// values, "Column=value, ..."; empty when it has neither.
std::string RowKeyText(const Database& db, const TableDef& def, Bytes row, std::uint32_t page);

// An OLE date (days from 1899-12-30) as "YYYY-MM-DD hh:mm:ss"; one outside Jet's years (100 to
// 9999), as damage leaves them, as its number.
std::string OleDateText(double ole);

}  // namespace jet
