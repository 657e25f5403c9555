/*
 * Decodes the stored bytes of a column into text, numbers and other typed values.
 * DecodeFixedValueInto picks the decoding by column type and fills a Value that the caller can use
 * again. All text goes through ForEachTextUnit, which undoes the compressed form and passes
 * characters to callbacks, so the UTF-16 and UTF-8 decoders differ only in where they put them.
 * Fixed-size types are checked for length before being read, while text and binary take whatever
 * bytes there are.
 */
#include "jet/table/value.h"

#include <algorithm>
#include <cstring>

#include "jet/core/error.h"
#include "jet/core/utf.h"

namespace jet {

namespace {

// Calls `unit` with each UTF-16 code unit of Jet 4 text bytes: UTF-16LE, or FF FE and then one
// byte per character, where a 00 byte switches to two-byte characters and back (so a wide
// character whose low byte is 00 cannot occur there). Runs of one-byte characters below 0x80
// go to `ascii` whole, which most text is made of.
template <typename Unit, typename Ascii>
void ForEachTextUnit(Bytes b, const Unit& unit, const Ascii& ascii) {
    // Without the FF FE mark the bytes are plain pairs, and an odd last byte is dropped.
    if (b.size() < 2 || b[0] != 0xFF || b[1] != 0xFE) {
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) unit(char16_t(b[i] | (b[i + 1] << 8)));
        return;
    }
    // FF FE 41 00 42 04 00 43 decodes as A, then U+0442, then C: the first 00 switches to pairs
    // and the second switches back.
    bool compressed = true;
    for (std::size_t i = 2; i < b.size();) {
        if (compressed) {
            std::size_t end = i;
            while (end < b.size() && b[end] != 0 && b[end] < 0x80) ++end;
            if (end > i) {
                ascii(b.subspan(i, end - i));
                i = end;
                continue;
            }
        }
        const std::uint8_t lo = b[i++];
        if (lo == 0) {
            compressed = !compressed;
        } else if (compressed) {
            // Only bytes from 0x80 to 0xFF get here, as the run above takes the lower ones. Each
            // stands for the code point of the same number.
            unit(char16_t(lo));
        } else if (i < b.size()) {
            // A low byte with nothing after it ends the text and is dropped.
            unit(char16_t(lo | (b[i++] << 8)));
        }
    }
}

}  // namespace

std::u16string DecodeTextUnits(Bytes b) {
    std::u16string w;
    ForEachTextUnit(
        b, [&](char16_t u) { w += u; }, [&](Bytes run) { w.append(run.begin(), run.end()); });
    return w;
}

// Text that does not fit is cut, possibly between the halves of a surrogate pair. The result is
// the number of units written, not the number needed, so a full `out` may mean an exact fit or a
// cut.
std::size_t DecodeTextUnitsInto(Bytes b, std::span<char16_t> out) {
    std::size_t n = 0;
    ForEachTextUnit(
        b,
        [&](char16_t u) {
            if (n < out.size()) out[n++] = u;
        },
        [&](Bytes run) {
            for (std::size_t i = 0; i < run.size() && n < out.size(); ++i) out[n++] = char16_t(run[i]);
        });
    return n;
}

void DecodeTextInto(Bytes b, std::string& out) {
    // At most 3 bytes per unit (a surrogate pair takes 4 for its 2 units): write into room made
    // first, then cut to what was written.
    out.resize(3 * b.size());
    // The writer works directly in the string's buffer, so `out` must not be resized until Finish
    // has given the end position.
    Utf8Writer w(out.data());
    ForEachTextUnit(
        b, [&](char16_t u) { w.Put(u); },
        [&](Bytes run) { w.PutAscii(reinterpret_cast<const char*>(run.data()), run.size()); });
    out.resize(std::size_t(w.Finish() - out.data()));
}

std::string DecodeText(Bytes b) {
    std::string s;
    DecodeTextInto(b, s);
    return s;
}

std::string NumericToString(Bytes b, std::uint8_t scale) {
    if (b.size() < 17) return "";
    unsigned __int128 m = 0;
    // The 16 bytes after the sign are four little-endian words, the most significant first. A 1 in
    // the third word alone therefore gives 2^32.
    for (int w = 0; w < 4; ++w) m = (m << 32) | U32(b, 1 + 4 * w);
    std::string digits;
    // Digits come out lowest first, and the loop runs at least once so that zero gives one digit.
    do {
        digits += char('0' + int(m % 10));
        m /= 10;
    } while (m != 0);
    while (digits.size() <= scale) digits += '0';
    std::reverse(digits.begin(), digits.end());
    // The zeros added above guarantee a digit before the point: 5 with scale 2 becomes 005 and
    // then 0.05, while 1234 becomes 12.34.
    if (scale > 0) digits.insert(digits.size() - scale, ".");
    if (b[0] & 0x80) digits.insert(0, "-");
    return digits;
}

void DecodeFixedValueInto(ColumnType type, Bytes d, std::uint8_t scale, std::uint32_t page, Value& v) {
    auto need = [&](std::size_t n) {
        if (d.size() < n) ThrowCorrupt("column value shorter than its type", page, 0);
    };
    // Cleared before the length checks, so nothing of an earlier value is left even when one of
    // them throws.
    v.Clear();
    switch (type) {
        case ColumnType::kByte:
            need(1);
            v.kind = Value::Kind::kInteger;
            v.integer = d[0];
            break;
        case ColumnType::kInteger:
            need(2);
            v.kind = Value::Kind::kInteger;
            // The cast restores the sign: FF FF gives -1. kByte above has no such cast and stays
            // within 0 to 255.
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
            // The amount stays a whole number of ten-thousandths, so 12500 stands for 1.25.
            v.integer = std::int64_t(ReadLe(d, 0, 8));
            break;
        case ColumnType::kSingle: {
            need(4);
            const std::uint32_t bits = U32(d, 0);
            float f;
            // The bits are copied, not converted; widening the float to `real` afterwards is
            // exact.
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
            // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: the first three groups little-endian.
            static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
            static const char kHex[] = "0123456789ABCDEF";
            v.kind = Value::Kind::kGuid;
            v.text.assign("{");
            // Stored bytes 33 22 11 00 55 44 77 66 print as 00112233-4455-6677. The `bytes` member
            // keeps the stored order.
            for (int i = 0; i < 16; ++i) {
                if (i == 4 || i == 6 || i == 8 || i == 10) v.text += '-';
                const std::uint8_t byte = d[std::size_t(kOrder[i])];
                v.text += kHex[byte >> 4];
                v.text += kHex[byte & 15];
            }
            v.text += '}';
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
            DecodeTextInto(d, v.text);
            break;
        default:  // Binary, OLE, 0x0D, 0x11 and codes we do not know: the bytes as they are
            v.kind = Value::Kind::kBinary;
            v.bytes.assign(d.begin(), d.end());
            break;
    }
}

Value DecodeFixedValue(ColumnType type, Bytes d, std::uint8_t scale, std::uint32_t page) {
    Value v;
    DecodeFixedValueInto(type, d, scale, page, v);
    return v;
}

}  // namespace jet
