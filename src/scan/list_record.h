#pragma once
// One line of the database list file MdbFile.db and the rule every reader uses to split the
// file into records. Texts are bytes in the ANSI code page; nothing here touches the system.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Every byte of the list file is XORed with this key, on writing and on reading alike.
inline constexpr unsigned char kListFileKey = 0x5A;

// XORs every byte with the list-file key. Gives 0 (and changes nothing) for a null buffer or
// a length of 0, else 1. Applying it twice restores the bytes.
int ScrambleBuffer(unsigned char* buffer, uint32_t length);

// Replaces TAB, CR and LF by the tokens the list file uses in their place (in that order).
std::string EscapeRecordText(std::string text);

// The unscrambled line "date TAB name TAB size TAB last-write TAB path CR LF", with the name
// and the path escaped.
std::string FormatDatabaseRecord(std::string_view scanDate, std::string_view fileName,
                                 uint64_t sizeBytes, std::string_view lastWrite,
                                 std::string_view path);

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
