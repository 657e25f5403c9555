#include "jet/table/value.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "jet/core/error.h"
#include "jet/core/utf.h"

namespace jet {

std::u16string DecodeTextUnits(Bytes b) {
    std::u16string w;
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xFE) {
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) w += char16_t(b[i] | (b[i + 1] << 8));
        return w;
    }
    // Compressed: one byte per character; a 00 byte switches to two-byte characters and
    // back (so a wide character whose low byte is 00 cannot occur here).
    bool compressed = true;
    for (std::size_t i = 2; i < b.size();) {
        const std::uint8_t lo = b[i++];
        if (lo == 0) {
            compressed = !compressed;
        } else if (compressed) {
            w += char16_t(lo);
        } else if (i < b.size()) {
            w += char16_t(lo | (b[i++] << 8));
        }
    }
    return w;
}

std::string DecodeText(Bytes b) { return Utf16ToUtf8(DecodeTextUnits(b)); }

std::string NumericToString(Bytes b, std::uint8_t scale) {
    if (b.size() < 17) return "";
    unsigned __int128 m = 0;
    for (int w = 0; w < 4; ++w) m = (m << 32) | U32(b, 1 + 4 * w);
    std::string digits;
    do {
        digits += char('0' + int(m % 10));
        m /= 10;
    } while (m != 0);
    while (digits.size() <= scale) digits += '0';
    std::reverse(digits.begin(), digits.end());
    if (scale > 0) digits.insert(digits.size() - scale, ".");
    if (b[0] & 0x80) digits.insert(0, "-");
    return digits;
}

Value DecodeFixedValue(ColumnType type, Bytes d, std::uint8_t scale, std::uint32_t page) {
    auto need = [&](std::size_t n) {
        if (d.size() < n) ThrowCorrupt("column value shorter than its type", page, 0);
    };
    Value v;
    switch (type) {
        case ColumnType::kByte:
            need(1);
            v.kind = Value::Kind::kInteger;
            v.integer = d[0];
            break;
        case ColumnType::kInteger:
            need(2);
            v.kind = Value::Kind::kInteger;
            v.integer = std::int16_t(U16(d, 0));
            break;
        case ColumnType::kLong:
            need(4);
            v.kind = Value::Kind::kInteger;
            v.integer = std::int32_t(U32(d, 0));
            break;
        case ColumnType::kCurrency:
            need(8);
            v.kind = Value::Kind::kCurrency;
            v.integer = std::int64_t(ReadLe(d, 0, 8));
            break;
        case ColumnType::kSingle: {
            need(4);
            const std::uint32_t bits = U32(d, 0);
            float f;
            std::memcpy(&f, &bits, 4);
            v.kind = Value::Kind::kSingle;
            v.real = f;
            break;
        }
        case ColumnType::kDouble:
        case ColumnType::kDateTime: {
            need(8);
            const std::uint64_t bits = ReadLe(d, 0, 8);
            std::memcpy(&v.real, &bits, 8);
            v.kind = type == ColumnType::kDouble ? Value::Kind::kDouble : Value::Kind::kDateTime;
            break;
        }
        case ColumnType::kGuid: {
            need(16);
            char buf[40];
            std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", U32(d, 0), U16(d, 4),
                          U16(d, 6), d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
            v.kind = Value::Kind::kGuid;
            v.text = buf;
            v.bytes.assign(d.begin(), d.begin() + 16);
            break;
        }
        case ColumnType::kNumeric:
            need(17);
            v.kind = Value::Kind::kNumeric;
            v.text = NumericToString(d, scale);
            v.bytes.assign(d.begin(), d.begin() + 17);
            break;
        case ColumnType::kText:
        case ColumnType::kMemo:
            v.kind = Value::Kind::kText;
            v.text = DecodeText(d);
            break;
        default:  // Binary, OLE, 0x0D, 0x11 and codes we do not know: the bytes as they are
            v.kind = Value::Kind::kBinary;
            v.bytes.assign(d.begin(), d.end());
            break;
    }
    return v;
}

}  // namespace jet
