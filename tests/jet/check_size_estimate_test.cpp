#include <gtest/gtest.h>

#include "jet/check/size_estimate.h"

namespace jet {
namespace {

// Pages beyond page 0 and the global map, for one table with the given rows and one map page.
std::uint64_t TablePages(std::size_t tdef_len, std::size_t rows, std::size_t row_len) {
  CompactedSizeEstimate e;
  e.BeginTable(tdef_len, 2);
  for (std::size_t i = 0; i < rows; ++i) e.AddRow(row_len);
  e.EndTable();
  return e.pages() - 2 - 1;  // minus page 0, page 1 and the map holder
}

TEST(CompactedSizeEstimate, PacksRowsIntoPagesByBytesAndSlots) {
  struct Case {
    std::size_t tdef_len, rows, row_len;
    std::uint64_t pages;  // definition + data
  } cases[] = {
      {500, 0, 0, 1},        // definition only
      {4416, 0, 0, 2},       // a wide definition continues on a second page
      {500, 255, 4, 2},      // 255 slots fill a page even with room left
      {500, 256, 4, 3},
      {500, 2, 2040, 3},     // 2 × (2040 + 2) does not fit in 4082 bytes
      {500, 2, 2039, 2},
      {500, 1, 4080, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tdef_len << " " << c.rows << "×" << c.row_len);
    EXPECT_EQ(TablePages(c.tdef_len, c.rows, c.row_len), c.pages);
  }
}

TEST(CompactedSizeEstimate, LongValuesAndIndexesAddTheirOwnPages) {
  CompactedSizeEstimate e;
  e.BeginTable(500, 3);
  e.AddLongValueRow(4076);
  e.AddLongValueRow(4076);
  e.AddIndexPages(1);
  e.AddIndexPages(3);
  e.EndTable();
  EXPECT_EQ(e.pages(), 2u + 1 + 2 + 1 + 3 + 1);
}

}  // namespace
}  // namespace jet
