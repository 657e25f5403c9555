#pragma once
// The database list file MdbFile.db beside the executable, which a scan writes and the window
// and the compaction read: the record format with its escapes and scrambling, the one rule
// that splits the file into records, appending during a scan, reading back, and showing the
// records in the list view.

#include "job/window_ops.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kDatabaseListFileName = "MdbFile.db";

// Every byte of the list file is XORed with this key, on writing and on reading alike.
inline constexpr unsigned char kListFileKey = 0x5A;

// XORs every byte with the list-file key. Gives 0 (and changes nothing) for a null buffer or
// a length of 0, else 1. Applying it twice restores the bytes.
int ScrambleBuffer(unsigned char* buffer, uint32_t length);

// Replaces TAB, CR and LF by the tokens the list file uses in their place (in that order).
std::string EscapeRecordText(std::string text);

// The unscrambled line "date TAB name TAB size TAB last-write TAB path CR LF", with the name
// and the path escaped.
std::string FormatDatabaseRecord(std::string_view scanDate, std::string_view fileName, uint64_t sizeBytes,
                                 std::string_view lastWrite, std::string_view path);

// The fields of one record as stored (field 0, the scan date, is read by no one).
struct DatabaseListRecord {
    std::string strFileName;   // field 1
    std::string strSize;       // field 2, as text
    std::string strLastWrite;  // field 3
    std::string strPath;       // field 4, trimmed
};

// Splits the scrambled content of a list file into its records: content of fewer than 10
// bytes holds none; lines are separated by any run of CR and LF, are trimmed, and count only
// with 10 bytes or more, at least four TABs and a path of 3 bytes or more.
std::vector<DatabaseListRecord> ParseDatabaseList(std::string content);

// Column 2 after loading: the size field read the way atol reads it, in whole KiB, "%u KB".
std::string LoadedSizeText(std::string_view sizeField);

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
void WriteDatabaseRecord(const std::string& scanDate, const std::string& fileName, uint64_t sizeBytes,
                         const std::string& lastWrite, const std::string& path);

// Why a read of the list file gave the records it gave.
enum class DatabaseListRead {
    Unreadable,  // missing, empty, unreadable or too large (or no usable program folder)
    TooShort,    // 1 to 9 bytes
    NoRecord,    // no line is a record
    Records,
};
struct DatabaseList {
    DatabaseListRead outcome = DatabaseListRead::Unreadable;
    std::vector<DatabaseListRecord> records;  // in file order
};

// The records of the list file in programDir, and why there are none when there are none.
DatabaseList ReadDatabaseList(const std::string& programDir);

// Rebuilds the scan layout, removes every row and adds one numbered row per record of the
// list file in g_strProgramDir, in file order. A missing or unreadable file leaves the list empty.
void LoadDatabaseList(WindowOps& window);
