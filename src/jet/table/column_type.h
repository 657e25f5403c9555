// Column type codes (TDEF column definition byte 0) and flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace jet {

enum class ColumnType : std::uint8_t {
    kBoolean = 0x01,     // no data: the null-mask bit is the value
    kByte = 0x02,        // 1 byte unsigned
    kInteger = 0x03,     // int16
    kLong = 0x04,        // int32
    kCurrency = 0x05,    // int64 x 10,000
    kSingle = 0x06,      // IEEE float
    kDouble = 0x07,      // IEEE double
    kDateTime = 0x08,    // OLE date double
    kBinary = 0x09,      // up to 255 bytes
    kText = 0x0A,        // UCS-2 or compressed, up to 255 characters
    kOle = 0x0B,         // long value
    kMemo = 0x0C,        // long value, text
    kUnknown0D = 0x0D,   // read as binary
    kGuid = 0x0F,        // 16 bytes
    kNumeric = 0x10,     // 17 bytes: sign, 4 LE u32 words most significant first
    kBinary3992 = 0x11,  // fixed 3992-byte binary (MSysAccessObjects.Data)
};

namespace column_flags {
inline constexpr std::uint8_t kFixed = 0x01;
inline constexpr std::uint8_t kCanBeNull = 0x02;
inline constexpr std::uint8_t kAutoLong = 0x04;
inline constexpr std::uint8_t kReplication = 0x10;
inline constexpr std::uint8_t kAutoGuid = 0x40;
inline constexpr std::uint8_t kHyperlink = 0x80;
inline constexpr std::uint8_t kExtraCompressedUnicode = 0x01;  // extra flags byte
}  // namespace column_flags

bool IsLongValueType(ColumnType t);
// One of the codes above.
bool IsKnownColumnType(std::uint8_t code);
// The col_len every column of the type has (numbers, dates, GUIDs: their size), or nullopt
// for types whose length varies (text, binary, long values) or is not used (Boolean). Every
// value of such a type has that size, in a fixed column or a variable one.
constexpr std::optional<std::uint16_t> LengthOfType(ColumnType t) {
    switch (t) {
        case ColumnType::kByte:
            return 1;
        case ColumnType::kInteger:
            return 2;
        case ColumnType::kLong:
        case ColumnType::kSingle:
            return 4;
        case ColumnType::kCurrency:
        case ColumnType::kDouble:
        case ColumnType::kDateTime:
            return 8;
        case ColumnType::kGuid:
            return 16;
        case ColumnType::kNumeric:
            return 17;
        case ColumnType::kBinary3992:
            return 3992;
        default:
            return std::nullopt;
    }
}

// "Text", "Long Integer", ... (unknown codes as "type 0xNN").
std::string ColumnTypeName(std::uint8_t code);

}  // namespace jet
