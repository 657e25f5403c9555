// RC4, used by Jet 4 for the header mask and for "encrypted" databases.
#pragma once

#include <cstdint>
#include <span>

namespace jet {

// XORs `data` with the RC4 keystream of `key` (encrypts and decrypts alike).
void Rc4Apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);

// Encrypts or decrypts one page of an encoded database in place: key = LE32(key ^ page).
void Rc4ApplyPage(std::uint32_t encoding_key, std::uint32_t page_number, std::span<std::uint8_t> page);

}  // namespace jet
