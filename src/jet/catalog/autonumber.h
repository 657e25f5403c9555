// AutoNumber counters. A table definition keeps the last number its AutoNumber column handed
// out; one below the highest number in the column makes the next insert fail on a number
// already used. A compaction raises such a counter to that number and keeps every other as it
// is: resetting it to the highest number (as Jet's own compaction does) would hand out again
// the numbers of rows deleted at the end, which other systems may still refer to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace jet {

class Database;
struct Column;
struct RowField;
struct TableDef;

struct AutoNumberCounter {
    const Column* column = nullptr;       // the incrementing Long column; null when none
    std::uint32_t stored = 0;             // as the definition keeps it
    std::optional<std::int32_t> highest;  // highest number in the rows; none when no row has one

    bool below_highest() const { return highest && *highest > std::int32_t(stored); }
    // What a compacted copy keeps.
    std::uint32_t mended() const { return below_highest() ? std::uint32_t(*highest) : stored; }
};

// The counter and the highest number among rows split one after the other, for a pass over
// the rows that reads them anyway.
class AutoNumberScan {
public:
    explicit AutoNumberScan(const TableDef& table);
    void Add(const std::vector<RowField>& fields, std::uint32_t page);  // one row's fields
    void Merge(const AutoNumberScan& other);                            // what a scan of other rows of the table found
    const AutoNumberCounter& counter() const { return counter_; }

private:
    AutoNumberCounter counter_;
    std::size_t column_ = 0;
};

// Reads the counter and scans the rows for the highest number (no scan without such a column).
// The check, the rebuild and the comparison all ask: the rows are scanned once per Database and
// table, and later calls get the same answer. Damaged rows throw kCorrupt (each time).
AutoNumberCounter ReadAutoNumberCounter(const Database& db, const TableDef& table);
// What a pass over every row of the table found (none of them damaged), given to the later
// readers of the counter instead of another scan.
void RememberAutoNumberCounter(const Database& db, const TableDef& table, const AutoNumberCounter& counter);

}  // namespace jet
