#pragma once
// The shell's folder picker.

// Result codes of BrowseForFolder.
inline constexpr int kBrowseNoPath = 0;     // buffer absent, no file-system path, or too long
inline constexpr int kBrowseChosen = 1;     // buffer holds the chosen path
inline constexpr int kBrowseCancelled = 2;  // closed without a choice
inline constexpr unsigned kBrowseBufferSize = 261;

// Shows the picker with the desktop as root and no owner. buffer holds at least
// kBrowseBufferSize bytes, zero-filled by the caller. An item without a file-system path
// (a virtual item such as Control Panel) gives kBrowseNoPath, so the caller reports it
// instead of adding an empty line.
int BrowseForFolder(char* buffer);
