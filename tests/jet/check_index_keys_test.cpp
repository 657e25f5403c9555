#include <gtest/gtest.h>

#include <cstring>

#include "jet/check/index_keys.h"
#include "jet/index/text_key.h"

namespace jet {
namespace {

using B = std::vector<std::uint8_t>;

template <typename T>
B Stored(T v) {
    B b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);  // little-endian, as rows hold it
    return b;
}

TEST(NumericKeyPart, EncodesNumbersAsTheFormatNotesShowThem) {
    struct Case {
        const char* name;
        ColumnType type;
        bool present;
        B stored;
        bool ascending;
        B key;
    } cases[] = {
        {"Long 0", ColumnType::kLong, true, Stored<std::int32_t>(0), true, {0x7F, 0x80, 0, 0, 0}},
        {"Long 1", ColumnType::kLong, true, Stored<std::int32_t>(1), true, {0x7F, 0x80, 0, 0, 1}},
        {"Long -1", ColumnType::kLong, true, Stored<std::int32_t>(-1), true, {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"Long 19 descending",
         ColumnType::kLong,
         true,
         Stored<std::int32_t>(19),
         false,
         {0x80, 0x7F, 0xFF, 0xFF, 0xEC}},
        {"Integer -2", ColumnType::kInteger, true, Stored<std::int16_t>(-2), true, {0x7F, 0x7F, 0xFE}},
        {"Byte 200, no sign flip", ColumnType::kByte, true, B{200}, true, {0x7F, 200}},
        {"Currency 1.0000",
         ColumnType::kCurrency,
         true,
         Stored<std::int64_t>(10000),
         true,
         {0x7F, 0x80, 0, 0, 0, 0, 0, 0x27, 0x10}},
        {"Double 1.0", ColumnType::kDouble, true, Stored<double>(1.0), true, {0x7F, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"Double -1.0: every bit inverted",
         ColumnType::kDouble,
         true,
         Stored<double>(-1.0),
         true,
         {0x7F, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Date 1.5 descending",
         ColumnType::kDateTime,
         true,
         Stored<double>(1.5),
         false,
         {0x80, 0x40, 0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Single 2.0", ColumnType::kSingle, true, Stored<float>(2.0f), true, {0x7F, 0xC0, 0, 0, 0}},
        {"null ascending", ColumnType::kLong, false, B{}, true, {0x00}},
        {"null descending", ColumnType::kDouble, false, B{}, false, {0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto part = NumericKeyPart(c.type, c.present, c.stored, c.ascending);
        ASSERT_TRUE(part.has_value());
        EXPECT_EQ(*part, c.key);
    }
    // Keys that need collation tables, and stored bytes of the wrong size, are left alone.
    EXPECT_FALSE(NumericKeyPart(ColumnType::kText, true, B{0x41, 0}, true));
    EXPECT_FALSE(NumericKeyPart(ColumnType::kBoolean, true, B{}, true));
    EXPECT_FALSE(NumericKeyPart(ColumnType::kLong, true, B{1, 2}, true));
}

TEST(BinaryKeyPart, CutsValuesIntoPiecesOfEightBytes) {
    EXPECT_EQ(BinaryKeyPart(true, B{1, 2, 3}, true), (B{0x7F, 1, 2, 3, 0, 0, 0, 0, 0, 3}));
    // Nine bytes: a full piece marked "more follows", then one byte; descending keeps the 9.
    EXPECT_EQ(BinaryKeyPart(true, B{0, 1, 2, 3, 4, 5, 6, 7, 8}, false),
              (B{0x80, 0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8, 9, 0xF7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                 0xFF, 0xFE}));
    EXPECT_EQ(BinaryKeyPart(false, B{}, false), B{0xFF});
    EXPECT_FALSE(BinaryKeyPart(true, B{}, true));
}

B Hex(std::string_view hex) {
    B b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(std::uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return b;
}

// Keys as the corpus stores them (the file named), one for each rule that depends on the
// characters around one.
TEST(GeneralTextKeyPart, EncodesTextAsStoredKeysShowIt) {
    constexpr Expansions kOne = Expansions::kOnePosition, kPerLetter = Expansions::kPositionPerLetter;
    struct Case {
        const char* name;
        std::u16string text;
        bool ascending;
        Expansions expansions;
        const char* key;
    } cases[] = {
        // The format notes' example: codes, end of codes, end of value; case does not count.
        {"Tables", u"Tables", true, kOne, "7f6d4a4c5e516b0100"},
        {"TABLES   : trailing spaces dropped", u"TABLES   ", true, kOne, "7f6d4a4c5e516b0100"},
        {"Tables descending: inverted, 00 inside and after", u"Tables", false, kOne, "8092b5b3a1ae94feff00"},
        {"empty", u"", true, kOne, "7f0100"},
        // Accents are extra codes per position (02 for none); an apostrophe has no inline code
        // but an unprintable one at its position (Northwind: "Bräcke", "Gustaf's").
        {"Br(a umlaut)cke", u"Br\u00e4cke", true, kOne, "7f4c694a4d5c510102021300"},
        {"Gustaf's", u"Gustaf's", true, kOne,
         "7f556f6b6d4a536b0101010180"
         "1f068000"},
        // Combining marks add to the letter's extra code (sortorder pairs).
        {"b, two combining marks", u"b\u0331\u0339", true, kOne, "7f4c01cb00"},
        // A mark before any letter is written as an extra code that unprintable offsets do not
        // count; after an accent, they count the extra codes (pairs).
        {"mark, full-width apostrophe, VT", u"\u035b\uff07\u000b", true, kOne, "7f0805010101018007068000"},
        {"tab, mark, full-width hyphen, !, U grave, hangul", u"\t\u035f\uff0d!\u00d9\ub33c", true, kOne,
         "7f0803096f885c0102020f010101800b068200"},
        // Kana: 2 bits each after FF 02 80 FF 80's lead, small ones 2; voicing marks modify
        // the extra code (pairs).
        {"small kana", u"\u3043\u30dc\u3083", true, kOne, "7f7f037f2e7f3a0102030101aeff0280ff8000"},
        {"katakana, iteration mark, voicing mark", u"\u30c1\u30fe\u3099", true, kOne, "7f7f1b4a0102040101ff0280ff8000"},
        {"half-width voicing mark", u"\ua450\u30a4\uff9e\u308a\u30b9", true, kOne,
         "7f7f037f437f1401030101ff0280ff8000"},
        // Full-width forms sort as their ASCII letters; only U+0020 is trimmed (pairs).
        {"full-width bracket, ideographic space", u"\uff3b\u3000", true, kOne, "7f27070100"},
        {"Chinese title", u"\u300a\u5012\u5401\u300b\u6587\u7ae0", true, kOne, "7f2b55a137a53b2b57b6f6cc9a0100"},
        // An expansion: one position (pairs) or one per letter (Northwind's "Nuß-Nougat").
        {"sharp s, e acute: one position", u"\u00df\u00e9ZF\u200c\u1cf9", true, kOne, "7f6b6b517853081401020e00"},
        {"sharp s, e acute: per letter", u"\u00df\u00e9ZF\u200c\u1cf9", true, kPerLetter, "7f6b6b51785308140102020e00"},
        {"NuNuCa Nu(sharp s)-Nougat-Creme", u"NuNuCa Nu\u00df-Nougat-Creme", true, kPerLetter,
         "7f626f626f4d4a07626f6b6b62646f554a6d4d695160510101010180330682804b068200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto part = GeneralTextKeyPart(c.text, c.ascending, c.expansions);
        ASSERT_TRUE(part.has_value());
        EXPECT_EQ(*part, Hex(c.key));
    }
    // Only the first 255 characters count.
    EXPECT_EQ(GeneralTextKeyPart(std::u16string(300, u'a'), true), GeneralTextKeyPart(std::u16string(255, u'a'), true));
    // A surrogate or U+0000 (no stored key shows their codes) leaves the key uncomputed,
    // unless it lies beyond what the key covers.
    EXPECT_FALSE(GeneralTextKeyPart(u"a\U0001F600b", true));
    EXPECT_FALSE(GeneralTextKeyPart(std::u16string(u"a\0b", 3), true));
    EXPECT_TRUE(GeneralTextKeyPart(std::u16string(255, u'a') + u"\U0001F600", true));
    // Which texts the other way of counting expansions can change.
    std::vector<std::uint8_t> out;
    bool holds = true;
    ASSERT_TRUE(AppendGeneralTextKeyPart(u"Stra\u00dfe", true, out, kOne, &holds));
    EXPECT_TRUE(holds);
    ASSERT_TRUE(AppendGeneralTextKeyPart(u"Strasse", true, out, kOne, &holds));
    EXPECT_FALSE(holds);
}

TEST(ExpectedIndexKey, StopsAtTheFirstColumnItCannotCompute) {
    TableDef t;
    t.columns.resize(4);
    const std::pair<ColumnType, std::uint16_t> columns[] = {
        {ColumnType::kLong, 3}, {ColumnType::kText, 5}, {ColumnType::kText, 6}, {ColumnType::kBoolean, 7}};
    for (std::size_t i = 0; i < 4; ++i) {
        t.columns[i].type = std::uint8_t(columns[i].first);
        t.columns[i].number = columns[i].second;
        t.columns[i].sort_lcid = 1033;
    }
    t.columns[2].sort_lcid = 2052;  // Chinese PRC
    const B id = Stored<std::int32_t>(7);
    const B text = {'a', 0};                             // UTF-16LE "a"
    const B unknown = {'a', 0, 0x3D, 0xD8, 0x00, 0xDE};  // UTF-16LE "a" and a surrogate pair
    std::vector<RowField> row = {{true, id}, {true, text}, {true, text}, {true, {}}};
    const LongValueReader no_memo = [](Bytes) -> std::vector<std::uint8_t> {
        ADD_FAILURE();
        return {};
    };
    struct Case {
        const char* name;
        std::vector<IndexColumn> columns;
        B bytes;
        KeyGap gap;
        std::uint16_t gap_column;
    } cases[] = {
        {"Long descending, General text: whole",
         {{3, false}, {5, true}},
         {0x80, 0x7F, 0xFF, 0xFF, 0xF8, 0x7F, 0x4A, 0x01, 0x00},
         KeyGap::kNone,
         0},
        {"PRC text first: nothing", {{6, true}, {3, true}}, {}, KeyGap::kSortOrder, 6},
        {"Boolean after text", {{5, true}, {7, true}}, {0x7F, 0x4A, 0x01, 0x00}, KeyGap::kType, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RealIndex index;
        index.columns = c.columns;
        const ExpectedKey key = ExpectedIndexKey(t, index, row, no_memo);
        EXPECT_EQ(key.bytes, c.bytes);
        EXPECT_EQ(key.gap, c.gap);
        if (c.gap != KeyGap::kNone) {
            ASSERT_NE(key.gap_column, nullptr);
            EXPECT_EQ(key.gap_column->number, c.gap_column);
        }
    }
    // A null text sorts first without codes; an unknown character stops the key after the Long.
    RealIndex long_text;
    long_text.columns = {{3, true}, {5, true}};
    row[1] = {false, {}};
    EXPECT_EQ(ExpectedIndexKey(t, long_text, row, no_memo).bytes, (B{0x7F, 0x80, 0, 0, 7, 0x00}));
    row[1] = {true, unknown};
    const ExpectedKey stopped = ExpectedIndexKey(t, long_text, row, no_memo);
    EXPECT_EQ(stopped.bytes, (B{0x7F, 0x80, 0, 0, 7}));
    EXPECT_EQ(stopped.gap, KeyGap::kUnknownCharacter);
}

}  // namespace
}  // namespace jet
