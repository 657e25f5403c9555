#include "job/window_ops.h"

#include <iterator>

namespace {
constexpr ListColumn kScanColumns[] = {
    {"序号", ColumnAlign::Left, 40},  {"文件名", ColumnAlign::Left, 200}, {"大小", ColumnAlign::Right, 80},
    {"时间", ColumnAlign::Left, 130}, {"路径", ColumnAlign::Left, 1000},
};

constexpr ListColumn kCompactColumns[] = {
    {"序号", ColumnAlign::Left, 40},         {"文件名", ColumnAlign::Left, 200}, {"原始大小", ColumnAlign::Right, 80},
    {"优化后大小", ColumnAlign::Right, 80},  {"压缩率", ColumnAlign::Right, 80}, {"优化情况", ColumnAlign::Left, 100},
    {"数据库路径", ColumnAlign::Left, 1000},
};
static_assert(std::size(kScanColumns) == kScanColumnCount);
static_assert(std::size(kCompactColumns) == kCompactColumnCount);
}  // namespace

std::span<const ListColumn> LayoutColumns(ListLayout layout) {
    if (layout == ListLayout::Compact) return kCompactColumns;
    return kScanColumns;
}
