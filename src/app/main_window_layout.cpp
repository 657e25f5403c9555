#include "app/main_window_layout.h"

#include "app/resource.h"

namespace {
constexpr ListColumn kScanColumns[] = {
    {"序号", ColumnAlign::Left, 40},
    {"文件名", ColumnAlign::Left, 200},
    {"大小", ColumnAlign::Right, 80},
    {"时间", ColumnAlign::Left, 130},
    {"路径", ColumnAlign::Left, 1000},
};

constexpr ListColumn kCompactColumns[] = {
    {"序号", ColumnAlign::Left, 40},
    {"文件名", ColumnAlign::Left, 200},
    {"原始大小", ColumnAlign::Right, 80},
    {"优化后大小", ColumnAlign::Right, 80},
    {"压缩率", ColumnAlign::Right, 80},
    {"优化情况", ColumnAlign::Left, 100},
    {"数据库路径", ColumnAlign::Left, 1000},
};

constexpr ButtonEnable kButtonStates[3][4] = {
    // idle
    {{IDC_SCAN, true}, {IDC_STOP_SCAN, false}, {IDC_COMPACT, true}, {IDC_STOP_COMPACT, false}},
    // scanning
    {{IDC_SCAN, false}, {IDC_STOP_SCAN, true}, {IDC_COMPACT, false}, {IDC_STOP_COMPACT, false}},
    // compacting
    {{IDC_SCAN, false}, {IDC_STOP_SCAN, false}, {IDC_COMPACT, false}, {IDC_STOP_COMPACT, true}},
};
}  // namespace

std::span<const ListColumn> LayoutColumns(ListLayout layout) {
  if (layout == ListLayout::Compact) return kCompactColumns;
  return kScanColumns;
}

std::span<const ButtonEnable, 4> ButtonStateTable(ButtonState state) {
  return kButtonStates[static_cast<int>(state)];
}

Point CentredIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight) {
  return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}
