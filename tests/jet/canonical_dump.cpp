/*
 * Prints one table of a decoded database as canonical text that can be compared or hashed.
 * CanonicalSection writes the table and column lines, then has each row decoded, joins its values
 * with tabs and sorts the finished lines. CanonicalValue picks the format by column type and hands
 * text, binary, dates and currency to the helpers. Floating-point numbers appear as their bits and
 * long values as a hash, so decimal rounding plays no part and lines stay short.
 */
#include "canonical_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "jet/core/utf.h"
#include "sha256.h"

namespace jet::testing {

namespace {

// These words are part of the dump text, so changing one changes the dump of each table with such
// a column.
const char* TypeName(ColumnType t) {
    switch (t) {
        case ColumnType::kBoolean:
            return "boolean";
        case ColumnType::kByte:
            return "byte";
        case ColumnType::kInteger:
            return "integer";
        case ColumnType::kLong:
            return "long";
        case ColumnType::kCurrency:
            return "currency";
        case ColumnType::kSingle:
            return "float";
        case ColumnType::kDouble:
            return "double";
        case ColumnType::kDateTime:
            return "datetime";
        case ColumnType::kBinary:
            return "binary";
        case ColumnType::kText:
            return "text";
        case ColumnType::kOle:
            return "ole";
        case ColumnType::kMemo:
            return "memo";
        case ColumnType::kGuid:
            return "repid";
        case ColumnType::kNumeric:
            return "numeric";
        default:
            return "unknown";
    }
}

// Tabs and line breaks separate values and rows in the dump, so they must not appear raw inside a
// value. The remaining control characters become a backslash, x and two hex digits, as in \x01.
std::string Escape(const std::u16string& s) {
    std::u16string out;
    for (char16_t c : s) {
        switch (c) {
            case u'\\':
                out += u"\\\\";
                break;
            case u'"':
                out += u"\\\"";
                break;
            case u'\t':
                out += u"\\t";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(c));
                    for (const char* p = buf; *p; ++p) out += char16_t(*p);
                } else {
                    out += c;
                }
        }
    }
    return Utf16ToUtf8(out);
}

// Text of up to 256 UTF-16 units is printed whole. Longer text shows its first 64 units, then its
// length in units and the hash of the unescaped UTF-8 bytes.
std::string Text(const std::string& utf8) {
    const std::u16string w = Utf8ToUtf16(utf8);
    if (w.size() <= 256) return "\"" + Escape(w) + "\"";
    return "\"" + Escape(w.substr(0, 64)) + "\"...[len=" + std::to_string(w.size()) + ",sha256=" + Sha256Hex(utf8) +
           "]";
}

// The bytes 01 AB print as b:2:01ab, and an empty value as b:0:. Above 64 bytes a hash takes the
// place of the hex digits.
std::string Binary(const std::vector<std::uint8_t>& b) {
    const std::string raw(b.begin(), b.end());
    std::string out = "b:" + std::to_string(b.size()) + ":";
    if (b.size() > 64) return out + "sha256=" + Sha256Hex(raw);
    char buf[3];
    for (auto c : b) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// mdb-reader's new Date(Math.round((td - 25569) * 86400 * 1000)) in UTC.
std::string Date(double td) {
    // Day 25569 is 1970-01-01, so td = 25569.5 gives 43200000 ms and prints as dt:1970-01-01
    // 12:00:00.000.
    double ms = ((td - 25569.0) * 86400.0) * 1000.0;
    if (!std::isfinite(ms)) return "dt:invalid";
    const double down = std::floor(ms);
    ms = ms - down >= 0.5 ? down + 1 : down;  // Math.round: halves go up
    // This is the range of a JavaScript Date, 100 million days either side of 1970. It also keeps
    // the conversion to int64 below in range.
    if (std::fabs(ms) > 8.64e15) return "dt:invalid";
    const std::int64_t t = std::int64_t(ms);
    std::int64_t days = t / 86400000, rem = t % 86400000;
    // Integer division truncates towards zero, so times before 1970 leave a negative remainder: t
    // = -1 gives day 0 and -1 ms, corrected here to day -1 and 86399999 ms.
    if (rem < 0) {
        rem += 86400000;
        --days;
    }
    // Civil date from days since 1970-01-01.
    const std::int64_t z = days + 719468;
    // An era is 400 years or 146097 days, and years start in March, so a leap day comes last in
    // its year. For 1970-01-01, z = 719468 gives era 4, doe 135080, yoe 369, doy 306 and mp 10,
    // hence day 1, month 1 and year 1969, which the January and February step raises to 1970.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char year[16];
    // The sign is written apart so that the digits still fill four places: year -5 prints as
    // -0005.
    if (y < 0)
        std::snprintf(year, sizeof year, "-%04lld", (long long)-y);
    else
        std::snprintf(year, sizeof year, "%04lld", (long long)y);
    char buf[64];
    std::snprintf(buf, sizeof buf, "dt:%s-%02lld-%02lld %02lld:%02lld:%02lld.%03lld", year, (long long)m, (long long)d,
                  (long long)(rem / 3600000), (long long)(rem / 60000 % 60), (long long)(rem / 1000 % 60),
                  (long long)(rem % 1000));
    return buf;
}

std::string Currency(std::int64_t scaled) {
    const bool negative = scaled < 0;
    // Negating as unsigned also works for the smallest int64, whose positive counterpart does not
    // fit. The value counts ten-thousandths: -12345 prints as -1.2345.
    const std::uint64_t m = negative ? 0 - std::uint64_t(scaled) : std::uint64_t(scaled);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "", (unsigned long long)(m / 10000),
                  (unsigned long long)(m % 10000));
    return buf;
}

}  // namespace

