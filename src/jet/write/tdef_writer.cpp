/*
 * Cuts a joined table definition into linked pages, and builds a copy of a definition with its
 * index parts removed. The copy is again one joined buffer with its own length field set, so it
 * can go through SplitTableDefinition, which fills in only the page headers.
 */
#include "jet/write/tdef_writer.h"

#include <algorithm>
#include <stdexcept>

#include "jet/write/put_bytes.h"

namespace jet {

std::uint32_t TableDefinitionPageCount(std::size_t buffer_len) {
    constexpr std::size_t kPerContinuation = kPageSize - tdef_layout::kContinuationHeader;
    if (buffer_len <= kPageSize) return 1;
    // Rounds up what is left after the first page: 4096 bytes take 1 page, 4097 take 2, and 8185
    // take 3, as each continuation page adds 4088.
    return 1 + static_cast<std::uint32_t>((buffer_len - kPageSize + kPerContinuation - 1) / kPerContinuation);
}

std::vector<Page> SplitTableDefinition(std::span<const std::uint8_t> buffer, std::uint32_t first_page) {
    std::vector<std::uint32_t> numbers(TableDefinitionPageCount(buffer.size()));
    for (std::uint32_t i = 0; i < numbers.size(); ++i) numbers[i] = first_page + i;
    return SplitTableDefinition(buffer, numbers);
}

std::vector<Page> SplitTableDefinition(std::span<const std::uint8_t> buffer, std::span<const std::uint32_t> numbers) {
    if (buffer.size() < tdef_layout::kHeaderEnd) throw std::logic_error("table definition too short");
    const std::uint32_t count = TableDefinitionPageCount(buffer.size());
    if (numbers.size() != count) throw std::logic_error("table definition pages miscounted");
    std::vector<Page> pages(count);
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        Page& page = pages[i];
        page.fill(0);
        // The buffer already begins with the first page's header, so only continuation pages leave
        // space for one.
        const std::size_t header = i == 0 ? 0 : tdef_layout::kContinuationHeader;
        const std::size_t take = std::min(buffer.size() - at, page.size() - header);
        std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), take,
                    page.begin() + static_cast<std::ptrdiff_t>(header));
        at += take;
        // The header is set after the copy because on the first page the copy has just filled
        // these bytes from the buffer.
        page[0] = tdef_layout::kPageType;
        page[1] = 0x01;
        // Free space counts the 8 header bytes once more, floored at 0 (as Jet writes it).
        const std::size_t on_page = header + take + tdef_layout::kContinuationHeader;
        // A 1000-byte definition gives 4096 - 1008 = 3088. Comparing first keeps the unsigned
        // subtraction from wrapping on a full page.
        put::Le16(&page[tdef_layout::kFreeSpace], on_page >= page.size() ? 0 : std::uint32_t(page.size() - on_page));
        put::Le32(&page[tdef_layout::kNextPage], i + 1 < count ? numbers[i + 1] : 0);
    }
    return pages;
}

std::vector<std::uint8_t> TableDefinitionWithoutIndexes(const TableDef& table) {
    namespace T = tdef_layout;
    const std::vector<std::uint8_t>& b = table.bytes;
    const std::size_t maps_end = table.long_value_maps_offset + table.long_value_maps.size() * T::kLvMapEntryLen + 2;
    std::vector<std::uint8_t> out(b.begin(), b.begin() + T::kHeaderEnd);
    // Copying from columns_offset drops what lies between the header and the columns, and stopping
    // at real_indexes_offset drops the index definitions and names up to the long-value maps.
    out.insert(out.end(), b.begin() + std::ptrdiff_t(table.columns_offset),
               b.begin() + std::ptrdiff_t(table.real_indexes_offset));
    out.insert(out.end(), b.begin() + std::ptrdiff_t(table.long_value_maps_offset),
               b.begin() + std::ptrdiff_t(maps_end));
    put::Le32(&out[T::kNumIdx], 0);
    put::Le32(&out[T::kNumRealIdx], 0);
    // The length must be taken once all parts are appended.
    put::Le32(&out[T::kTdefLen], std::uint32_t(out.size()));
    return out;
}

}  // namespace jet
