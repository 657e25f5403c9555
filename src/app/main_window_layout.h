#pragma once
// The main window's layouts as data: job-button states and where the icon of the minimised
// window goes (the list-view columns are in job/window_ops.h).

#include "job/window_ops.h"

#include <span>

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
