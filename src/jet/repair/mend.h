#pragma once
// A damaged database mended in memory, for the rebuild to read (mended_image.h), and the proof
// that a copy of it gives back what was read from the source.
//
// The source is checked first (database_check.h; where its catalog cannot be read even so, the
// catalog is made again first, then the check runs). Each table the check finds damage in is
// read again for what it holds (salvage_table.h) and written anew into the image: its rows,
// indexes made from them, its map and definition. A table whose catalog row is lost comes back
// as Recovered_<page>; rows a unique index would hold twice go to <table>_conflicts; the catalog
// is made again where any of this changes it (salvage_catalog.h). Tables without damage keep
// their pages as they are, so that a sound source is the image unchanged and its copy the
// compaction's, byte for byte.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jet/check/check_report.h"
#include "jet/repair/mended_image.h"
#include "jet/repair/repair_report.h"
#include "jet/repair/salvage_table.h"

namespace jet {

class Database;

class MendedDatabase {
public:
    // Mends `source` (opened with CatalogReading::kNone, kept open while this lives). Throws
    // Error(compact_code::kBeyondRepair) where it cannot: the catalog's definition lost or
    // damaged, an index that can neither be kept nor made again.
    MendedDatabase(const Database& source, const std::string& password, unsigned workers);
    ~MendedDatabase();

    // What the rebuild reads: the source, mended.
    const Database& database() const { return *mended_; }
    const RepairReport& report() const { return report_; }
    // The check of database() when the repair left its pages as the check read them (else null),
    // for the comparison of the copy to pass over what it proved.
    const CheckReport* check() const { return check_ ? &*check_ : nullptr; }
    // Ids that named no object in the source's columns of Ids (a copy sets them to 0).
    std::uint64_t ids_naming_nothing() const { return ids_naming_nothing_; }

    // Proves that every row of each table made again, in `copy` (the rebuild of database()), is a
    // row read from the source as it was, or one the report lists as changed (a value made null,
    // a catalog row added or renamed). Throws Error(kCopyDiffers) when one is not.
    void Prove(const Database& copy) const;

private:
    struct Conflicts {
        std::size_t table;  // in tables_
        std::uint32_t id;
        std::string name;
        std::vector<std::uint32_t> definition_pages;
    };
    void Mend(const std::string& password, unsigned workers);
    // Where a table made again keeps its definition.
    std::vector<std::uint32_t> DefinitionPages(const TableSalvage& table);
    void Write(const TableSalvage& table, const std::vector<std::uint32_t>& definition_pages, bool moved_rows);

    const Database& source_;
    MendedImage image_;
    std::unique_ptr<Database> mended_;
    RepairReport report_;
    std::optional<CheckReport> check_;
    std::uint64_t ids_naming_nothing_ = 0;
    std::vector<TableSalvage> tables_;  // the tables made again, the catalog last when it is one
    std::vector<Conflicts> conflicts_;
};

}  // namespace jet
