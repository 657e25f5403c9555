#pragma once
// The backup root: the folder in which each compaction run makes its time-stamped folder, and
// which scans never enter and never take as a root. It is d:\vyn_mdb_backup unless the
// settings (job/settings.h) name another; a job's start sets it from them.

#include <string>
#include <string_view>

inline constexpr std::string_view kDefaultBackupRoot = "d:\\vyn_mdb_backup";  // 17 characters

// The root in use. Set on the window's thread while no worker runs, read by the workers.
const std::string& BackupRoot();
// Empty: the default.
void SetBackupRoot(const std::string& root);

// True when path begins with the backup root, in any letter case. Anything that merely
// begins with those characters (a sibling "d:\vyn_mdb_backup2") matches.
bool StartsWithBackupRoot(std::string_view path);
