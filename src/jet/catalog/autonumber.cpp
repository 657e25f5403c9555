#include "jet/catalog/autonumber.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "jet/catalog/database.h"
#include "jet/core/bytes.h"
#include "jet/table/row.h"

namespace jet {

AutoNumberScan::AutoNumberScan(const TableDef& table) {
    counter_.stored = table.autonumber;
    for (const Column& c : table.columns)
        if ((c.flags & column_flags::kAutoLong) && c.column_type() == ColumnType::kLong) {
            counter_.column = &c;
            column_ = std::size_t(&c - table.columns.data());
            break;
        }
}

void AutoNumberScan::Add(const std::vector<RowField>& fields, std::uint32_t page) {
    if (!counter_.column || column_ >= fields.size()) return;
    const RowField& f = fields[column_];
    if (!f.present || f.data.size() != 4) return;
    const std::int32_t value = std::int32_t(U32(f.data, 0, page));
    counter_.highest = counter_.highest ? std::max(*counter_.highest, value) : value;
}

void AutoNumberScan::Merge(const AutoNumberScan& other) {
    const auto& highest = other.counter_.highest;
    if (highest) counter_.highest = counter_.highest ? std::max(*counter_.highest, *highest) : *highest;
}

AutoNumberCounter ReadAutoNumberCounter(const Database& db, const TableDef& table) {
    AutoNumberScan scan(table);
    if (!scan.counter().column) return scan.counter();
    {
        std::lock_guard lock(db.counters_mutex_);
        if (auto it = db.counters_.find(table.page); it != db.counters_.end()) return it->second;
    }
    std::vector<RowField> fields;
    db.ForEachRow(table, [&](const RowRef& r) {
        SplitRow(r.bytes, table, r.location.page, fields);
        scan.Add(fields, r.location.page);
    });
    RememberAutoNumberCounter(db, table, scan.counter());
    return scan.counter();
}

void RememberAutoNumberCounter(const Database& db, const TableDef& table, const AutoNumberCounter& counter) {
    if (!counter.column) return;
    std::lock_guard lock(db.counters_mutex_);
    db.counters_.emplace(table.page, counter);
}

}  // namespace jet
