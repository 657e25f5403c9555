#pragma once
// Puts text on the clipboard for every program: as bytes in the ANSI code page (CF_TEXT) and
// as UTF-16 (CF_UNICODETEXT), so programs of either kind paste the same characters.

#include <windows.h>

#include <string>

// False when the clipboard is held by another program or the text cannot be placed.
bool SetClipboardText(HWND owner, const std::string& ansiText);
