#pragma once
// What the directory walk does with one entry of a folder search.

#include <windows.h>

#include <string_view>

enum class WalkEntry { Skip, Folder, File };

// Dots, temporary entries (files and folders alike) and anything whose path begins with the
// backup root are skipped; every other folder is entered, whatever else its attributes say.
WalkEntry ClassifyWalkEntry(bool isDots, DWORD attributes, std::string_view path);
