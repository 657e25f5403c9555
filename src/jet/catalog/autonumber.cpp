#include "jet/catalog/autonumber.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "jet/catalog/database.h"
#include "jet/core/bytes.h"
#include "jet/table/row.h"

namespace jet {

AutoNumberCounter ReadAutoNumberCounter(const Database& db, const TableDef& table) {
    AutoNumberCounter counter;
    counter.stored = table.autonumber;
    for (const Column& c : table.columns)
        if ((c.flags & column_flags::kAutoLong) && c.column_type() == ColumnType::kLong) {
            counter.column = &c;
            break;
        }
    if (!counter.column) return counter;
    {
        std::lock_guard lock(db.counters_mutex_);
        if (auto it = db.counters_.find(table.page); it != db.counters_.end()) return it->second;
    }
    const std::size_t index = std::size_t(counter.column - table.columns.data());
    std::vector<RowField> fields;
    db.ForEachRow(table, [&](const RowRef& r) {
        SplitRow(r.bytes, table, r.location.page, fields);
        const RowField& f = fields[index];
        if (!f.present || f.data.size() != 4) return;
        const std::int32_t value = std::int32_t(U32(f.data, 0, r.location.page));
        counter.highest = counter.highest ? std::max(*counter.highest, value) : value;
    });
    std::lock_guard lock(db.counters_mutex_);
    db.counters_.emplace(table.page, counter);
    return counter;
}

}  // namespace jet
