/*
 * Converts strings between UTF-8 and UTF-16, replacing malformed input and carrying on. Both
 * UTF-16 sources end in Utf8Writer, which pairs the surrogates.
 */
#include "jet/core/utf.h"

namespace jet {

std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        char32_t c = 0xFFFD;
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            ++i;
        } else {
            // Keeps the lead byte's payload: E2 82 AC has n = 3, so E2 & 0F = 2, and the loop
            // builds 0x20AC.
            c = n == 1 ? b : char32_t(b & (0x7F >> n));
            bool ok = true;
            for (std::size_t k = 1; k < n; ++k) {
                const unsigned char t = static_cast<unsigned char>(s[i + k]);
                ok &= (t >> 6) == 2;
                c = (c << 6) | (t & 0x3F);
            }
            if (!ok || c > 0x10FFFF) c = 0xFFFD;
            // After a bad continuation only the lead byte is skipped, so a valid character right
            // behind it is still read.
            i += ok ? n : 1;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
    // Three bytes per unit is the worst case; a surrogate pair takes four for two units.
    std::string out(3 * s.size(), '\0');
    Utf8Writer w(out.data());
    for (const char16_t u : s) w.Put(u);
    out.resize(std::size_t(w.Finish() - out.data()));
    return out;
}

std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes) {
    std::u16string w;
    w.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) w += char16_t(bytes[i] | (bytes[i + 1] << 8));
    return Utf16ToUtf8(w);
}

}  // namespace jet
