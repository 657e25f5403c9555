// Long values (Memo, OLE): the 12-byte header kept in the row, and the LVAL rows it names.
//   0  u32  low 30 bits = total length; top 2 bits (byte 3 & 0xC0): 0x80 inline,
//           0x40 one LVAL row, 0x00 chain of LVAL rows (each starting with a 4-byte next pointer)
//   4  u32  row pointer [row:1][page:3] of the first LVAL row (0 when inline)
//   8  u32  0
//   12 ...  inline data
#pragma once

#include <cstdint>
#include <vector>

#include "jet/core/bytes.h"
#include "jet/core/function_ref.h"

namespace jet {

class Pager;

namespace long_value_layout {
inline constexpr std::size_t kHeaderLen = 12;
inline constexpr std::uint32_t kLengthMask = 0x3FFFFFFF;
inline constexpr std::uint8_t kInline = 0x80;
inline constexpr std::uint8_t kSingleRow = 0x40;
inline constexpr std::uint8_t kChain = 0x00;
inline constexpr std::size_t kRowPointer = 4;
}  // namespace long_value_layout

struct LongValueHeader {
    std::uint32_t length = 0;
    std::uint8_t storage = 0;  // kInline, kSingleRow or kChain
    RowPointer first;          // not for inline values
};

// Reads the header; throws kCorrupt (naming `page`) when the field is shorter than 12 bytes
// or the storage type is unknown.
LongValueHeader ParseLongValueHeader(Bytes field, std::uint32_t page);

// Calls `visit` with each LVAL row of a value kept out of line, in order, and the part of the
// value it holds. The stored data must come to exactly the declared length: a row or chain
// holding more or less, or a chain going on past the length, is kCorrupt naming the page (a
// copy must never hold a cut value). Chains are cycle-checked and the length is checked
// against the file size, so damaged input never loops or allocates without bound.
void WalkLongValue(const Pager& pager, const LongValueHeader& h, std::uint32_t page,
                   FunctionRef<void(RowPointer at, Bytes data)> visit);

// The bytes of a value kept inline in its field (storage kInline), which must fill the field
// exactly; throws kCorrupt naming `page`.
Bytes InlineLongValue(Bytes field, const LongValueHeader& h, std::uint32_t page);

// The whole value of a long-value field (the var-area bytes of the column in its row), with
// the checks of WalkLongValue; an inline value must fill its field exactly.
std::vector<std::uint8_t> ReadLongValue(const Pager& pager, Bytes field, std::uint32_t page);
// The same into `out` (replacing what it held), reusing its room.
void ReadLongValue(const Pager& pager, Bytes field, std::uint32_t page, std::vector<std::uint8_t>& out);

}  // namespace jet
