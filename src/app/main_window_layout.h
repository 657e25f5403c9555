#pragma once
// The main window's layouts as data: job-button states, where each control goes when the
// window is resized, sizes at the screen's DPI and where the icon of the minimised window goes
// (the list-view columns are in job/window_ops.h).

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

struct Size {
    int cx;
    int cy;
};

struct Box {
    int left, top, right, bottom;
    bool operator==(const Box&) const = default;
};

// How a control follows the window's client area when it is resized.
enum class Anchor {
    TopCentre,    // the title: stays at the top, centred as in the template
    Fill,         // the list: grows and shrinks with the window
    BottomWide,   // the status line: along the bottom, as wide as the window allows
    BottomLeft,   // the job, settings and web-site buttons
    BottomRight,  // the close button
};

struct ControlAnchor {
    int id;
    Anchor anchor;
};
// Every control of the main window with its anchor.
std::span<const ControlAnchor> MainWindowAnchors();

// Where a control goes in a client area of the given size, from where the template put it in
// the template's own client area. A client area narrower than the template's (a screen smaller
// than the dialog) shrinks every control's horizontal place and width in proportion, so that
// the row of buttons stays whole; one lower than the template's shortens the list.
Box PlaceControl(Anchor anchor, Box inTemplate, Size templateClient, Size client);

// A window's first place: its size cut to the work area, moved inside it.
Box FitToWorkArea(Box window, Box workArea);

// A length given for 96 DPI at the screen's DPI, rounded to the nearest pixel.
int ScaleForDpi(int pixelsAt96, int dpi);

// The list's column widths at the DPI; the first column also gets room for the check box
// before its text.
int ColumnWidthForDpi(const ListColumn& column, int index, int dpi, int checkBoxWidth);
