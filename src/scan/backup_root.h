#pragma once
// The fixed backup root on drive D:. Scans never enter it and never take it as a root.

#include <string_view>

inline constexpr std::string_view kBackupRoot = "d:\\vyn_mdb_backup";  // 17 characters

// True when the first 17 characters of path are the backup root, in any letter case.
// Anything that merely begins with those characters (a sibling "d:\vyn_mdb_backup2") matches.
bool StartsWithBackupRoot(std::string_view path);
