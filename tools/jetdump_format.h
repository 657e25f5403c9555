// Text forms of values as jetdump prints them: the CSV of `mdb-export DB TABLE` (mdbtools 1.0,
// default options, C locale), so the two outputs can be compared byte for byte.
#pragma once

#include <string>

#include "jet/table/tdef.h"
#include "jet/table/value.h"

namespace jetdump {

// "%.8g" of a Single, "%.16g" of a Double (as mdb-export prints them).
std::string FormatSingle(double value);
std::string FormatDouble(double value);
// Scaled int64 with 4 decimals: 35000 -> "3.5000".
std::string FormatCurrency(std::int64_t scaled);
// OLE date as "MM/DD/YY HH:MM:SS"; dates before 1899-12-30 or after year ~2700 print as
// "01/00/00 00:00:00", as mdb-export does.
std::string FormatDateTime(double ole_date);

// One CSV field of `value` in `column`. Nulls and values mdb-export takes for null (empty
// text, binary starting with a 00 byte) give an empty field.
std::string CsvField(const jet::Column& column, const jet::Value& value);
// The same appended to `out`.
void AppendCsvField(std::string& out, const jet::Column& column, const jet::Value& value);

}  // namespace jetdump
