#pragma once
// What makes a file a Jet 4 database for the scan: more than 90,112 bytes long, and the first
// 23 bytes of a 1,024-byte read equal to the Jet 4 signature. Byte 23 (the high byte of the
// format version) is not compared.

#include <cstddef>
#include <cstdint>

// Only files strictly larger than this (88 KiB) can be databases.
inline constexpr uint64_t kMinimumDatabaseBytes = 0x16000;
// The test reads this many bytes from the start, and needs all of them.
inline constexpr uint32_t kHeaderReadBytes = 1024;

// Offset 0: 00 01 00 00; offset 4: "Standard Jet DB"; offset 19: 00; offset 20: the low three
// bytes of the version, 1 = Jet 4 (Jet 3 has 0, the later formats 2 and above).
inline constexpr unsigned char kJet4Signature[23] = {
    0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a', 'r', 'd', ' ', 'J', 'e', 't',
    ' ',  'D',  'B',  0x00, 0x01, 0x00, 0x00};

// fileLength is the length taken from the open file; header holds the bytes a read of
// kHeaderReadBytes from the start gave, headerBytes how many arrived.
bool IsJet4Header(uint64_t fileLength, const unsigned char* header, size_t headerBytes);
