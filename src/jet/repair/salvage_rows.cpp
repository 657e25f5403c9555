/*
 * Sorts the row slots found on a table's data pages into rows kept and rows lost, each loss with a
 * reason and the bytes still readable. SalvageRows takes the pages in turn, has ReadSlotsLeniently
 * judge which slots can be believed, follows overflow pointers through a cache of pages, splits
 * each row and nulls long values that do not read. What it decides for a page stays in a per-slot
 * list until the whole page is read, since a row that does not split can still cost the rows
 * beside it their place. Errors thrown while splitting a row or reading its long values become
 * text in the result.
 */
#include "jet/repair/salvage_rows.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/core/digest.h"
#include "jet/core/error.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"

namespace jet {

namespace D = data_layout;

bool SlotView::deleted() const { return raw & D::kDeletedFlag; }
bool SlotView::overflow() const { return raw & D::kOverflowFlag; }

// Judges the slots in three passes: each start by its own range, then the starts against each
// other, then the lowest against the header's free space. Only after that are the extents worked
// out, because a row's end comes from the slot before it. When the slot count itself cannot be
// right, no slots are returned, only the problem.
PageSlots ReadSlotsLeniently(Bytes page) {
    PageSlots out;
    if (page.size() < D::kSlots || page[0] != D::kPageType) {
        out.problem = "not a data page";
        return out;
    }
    const std::size_t n = U16(page, D::kNumRows);
    const std::size_t table_end = D::kSlots + 2 * n;
    if (n > D::kMaxRows || table_end > page.size()) {
        out.problem = "the page has " + std::to_string(n) + " row slots";
        return out;
    }
    out.slots.resize(n);
    std::vector<bool> good(n);
    for (std::size_t k = 0; k < n; ++k) {
        SlotView& s = out.slots[k];
        s.raw = U16(page, D::kSlots + 2 * k);
        s.start = s.raw & D::kOffsetMask;
        // A start equal to the page size passes: it is an empty row at the page end. A start
        // inside the slot table, 0 included, does not.
        good[k] = s.start >= table_end && s.start <= page.size();
    }
    // A start above that of a slot before it that is still believed: one of the two is wrong.
    std::vector<std::size_t> believed;
    for (std::size_t k = 0; k < n; ++k) {
        if (!good[k]) continue;
        // Rows fill a page from its end downwards, so starts must not rise with the slot number.
        // With starts 4000, 3900, 3950, 3800, the 3950 clashes with 3900 and both are doubted;
        // 3800 is then compared with 4000 and stays good. It still ends up untrusted below,
        // because its end would come from the doubted 3950.
        if (!believed.empty() && out.slots[k].start > out.slots[believed.back()].start) {
            good[believed.back()] = false;
            believed.pop_back();
            good[k] = false;
            continue;
        }
        believed.push_back(k);
    }
    // The free space lies between the slot table and the lowest row in every sound page: where
    // it does not, the lowest start or the free-space field is wrong, and only the first matters.
    if (!believed.empty()) {
        const std::size_t lowest = believed.back();
        const std::size_t free = U16(page, D::kFreeSpace);
        // The believed starts do not rise, so the last one is the lowest. With a slot table ending
        // at 40 and 100 free bytes, that start must be 140.
        if (out.slots[lowest].start != table_end + free) {
            good[lowest] = false;
            out.problem = "the free space the page header gives (" + std::to_string(free) +
                          " bytes) is not the gap below its rows (" +
                          std::to_string(out.slots[lowest].start - table_end) + " bytes)";
        }
    }
    bool doubted = false;
    for (std::size_t k = 0; k < n; ++k) {
        SlotView& s = out.slots[k];
        const bool end_known = k == 0 || good[k - 1];
        // The larger of the two starts is taken so that a slot out of order gets an empty extent,
        // not an end below its start.
        s.end = std::uint16_t(k == 0 ? page.size() : std::max<std::size_t>(out.slots[k - 1].start, s.start));
        s.trusted = good[k] && end_known && s.start <= s.end;
        // A deleted slot with start 0 holds no bytes, so being unable to trust it says nothing
        // against the page.
        doubted = doubted || (!s.trusted && !(s.deleted() && s.start == 0));
    }
    if (doubted && out.problem.empty()) out.problem = "row slots out of order or outside the rows";
    return out;
}

// An untrusted slot is read up to the nearest higher start of any slot, believed or not: with
// starts 4000, 3900 and 3950, slot 1 gives bytes 3900 to 3949. The result is a view into the page,
// so it must not outlive the page's buffer.
Bytes ReadableBytes(Bytes page, const PageSlots& slots, std::size_t slot) {
    const SlotView& s = slots.slots.at(slot);
    if (s.start == 0 || s.start >= page.size()) return {};
    if (s.trusted) return page.subspan(s.start, s.end - s.start);
    std::size_t end = page.size();
    for (const SlotView& other : slots.slots)
        if (other.start > s.start && other.start < end) end = other.start;
    return page.subspan(s.start, end - s.start);
}

std::string Hex(Bytes bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

namespace {

std::string RowText(RowPointer p) { return "(" + std::to_string(p.page) + "," + std::to_string(p.row) + ")"; }

// The table's pages read once each, their slots with them.
class TablePages {
public:
    // Keeps a reference to `pages`, which must outlive this object and be ascending, since
    // contains() searches it by halves.
    TablePages(const Database& db, const std::vector<std::uint32_t>& pages) : db_(db), numbers_(pages) {}
    bool contains(std::uint32_t page) const { return std::binary_search(numbers_.begin(), numbers_.end(), page); }
    struct Read {
        PageRef page;
        PageSlots slots;
    };
    // References returned stay valid while further pages are read, because adding to a std::map
    // moves no entry. SalvageRows relies on this when it holds one page and follows an overflow to
    // another.
    const Read& at(std::uint32_t page) {
        auto it = read_.find(page);
        if (it == read_.end()) {
            PageRef p = db_.page(page);
            PageSlots slots = ReadSlotsLeniently(*p);
            it = read_.emplace(page, Read{std::move(p), std::move(slots)}).first;
        }
        return it->second;
    }

private:
    const Database& db_;
    const std::vector<std::uint32_t>& numbers_;
    std::map<std::uint32_t, Read> read_;
};

}  // namespace

// A row opens with its column count and closes with the null mask, one bit a column, set where a
// value is present. For 10 columns the mask takes 2 bytes, and column 9 is bit 1 of the second.
// The row keeps its length, so its offsets still hold. `number` must be below the row's column
// count: it is not checked here.
void MakeNull(std::vector<std::uint8_t>& row, std::uint16_t number) {
    const std::size_t ncols = U16(row, 0);
    const std::size_t mask_at = row.size() - (ncols + 7) / 8;
    row[mask_at + number / 8] &= std::uint8_t(~(1u << (number % 8)));
}

TableRows SalvageRows(const Database& db, const TableDef& def, const std::string& name,
                      const std::vector<std::uint32_t>& pages) {
    TableRows out;
    TablePages table(db, pages);
    // Kept across all pages, so that two headers on different pages cannot both claim the same
    // bytes.
    std::set<std::uint32_t> targets_taken;  // overflow targets a header has led to
    std::vector<bool> id_column(def.columns.size());
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        id_column[i] = HoldsObjectId(def.page == kCatalogPage ? "MSysObjects" : name, def.columns[i]);
    std::vector<RowField> fields;
    std::map<Hash, std::uint32_t> contents;  // of each page read: its bytes' digest, for copies

    for (const std::uint32_t n : pages) {
        const TablePages::Read& read = table.at(n);
        Digest digest;
        digest.add(*read.page);
        if (const auto [copy_of, added] = contents.emplace(digest.value(), n); !added) {
            out.page_problems.emplace_back(n, "it holds the same bytes as page " + std::to_string(copy_of->second) +
                                                  ": a copy, whose rows are read once (its own are lost)");
            continue;
        }
        if (!read.slots.problem.empty()) out.page_problems.emplace_back(n, read.slots.problem);
        // Each slot's row, or why it is lost; a row in place that does not split is noted, as the
        // slots on either side of it may be what is wrong.
        struct Slot {
            std::optional<SalvagedRow> row;
            std::string lost;
            bool split_failed = false;
        };
        std::vector<Slot> slots(read.slots.slots.size());
        for (std::size_t k = 0; k < read.slots.slots.size(); ++k) {
            const SlotView& s = read.slots.slots[k];
            // An overflow target is flagged deleted too, and is reached through its header slot
            // instead; taking it here would give the row twice.
            if (s.deleted() || s.start == 0) continue;  // no row of its own (a start of 0 is no row at all)
            const RowPointer address{n, std::uint8_t(k)};
            if (!s.trusted) {
                slots[k].lost = "its place on the page cannot be told: " + read.slots.problem;
                continue;
            }
            // Where the row's bytes are: here, or where its overflow pointers lead.
            RowPointer at = address;
            Bytes bytes = Bytes(*read.page).subspan(s.start, s.end - s.start);
            std::string failure;
            // Each round looks at the slot the bytes came from: without the overflow flag they are
            // the row itself, otherwise they begin with a 4-byte pointer to the next place.
            for (std::size_t hops = 0;; ++hops) {
                const TablePages::Read& here = table.at(at.page);
                const SlotView& slot = here.slots.slots[at.row];
                if (!slot.overflow()) break;
                if (bytes.size() < 4) {
                    failure = "its overflow pointer is cut short";
                    break;
                }
                const RowPointer next = RowPointer::FromU32(U32(bytes, 0));
                if (!table.contains(next.page)) {
                    failure = "it overflows to " + RowText(next) + ", which is not on one of the table's data pages";
                    break;
                }
                const TablePages::Read& there = table.at(next.page);
                if (next.row >= there.slots.slots.size() || !there.slots.slots[next.row].trusted ||
                    !there.slots.slots[next.row].deleted()) {
                    failure = "it overflows to " + RowText(next) + ", which holds no overflowed row";
                    break;
                }
                // The insertion also fails when a chain comes back to a target of its own, which
                // ends a loop of pointers. A claim stays even if the row is lost later on.
                if (hops > D::kMaxRows || !targets_taken.insert(next.ToU32()).second) {
                    failure = "it overflows to " + RowText(next) + ", where another row's overflow leads";
                    break;
                }
                at = next;
                const SlotView& target = there.slots.slots[next.row];
                bytes = Bytes(*there.page).subspan(target.start, target.end - target.start);
            }
            if (!failure.empty()) {
                slots[k].lost = failure;
                continue;
            }
            try {
                SplitRow(bytes, def, at.page, fields);
            } catch (const Error& e) {
                slots[k].lost = e.what();
                // Only a row lying in its own slot casts doubt on its neighbours; one reached
                // through an overflow pointer has its bytes bounded by other slots.
                slots[k].split_failed = at == address;
                continue;
            }
            bool ids_sound = true;
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (id_column[i] && fields[i].present && fields[i].data.size() != 4) ids_sound = false;
            if (!ids_sound) {
                slots[k].lost = "an object Id in it is not 4 bytes long";
                continue;
            }
            SalvagedRow row{address, at, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), {}};
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const Column& c = def.columns[i];
                if (!c.long_value() || !fields[i].present || fields[i].data.empty()) continue;
                try {
                    // The value is read only to see whether it can be; what it returns is dropped.
                    db.ReadLongValue(fields[i].data, at.page);
                } catch (const Error& e) {
                    row.nulled.emplace_back(i, e.what());
                }
            }
            // Done on the row's own copy of the bytes, so the source page stays as it was.
            for (const auto& [i, why] : row.nulled) MakeNull(row.bytes, def.columns[i].number);
            slots[k].row = std::move(row);
        }
        // Beside a row that does not split, the slot between the two may be wrong: a row there
        // is kept only where it ends as Jet ends rows, its variable data right before its offsets.
        for (std::size_t k = 0; k < slots.size(); ++k) {
            if (!slots[k].row || !(slots[k].row->location == slots[k].row->address)) continue;
            const bool beside =
                (k > 0 && slots[k - 1].split_failed) || (k + 1 < slots.size() && slots[k + 1].split_failed);
            // A row lost here does not set split_failed, so the doubt reaches the direct
            // neighbours of a failed row and no further.
            if (beside && !EndsAsJetRowsEnd(slots[k].row->bytes, def)) {
                slots[k].lost =
                    "the row beside it cannot be read, and it does not end as rows end: the slot "
                    "between them may be wrong";
                slots[k].row.reset();
            }
        }
        // Slots with neither a row nor a reason are the deleted and empty ones, and are passed
        // over silently.
        for (std::size_t k = 0; k < slots.size(); ++k) {
            if (slots[k].row) {
                out.rows.push_back(std::move(*slots[k].row));
            } else if (!slots[k].lost.empty()) {
                const Bytes bytes = ReadableBytes(*read.page, read.slots, k);
                out.lost.push_back({RowPointer{n, std::uint8_t(k)}, slots[k].lost,
                                    std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
            }
        }
    }
    return out;
}

// Works backwards from the null mask: before it stand the variable column count, that many
// offsets, and the offset where the data ends, each 2 bytes. In a 40-byte row of 10 columns the
// mask starts at 38; with 3 variable columns the end offset is at 38 - 4 - 6 = 28, and must itself
// read 28.
bool EndsAsJetRowsEnd(Bytes row, const TableDef& def) {
    if (row.size() < 2) return false;
    const std::size_t ncols = U16(row, 0), mask_len = (ncols + 7) / 8;
    if (mask_len + 2 > row.size()) return false;
    const std::size_t mask_at = row.size() - mask_len;
    if (def.num_var_cols == 0) {
        // Booleans are passed over because their value is in the null mask and takes no fixed
        // bytes. Columns of 4 bytes at offset 0 and 2 bytes at offset 4 end at 2 + 4 + 2 = 8,
        // where the mask must begin.
        std::size_t fixed_end = 2;
        for (const Column& c : def.columns)
            if (c.fixed() && c.column_type() != ColumnType::kBoolean && c.number < ncols)
                fixed_end = std::max<std::size_t>(fixed_end, 2 + std::size_t(c.fixed_offset) + c.length);
        return fixed_end == mask_at;
    }
    if (mask_at < 4) return false;
    const std::size_t nvar = U16(row, mask_at - 2);
    // Keeps the subtraction below from wrapping when a damaged count is too large for the row.
    if (2 * nvar + 4 > mask_at) return false;
    const std::size_t eod_at = mask_at - 4 - 2 * nvar;
    if (U16(row, eod_at) != eod_at) return false;
    // A row holds an offset for every variable column its column count covers: one written
    // before a column was added counts fewer columns.
    for (const Column& c : def.columns)
        if (!c.fixed() && c.number < ncols && c.var_index >= nvar) return false;
    return true;
}

}  // namespace jet
