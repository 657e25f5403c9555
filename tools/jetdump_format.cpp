/*
 * Turns one decoded value into the CSV text that mdb-export would print for it. AppendCsvField
 * chooses the form by the column's type: plain digits for numbers, a quoted string for dates,
 * GUIDs and raw bytes, or nothing. The formatting functions return new strings, while the helpers
 * for quoting and integers add straight to the caller's string. Commas and line ends are left to
 * the caller. Nothing is kept between calls; the only static data are constant calendar tables.
 */
#include "jetdump_format.h"

#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstring>

namespace jetdump {

using jet::ColumnType;
using Kind = jet::Value::Kind;

namespace {

// printf's "%.<digits>g" (to_chars with a precision is defined as that, and is faster);
// infinities and NaNs are left to printf, whose spelling of them mdb-export shows.
std::string FormatGeneral(double value, int digits) {
    // Ample for the 8 or 16 digits asked for, plus sign, point and exponent.
    char buf[64];
    if (!std::isfinite(value)) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, value);
        return buf;
    }
    // to_chars writes no closing NUL, so the string is built from the range up to the returned
    // end.
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits).ptr);
}

}  // namespace

// Eight digits hide the noise of a single widened to double: 0.1 stored as 0.100000001490116
// prints as 0.1.
std::string FormatSingle(double value) { return FormatGeneral(value, 8); }

// Sixteen digits, so 0.30000000000000004 prints as 0.3.
std::string FormatDouble(double value) { return FormatGeneral(value, 16); }

// The integer counts ten-thousandths, and four decimals are always printed: -12345 gives "-1.2345"
// and 5 gives "0.0005".
std::string FormatCurrency(std::int64_t scaled) {
    const bool negative = scaled < 0;
    // Magnitude in unsigned arithmetic: INT64_MIN has no positive counterpart.
    const std::uint64_t m = negative ? 0 - std::uint64_t(scaled) : std::uint64_t(scaled);
    // The longest result takes 21 characters: a sign, 15 digits, the point and four decimals.
    char buf[32];
    char* end = buf;
    if (negative) *end++ = '-';
    end = std::to_chars(end, buf + sizeof buf, m / 10000).ptr;
    *end++ = '.';
    // Writes the decimals from the left so that zeros are kept: a rest of 45 gives 0, 0, 4, 5. The
    // rest is reduced by the current unit before the unit shrinks, and the unit reaching 0 ends
    // the loop.
    for (std::uint64_t rest = m % 10000, unit = 1000; unit > 0; rest %= unit, unit /= 10)
        *end++ = char('0' + rest / unit);
    return std::string(buf, end);
}

