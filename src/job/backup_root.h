#pragma once
// The fixed backup root on drive D:. Scans never enter it and never take it as a root; each
// compaction run makes a time-stamped folder below it.

#include "win/byte_text.h"

#include <string_view>

inline constexpr std::string_view kBackupRoot = "d:\\vyn_mdb_backup";  // 17 characters

// True when the first 17 characters of path are the backup root, in any letter case.
// Anything that merely begins with those characters (a sibling "d:\vyn_mdb_backup2") matches.
inline bool StartsWithBackupRoot(std::string_view path) {
    return path.size() >= kBackupRoot.size() && EqualsNoCase(path.substr(0, kBackupRoot.size()), kBackupRoot);
}
