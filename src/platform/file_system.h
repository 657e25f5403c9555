#pragma once
// Folder and file routines used by the compaction: making the run's backup folder, testing
// and measuring databases. Results are 1 (success) or 0.

#include "win/byte_text.h"  // ReduceDoubledBackslashes, for the paths callers form

#include <cstdint>
#include <string>

// Makes sure that parent and parent\child exist as folders, creating at most one level at
// each step.
int CreateDirAndSubDir(std::string parent, std::string child);

// 1 when the system's first-match search finds an entry of that name, file or folder
// (wildcards in the last part match as patterns).
int FileExists(std::string path);

// Measures the file: sizeBytes gets its length, text the length divided by divisor (0 means
// no division) followed by a blank and the unit when the unit has 2 bytes or more. Paths of
// fewer than 3 or more than 255 bytes, and files that cannot be opened, give 0 and leave both
// outputs alone.
int GetFileSizeText(std::string path, uint64_t divisor, std::string unit, std::string& text, uint64_t& sizeBytes);

// The display text of GetFileSizeText.
std::string FormatSizeText(uint64_t length, uint64_t divisor, const std::string& unit);

// The path as the system itself reads it: "/" as "\", "." and ".." resolved (".." never above
// the drive's root), the trailing dots and blanks the system drops dropped, and no closing
// backslash but the root's own ("D:\"). Only drive paths ("X:\...") of at most 255 bytes
// come out; anything else (a network or device path, a path the system cannot resolve) gives
// false.
bool NormalizeDrivePath(const std::string& path, std::string& normalized);

// The bytes this process may still write on the drive that holds folder; false when that
// cannot be told (the drive is missing, say).
bool FreeBytesOnDrive(const std::string& folder, uint64_t& bytes);
