// What the structural check finds: damage, harmless notes, and page statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

enum class FindingSeverity {
    kDamage,  // the file is inconsistent: compacting or using it risks data
    kNote,    // left behind by Jet or other writers in healthy files (leaked pages, stale maps)
};

struct CheckFinding {
    FindingSeverity severity = FindingSeverity::kDamage;
    std::uint32_t page = 0;
    std::optional<std::uint32_t> row;
    std::string message;
    // Damage in a structure that a compaction rebuilds from the catalog without reading it
    // (the global map) or mends (an AutoNumber counter below its column's highest number): it
    // does not stop a compaction of the file.
    bool rebuilt_by_compaction = false;
    // The table (its definition page) whose definition, rows, maps, long values or indexes hold
    // the damage; 0 where it is the catalog's as a whole or the file's. For a page two owners
    // claim, `other_table` is the table of the one that claimed it first, when that is a table.
    std::uint32_t table = 0;
    std::uint32_t other_table = 0;
};

struct PageStatistics {
    std::uint32_t page_size = 4096;
    std::uint32_t total_pages = 0;
    // Pages by what owns them.
    std::uint32_t header_pages = 0;      // page 0 and the global map page 1
    std::uint32_t definition_pages = 0;  // table definitions and their continuations
    std::uint32_t data_pages = 0;        // table rows
    std::uint32_t long_value_pages = 0;  // memo/OLE rows
    std::uint32_t index_pages = 0;
    std::uint32_t map_pages = 0;          // usage-map holders and bitmap pages
    std::uint32_t free_pages = 0;         // marked free in the global map
    std::uint32_t unaccounted_pages = 0;  // in use by the global map but owned by nothing
    std::uint32_t blank_pages = 0;        // of those, never written or zeroed when freed (type 0)
    // Bytes still in use.
    std::uint64_t live_rows = 0;
    std::uint64_t live_row_bytes = 0;
    std::uint64_t long_value_bytes = 0;  // bytes of long-value rows reachable from live rows
    std::uint64_t index_entries = 0;
    std::uint64_t index_entry_bytes = 0;
    std::uint64_t deleted_rows = 0;  // deleted slots on owned data pages
    // Estimate of a compacted copy: live rows, long values and indexes packed into full pages.
    std::uint32_t estimated_pages = 0;
    std::uint64_t estimated_size() const { return std::uint64_t{estimated_pages} * page_size; }
    std::uint32_t reclaimable_pages() const {
        return total_pages > estimated_pages ? total_pages - estimated_pages : 0;
    }
};

// Index entries of one index whose keys could be computed from their rows only up to some
// column: their order and their coverage of the rows are checked, their bytes only that far.
struct OrderOnlyKeys {
    std::uint32_t page = 0;  // the table's definition
    std::string index;       // "real index 1 of table 'Customers'"
    std::string reason;      // which column stops the key, and why
    std::uint64_t count = 0;
};

struct KeyComparison {
    std::uint64_t compared = 0;    // entries whose whole key was compared with their row's values
    std::uint64_t order_only = 0;  // entries compared by order and coverage only
    std::vector<OrderOnlyKeys> order_only_keys;
};

// A real index whose entries the check proved bound to the live rows: one entry for each row
// that must have one (all of them, but those an ignore-nulls index leaves out), holding the key
// computed in full from that row, and no other entry; nothing found in the index.
struct BoundIndex {
    std::uint32_t table = 0;  // the table's definition page
    std::uint32_t index = 0;  // its real index number
    std::uint64_t entries = 0;
};

struct CheckReport {
    std::vector<CheckFinding> findings;
    PageStatistics stats;
    KeyComparison keys;
    std::vector<BoundIndex> bound_indexes;  // in the order the check met them
    // Ids in the columns that refer to objects that name none (object_ids.h's NamesNoObject),
    // noted per column: a compaction sets them to 0.
    std::uint64_t ids_naming_nothing = 0;
    // Definition pages in use that no catalog row names and that own data pages in use: tables
    // whose catalog rows are lost (each a damage finding too, the first few of them listed).
    std::vector<std::uint32_t> unnamed_tables;
    // Per table the catalog names (its definition page), the live rows the check read.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> live_rows;

    const BoundIndex* bound(std::uint32_t table, std::uint32_t index) const {
        for (const BoundIndex& b : bound_indexes)
            if (b.table == table && b.index == index) return &b;
        return nullptr;
    }

    // Any damage: what a freshly compacted copy must never show.
    bool damaged() const {
        for (const CheckFinding& f : findings)
            if (f.severity == FindingSeverity::kDamage) return true;
        return false;
    }
    // Damage that a compaction would carry over or trip on: what refuses a source.
    bool damaged_beyond_rebuild() const {
        for (const CheckFinding& f : findings)
            if (f.severity == FindingSeverity::kDamage && !f.rebuilt_by_compaction) return true;
        return false;
    }
};

}  // namespace jet
