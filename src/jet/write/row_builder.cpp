/*
 * Lays out one row as a column count, the fixed area, the variable values, their offset table and
 * the null mask. Fixed values are copied straight to their offsets, while variable ones are first
 * gathered by var_index, because column order need not be offset order. A value or definition that
 * breaks the layout throws std::logic_error.
 */
#include "jet/write/row_builder.h"

#include <algorithm>
#include <stdexcept>

#include "jet/write/put_bytes.h"

namespace jet {

std::vector<std::uint8_t> BuildRow(const TableDef& table,
                                   const std::vector<std::optional<std::vector<std::uint8_t>>>& values) {
    if (values.size() != table.columns.size()) throw std::logic_error("a row needs one value a column");
    std::size_t ncols = 0, fixed_end = 2, nvar = table.num_var_cols;
    for (const Column& c : table.columns) {
        // The mask is indexed by column number, so gaps count too: numbers 0, 1 and 9 give ncols
        // 10 and a two-byte mask.
        ncols = std::max<std::size_t>(ncols, c.number + 1u);
        if (c.fixed() && c.column_type() != ColumnType::kBoolean)
            fixed_end = std::max<std::size_t>(fixed_end, 2u + c.fixed_offset + c.length);
    }
    std::vector<std::uint8_t> row(fixed_end, 0);
    put::Le16(&row[0], std::uint32_t(ncols));
    std::vector<std::uint8_t> mask((ncols + 7) / 8, 0);
    // Variable values in the order of their offsets; a null one takes no bytes.
    std::vector<std::uint16_t> offsets(nvar + 1, 0);
    std::vector<const std::vector<std::uint8_t>*> by_var(nvar, nullptr);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const Column& c = table.columns[i];
        const auto& v = values[i];
        // This comes before the Boolean skip because the bit is all a Boolean stores.
        if (v) mask[c.number / 8] |= std::uint8_t(1u << (c.number % 8));
        if (!v || c.column_type() == ColumnType::kBoolean) continue;
        if (c.fixed()) {
            if (v->size() != c.length) throw std::logic_error("a fixed value of another length than its column's");
            std::copy(v->begin(), v->end(), row.begin() + 2 + c.fixed_offset);
        } else {
            if (c.var_index >= nvar) throw std::logic_error("a variable column past num_var_cols");
            by_var[c.var_index] = &*v;
        }
    }
    if (nvar > 0) {
        for (std::size_t k = 0; k < nvar; ++k) {
            // A null value shares its offset with the next entry, so its length comes out as 0.
            offsets[k] = std::uint16_t(row.size());
            if (by_var[k]) row.insert(row.end(), by_var[k]->begin(), by_var[k]->end());
        }
        offsets[nvar] = std::uint16_t(row.size());
        // eod, the offsets from the last to the first, then their count.
        for (std::size_t k = nvar + 1; k-- > 0;) {
            row.push_back(std::uint8_t(offsets[k]));
            row.push_back(std::uint8_t(offsets[k] >> 8));
        }
        row.push_back(std::uint8_t(nvar));
        row.push_back(std::uint8_t(nvar >> 8));
    }
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

}  // namespace jet
