#pragma once
// The database list file MdbFile.db beside the executable: appending scrambled records during
// a scan, and reading its records back (the list view and the compaction start).

#include "scan/list_record.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kDatabaseListFileName = "MdbFile.db";

// A program folder the list file may be used in: 3 to 255 bytes. Anything else is what a
// failed start-up left behind and would name a file outside the program's folder.
bool IsUsableProgramDir(const std::string& programDir);

// The list file's path in programDir (file names compare without regard to case, so the
// writer, the readers and the scan start's delete all reach this one file).
std::string DatabaseListPath(const std::string& programDir);

// Appends length bytes to the list file, creating it when missing. The file is opened
// exclusively, retried on sharing violations only. 1 when every byte was written, else 0;
// refuses a null buffer, fewer than 10 bytes and a programDir outside 3 to 255 bytes.
int AppendToDatabaseList(const unsigned char* buffer, uint32_t length, std::string programDir);

// Escapes, formats, scrambles and appends one record to the list file in g_strProgramDir.
// A record that cannot be written is lost without notice.
void WriteDatabaseRecord(const std::string& scanDate, const std::string& fileName,
                         uint64_t sizeBytes, const std::string& lastWrite,
                         const std::string& path);

// The records of the list file in programDir; none when it is missing or unreadable, or when
// programDir is not usable.
std::vector<DatabaseListRecord> ReadDatabaseList(const std::string& programDir);
