#pragma once
// The main window's layouts as data: list-view columns, job-button states, and where the
// icon of the minimised window goes.

#include <span>

enum class ListLayout { Scan, Compact };
enum class ButtonState { Idle, Scanning, Compacting };
enum class ColumnAlign { Left, Right };

struct ListColumn {
  const char* heading;
  ColumnAlign align;
  int width;  // pixels
};

std::span<const ListColumn> LayoutColumns(ListLayout layout);

struct ButtonEnable {
  int id;
  bool enabled;
};

// The four job buttons, in the order scan, stop scan, compact, stop compaction.
std::span<const ButtonEnable, 4> ButtonStateTable(ButtonState state);

struct Point {
  int x;
  int y;
};

// Top-left corner that centres an icon in a client area, rounding as signed division does.
Point CentredIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight);
