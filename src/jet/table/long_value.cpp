/*
 * Reads values kept outside the plain row fields: a field's header says whether the bytes follow
 * it directly, fill one row on another page, or are spread over a chain of rows. ReadLongValue
 * parses the header first, then either copies the inline bytes or appends each part that
 * WalkLongValue hands over in order. Both paths compare the bytes found with the declared length
 * and throw on a difference.
 */
#include "jet/table/long_value.h"

#include <algorithm>
#include <set>
#include <string>

#include "jet/core/error.h"
#include "jet/core/pager.h"
#include "jet/table/data_page.h"

namespace jet {

namespace LV = long_value_layout;

namespace {

// The rows a chain has come to, for its cycle check. Nearly every chain is a few rows long:
// those are kept on the stack, so that following a value allocates nothing.
class RowsSeen {
public:
    // False when `p` was seen before.
    bool Insert(RowPointer p) {
        // The array is searched on every call, because the set gets only the rows that come after
        // the first 32. A row is new only when both lookups miss.
        if (std::find(first_, first_ + count_, p) != first_ + count_) return false;
        if (count_ < kFirst) {
            first_[count_++] = p;
            return true;
        }
        return more_.insert(p).second;
    }

private:
    static constexpr std::size_t kFirst = 32;
    RowPointer first_[kFirst];
    std::size_t count_ = 0;
    std::set<RowPointer> more_;
};

}  // namespace

LongValueHeader ParseLongValueHeader(Bytes field, std::uint32_t page) {
    if (field.size() < LV::kHeaderLen) ThrowCorrupt("long value header too short", page, 0);
    // One word carries both facts: 0x4000012C gives length 300 and storage 0x40, a single row.
    const std::uint32_t word = U32(field, 0, page);
    LongValueHeader h;
    h.length = word & LV::kLengthMask;
    h.storage = std::uint8_t((word >> 24) & 0xC0);
    if (h.storage == 0xC0) ThrowCorrupt("long value of unknown storage type", page, 3);
    h.first = RowPointer::FromU32(U32(field, LV::kRowPointer, page));
    return h;
}

void WalkLongValue(const Pager& pager, const LongValueHeader& h, std::uint32_t page,
                   FunctionRef<void(RowPointer at, Bytes data)> visit) {
    // Both sides are widened to 64 bits so that page count times page size cannot wrap.
    if (std::uint64_t(h.length) > std::uint64_t(pager.page_count()) * kPageSize)
        ThrowCorrupt("long value longer than the file", page, 0);
    const auto text = [](RowPointer p) { return "(" + std::to_string(p.page) + "," + std::to_string(p.row) + ")"; };
    std::uint64_t total = 0;
    RowPointer at = h.first;
    RowsSeen seen;
    for (;;) {
        if (at.page == 0 || at.page >= pager.page_count())
            ThrowCorrupt("long value row " + text(at) + " outside the file", page, 0);
        if (!seen.Insert(at)) ThrowCorrupt("long value chain returns to " + text(at), at.page, at.row);
        const PageRef p = pager.page(at.page);
        // A damaged pointer can lead to an existing row of an ordinary table page; the owner mark
        // is what tells the two apart.
        if (U32(*p, data_layout::kOwner, at.page) != data_layout::kLvalOwner)
            ThrowCorrupt("long value row " + text(at) + " is not on a long-value page", at.page, data_layout::kOwner);
        const std::optional<RowSlot> slot = ReadSlot(*p, at.page, at.row);
        if (!slot || slot->length == 0) ThrowCorrupt("long value row " + text(at) + " does not exist", at.page, at.row);
        const std::uint32_t start = slot->start;
        const Bytes row = Bytes(*p).subspan(start, slot->length);
        // A single row has no next pointer in front, so all its bytes belong to the value.
        if (h.storage == LV::kSingleRow) {
            if (row.size() != h.length)
                ThrowCorrupt(
                    "long value of " + std::to_string(h.length) + " bytes in a row of " + std::to_string(row.size()),
                    at.page, start);
            visit(at, row);
            return;
        }
        if (row.size() < 4) ThrowCorrupt("long value chain part too short", at.page, start);
        const RowPointer next = RowPointer::FromU32(U32(row, 0, at.page));
        const Bytes data = row.subspan(4);
        total += data.size();
        if (total > h.length)
            ThrowCorrupt("long value chain holds more than its " + std::to_string(h.length) + " bytes", at.page, start);
        // The visitor gets this part before the chain is known to be complete. A later part may
        // still throw, so what it collected counts only once the walk returns.
        visit(at, data);
        if (next.empty()) {
            if (total < h.length)
                ThrowCorrupt("long value chain ends after " + std::to_string(total) + " of " +
                                 std::to_string(h.length) + " bytes",
                             at.page, start);
            return;
        }
        // With a length of 10 and parts of 6 and 4 bytes, the second part must have an empty next
        // pointer. Stopping here also refuses trailing parts that hold no data.
        if (total == h.length)
            ThrowCorrupt("long value chain goes on past its " + std::to_string(h.length) + " bytes", at.page, start);
        at = next;
    }
}

Bytes InlineLongValue(Bytes field, const LongValueHeader& h, std::uint32_t page) {
    // The subtraction is unsigned and would wrap for a field under 12 bytes, so the header must
    // have been parsed from this same field first.
    if (field.size() - LV::kHeaderLen != h.length)
        ThrowCorrupt("inline long value of " + std::to_string(h.length) + " bytes in a field of " +
                         std::to_string(field.size() - LV::kHeaderLen),
                     page, 0);
    return field.subspan(LV::kHeaderLen);
}

void ReadLongValue(const Pager& pager, Bytes field, std::uint32_t page, std::vector<std::uint8_t>& out) {
    const LongValueHeader h = ParseLongValueHeader(field, page);
    // A bad header throws before `out` is touched; a failure further on leaves it empty or partly
    // filled.
    out.clear();
    if (h.storage == LV::kInline) {
        const Bytes value = InlineLongValue(field, h, page);
        out.assign(value.begin(), value.end());
        return;
    }
    out.reserve(h.length);
    WalkLongValue(pager, h, page, [&](RowPointer, Bytes data) { out.insert(out.end(), data.begin(), data.end()); });
}

std::vector<std::uint8_t> ReadLongValue(const Pager& pager, Bytes field, std::uint32_t page) {
    std::vector<std::uint8_t> out;
    ReadLongValue(pager, field, page, out);
    return out;
}

}  // namespace jet
