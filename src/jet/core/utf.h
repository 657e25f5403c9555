// UTF-8 / UTF-16 conversion for Jet's UCS-2 text. Invalid input becomes U+FFFD, never an error.
#pragma once

#include <string>
#include <span>
#include <cstdint>

namespace jet {

std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);
// UTF-16LE bytes (an odd trailing byte is dropped) to UTF-8.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes);

}  // namespace jet
