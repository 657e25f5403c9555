#include "app/list_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
// The texts of one column in the order a sort by it puts them.
std::vector<std::string> Sorted(ListLayout layout, int column, std::vector<std::string> texts) {
    const SortKind kind = ColumnSortKind(layout, column);
    std::stable_sort(texts.begin(), texts.end(), [kind](const std::string& a, const std::string& b) {
        return CompareSortKeys(MakeSortKey(kind, a), MakeSortKey(kind, b)) < 0;
    });
    return texts;
}
}  // namespace

TEST(ListSort, EachColumnKindSortsByItsValue) {
    using V = std::vector<std::string>;
    struct Case {
        ListLayout layout;
        int column;
        V texts, sorted;
    } cases[] = {
        // Numbers by value, not as text ("10" after "9").
        {ListLayout::Scan, 0, {"10", "9", "100", "1"}, {"1", "9", "10", "100"}},
        // Sizes by their KB number.
        {ListLayout::Scan, 2, {"2744 KB", "316 KB", "12 KB", "0 KB"}, {"0 KB", "12 KB", "316 KB", "2744 KB"}},
        {ListLayout::Compact, 2, {"2849 KB", "420 KB"}, {"420 KB", "2849 KB"}},
        // A size not known yet (a row still being worked on, a database not found) comes last.
        {ListLayout::Compact, 3, {"", "1200 KB", "88 KB"}, {"88 KB", "1200 KB", ""}},
        // Ratios by their percentage, decimals included.
        {ListLayout::Compact,
         4,
         {"35.20 %", "0.00 %", "5.75 %", "35.19 %"},
         {"0.00 %", "5.75 %", "35.19 %", "35.20 %"}},
        // Names, times and paths as text, letters without regard to case.
        {ListLayout::Scan, 1, {"b.mdb", "A.mdb", "c.mdb"}, {"A.mdb", "b.mdb", "c.mdb"}},
        {ListLayout::Scan,
         3,
         {"2027-01-01 10:00:00", "2026-12-31 23:59:59"},
         {"2026-12-31 23:59:59", "2027-01-01 10:00:00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(Sorted(c.layout, c.column, c.texts), c.sorted);
    }
}

TEST(ListSort, OnlyNumberColumnsReadNumbers) {
    EXPECT_EQ(ColumnSortKind(ListLayout::Scan, static_cast<int>(ScanColumn::Path)), SortKind::Text);
    EXPECT_EQ(ColumnSortKind(ListLayout::Compact, static_cast<int>(CompactColumn::Ratio)), SortKind::Number);
    EXPECT_EQ(ColumnSortKind(ListLayout::Compact, static_cast<int>(CompactColumn::Result)), SortKind::Text);
    // A file named by digits still sorts as text.
    EXPECT_LT(CompareSortKeys(MakeSortKey(SortKind::Text, "10.mdb"), MakeSortKey(SortKind::Text, "9.mdb")), 0);
}

TEST(RowDetails, ScanRowShowsEachColumnWithItsHeading) {
    const RowCells cells = {"3", "论坛.asa", "316 KB", "2026-05-01 08:00:00", "D:\\web\\论坛.asa"};
    EXPECT_EQ(RowDetailsFromCells(ListLayout::Scan, cells),
              "序号：3\r\n文件名：论坛.asa\r\n大小：316 KB\r\n时间：2026-05-01 08:00:00\r\n路径：D:\\web\\论坛.asa");
}

TEST(CopiedRows, AreTabSeparatedUnderTheirHeadings) {
    const std::vector<RowCells> rows = {
        {"1", "a.mdb", "420 KB", "2026-05-01 08:00:00", "D:\\a.mdb"},
        {"2", "b\tc.mdb", "12 KB", "", "D:\\b\r\nc.mdb"},  // TAB and line breaks cannot split a row
        {"3"},                                             // a row whose cells are not all set yet
    };
    EXPECT_EQ(RowsAsTabText(ListLayout::Scan, rows),
              "序号\t文件名\t大小\t时间\t路径\r\n"
              "1\ta.mdb\t420 KB\t2026-05-01 08:00:00\tD:\\a.mdb\r\n"
              "2\tb c.mdb\t12 KB\t\tD:\\b  c.mdb\r\n"
              "3\t\t\t\t\r\n");
    EXPECT_EQ(RowsAsTabText(ListLayout::Compact, {}),
              "序号\t文件名\t原始大小\t优化后大小\t压缩率\t优化情况\t数据库路径\r\n");
}