// Counts days from 1899-12-30, with the time of day as the fraction: 2.25 prints as "01/01/00
// 06:00:00". A value below 0, above a million or NaN fails the range test and prints the fixed
// text noted on the next line.
std::string FormatDateTime(double td) {
    int year = 0, month = 0, day_of_month = 0, hour = 0, minute = 0, second = 0;  // "01/00/00 00:00:00"
    if (td >= 0.0 && td <= 1e6) {
        static const int kNoLeap[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
        static const int kLeap[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
        long day = long(td);
        // Rounds to the nearest second. A fraction just under 1 can round to 86400, which shows as
        // hour 24 and does not carry into the day.
        const long time = long((td - double(day)) * 86400.0 + 0.5);
        hour = int(time / 3600);
        minute = int((time / 60) % 60);
        second = int(time % 60);
        day += 693593;  // days from 0001-01-01 to 1899-12-31
        long yr = 1;
        // Peels off whole 400-year cycles of 146097 days, then centuries, 4-year groups and single
        // years; `day` ends as the zero-based day of the year.
        long q = day / 146097;
        yr += 400 * q;
        day -= q * 146097;
        // The last day of a 400-year cycle, 146096, divides to 4 centuries; the cap at 3 keeps it
        // in the cycle's final year. The cap on single years below does the same for day 1460 of a
        // 4-year group.
        q = std::min(day / 36524, 3L);
        yr += 100 * q;
        day -= q * 36524;
        q = day / 1461;
        yr += 4 * q;
        day -= q * 1461;
        q = std::min(day / 365, 3L);
        yr += q;
        day -= q * 365;
        const int* cal = (yr % 4 == 0 && (yr % 100 != 0 || yr % 400 == 0)) ? kLeap : kNoLeap;
        // cal[m] is the number of days before month m, so the loop stops at the month that holds
        // `day`.
        int mon = 0;
        while (mon < 12 && day >= cal[mon + 1]) ++mon;
        year = int(yr - 1900);
        month = mon;
        day_of_month = int(day - cal[mon] + 1);
    }
    // strftime's %y of a tm_year: year % 100, made non-negative.
    const int yy = ((1900 + year) % 100 + 100) % 100;
    // "%02d/%02d/%02d %02d:%02d:%02d": every part is below 100 (the hour at most 24).
    char buf[17];
    const int parts[6] = {month + 1, day_of_month, yy, hour, minute, second};
    // Each part takes three places, two digits and a separator, except the last, which has none:
    // 17 characters and no closing NUL, hence the explicit size below.
    for (int i = 0; i < 6; ++i) {
        buf[3 * i] = char('0' + parts[i] / 10);
        buf[3 * i + 1] = char('0' + parts[i] % 10);
        if (i < 5) buf[3 * i + 2] = i < 2 ? '/' : i == 2 ? ' ' : ':';
    }
    return std::string(buf, sizeof buf);
}

namespace {

// Copies up to and including each quote, then adds a second one, so a"b becomes "a""b". 00 bytes
// pass through, and empty input gives a pair of quotes.
void AppendQuoted(std::string& out, const char* data, std::size_t size) {
    out += '"';
    for (const char* end = data + size; data < end;) {
        const char* quote = static_cast<const char*>(std::memchr(data, '"', std::size_t(end - data)));
        const char* upto = quote ? quote + 1 : end;
        out.append(data, std::size_t(upto - data));
        if (quote) out += '"';
        data = upto;
    }
    out += '"';
}

// mdb-export copies values into a 200000-byte buffer with "%s", so text stops there and at
// the first NUL; what is left empty prints as nothing.
void AppendCString(std::string& out, const char* data, std::size_t size) {
    if (const void* nul = std::memchr(data, 0, size)) size = std::size_t(static_cast<const char*>(nul) - data);
    // One byte of the buffer goes to the closing NUL. The limit applies before quotes are doubled,
    // so the field itself can be longer.
    if (size > 199999) size = 199999;
    if (size != 0) AppendQuoted(out, data, size);
}

template <typename Int>
void AppendInteger(std::string& out, Int value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

}  // namespace

void AppendCsvField(std::string& out, const jet::Column& column, const jet::Value& v) {
    const ColumnType type = column.column_type();
    // Handled before the null test, so a Yes/No column prints 0 or 1 in every row and is not left
    // empty.
    if (type == ColumnType::kBoolean) {
        out += v.integer ? '1' : '0';
        return;
    }
    if (v.null()) return;
    switch (type) {
        case ColumnType::kByte:
        case ColumnType::kInteger:
        case ColumnType::kLong:
            return AppendInteger(out, v.integer);
        case ColumnType::kCurrency:
            out += FormatCurrency(v.integer);
            return;
        case ColumnType::kSingle:
            out += FormatSingle(v.real);
            return;
        case ColumnType::kDouble:
            out += FormatDouble(v.real);
            return;
        case ColumnType::kDateTime: {
            const std::string s = FormatDateTime(v.real);
            return AppendQuoted(out, s.data(), s.size());
        }
        // The decimal text is already in v.text and goes out without quotes.
        case ColumnType::kNumeric:
            out += v.text;
            return;
        case ColumnType::kGuid:
            // mdb-export leaves out the dash between the fourth and fifth groups.
            if (v.text.size() == 38) {
                // With braces the text has 38 characters and the last dash sits at index 24: the
                // first 24 are copied, that one is skipped, and the rest follows from index 25.
                out += '"';
                out.append(v.text, 0, 24);
                out.append(v.text, 25);
                out += '"';
                return;
            }
            return AppendQuoted(out, v.text.data(), v.text.size());
        case ColumnType::kText:
        case ColumnType::kMemo:
            return AppendCString(out, v.text.data(), v.text.size());
        case ColumnType::kBinary:
            // Cut at the first 00 byte like text, whereas an OLE value below keeps all its bytes.
            return AppendCString(out, reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
        case ColumnType::kOle:
            return AppendQuoted(out, reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size());
        default:  // types mdb-export prints as nothing
            return;
    }
}

// The same field as a string of its own, for callers with no buffer to append to.
std::string CsvField(const jet::Column& column, const jet::Value& v) {
    std::string s;
    AppendCsvField(s, column, v);
    return s;
}

}  // namespace jetdump
