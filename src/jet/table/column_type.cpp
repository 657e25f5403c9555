/*
 * Classifies the type codes of column definitions and turns them into display names. The functions
 * share no state, and the two that take a raw byte accept any value, so a code read from a damaged
 * file can be passed unchecked.
 */
#include "jet/table/column_type.h"

#include <cstdio>

namespace jet {

bool IsLongValueType(ColumnType t) { return t == ColumnType::kOle || t == ColumnType::kMemo; }

// Two ranges, because 0x0E between them is no type: 0x0D and 0x0F pass; 0x00, 0x0E and 0x12 fail.
// A type added outside them needs this test widened.
bool IsKnownColumnType(std::uint8_t code) {
    return (code >= std::uint8_t(ColumnType::kBoolean) && code <= std::uint8_t(ColumnType::kUnknown0D)) ||
           (code >= std::uint8_t(ColumnType::kGuid) && code <= std::uint8_t(ColumnType::kBinary3992));
}

std::string ColumnTypeName(std::uint8_t code) {
    // The enum's underlying type is uint8_t, so casting an unlisted code is well defined; it
    // matches no case and leaves the switch.
    switch (ColumnType(code)) {
        case ColumnType::kBoolean:
            return "Boolean";
        case ColumnType::kByte:
            return "Byte";
        case ColumnType::kInteger:
            return "Integer";
        case ColumnType::kLong:
            return "Long Integer";
        case ColumnType::kCurrency:
            return "Currency";
        case ColumnType::kSingle:
            return "Single";
        case ColumnType::kDouble:
            return "Double";
        case ColumnType::kDateTime:
            return "DateTime";
        case ColumnType::kBinary:
            return "Binary";
        case ColumnType::kText:
            return "Text";
        case ColumnType::kOle:
            return "OLE";
        case ColumnType::kMemo:
            return "Memo";
        case ColumnType::kUnknown0D:
            return "Unknown 0x0d";
        case ColumnType::kGuid:
            return "Replication ID";
        case ColumnType::kNumeric:
            return "Numeric";
        case ColumnType::kBinary3992:
            return "Binary 3992";
    }
    // The longest result, such as "type 0x0e", takes 10 bytes with its terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "type 0x%02x", code);
    return buf;
}

}  // namespace jet
