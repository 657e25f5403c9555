#include "row_bytes.h"

#include <algorithm>
#include <stdexcept>

#include "jet/write/put_bytes.h"

namespace jetgen {

std::vector<std::uint8_t> EncodeRow(const jet::TableDef& def, const std::vector<StoredField>& fields) {
    std::size_t ncols = 0, nvar = 0, fixed_end = 2;
    for (const jet::Column& c : def.columns) {
        ncols = std::max<std::size_t>(ncols, c.number + 1u);
        if (c.column_type() == jet::ColumnType::kBoolean) continue;
        if (c.fixed())
            fixed_end = std::max<std::size_t>(fixed_end, 2u + c.fixed_offset + c.length);
        else
            nvar = std::max<std::size_t>(nvar, c.var_index + 1u);
    }
    std::vector<std::uint8_t> row(fixed_end, 0);
    jet::put::Le16(row.data(), std::uint32_t(ncols));
    std::vector<std::uint8_t> mask((ncols + 7) / 8, 0);
    std::vector<std::size_t> starts(nvar + 1, 0), ends(nvar, 0);
    std::vector<const StoredField*> var_fields(nvar, nullptr);
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        const jet::Column& c = def.columns[i];
        const StoredField& f = fields[i];
        if (f.present) mask[c.number / 8] |= std::uint8_t(1u << (c.number % 8));
        if (!f.present || c.column_type() == jet::ColumnType::kBoolean) continue;
        if (c.fixed()) {
            if (f.bytes.size() != c.length) throw std::logic_error("fixed value of the wrong size: " + c.name);
            std::copy(f.bytes.begin(), f.bytes.end(), row.begin() + 2 + c.fixed_offset);
        } else {
            var_fields[c.var_index] = &f;
        }
    }
    // Variable columns in slot order; a null one takes no bytes.
    for (std::size_t v = 0; v < nvar; ++v) {
        starts[v] = row.size();
        if (var_fields[v]) row.insert(row.end(), var_fields[v]->bytes.begin(), var_fields[v]->bytes.end());
    }
    starts[nvar] = row.size();  // end of data
    if (nvar > 0) {
        for (std::size_t v = nvar + 1; v-- > 0;) {
            row.push_back(std::uint8_t(starts[v]));
            row.push_back(std::uint8_t(starts[v] >> 8));
        }
        row.push_back(std::uint8_t(nvar));
        row.push_back(std::uint8_t(nvar >> 8));
    }
    row.insert(row.end(), mask.begin(), mask.end());
    return row;
}

std::vector<std::uint8_t> EncodeText(std::u16string_view text, bool compress) {
    compress = compress && !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x01 && c <= 0xFF; });
    std::vector<std::uint8_t> out;
    if (compress) {
        out.reserve(text.size() + 2);
        out.push_back(0xFF);
        out.push_back(0xFE);
        for (char16_t c : text) out.push_back(std::uint8_t(c));
        return out;
    }
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(std::uint8_t(c));
        out.push_back(std::uint8_t(c >> 8));
    }
    return out;
}

}  // namespace jetgen
