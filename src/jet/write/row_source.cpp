/*
 * Reads a table's rows through the pager, checking a row pointer's page, owner and slot before its
 * bytes are used. ForEachLiveRow decodes the owned-pages map, walks the slots of each page and
 * hands over the row bytes in place, or for an overflow slot a copy fetched by ReadRowData. The
 * callback should therefore not keep the span after it returns.
 */
#include "jet/write/row_source.h"

#include <algorithm>

#include "jet/core/pager.h"
#include "jet/table/data_page.h"
#include "jet/usage/usage_map.h"

namespace jet {
namespace {

// The header is hop 0, so at most 17 slots are read before the chain is taken for a loop.
constexpr int kMaxOverflowHops = 16;

// Row `ptr` of a data page owned by `owner`, with its slot.
std::pair<RowSlot, PageRef> Slot(const Pager& pager, RowPointer ptr, std::uint32_t owner) {
    if (ptr.page == 0 || ptr.page >= pager.page_count()) ThrowCorrupt("row pointer outside the file", ptr.page, 0);
    PageRef page = pager.page(ptr.page);
    const Bytes bytes(*page);
    if (bytes[0] != data_layout::kPageType || U32(bytes, data_layout::kOwner, ptr.page) != owner)
        ThrowCorrupt("row pointer to a page of another owner", ptr.page, data_layout::kOwner);
    const auto slots = ReadSlots(bytes, ptr.page);
    if (ptr.row >= slots.size()) ThrowCorrupt("row pointer to a missing slot", ptr.page, data_layout::kNumRows);
    return {slots[ptr.row], page};
}

}  // namespace

std::vector<std::uint8_t> ReadRowData(const Pager& pager, RowPointer header, std::uint32_t table_page) {
    RowPointer at = header;
    for (int hop = 0; hop <= kMaxOverflowHops; ++hop) {
        // Holding page here keeps the bytes alive while row points into them.
        auto [slot, page] = Slot(pager, at, table_page);
        // The header must be live; the places it leads to are marked deleted.
        if (hop == 0 && slot.deleted()) ThrowCorrupt("row pointer to a deleted row", at.page, data_layout::kSlots + 2u * at.row);
        const Bytes row = Bytes(*page).subspan(slot.start, slot.length);
        if (!slot.overflow()) return {row.begin(), row.end()};
        if (row.size() < 4) ThrowCorrupt("overflow row too short", at.page, slot.start);
        at = RowPointer::FromU32(U32(row, 0, at.page));
    }
    ThrowCorrupt("overflow rows lead on too far (a loop?)", header.page, 0);
}

void ForEachLiveRow(const Pager& pager, const TableDef& def,
                    const std::function<void(RowPointer, std::span<const std::uint8_t>)>& fn) {
    // hold keeps the fetched page alive until the next call replaces it, so a returned span must
    // not be relied on beyond that.
    const PageFetch fetch = [&pager, hold = PageRef()](std::uint32_t n) mutable -> std::span<const std::uint8_t> {
        hold = pager.page(n);
        return *hold;
    };
    PageRef holder = pager.page(def.owned_map.page);
    const Bytes map_row = RowBytes(*holder, def.owned_map.page, def.owned_map.row);
    const UsageMap map = DecodeUsageMap(map_row, def.owned_map.page, pager.page_count(), fetch);
    for (std::uint32_t p : map.pages) {
        PageRef page = pager.page(p);
        const Bytes bytes(*page);
        // Unlike Slot, a listed page of another type or owner is passed over without an error.
        if (bytes[0] != data_layout::kPageType || U32(bytes, data_layout::kOwner, p) != def.page) continue;
        const auto slots = ReadSlots(bytes, p);
        for (std::size_t r = 0; r < slots.size(); ++r) {
            // Overflow targets are marked deleted, so this also keeps a moved row from being
            // reported twice; it appears once, under its header pointer.
            if (slots[r].deleted()) continue;
            const RowPointer ptr{p, std::uint8_t(r)};
            if (slots[r].overflow()) {
                const auto data = ReadRowData(pager, ptr, def.page);
                fn(ptr, data);
            } else {
                fn(ptr, bytes.subspan(slots[r].start, slots[r].length));
            }
        }
    }
}

}  // namespace jet
