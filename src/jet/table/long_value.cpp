#include "jet/table/long_value.h"

#include <set>
#include <string>

#include "jet/core/error.h"
#include "jet/core/pager.h"
#include "jet/table/data_page.h"

namespace jet {

namespace LV = long_value_layout;

LongValueHeader ParseLongValueHeader(Bytes field, std::uint32_t page) {
    if (field.size() < LV::kHeaderLen) ThrowCorrupt("long value header too short", page, 0);
    const std::uint32_t word = U32(field, 0, page);
    LongValueHeader h;
    h.length = word & LV::kLengthMask;
    h.storage = std::uint8_t((word >> 24) & 0xC0);
    if (h.storage == 0xC0) ThrowCorrupt("long value of unknown storage type", page, 3);
    h.first = RowPointer::FromU32(U32(field, LV::kRowPointer, page));
    return h;
}

std::vector<std::uint8_t> ReadLongValue(const Pager& pager, Bytes field, std::uint32_t page) {
    const LongValueHeader h = ParseLongValueHeader(field, page);
    if (h.storage == LV::kInline) {
        if (field.size() - LV::kHeaderLen < h.length) ThrowCorrupt("inline long value longer than its field", page, 0);
        return {field.begin() + LV::kHeaderLen, field.begin() + LV::kHeaderLen + h.length};
    }
    if (std::uint64_t(h.length) > std::uint64_t(pager.page_count()) * kPageSize)
        ThrowCorrupt("long value longer than the file", page, 0);
    std::vector<std::uint8_t> out;
    out.reserve(h.length);
    RowPointer at = h.first;
    std::set<RowPointer> seen;
    while (out.size() < h.length) {
        if (!seen.insert(at).second) ThrowCorrupt("long value chain loops", at.page, at.row);
        const PageRef p = pager.page(at.page);
        if (U32(*p, data_layout::kOwner, at.page) != data_layout::kLvalOwner)
            ThrowCorrupt("long value points at a page that holds none", at.page, data_layout::kOwner);
        const auto slots = ReadSlots(*p, at.page);
        if (at.row >= slots.size()) ThrowCorrupt("long value points at a missing row", at.page, at.row);
        const Bytes row = Bytes(*p).subspan(slots[at.row].start, slots[at.row].length);
        Bytes data = row;
        if (h.storage == LV::kChain) {
            if (row.size() < 4) ThrowCorrupt("long value chain part too short", at.page, slots[at.row].start);
            at = RowPointer::FromU32(U32(row, 0, at.page));
            data = row.subspan(4);
        }
        const std::size_t take = std::min<std::size_t>(data.size(), h.length - out.size());
        out.insert(out.end(), data.begin(), data.begin() + take);
        if (h.storage == LV::kSingleRow) break;
        if (out.size() < h.length && at.empty()) ThrowCorrupt("long value chain ends early", page, 0);
    }
    if (out.size() != h.length) ThrowCorrupt("long value shorter than its length", h.first.page, h.first.row);
    return out;
}

}  // namespace jet
