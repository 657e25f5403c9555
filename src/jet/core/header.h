// Page 0, the database header.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace jet {

inline constexpr std::size_t kPageSize = 4096;

// Header page layout (Jet 4). Bytes 0x18..0x97 are XORed with kHeaderMask; the offsets
// below marked (m) are read after unmasking.
//   0x00  4   00 01 00 00
//   0x04  16  engine name: "Standard Jet DB\0", "Standard ACE DB\0", "MSISAM Database"
//   0x14  1   version: 0 Jet 3, 1 Jet 4, 2.. ACE
//   0x3C  2   code page (m)
//   0x3E  4   encoding key (m): 0 = pages not encrypted
//   0x42  40  password (m), XORed again with the creation date's integer part (4 LE bytes, repeated)
//   0x6E  4   sort order (m): u16 LCID, 1 unknown byte, 1 version byte
//   0x72  8   creation date (m): OLE date double
namespace header_layout {
inline constexpr std::size_t kEngineName = 0x04;
inline constexpr std::size_t kEngineNameLen = 15;
inline constexpr std::size_t kVersion = 0x14;
inline constexpr std::size_t kMaskStart = 0x18;
inline constexpr std::size_t kMaskLen = 128;
inline constexpr std::size_t kCodePage = 0x3C;
inline constexpr std::size_t kEncodingKey = 0x3E;
inline constexpr std::size_t kPassword = 0x42;
inline constexpr std::size_t kPasswordLen = 40;
inline constexpr std::size_t kSortOrder = 0x6E;
inline constexpr std::size_t kCreationDate = 0x72;
inline constexpr std::uint8_t kVersionJet3 = 0x00;
inline constexpr std::uint8_t kVersionJet4 = 0x01;
}  // namespace header_layout

// The first 128 bytes of the RC4 keystream for key C7 DA 39 6B.
extern const std::array<std::uint8_t, header_layout::kMaskLen> kHeaderMask;

enum class FileFormat { kJet4, kJet3, kAce, kMsisam, kJetUnknownVersion, kNotJet };

// Recognises a file by its first bytes (at least 0x18 of them for a definite answer).
FileFormat DetectFormat(std::span<const std::uint8_t> first_bytes);
// A readable name: "Jet 4 (Access 2000-2003)", "Jet 3 (Access 97)", "ACE (Access 2007 or later)", ...
std::string FormatName(FileFormat format);

struct HeaderInfo {
    std::uint8_t version = 0;
    std::uint16_t code_page = 0;
    std::uint32_t encoding_key = 0;  // 0 = not encrypted
    std::uint16_t sort_lcid = 0;
    std::uint8_t sort_version = 0;
    double creation_date = 0;  // OLE date
    bool has_password = false;
    bool encrypted() const { return encoding_key != 0; }
};

// Parses page 0 (kPageSize bytes as stored). Throws kNotJet/kJet3/kAce/kMsisam/
// kUnknownVersion naming what the file is, or kCorrupt when the page is short.
HeaderInfo ParseHeader(std::span<const std::uint8_t> page0);

// True when `password` (UTF-8) is the database password stored in page 0. An empty
// password matches a database without one. Compares in constant shape; never exposes the
// stored value.
bool PasswordMatches(std::span<const std::uint8_t> page0, const std::string& password);

// Throws Error(kBadPassword) unless PasswordMatches.
void CheckPassword(std::span<const std::uint8_t> page0, const std::string& password);

}  // namespace jet
