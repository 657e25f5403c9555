#pragma once
// The scan's rules as plain functions over bytes and numbers: the folder-search patterns,
// what the walk does with an entry, what makes a file a Jet 4 database, and the status texts.
// Which lines of scandir.txt are roots is job/scan_roots.h.

#include "job/scan_roots.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The pattern for a root as the walk receives it: with or without a trailing "\" or "\*"
// it becomes "<folder>\*", and runs of up to four backslashes anywhere become one.
std::string BuildSearchPattern(std::string folder);

// The pattern for a sub-folder found by the search: "<path>\*" with doubled backslashes
// collapsed once.
std::string SubfolderSearchPattern(std::string path);

enum class WalkEntry { Skip, Folder, File, Leftover };

// Dots, temporary entries (files and folders alike) and anything whose path begins with the
// backup root are skipped; the files a compaction makes on its way (job/leftover_names.h) are
// never taken for databases; every other folder is entered, whatever else its attributes say.
WalkEntry ClassifyWalkEntry(bool isDots, DWORD attributes, std::string_view path);

// What makes a file a Jet 4 database for the scan: more than 90,112 bytes long, and the first
// 23 bytes of a 1,024-byte read equal to the Jet 4 signature. Byte 23 (the high byte of the
// format version) is not compared.

// Only files strictly larger than this (88 KiB) can be databases.
inline constexpr uint64_t kMinimumDatabaseBytes = 0x16000;
// The test reads this many bytes from the start, and needs all of them.
inline constexpr uint32_t kHeaderReadBytes = 1024;

// Offset 0: 00 01 00 00; offset 4: "Standard Jet DB"; offset 19: 00; offset 20: the low three
// bytes of the version, 1 = Jet 4 (Jet 3 has 0, the later formats 2 and above).
inline constexpr unsigned char kJet4Signature[23] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n',  'd',  'a',  'r', 'd',
                                                     ' ',  'J',  'e',  't',  ' ', 'D', 'B', 0x00, 0x01, 0x00, 0x00};

// fileLength is the length taken from the open file; header holds the bytes a read of
// kHeaderReadBytes from the start gave, headerBytes how many arrived.
bool IsJet4Header(uint64_t fileLength, const unsigned char* header, size_t headerBytes);

// "正在扫描，已扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！"
std::string ScanProgressText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds);
// Whether a status text is one of those (an unattended run leaves them out).
bool IsScanProgressText(std::string_view text);

// "扫描完成，共扫描 %u 个文件，其中 MDB数据库 %u 个，用时 %u 秒！"
std::string ScanCompletionText(uint32_t filesScanned, uint32_t databasesFound, uint32_t seconds);
