#include <gtest/gtest.h>

#include <cstring>

#include "jet/check/index_keys.h"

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
      {"Long 19 descending", ColumnType::kLong, true, Stored<std::int32_t>(19), false,
       {0x80, 0x7F, 0xFF, 0xFF, 0xEC}},
      {"Integer -2", ColumnType::kInteger, true, Stored<std::int16_t>(-2), true, {0x7F, 0x7F, 0xFE}},
      {"Byte 200, no sign flip", ColumnType::kByte, true, B{200}, true, {0x7F, 200}},
      {"Currency 1.0000", ColumnType::kCurrency, true, Stored<std::int64_t>(10000), true,
       {0x7F, 0x80, 0, 0, 0, 0, 0, 0x27, 0x10}},
      {"Double 1.0", ColumnType::kDouble, true, Stored<double>(1.0), true,
       {0x7F, 0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"Double -1.0: every bit inverted", ColumnType::kDouble, true, Stored<double>(-1.0), true,
       {0x7F, 0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Date 1.5 descending", ColumnType::kDateTime, true, Stored<double>(1.5), false,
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

TEST(ExpectedKeyPrefix, StopsAtTheFirstColumnItCannotEncode) {
  TableDef t;
  t.columns.resize(2);
  t.columns[0].type = std::uint8_t(ColumnType::kLong);
  t.columns[0].number = 3;
  t.columns[1].type = std::uint8_t(ColumnType::kText);
  t.columns[1].number = 5;
  const B id = Stored<std::int32_t>(7);
  std::vector<RowField> row(2);
  row[0] = {true, id};
  row[1] = {true, {}};
  RealIndex text_then_long, long_then_text;
  text_then_long.columns = {{5, true}, {3, true}};
  long_then_text.columns = {{3, false}, {5, true}};
  EXPECT_TRUE(ExpectedKeyPrefix(t, text_then_long, row).empty());
  EXPECT_EQ(ExpectedKeyPrefix(t, long_then_text, row), (B{0x80, 0x7F, 0xFF, 0xFF, 0xF8}));
}

}  // namespace
}  // namespace jet
