#include "jetdump_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace jetdump {

using jet::ColumnType;
using Kind = jet::Value::Kind;

std::string FormatSingle(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.8g", value);
    return buf;
}

std::string FormatDouble(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.16g", value);
    return buf;
}

std::string FormatCurrency(std::int64_t scaled) {
    const bool negative = scaled < 0;
    // Magnitude in unsigned arithmetic: INT64_MIN has no positive counterpart.
    const std::uint64_t m = negative ? 0 - std::uint64_t(scaled) : std::uint64_t(scaled);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", negative ? "-" : "", (unsigned long long)(m / 10000),
                  (unsigned long long)(m % 10000));
    return buf;
}

std::string FormatDateTime(double td) {
    int year = 0, month = 0, day_of_month = 0, hour = 0, minute = 0, second = 0;  // "01/00/00 00:00:00"
    if (td >= 0.0 && td <= 1e6) {
        static const int kNoLeap[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
        static const int kLeap[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
        long day = long(td);
        const long time = long((td - double(day)) * 86400.0 + 0.5);
        hour = int(time / 3600);
        minute = int((time / 60) % 60);
        second = int(time % 60);
        day += 693593;  // days from 0001-01-01 to 1899-12-31
        long yr = 1;
        long q = day / 146097;
        yr += 400 * q;
        day -= q * 146097;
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
        int mon = 0;
        while (mon < 12 && day >= cal[mon + 1]) ++mon;
        year = int(yr - 1900);
        month = mon;
        day_of_month = int(day - cal[mon] + 1);
    }
    // strftime's %y of a tm_year: year % 100, made non-negative.
    const int yy = ((1900 + year) % 100 + 100) % 100;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", month + 1, day_of_month, yy, hour, minute, second);
    return buf;
}

namespace {

std::string Quoted(const std::string& raw) {
    std::string out = "\"";
    for (char c : raw) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// mdb-export copies values into a 200000-byte buffer with "%s", so text stops there and at
// the first NUL.
std::string AsCString(const std::string& s) {
    const std::size_t nul = s.find('\0');
    std::string t = nul == std::string::npos ? s : s.substr(0, nul);
    if (t.size() > 199999) t.resize(199999);
    return t;
}

}  // namespace

std::string CsvField(const jet::Column& column, const jet::Value& v) {
    const ColumnType type = column.column_type();
    if (type == ColumnType::kBoolean) return v.integer ? "1" : "0";
    if (v.null()) return "";
    switch (type) {
        case ColumnType::kByte:
        case ColumnType::kInteger:
        case ColumnType::kLong:
            return std::to_string(v.integer);
        case ColumnType::kCurrency:
            return FormatCurrency(v.integer);
        case ColumnType::kSingle:
            return FormatSingle(v.real);
        case ColumnType::kDouble:
            return FormatDouble(v.real);
        case ColumnType::kDateTime:
            return Quoted(FormatDateTime(v.real));
        case ColumnType::kNumeric:
            return v.text;
        case ColumnType::kGuid:
            // mdb-export leaves out the dash between the fourth and fifth groups.
            return Quoted(v.text.size() == 38 ? v.text.substr(0, 24) + v.text.substr(25) : v.text);
        case ColumnType::kText:
        case ColumnType::kMemo: {
            const std::string s = AsCString(v.text);
            return s.empty() ? "" : Quoted(s);
        }
        case ColumnType::kBinary: {
            const std::string s = AsCString(std::string(v.bytes.begin(), v.bytes.end()));
            return s.empty() ? "" : Quoted(s);
        }
        case ColumnType::kOle:
            return Quoted(std::string(v.bytes.begin(), v.bytes.end()));
        default:  // types mdb-export prints as nothing
            return "";
    }
}

}  // namespace jetdump
