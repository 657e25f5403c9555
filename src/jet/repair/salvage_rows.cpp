#include "jet/repair/salvage_rows.h"

#include <algorithm>
#include <map>
#include <set>

#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/core/error.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"

namespace jet {

namespace D = data_layout;

bool SlotView::deleted() const { return raw & D::kDeletedFlag; }
bool SlotView::overflow() const { return raw & D::kOverflowFlag; }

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
        good[k] = s.start >= table_end && s.start <= page.size();
    }
    // A start above that of a slot before it that is still believed: one of the two is wrong.
    std::vector<std::size_t> believed;
    for (std::size_t k = 0; k < n; ++k) {
        if (!good[k]) continue;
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
        s.end = std::uint16_t(k == 0 ? page.size() : std::max<std::size_t>(out.slots[k - 1].start, s.start));
        s.trusted = good[k] && end_known && s.start <= s.end;
        doubted = doubted || (!s.trusted && !(s.deleted() && s.start == 0));
    }
    if (doubted && out.problem.empty()) out.problem = "row slots out of order or outside the rows";
    return out;
}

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
    TablePages(const Database& db, const std::vector<std::uint32_t>& pages) : db_(db), numbers_(pages) {}
    bool contains(std::uint32_t page) const { return std::binary_search(numbers_.begin(), numbers_.end(), page); }
    struct Read {
        PageRef page;
        PageSlots slots;
    };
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

void MakeNull(std::vector<std::uint8_t>& row, std::uint16_t number) {
    const std::size_t ncols = U16(row, 0);
    const std::size_t mask_at = row.size() - (ncols + 7) / 8;
    row[mask_at + number / 8] &= std::uint8_t(~(1u << (number % 8)));
}

TableRows SalvageRows(const Database& db, const TableDef& def, const std::string& name,
                      const std::vector<std::uint32_t>& pages) {
    TableRows out;
    TablePages table(db, pages);
    std::set<std::uint32_t> targets_taken;  // overflow targets a header has led to
    std::vector<bool> id_column(def.columns.size());
    for (std::size_t i = 0; i < def.columns.size(); ++i)
        id_column[i] = HoldsObjectId(def.page == kCatalogPage ? "MSysObjects" : name, def.columns[i]);
    std::vector<RowField> fields;

    for (const std::uint32_t n : pages) {
        const TablePages::Read& read = table.at(n);
        if (!read.slots.problem.empty()) out.page_problems.emplace_back(n, read.slots.problem);
        for (std::size_t k = 0; k < read.slots.slots.size(); ++k) {
            const SlotView& s = read.slots.slots[k];
            if (s.deleted() || s.start == 0) continue;  // no row of its own (a start of 0 is no row at all)
            const RowPointer address{n, std::uint8_t(k)};
            const auto lose = [&](const std::string& why) {
                const Bytes bytes = ReadableBytes(*read.page, read.slots, k);
                out.lost.push_back({address, why, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
            };
            if (!s.trusted) {
                lose("its place on the page cannot be told: " + read.slots.problem);
                continue;
            }
            // Where the row's bytes are: here, or where its overflow pointers lead.
            RowPointer at = address;
            Bytes bytes = Bytes(*read.page).subspan(s.start, s.end - s.start);
            std::string failure;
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
                if (hops > D::kMaxRows || !targets_taken.insert(next.ToU32()).second) {
                    failure = "it overflows to " + RowText(next) + ", where another row's overflow leads";
                    break;
                }
                at = next;
                const SlotView& target = there.slots.slots[next.row];
                bytes = Bytes(*there.page).subspan(target.start, target.end - target.start);
            }
            if (!failure.empty()) {
                lose(failure);
                continue;
            }
            try {
                SplitRow(bytes, def, at.page, fields);
            } catch (const Error& e) {
                lose(e.what());
                continue;
            }
            bool ids_sound = true;
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (id_column[i] && fields[i].present && fields[i].data.size() != 4) ids_sound = false;
            if (!ids_sound) {
                lose("an object Id in it is not 4 bytes long");
                continue;
            }
            SalvagedRow row{address, at, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), {}};
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const Column& c = def.columns[i];
                if (!c.long_value() || !fields[i].present || fields[i].data.empty()) continue;
                try {
                    db.ReadLongValue(fields[i].data, at.page);
                } catch (const Error& e) {
                    row.nulled.emplace_back(i, e.what());
                }
            }
            for (const auto& [i, why] : row.nulled) MakeNull(row.bytes, def.columns[i].number);
            out.rows.push_back(std::move(row));
        }
    }
    return out;
}

}  // namespace jet