std::string CanonicalValue(const Column& c, const Value& v) {
    // This comes before the null test, so a boolean column prints true or false and not NULL.
    if (c.column_type() == ColumnType::kBoolean) return v.integer ? "true" : "false";
    if (v.null()) return "NULL";
    char buf[32];
    switch (c.column_type()) {
        case ColumnType::kByte:
        case ColumnType::kInteger:
        case ColumnType::kLong:
            return std::to_string(v.integer);
        case ColumnType::kSingle: {
            // Narrowed first, so that the bits printed are those of a 4-byte float: 1.0 gives
            // f:3f800000.
            const float f = float(v.real);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            std::snprintf(buf, sizeof buf, "f:%08x", bits);
            return buf;
        }
        case ColumnType::kDouble: {
            std::uint64_t bits;
            std::memcpy(&bits, &v.real, 8);
            std::snprintf(buf, sizeof buf, "d:%016llx", (unsigned long long)bits);
            return buf;
        }
        case ColumnType::kCurrency:
            return "c:" + Currency(v.integer);
        case ColumnType::kNumeric:
            return "n:" + v.text;
        case ColumnType::kDateTime:
            return Date(v.real);
        case ColumnType::kGuid:
            return v.text;
        case ColumnType::kText:
        case ColumnType::kMemo:
            return Text(v.text);
        default:
            return Binary(v.bytes);
    }
}

std::string CanonicalSection(const Database& db, const std::string& name, const std::string& kind) {
    const TableDef& t = db.table(name);
    std::string s = "TABLE " + name + " " + kind + "\n";
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const Column& c = t.columns[i];
        s += "COLUMN " + std::to_string(i) + " " + c.name + " " + TypeName(c.column_type()) +
             " size=" + std::to_string(c.column_type() == ColumnType::kBoolean ? 0 : c.length) +
             " fixed=" + (c.fixed() ? "1" : "0") + " auto=" +
             ((c.flags & column_flags::kAutoLong)   ? "long"
              : (c.flags & column_flags::kAutoGuid) ? "uuid"
                                                    : "-");
        if (c.column_type() == ColumnType::kNumeric)
            s += " precision=" + std::to_string(c.precision) + " scale=" + std::to_string(c.scale);
        s += "\n";
    }
    // Rows are collected and sorted, so the dump does not depend on the order in which they are
    // stored. UTF-8 would sort differently: U+1F600 starts with the unit D83D and comes before
    // U+FF21 here, but after it in UTF-8 bytes.
    std::vector<std::u16string> rows;
    db.ForEachRow(t, [&](const RowRef& r) {
        const auto values = db.DecodeRow(t, r);
        std::string line = "ROW ";
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) line += '\t';
            line += CanonicalValue(t.columns[i], values[i]);
        }
        rows.push_back(Utf8ToUtf16(line));
    });
    std::sort(rows.begin(), rows.end());  // UTF-16 code unit order, as the dumps sort
    s += "ROWS " + std::to_string(rows.size()) + "\n";
    for (const auto& r : rows) s += Utf16ToUtf8(r) + "\n";
    return s + "END\n";
}

}  // namespace jet::testing
