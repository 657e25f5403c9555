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

TEST(GeneralTextKeyPart, EncodesTextAsStoredKeysShowIt) {
    struct Case {
        const char* name;
        std::u16string text;
        bool ascending;
        B key;
    } cases[] = {
        // The format notes' example: codes, end of codes, end of value; case does not count.
        {"Tables", u"Tables", true, {0x7F, 0x6D, 0x4A, 0x4C, 0x5E, 0x51, 0x6B, 0x01, 0x00}},
        {"TABLES   : trailing spaces dropped",
         u"TABLES   ",
         true,
         {0x7F, 0x6D, 0x4A, 0x4C, 0x5E, 0x51, 0x6B, 0x01, 0x00}},
        {"Tables descending: inverted, 00 inside and after",
         u"Tables",
         false,
         {0x80, 0x92, 0xB5, 0xB3, 0xA1, 0xAE, 0x94, 0xFE, 0xFF, 0x00}},
        {"empty", u"", true, {0x7F, 0x01, 0x00}},
        // Accents are extra codes per position (02 for none); an apostrophe has no inline code
        // but an unprintable one at its position (as Access stored "Bräcke" and "Gustaf's").
        {"Br(a umlaut)cke",
         u"Br\u00e4cke",
         true,
         {0x7F, 0x4C, 0x69, 0x4A, 0x4D, 0x5C, 0x51, 0x01, 0x02, 0x02, 0x13, 0x00}},
        {"Gustaf's",
         u"Gustaf's",
         true,
         {0x7F, 0x55, 0x6F, 0x6B, 0x6D, 0x4A, 0x53, 0x6B, 0x01, 0x01, 0x01, 0x01, 0x80, 0x1F, 0x06, 0x80, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto part = GeneralTextKeyPart(c.text, c.ascending);
        ASSERT_TRUE(part.has_value());
        EXPECT_EQ(*part, c.key);
    }
    // Only the first 255 characters count.
    EXPECT_EQ(GeneralTextKeyPart(std::u16string(300, u'a'), true), GeneralTextKeyPart(std::u16string(255, u'a'), true));
    // A character whose codes are not known leaves the key uncomputed, unless it lies beyond
    // what the key covers.
    EXPECT_FALSE(GeneralTextKeyPart(u"a\u00ffb", true));
    EXPECT_TRUE(GeneralTextKeyPart(std::u16string(255, u'a') + u"\u00ff", true));
}

// Every code unit finds its own entry of the table, or none when the table has no entry for it.
TEST(GeneralSortCodes, EveryCharacterFindsItsOwnEntry) {
    std::size_t found = 0;
    for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
        const GeneralSortCode* s = FindGeneralSortCode(char16_t(c));
        if (!s) continue;
        ++found;
        ASSERT_EQ(s->character, c);
    }
    EXPECT_EQ(found, kGeneralSortCodeCount);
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
    const B text = {'a', 0};                    // UTF-16LE "a"
    const B unknown = {0xFF, 0xFE, 'a', 0xFF};  // compressed "aÿ"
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
