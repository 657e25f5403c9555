#pragma once
// The settings beside the executable that are not scan roots: how many runs' backups to keep
// and where the backups go. A text file, Quorvelline.ini, in the ANSI code page, one
// "key=value" line each (lines starting with ';' are comments, unknown keys are passed over):
//
//   KeepRuns=0                      the backups of the last N runs are kept; 0 keeps all
//   BackupRoot=d:\vyn_mdb_backup    the folder the runs' backup folders are made in
//   SkipBelowPercent=0              a database whose compaction would reclaim less than X% of
//                                   it is skipped; 0 compacts every database
//
// A missing file, a missing key or a value that cannot be used gives the default.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* kSettingsFileName = "Quorvelline.ini";
inline constexpr uint32_t kMostRunsKept = 9999;
inline constexpr uint32_t kMostSkipPercent = 99;

struct Settings {
    uint32_t keepRuns = 0;
    std::string backupRoot;  // as the system reads it; the default root when empty
    uint32_t skipBelowPercent = 0;

    static Settings Read(const std::string& programDir);
    // False when the file cannot be written; it is left as it was then.
    bool Write(const std::string& programDir) const;

    static Settings FromText(std::string_view text);
    std::string Text() const;
};

// A backup root as given in the settings dialog or the file, as the system reads it (a drive
// path of at most 200 bytes, so that the names below it fit); false when it cannot be used.
bool AcceptBackupRoot(std::string_view given, std::string& root);
// A whole number as typed, from 0 to most; false for anything else.
bool AcceptWholeNumber(std::string_view given, uint32_t most, uint32_t& number);
