#pragma once
// What a repair found, mended and lost, as it tells it: one line per finding and per loss, then
// the rows of each table, as TAB-separated text; and a few lines of Chinese for a window. All
// text is UTF-8.
//
// Report text:
//   # <title line>
//   kind <TAB> tier <TAB> table <TAB> page <TAB> row <TAB> column <TAB> key <TAB> detail
//   ... one line per finding or loss ...
//   <empty line>
//   table <TAB> counted <TAB> found <TAB> recovered <TAB> lost <TAB> altered <TAB> moved
//   ... one line per table ...
// tier is "no-loss" or "loss"; page and row are the source's (empty where none applies); key is
// the row's primary key (column=value, ...), else its place. Per table: counted is what its
// definition says, found the rows its pages hold, recovered those in the repaired file (altered
// and moved ones among them), lost those left out: recovered + lost = found. A TAB, line break or
// backslash inside a field is written \t, \n, \r or \\.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jet {

enum class RepairTier {
    kSound,   // nothing to repair: the copy is the compaction's
    kNoLoss,  // only structures around the data mended: every row and value as it was
    kLoss,    // something lost or changed: rows, values, names, a sort order
};

struct RepairFinding {
    enum class Kind {
        kMended,            // a structure made again from what the rows hold
        kKeysKept,          // an index whose keys cannot be computed, kept as stored
        kLostRow,           // a row that cannot be read, left out
        kNullValue,         // a long value that cannot be read, now null
        kLostTable,         // a table whose definition cannot be read, left out
        kRecoveredTable,    // a table whose catalog row is lost, back under a name of its own
        kRenamedTable,      // a table whose name another table has, under another name
        kMovedRow,          // a row breaking a unique index, moved to <table>_conflicts
        kRowsNotFound,      // rows the definition counts that its pages do not hold
        kSortOrderChanged,  // a text column's sort order set to General, its indexes made again
    };
    Kind kind = Kind::kMended;
    std::string table;
    std::optional<std::uint32_t> page;
    std::optional<std::uint32_t> row;
    std::string column;
    std::string key;
    std::string detail;

    bool loss() const;
};

struct RepairTableRows {
    std::string table;
    bool system = false;
    std::uint64_t counted = 0, found = 0, recovered = 0, lost = 0, altered = 0, moved = 0;
    std::uint32_t page = 0;  // its definition's first page in the source
};

struct RepairReport {
    std::vector<RepairFinding> findings;
    std::vector<RepairTableRows> tables;

    RepairTier tier() const;
    std::uint64_t count(RepairFinding::Kind kind) const;
    // Sums over the tables.
    RepairTableRows total() const;

    std::string Text() const;
    // A few lines of Chinese saying what the repair did and lost, for the program's window.
    std::string Summary() const;
};

}  // namespace jet
