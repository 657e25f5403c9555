/*
 * Holds the main window's layout rules as tables and arithmetic on plain numbers, without touching
 * a window. One table gives the buttons enabled in each job state, another the edge each control
 * follows. PlaceControl applies such an anchor to a control's template box for a new client size,
 * and the remaining functions fit the window to a screen and scale widths for its DPI.
 */
#include "app/main_window_layout.h"

#include "app/resource.h"

#include <algorithm>

#include <windows.h>

namespace {
// ButtonStateTable uses the state's number as the row, so the rows must stay in the order of
// ButtonState's values.
constexpr ButtonEnable kButtonStates[3][4] = {
    // idle
    {{IDC_SCAN, true}, {IDC_STOP_SCAN, false}, {IDC_COMPACT, true}, {IDC_STOP_COMPACT, false}},
    // scanning
    {{IDC_SCAN, false}, {IDC_STOP_SCAN, true}, {IDC_COMPACT, false}, {IDC_STOP_COMPACT, false}},
    // compacting
    {{IDC_SCAN, false}, {IDC_STOP_SCAN, false}, {IDC_COMPACT, false}, {IDC_STOP_COMPACT, true}},
};

constexpr ControlAnchor kAnchors[] = {
    {IDC_TITLE, Anchor::TopCentre},         {IDC_DB_LIST, Anchor::Fill},
    {IDC_STATUS, Anchor::BottomWide},       {IDC_SCAN, Anchor::BottomLeft},
    {IDC_STOP_SCAN, Anchor::BottomLeft},    {IDC_COMPACT, Anchor::BottomLeft},
    {IDC_STOP_COMPACT, Anchor::BottomLeft}, {IDC_SETTINGS, Anchor::BottomLeft},
    {IDC_WEBSITE, Anchor::BottomLeft},      {IDOK, Anchor::BottomRight},
};
}  // namespace

std::span<const ButtonEnable, 4> ButtonStateTable(ButtonState state) { return kButtonStates[static_cast<int>(state)]; }

// The + 1 rounds an odd gap up: a 33 wide client and a 32 wide icon give 1, not 0.
Point CentredIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight) {
    return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

std::span<const ControlAnchor> MainWindowAnchors() { return kAnchors; }

Box PlaceControl(Anchor anchor, Box at, Size templateClient, Size client) {
    Box box = at;
    const int dx = client.cx - templateClient.cx;
    // Narrower than the template, every anchor scales sideways instead of shifting: from 400 to
    // 300 wide, a left edge at 200 moves to 150.
    if (dx < 0 && templateClient.cx > 0) {
        box.left = at.left * client.cx / templateClient.cx;
        box.right = at.right * client.cx / templateClient.cx;
    } else if (anchor == Anchor::TopCentre) {
        box.left += dx / 2;
        box.right += dx / 2;
    } else if (anchor == Anchor::Fill || anchor == Anchor::BottomWide) {
        box.right += dx;
    } else if (anchor == Anchor::BottomRight) {
        box.left += dx;
        box.right += dx;
    }
    const int dy = client.cy - templateClient.cy;
    if (anchor == Anchor::Fill) {
        // A window too low for the list leaves it with no height rather than a bottom above its
        // top.
        box.bottom = std::max(box.top, box.bottom + dy);
    } else if (anchor != Anchor::TopCentre) {
        box.top += dy;
        box.bottom += dy;
    }
    return box;
}

Box FitToWorkArea(Box window, Box workArea) {
    // The size is cut first, so that clamp's upper bound cannot fall below its lower one. A 900
    // wide window in an 800 wide area becomes 800 wide and starts at the area's left edge.
    const int width = std::min(window.right - window.left, workArea.right - workArea.left);
    const int height = std::min(window.bottom - window.top, workArea.bottom - workArea.top);
    const int left = std::clamp(window.left, workArea.left, workArea.right - width);
    const int top = std::clamp(window.top, workArea.top, workArea.bottom - height);
    return {left, top, left + width, top + height};
}

// MulDiv rounds to the nearest pixel: 25 at 120 dpi is 31.25 and gives 31.
int ScaleForDpi(int pixelsAt96, int dpi) { return MulDiv(pixelsAt96, dpi, 96); }

// Only the first column makes room for the check box, whose width is added as given, not scaled.
int ColumnWidthForDpi(const ListColumn& column, int index, int dpi, int checkBoxWidth) {
    return ScaleForDpi(column.width, dpi) + (index == 0 ? checkBoxWidth : 0);
}
