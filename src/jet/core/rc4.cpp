/*
 * Generates the RC4 keystream and XORs it over the data in place, so applying the same key twice
 * restores the input. The page form derives a separate key for each page, which lets pages be
 * processed in any order.
 */
#include "jet/core/rc4.h"

#include <array>
#include <utility>

namespace jet {

void Rc4Apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
    std::array<std::uint8_t, 256> s;
    for (int i = 0; i < 256; ++i) s[i] = std::uint8_t(i);
    // Without this test an empty key would divide by zero in i % key.size().
    if (!key.empty()) {
        std::uint8_t j = 0;
        for (int i = 0; i < 256; ++i) {
            j = std::uint8_t(j + s[i] + key[i % key.size()]);
            std::swap(s[i], s[j]);
        }
    }
    std::uint8_t i = 0, j = 0;
    for (auto& byte : data) {
        i = std::uint8_t(i + 1);
        j = std::uint8_t(j + s[i]);
        std::swap(s[i], s[j]);
        byte ^= s[std::uint8_t(s[i] + s[j])];
    }
}

void Rc4ApplyPage(std::uint32_t encoding_key, std::uint32_t page_number, std::span<std::uint8_t> page) {
    // Key 0x12345678 and page 1 give 0x12345679, used as the bytes 79 56 34 12.
    const std::uint32_t k = encoding_key ^ page_number;
    const std::uint8_t key[4] = {std::uint8_t(k), std::uint8_t(k >> 8), std::uint8_t(k >> 16), std::uint8_t(k >> 24)};
    Rc4Apply(key, page);
}

}  // namespace jet
