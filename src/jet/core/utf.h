// UTF-8 / UTF-16 conversion for Jet's UCS-2 text. Invalid input becomes U+FFFD, never an error.
#pragma once

#include <string>
#include <span>
#include <cstdint>
#include <cstring>

namespace jet {

// Writes UTF-16 code units as UTF-8 from `out` on, pairing surrogates as they come: at most 3
// bytes per unit. Finish() writes a high surrogate left unpaired and returns the end.
class Utf8Writer {
public:
    explicit Utf8Writer(char* out) : out_(out) {}
    void Put(char16_t u) {
        if (high_ != 0) {
            if (u >= 0xDC00 && u < 0xE000) {
                Code(0x10000 + ((char32_t(high_) - 0xD800) << 10) + (u - 0xDC00));
                high_ = 0;
                return;
            }
            high_ = 0;
            Code(0xFFFD);
        }
        if (u < 0x80) {
            *out_++ = char(u);
        } else if (u >= 0xD800 && u < 0xDC00) {
            high_ = u;
        } else {
            Code(u >= 0xDC00 && u < 0xE000 ? 0xFFFD : u);
        }
    }
    // Units below 0x80, one per byte.
    void PutAscii(const char* units, std::size_t count) {
        if (high_ != 0) {
            high_ = 0;
            Code(0xFFFD);
        }
        std::memcpy(out_, units, count);
        out_ += count;
    }
    char* Finish() {
        if (high_ != 0) Code(0xFFFD);
        high_ = 0;
        return out_;
    }

private:
    void Code(char32_t c) {
        if (c < 0x80) {
            *out_++ = char(c);
        } else if (c < 0x800) {
            *out_++ = char(0xC0 | (c >> 6));
            *out_++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out_++ = char(0xE0 | (c >> 12));
            *out_++ = char(0x80 | ((c >> 6) & 0x3F));
            *out_++ = char(0x80 | (c & 0x3F));
        } else {
            *out_++ = char(0xF0 | (c >> 18));
            *out_++ = char(0x80 | ((c >> 12) & 0x3F));
            *out_++ = char(0x80 | ((c >> 6) & 0x3F));
            *out_++ = char(0x80 | (c & 0x3F));
        }
    }
    char* out_;
    char16_t high_ = 0;
};

std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);
// UTF-16LE bytes (an odd trailing byte is dropped) to UTF-8.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace jet
