#pragma once
// The catalog (MSysObjects) as a repair makes it again. Its rows are read as any table's
// (salvage_table.h); then, of what they say:
//   - a table whose definition cannot be read is lost, its catalog row with it;
//   - a row naming a definition page an earlier row names, or an object that is no table with a
//     page number for its Id, is lost (a copy would give that page to another table);
//   - a table with the name of an earlier one is renamed Recovered_<page>;
//   - a property blob (LvProp) that cannot be read is made null;
//   - rows are added for the tables the repair adds, and for the catalog itself when its own is
//     lost ("MSysObjects": the catalog is known by its page).
// A row that breaks one of its unique indexes (Id; ParentId and Name) is lost, not moved.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jet/repair/repair_report.h"
#include "jet/repair/salvage_table.h"

namespace jet {

class Database;

class CatalogSalvage {
public:
    // Reads the catalog of `db` (opened with or without reading it). Throws Error(kCorrupt)
    // when its definition cannot be read or is not a Jet 4 catalog's.
    CatalogSalvage(const Database& db, const PageOwners& owners, RepairReport& report);

    // The tables its rows keep, by Id, with their names.
    const std::map<std::uint32_t, std::string>& tables() const { return tables_; }
    // Whether a name is taken by a table or object already (ASCII case aside).
    bool NameTaken(const std::string& name) const;

    // Loses table `id`, whose definition the table's own reading could not read.
    void Drop(std::uint32_t id);
    // Adds a row for a table of the repair's: copied from table `like`'s row but for its Id and
    // name (long values left null), or, with `like` 0, a new table's under the Tables container.
    void Add(std::uint32_t id, const std::string& name, std::uint32_t like, bool system);

    // Whether its rows differ from the file's: then it is written again.
    bool changed() const { return changed_; }
    // Its rows and indexes once every change is made; what making its indexes found goes into
    // `report` (each time anew: call it again after more changes with a report of its own).
    // Without `settle_ids`, Ids that name no table of the catalog yet are kept as they are: the
    // tables the repair recovers later may be what they name.
    TableSalvage& Finish(const Database& db, RepairReport& report, bool settle_ids = true);

private:
    struct Object {
        std::uint32_t id = 0, parent = 0;
        std::int16_t type = 0;
        std::uint32_t flags = 0;
        std::string name;
    };
    void Lose(std::size_t row, const std::string& why, RepairReport& report);
    // Names table row `r` Recovered_<its Id> (or _2, ... where `taken` or an object has that).
    void RenameTable(std::size_t r, const std::string& why, const std::set<std::string>& taken, RepairReport& report);
    std::vector<std::uint8_t> BuildObjectRow(std::uint32_t id, const std::string& name, std::uint32_t like,
                                             bool system) const;

    TableSalvage catalog_;
    std::vector<Object> objects_;  // per row of catalog_
    std::map<std::uint32_t, std::string> tables_;
    RepairReport* report_;
    bool changed_ = false;
};

// Table `id` left out (`why`: its definition cannot be read, ...): each row slot of the pages
// naming it listed as lost with its bytes. Returns its line for the report's tables.
RepairTableRows LoseTable(const Database& db, std::uint32_t id, const std::string& name, const std::string& why,
                          const PageOwners& owners, RepairReport& report);

}  // namespace jet
