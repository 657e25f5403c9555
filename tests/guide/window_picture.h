#pragma once
// Saves what a window shows, its frame included, as a 24-bit BMP. The bits come from the
// window's own DC, so other windows on the display (other tests') never get into the picture.

#include <windows.h>

#include <string>

struct WindowPicture {
    bool taken = false;
    int width = 0;
    int height = 0;
    size_t colours = 0;  // distinct colours, capped at 1000: a blank window has one or two
};

// Repaints the window and its children, then writes it to path.
WindowPicture SaveWindowPicture(HWND hwnd, const std::string& path);
