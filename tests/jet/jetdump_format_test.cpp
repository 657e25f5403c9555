// jetdump's text forms against what mdb-export (mdbtools 1.0) prints for the same values.
#include <gtest/gtest.h>

#include "jetdump_format.h"

namespace {

using jet::Column;
using jet::ColumnType;
using jet::Value;

TEST(JetdumpFormat, Numbers) {
    EXPECT_EQ(jetdump::FormatDouble(444.555), "444.555");
    EXPECT_EQ(jetdump::FormatDouble(-0.0), "-0");
    EXPECT_EQ(jetdump::FormatDouble(0.1), "0.1");
    EXPECT_EQ(jetdump::FormatDouble(1e300), "1e+300");
    // The smallest single above zero, widened to double without loss. It must print with the
    // digits a single needs, not those of the double.
    EXPECT_EQ(jetdump::FormatSingle(double(1.4012985e-45f)), "1.4012985e-45");
    // 0.1f widened is 0.10000000149..., so formatting it as a double would show digits the single
    // never held.
    EXPECT_EQ(jetdump::FormatSingle(double(0.1f)), "0.1");
    // Currency is a whole number of ten-thousandths, and the four decimals are printed even when
    // they are zeros: 35000 is 3.5000.
    EXPECT_EQ(jetdump::FormatCurrency(35000), "3.5000");
    EXPECT_EQ(jetdump::FormatCurrency(-1), "-0.0001");
    EXPECT_EQ(jetdump::FormatCurrency(INT64_MAX), "922337203685477.5807");
    // The magnitude of INT64_MIN is one more than INT64_MAX and does not fit a signed 64-bit
    // number, so the sign cannot simply be turned before printing.
    EXPECT_EQ(jetdump::FormatCurrency(INT64_MIN), "-922337203685477.5808");
}

TEST(JetdumpFormat, Dates) {
    const struct {
        // Days since 30 December 1899, with the time of day as the fraction: 36526.75 is 1 January
        // 2000 at three quarters of the day, 18:00.
        double ole;
        const char* text;
    } cases[] = {
        {0.0, "12/30/99 00:00:00"},
        {27293.0, "09/21/74 00:00:00"},
        {36526.75, "01/01/00 18:00:00"},
        {41808.5 + 1.0 / 86400 * 0.4, "06/18/14 12:00:00"},  // seconds round to nearest
        {60.0, "02/28/00 00:00:00"},                         // 1900 is not a leap year
        {-1.5, "01/00/00 00:00:00"},                         // before 1899: mdb-export's zero date
        {2e6, "01/00/00 00:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(jetdump::FormatDateTime(c.ole), c.text) << c.ole;
}

TEST(JetdumpFormat, CsvFieldsByType) {
    auto col = [](ColumnType t) {
        Column c;
        c.type = std::uint8_t(t);
        return c;
    };
    auto text = [](const std::string& s) {
        Value v;
        v.kind = Value::Kind::kText;
        v.text = s;
        return v;
    };
    auto bin = [](const std::string& s) {
        Value v;
        v.kind = Value::Kind::kBinary;
        // Copies by length, so NUL bytes inside the string reach the value.
        v.bytes.assign(s.begin(), s.end());
        return v;
    };
    Value guid;
    guid.kind = Value::Kind::kGuid;
    // The expected field further down lacks the last hyphen, as A8270165678E8CBD, because the text
    // is compared with mdb-export's form and not with the usual one.
    guid.text = "{4AD1B98B-9F0F-46C7-A827-0165678E8CBD}";
    Value yes;
    yes.kind = Value::Kind::kBoolean;
    yes.integer = 1;
    const struct {
        Column column;
        Value value;
        // A std::string and not a C string, since the OLE case expects a NUL inside the quotes and
        // the bytes after it have to be compared as well.
        std::string csv;
    } cases[] = {
        {col(ColumnType::kText), text("say \"hi\"\n"), "\"say \"\"hi\"\"\n\""},
        {col(ColumnType::kText), text(""), ""},  // mdb-export cannot tell empty text from null
        {col(ColumnType::kMemo), text("m"), "\"m\""},
        {col(ColumnType::kText), Value{}, ""},
        {col(ColumnType::kBoolean), yes, "1"},
        {col(ColumnType::kBoolean), Value{}, "0"},
        {col(ColumnType::kGuid), guid, "\"{4AD1B98B-9F0F-46C7-A8270165678E8CBD}\""},
        {col(ColumnType::kBinary), bin(std::string("ab\0cd", 5)), "\"ab\""},  // stops at the first NUL
        {col(ColumnType::kBinary), bin(std::string("\0a", 2)), ""},
        {col(ColumnType::kOle), bin(std::string("a\0\"", 3)), std::string("\"a\0\"\"\"", 6)},
        {col(ColumnType::kOle), bin(""), "\"\""},
        {col(ColumnType::kBinary3992), bin("abc"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(jetdump::CsvField(c.column, c.value), c.csv);
}

}  // namespace
