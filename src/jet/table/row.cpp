#include "jet/table/row.h"

#include <algorithm>
#include <string>

#include "jet/core/error.h"

namespace jet {

std::vector<RowField> SplitRow(Bytes row, const TableDef& t, std::uint32_t page) {
    std::vector<RowField> fields;
    SplitRow(row, t, page, fields);
    return fields;
}

void SplitRow(Bytes row, const TableDef& t, std::uint32_t page, std::vector<RowField>& fields) {
    if (row.size() < 2) ThrowCorrupt("row too short", page, 0);
    const std::uint16_t ncols = U16(row, 0, page);
    const std::size_t mask_len = (std::size_t(ncols) + 7) / 8;
    if (mask_len + 2 > row.size()) ThrowCorrupt("row null mask runs past its start", page, 0);
    const std::size_t mask_at = row.size() - mask_len;

    std::size_t nvar = 0;
    std::size_t var_table = 0;  // offset of the nvar field
    if (t.num_var_cols > 0) {
        if (mask_at < 4) ThrowCorrupt("row too short for its variable columns", page, 0);
        var_table = mask_at - 2;
        nvar = U16(row, var_table, page);
        if (2 * (nvar + 1) + 2 > var_table) ThrowCorrupt("row variable offset table runs past its start", page, 0);
    }
    auto var_offset = [&](std::size_t i) { return std::size_t(U16(row, var_table - 2 - 2 * i, page)); };
    const std::size_t var_end = nvar ? var_offset(nvar) : 0;  // eod
    if (nvar && var_end > var_table - 2 * nvar - 2) ThrowCorrupt("row end-of-data offset out of range", page, 0);
    // Writers keep the offsets in order, null columns included (they take no bytes): an entry out
    // of order is damage even where no column reads it, and a copy would carry it.
    for (std::size_t i = 0; i < nvar; ++i)
        if (var_offset(i) > var_offset(i + 1)) ThrowCorrupt("row variable offsets out of order", page, 0);

    fields.assign(t.columns.size(), RowField{});
    std::size_t fixed_end = 2;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const Column& c = t.columns[i];
        RowField& f = fields[i];
        if (c.number >= ncols) continue;  // column added after this row was written
        if (c.fixed() && c.column_type() != ColumnType::kBoolean)
            fixed_end = std::max(fixed_end, 2 + std::size_t(c.fixed_offset) + c.length);
        f.present = (row[mask_at + c.number / 8] >> (c.number % 8)) & 1;
        if (c.column_type() == ColumnType::kBoolean || !f.present) continue;
        if (c.fixed()) {
            const std::size_t at = 2 + std::size_t(c.fixed_offset);
            if (at + c.length > (nvar ? var_table : mask_at))
                ThrowCorrupt("fixed column \"" + c.name + "\" runs past its row", page, 0);
            f.data = row.subspan(at, c.length);
        } else {
            if (c.var_index >= nvar) {
                f.present = false;
                continue;
            }
            const std::size_t start = var_offset(c.var_index);
            const std::size_t end = var_offset(c.var_index + 1);
            if (start > end || end > var_end)
                ThrowCorrupt("variable column \"" + c.name + "\" has bad offsets", page, 0);
            // A number or date kept in a variable column still has its type's size; other sizes
            // read as some other value (and an object Id could not be renumbered in place).
            if (const auto size = LengthOfType(c.column_type()); size && end - start != *size)
                ThrowCorrupt("variable column \"" + c.name + "\" (" + ColumnTypeName(c.type) + ") holds " +
                                 std::to_string(end - start) + " bytes, not " + std::to_string(*size),
                             page, 0);
            f.data = row.subspan(start, end - start);
        }
    }
    if (nvar && var_offset(0) < fixed_end) ThrowCorrupt("row variable data starts inside its fixed columns", page, 0);
}

}  // namespace jet
