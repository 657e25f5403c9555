// Decoded column values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/core/bytes.h"
#include "jet/table/column_type.h"

namespace jet {

struct Value {
    enum class Kind {
        kNull,
        kBoolean,
        kInteger,
        kSingle,
        kDouble,
        kCurrency,
        kDateTime,
        kGuid,
        kNumeric,
        kText,
        kBinary
    };
    Kind kind = Kind::kNull;
    std::int64_t integer = 0;         // Boolean 0/1, Byte, Integer, Long; Currency x 10,000
    double real = 0;                  // Single (widened exactly), Double, DateTime (OLE days)
    std::string text;                 // Text/Memo as UTF-8; GUID "{XXXXXXXX-...}"; Numeric as a decimal string
    std::vector<std::uint8_t> bytes;  // Binary/OLE; Numeric: the 17 stored bytes

    bool null() const { return kind == Kind::kNull; }
    // Back to null, keeping the buffers' room for the next value decoded into it.
    void Clear() {
        kind = Kind::kNull;
        integer = 0;
        real = 0;
        text.clear();
        bytes.clear();
    }
};

// Jet 4 text bytes (UTF-16LE, or FF FE + compressed with 00 toggles) to UTF-8, or to the
// UTF-16 code units as stored (what index keys are made of).
std::string DecodeText(Bytes b);
std::u16string DecodeTextUnits(Bytes b);
// The first out.size() code units of the text into `out`; returns how many there are (at most
// out.size()).
std::size_t DecodeTextUnitsInto(Bytes b, std::span<char16_t> out);
// DecodeText into `out` (replacing what it held), reusing its room.
void DecodeTextInto(Bytes b, std::string& out);

// Decimal text of a stored NUMERIC value (17 bytes) with `scale` digits after the point.
std::string NumericToString(Bytes b, std::uint8_t scale);

// Decodes the stored bytes of a non-null, non-boolean, non-long-value column.
// Throws kCorrupt (naming page) when the bytes are too short for the type.
Value DecodeFixedValue(ColumnType type, Bytes data, std::uint8_t scale, std::uint32_t page);
// The same into `out`, reusing its buffers: a scan decodes each column into one Value.
void DecodeFixedValueInto(ColumnType type, Bytes data, std::uint8_t scale, std::uint32_t page, Value& out);

}  // namespace jet
