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
        {500, 0, 0, 1},                        // definition only
        {4416, 0, 0, 2},                       // a wide definition continues on a second page
        {500, 255, 4, 2},                      // 255 slots fill a page even with room left
        {500, 256, 4, 3},  {500, 2, 2040, 3},  // 2 × (2040 + 2) does not fit in 4082 bytes
        {500, 2, 2039, 2}, {500, 1, 4080, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tdef_len << " " << c.rows << "×" << c.row_len);
        EXPECT_EQ(TablePages(c.tdef_len, c.rows, c.row_len), c.pages);
    }
}

TEST(CompactedSizeEstimate, LongValuesAndIndexesAddTheirOwnPages) {
    CompactedSizeEstimate e;
    e.BeginTable(500, 3);
    e.AddLongValueRow(15, 4076);
    e.AddLongValueRow(15, 4076);
    e.AddLongValueRow(15, 1000);
    e.AddLongValueRow(15, 1000);  // shares the third page
    e.AddLongValueRow(16, 1000);  // another column's values start a page of their own
    e.AddIndexPages(1);
    e.AddIndexPages(3);
    e.EndTable();
    EXPECT_EQ(e.pages(), 2u + 1 + 3 + 1 + 1 + 3 + 1);
}

// A map over more pages than a map row's bitmap covers refers to a 0x05 page per 32736 pages:
// data and long-value ranges have two maps each (owned pages, pages with room), an index one.
TEST(CompactedSizeEstimate, LargeRangesAddBitmapPagesToTheirMaps) {
    struct Case {
        std::size_t data_pages, index_pages;
        std::uint64_t bitmap_pages;
    } cases[] = {{500, 500, 0}, {600, 1, 2}, {1, 600, 1}, {40000, 40000, 4 + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.data_pages << " data pages, " << c.index_pages << " index pages");
        CompactedSizeEstimate e;
        e.BeginTable(500, 3);
        for (std::size_t i = 0; i < c.data_pages; ++i) e.AddRow(4000);
        e.AddIndexPages(c.index_pages);
        e.EndTable();
        const std::uint64_t holders = 1;
        EXPECT_EQ(e.pages(), 2u + 1 + c.data_pages + c.index_pages + c.bitmap_pages + holders);
    }
}

}  // namespace
}  // namespace jet
