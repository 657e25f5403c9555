/*
 * Reads one damaged table into a TableSalvage and works out the index entries its kept rows need.
 * ReadTable takes the definition, then the stored indexes, then the data pages, which the index
 * entries help to find, then the rows. IndexTable computes each row's keys, chooses between them
 * and the stored ones, and flags in `moved` the rows that break a unique index; LoseSetApartRows
 * takes those rows out and renumbers the entries, so it has to come after. CountRows compares the
 * rows found with the count in the definition. What is mended or lost on the way goes into the
 * RepairReport.
 */
#include "jet/repair/salvage_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <numeric>
#include <set>

#include "jet/catalog/database.h"
#include "jet/check/index_keys.h"
#include "jet/core/error.h"
#include "jet/index/index_tree.h"
#include "jet/index/text_key.h"
#include "jet/table/data_page.h"
#include "jet/table/row.h"
#include "jet/table/value.h"
#include "jet/usage/usage_map.h"
#include "jet/write/index_builder.h"
#include "jet/write/put_bytes.h"

namespace jet {

namespace D = data_layout;
using Kind = RepairFinding::Kind;

// Groups every data page by the definition page it names, then reads the global map for the pages
// marked free. Pages are visited in ascending order, so each owner's list is ascending too. Pages
// 0 and 1 are passed over, page 1 being where the global map is read from.
PageOwners::PageOwners(const Database& db) : free_(db.page_count()) {
    for (std::uint32_t n = 2; n < db.page_count(); ++n) {
        const PageRef p = db.page(n);
        if ((*p)[0] == D::kPageType) by_owner_[U32(*p, D::kOwner, n)].push_back(n);
    }
    try {
        const PageRef p = db.page(1);
        DecodeUsageMap(RowBytes(*p, 1, 0), 1, db.page_count(), db.fetcher(), [&](std::uint32_t n) { free_.insert(n); });
    } catch (const Error&) {
        // The map may have marked some pages before it failed, so the set is begun again. A page
        // wrongly held to be free would be left out of PagesNaming, and its rows with it.
        free_ = PageBits(db.page_count());  // free pages not known: none taken for free
    }
}

// Pages the global map marks free are left out even though they still name the table: what they
// hold is left over from before. The result is ascending, and empty for a definition no page
// names.
std::vector<std::uint32_t> PageOwners::PagesNaming(std::uint32_t tdef) const {
    std::vector<std::uint32_t> out;
    const auto it = by_owner_.find(tdef);
    if (it == by_owner_.end()) return out;
    for (const std::uint32_t n : it->second)
        if (!free_.contains(n)) out.push_back(n);
    return out;
}

// Returns a half-open range of positions in `entries`, which must be sorted by address as
// ReadStoredIndex leaves them. For addresses 5, 7, 7, 9, looking up 7 gives {1, 3}, and looking up
// 6 gives the empty {1, 1}.
std::pair<std::size_t, std::size_t> StoredIndex::at(std::uint32_t address) const {
    const auto lo = std::lower_bound(entries.begin(), entries.end(), address,
                                     [](const auto& e, std::uint32_t a) { return e.first < a; });
    auto hi = lo;
    while (hi != entries.end() && hi->first == address) ++hi;
    return {std::size_t(lo - entries.begin()), std::size_t(hi - entries.begin())};
}

std::uint64_t TableSalvage::kept() const { return std::uint64_t(std::count(moved.begin(), moved.end(), false)); }

namespace {

std::string RowText(RowPointer p) { return "(" + std::to_string(p.page) + "," + std::to_string(p.row) + ")"; }

// Several logical indexes can share one real index, so all their names are joined, as in "index A,
// B". A real index with no logical one is named by its position, as in "index #2".
std::string IndexName(const TableDef& def, std::size_t real) {
    std::string names;
    for (const LogicalIndex& l : def.logical_indexes)
        if (l.real_index == real) names += (names.empty() ? "" : ", ") + l.name;
    return "index " + (names.empty() ? "#" + std::to_string(real) : names);
}

// The table's data pages (ReadTable says which).
std::vector<std::uint32_t> DataPagesOf(const Database& db, const TableDef& def, const PageOwners& owners,
                                       TableSalvage& table, RepairReport& report) {
    // A page counts as the table's only if it is a data page and names this definition, whatever a
    // map or an index says of it. The range is tested first, since damaged numbers come through
    // here.
    const auto names_it = [&](std::uint32_t n) {
        if (n == 0 || n >= db.page_count()) return false;
        const PageRef p = db.page(n);
        return (*p)[0] == D::kPageType && U32(*p, D::kOwner, n) == def.page;
    };
    // A set, because the same page can come from the map, the indexes and the owner list. It also
    // yields the pages in ascending order, which SalvageRows needs.
    std::set<std::uint32_t> pages;
    try {
        const RowPointer ref = def.owned_map;
        // Whatever is wrong with the map is thrown as corruption, so that the one handler below
        // can fall back to the pages naming the table.
        if (ref.page == 0 || ref.page >= db.page_count())
            ThrowCorrupt("its reference " + RowText(ref) + " lies outside the file", def.page, 0);
        const PageRef holder = db.page(ref.page);
        const PageSlots slots = ReadSlotsLeniently(*holder);
        if (ref.row >= slots.slots.size() || !slots.slots[ref.row].trusted)
            ThrowCorrupt("its row's place on page " + std::to_string(ref.page) + " cannot be told", ref.page, 0);
        const SlotView& s = slots.slots[ref.row];
        const UsageMap map = DecodeUsageMap(Bytes(*holder).subspan(s.start, s.end - s.start), ref.page, db.page_count(),
                                            db.fetcher(), [&](std::uint32_t n) {
                                                if (names_it(n)) pages.insert(n);
                                            });
        if (map.bits_past_end)
            table.cut_off.push_back("its map lists " + std::to_string(map.bits_past_end) +
                                    " pages past the end of the file");
    } catch (const Error& e) {
        report.findings.push_back({Kind::kMended, table.name, def.page, std::nullopt, "", "",
                                   std::string("its owned-pages map cannot be read (") + e.what() +
                                       "): its data pages are those naming it that the global map does not mark free"});
        // Pages the map listed before it failed stay in the set; these are added to them.
        for (const std::uint32_t n : owners.PagesNaming(def.page)) pages.insert(n);
    }
    // Pages its indexes point at are its pages, where they name it: a map that lost them loses
    // no row so.
    std::size_t evidenced = 0;
    // This needs table.stored filled already. Entries of an index that is not whole are used too,
    // since names_it checks each page they lead to.
    for (const StoredIndex& index : table.stored)
        for (const auto& [address, key] : index.entries) {
            const std::uint32_t n = RowPointer::FromU32(address).page;
            if (!pages.contains(n) && names_it(n)) {
                pages.insert(n);
                ++evidenced;
            }
        }
    if (evidenced)
        report.findings.push_back({Kind::kMended, table.name, def.page, std::nullopt, "", "",
                                   std::to_string(evidenced) +
                                       " data pages naming it that its map does not list, where its indexes point, "
                                       "taken as its own"});
    // The other pages in use that name it: a user table's own (Jet leaves none behind in sound
    // files, but for system tables, whose left-behind pages hold rows Jet no longer reads).
    std::vector<std::uint32_t> more;
    std::size_t live = 0;
    for (const std::uint32_t n : owners.PagesNaming(def.page)) {
        if (pages.contains(n)) continue;
        more.push_back(n);
        const PageRef p = db.page(n);
        // Counts slots that seem to hold a row, trusted or not: even a row that will be lost
        // should be seen and reported.
        for (const SlotView& s : ReadSlotsLeniently(*p).slots) live += !s.deleted() && s.start != 0;
    }
    // One live row is enough to take all of these pages. Without any, they are passed over with no
    // finding, as no row is at stake. For a system table they are only noted in cut_off, which
    // CountRows reports.
    if (live && !table.system) {
        pages.insert(more.begin(), more.end());
        report.findings.push_back({Kind::kMended, table.name, def.page, std::nullopt, "", "",
                                   std::to_string(more.size()) +
                                       " data pages naming it that the global map does not mark free, missing from "
                                       "its map, taken as its own"});
    } else if (live) {
        table.cut_off.push_back(std::to_string(live) + " rows on " + std::to_string(more.size()) +
                                " pages naming it that its map does not list were not read (a system table leaves "
                                "such pages behind)");
    }
    return {pages.begin(), pages.end()};
}

// An index is whole only if the walk met no problem and every page it visited names this table.
// Otherwise the entries read up to then are still returned, with `whole` left false: they can show
// where data pages are, and supply keys that match a row.
StoredIndex ReadStoredIndex(const Database& db, const TableDef& def, const RealIndex& ri) {
    StoredIndex out;
    bool foreign = false;
    try {
        const IndexWalkResult walk = WalkIndex(
            db.fetcher(), ri.root_page, db.page_count(),
            [&](const IndexEntry& e) {
                out.entries.emplace_back(RowPointer{e.page, e.row}.ToU32(), e.key);
            },
            [&](const IndexTreePage& p) { foreign = foreign || p.owner != def.page; });
        if (!walk.problems.empty())
            out.problem = walk.problems.front().message;
        else if (foreign)
            out.problem = "one of its pages names another table";
        else
            out.whole = true;
    } catch (const Error& e) {
        out.problem = e.what();
    }
    // Sorted by row address for StoredIndex::at. The sort is stable, so several entries for one
    // row stay in the order the tree gave them.
    std::stable_sort(out.entries.begin(), out.entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

// Each row's key for one index, computed as far as it goes.
struct RowKey {
    bool must = true;  // the index holds an entry for the row (not an all-null row of an ignore-nulls index)
    // Two forms of the same key. `per_letter` is filled in only where `one` says the text has an
    // expansion, and is not to be read otherwise.
    ExpectedKey one, per_letter;
};

bool StartsWith(std::span<const std::uint8_t> key, const std::vector<std::uint8_t>& prefix) {
    return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

// Where the computed key stops at a gap, only the part before it is compared: a computed 10 20
// accepts a stored 10 20 35 but not 10 21 35. A complete key must be equal in full, in either of
// its two forms.
bool Matches(const RowKey& k, std::span<const std::uint8_t> key) {
    if (k.one.gap != KeyGap::kNone) return StartsWith(key, k.one.bytes);
    return std::equal(key.begin(), key.end(), k.one.bytes.begin(), k.one.bytes.end()) ||
           (k.one.expansion &&
            std::equal(key.begin(), key.end(), k.per_letter.bytes.begin(), k.per_letter.bytes.end()));
}

std::string GapText(const RowKey& k, const TableDef& def) {
    const Column* c = k.one.gap_column;
    const std::string column = c ? "column " + c->name : "a missing column";
    switch (k.one.gap) {
        case KeyGap::kSortOrder:
            return "the text of " + column + " is in sort order " + std::to_string(c ? c->sort_lcid : 0);
        case KeyGap::kType:
            return "the keys of " + column + (c ? " (" + ColumnTypeName(c->type) + ")" : "") + " are not computed";
        case KeyGap::kUnknownCharacter:
            return "the text of " + column + " holds characters whose General sort codes are not known";
        case KeyGap::kNone:
            break;
    }
    (void)def;
    return {};
}

// The entries of one index, or the columns whose sort order must become General first.
struct IndexDecision {
    // Left empty when `to_general` has anything in it: the keys must then be computed again before
    // there are entries to give.
    std::vector<SalvageEntry> entries;
    std::set<std::uint16_t> to_general;  // column numbers
};

// Has three outcomes. If every key can be computed, the entries are made from the rows. If some
// cannot, the stored keys are kept where the tree is whole and agrees with each row. Failing that,
// it names the columns whose sort order has to change, or throws where changing it would not help.
IndexDecision DecideIndex(const TableSalvage& t, std::size_t real, const std::vector<RowKey>& keys,
                          RepairReport& report) {
    const TableDef& def = t.def;
    const StoredIndex& stored = t.stored[real];
    IndexDecision d;
    const RowKey* gap = nullptr;
    for (const RowKey& k : keys)
        if (k.must && k.one.gap != KeyGap::kNone && !gap) gap = &k;

    std::size_t unmatched = 0, must_rows = 0;
    if (!gap) {
        for (std::uint32_t r = 0; r < keys.size(); ++r) {
            const RowKey& k = keys[r];
            if (!k.must) continue;
            ++must_rows;
            const auto [lo, hi] = stored.at(t.rows.rows[r].address.ToU32());
            // A stored key that matches is preferred to the computed one, since it may be the
            // other accepted form; replacing it would change a sound index.
            const std::vector<std::uint8_t>* key = &k.one.bytes;
            bool found = false;
            for (std::size_t e = lo; e < hi && !found; ++e)
                if (Matches(k, stored.entries[e].second)) {
                    key = &stored.entries[e].second;
                    found = true;
                }
            // A row needs exactly one entry. One with a matching entry and a second one beside it
            // is counted here as well, although a key was found for it.
            unmatched += !found || hi - lo != 1;
            d.entries.push_back({*key, r});
        }
        // Catches entries for rows that are not there: 12 stored for 10 rows leaves 2 over. The
        // comparison comes first because the difference is unsigned and would wrap.
        const std::size_t extra = stored.entries.size() > must_rows ? stored.entries.size() - must_rows : 0;
        if (!stored.whole || unmatched || extra)
            report.findings.push_back(
                {Kind::kMended, t.name, def.page, std::nullopt, "", "",
                 IndexName(def, real) + " made again from the rows: " +
                     (stored.whole ? std::to_string(unmatched) + " rows without their one entry, " +
                                         std::to_string(stored.entries.size()) + " entries stored for " +
                                         std::to_string(must_rows) + " rows"
                                   : "its tree cannot be read (" + stored.problem + ")")});
        return d;
    }
    // Some keys cannot be computed: the stored ones, if the tree holds each row once and agrees.
    bool usable = stored.whole;
    // Each kept row that belongs in the index must have one entry, and that entry must agree with
    // as much of the key as could be computed. Entries of rows not kept do not count against the
    // tree; they are just not copied.
    for (std::uint32_t r = 0; usable && r < keys.size(); ++r) {
        const RowKey& k = keys[r];
        if (!k.must) continue;
        const auto [lo, hi] = stored.at(t.rows.rows[r].address.ToU32());
        usable = hi - lo == 1 && Matches(k, stored.entries[lo].second);
        if (usable) d.entries.push_back({stored.entries[lo].second, r});
    }
    if (usable) {
        report.findings.push_back({Kind::kKeysKept, t.name, def.page, std::nullopt,
                                   gap->one.gap_column ? gap->one.gap_column->name : "", "",
                                   IndexName(def, real) + ": its keys kept as stored for the rows kept (" +
                                       GapText(*gap, def) + ", whose keys are not computed)"});
        return d;
    }
    // Drops the entries gathered before the row that failed the test, so that no partial list gets
    // out.
    d.entries.clear();
    for (const RowKey& k : keys) {
        if (!k.must || k.one.gap == KeyGap::kNone) continue;
        // Changing the sort order helps only where the sort order is the gap. For a column type or
        // a character whose key is not known, nothing is left to build the index from, so the
        // repair of the table stops with an error.
        if (k.one.gap != KeyGap::kSortOrder || !k.one.gap_column)
            throw Error(ErrorCode::kUnsupported, "无法修复的索引: " + IndexName(def, real) + " of table " + t.name +
                                                     " is damaged and its keys cannot be computed: " + GapText(k, def));
        d.to_general.insert(k.one.gap_column->number);
    }
    return d;
}

// Compares two entries as Jet orders keys, then by row.
bool EntryBefore(const SalvageEntry& a, const SalvageEntry& b) {
    const int order = CompareIndexKeys(a.key, b.key);
    return order < 0 || (order == 0 && a.row < b.row);
}

}  // namespace

// Reads the table without changing the source. `catalog_name` is the name that decides which
// columns hold object Ids; when it is empty, `name` serves for that as well. Findings use `name`
// throughout.
TableSalvage ReadTable(const Database& db, std::uint32_t page, const std::string& name, const std::string& catalog_name,
                       bool system, const PageOwners& owners, RepairReport& report) {
    TableSalvage t;
    t.page = page;
    t.name = name;
    t.catalog_name = catalog_name;
    t.def = db.table_at(page);
    t.system = system || t.def.system();
    t.counted = t.def.num_rows;
    // Has to come before DataPagesOf, which looks in these entries for pages the map has lost. One
    // is pushed for each real index in order, so t.stored[i] belongs to def.real_indexes[i].
    for (const RealIndex& ri : t.def.real_indexes) t.stored.push_back(ReadStoredIndex(db, t.def, ri));
    const std::vector<std::uint32_t> pages = DataPagesOf(db, t.def, owners, t, report);
    t.rows = SalvageRows(db, t.def, catalog_name.empty() ? name : catalog_name, pages);
    // One flag for each row, none set yet; IndexTable sets them, and kept() counts those left
    // false.
    t.moved.assign(t.rows.rows.size(), false);
    for (const auto& [n, problem] : t.rows.page_problems)
        report.findings.push_back({Kind::kMended, t.name, n, std::nullopt, "", "", "data page: " + problem});
    for (const LostRow& l : t.rows.lost)
        report.findings.push_back({Kind::kLostRow, t.name, l.address.page, l.address.row, "", "",
                                   l.reason + "; its bytes: " + Hex(l.readable)});
    for (const SalvagedRow& r : t.rows.rows)
        for (const auto& [column, why] : r.nulled)
            report.findings.push_back({Kind::kNullValue, t.name, r.address.page, r.address.row,
                                       t.def.columns[column].name, RowKeyText(db, t.def, r.bytes, r.location.page),
                                       "its long value cannot be read (" + why + "): made null"});
    return t;
}

// Goes round until no column needs another sort order, then settles the entries and looks for rows
// that break unique indexes. On return t.indexes holds, for each real index, entries whose `row`
// is a position in t.rows.rows. Rows in conflict lose their entries but stay in the list, flagged
// in `moved`.
void IndexTable(const Database& db, TableSalvage& t, ConflictPolicy conflicts, RepairReport& report) {
    TableDef& def = t.def;
    const std::size_t n = t.rows.rows.size();
    std::vector<RowField> fields;
    for (;;) {
        // Each row's key for each index, the rows split once.
        std::vector<std::vector<RowKey>> keys(def.real_indexes.size(), std::vector<RowKey>(n));
        for (std::size_t r = 0; r < n; ++r) {
            const SalvagedRow& row = t.rows.rows[r];
            SplitRow(row.bytes, def, row.location.page, fields);
            const LongValueReader read = [&](Bytes field) { return db.ReadLongValue(field, row.location.page); };
            for (std::size_t i = 0; i < def.real_indexes.size(); ++i) {
                const RealIndex& ri = def.real_indexes[i];
                RowKey& k = keys[i][r];
                // An index that ignores nulls has no entry for a row whose key columns are all
                // null. Such a row is left out of the matching and the counts in DecideIndex.
                k.must = !(ri.ignore_nulls() && AllIndexColumnsNull(def, ri, fields));
                if (!k.must) continue;
                ExpectedIndexKey(def, ri, fields, read, k.one);
                if (k.one.expansion)
                    ExpectedIndexKey(def, ri, fields, read, k.per_letter, Expansions::kPositionPerLetter);
            }
        }
        std::vector<IndexDecision> decisions;
        std::set<std::uint16_t> to_general;
        for (std::size_t i = 0; i < def.real_indexes.size(); ++i) {
            RepairReport scratch;  // reported once the sort orders are settled
            decisions.push_back(DecideIndex(t, i, keys[i], scratch));
            to_general.insert(decisions.back().to_general.begin(), decisions.back().to_general.end());
        }
        if (!to_general.empty()) {
            for (Column& c : def.columns) {
                if (!to_general.contains(c.number)) continue;
                report.findings.push_back(
                    {Kind::kSortOrderChanged, t.name, def.page, std::nullopt, c.name, "",
                     "its indexes are damaged and keys in sort order " + std::to_string(c.sort_lcid) +
                         " cannot be computed: the column's sort order is now General (" +
                         std::to_string(kGeneralSortOrder) + ") and its indexes are made again from the rows"});
                // Changed both in the decoded column, which the next round computes keys from, and
                // in the raw definition bytes, so that the two agree.
                c.sort_lcid = kGeneralSortOrder;
                put::Le16(&def.bytes[c.def_offset + tdef_layout::kColMisc], kGeneralSortOrder);
            }
            // All indexes are computed again, not just the damaged one: another index on the same
            // column may have had usable stored keys in the old order, and they no longer fit.
            continue;
        }
        // Settled: report, then take the entries.
        t.indexes.clear();
        // The same decisions again, this time with the real report. No sort order is open any
        // more, so each one brings its entries.
        for (std::size_t i = 0; i < def.real_indexes.size(); ++i) {
            t.indexes.push_back(DecideIndex(t, i, keys[i], report).entries);
        }
        break;
    }

    // A unique index holding one key for two rows: the first row keeps it.
    for (std::size_t i = 0; i < def.real_indexes.size(); ++i) {
        const RealIndex& ri = def.real_indexes[i];
        if (!ri.unique()) continue;
        std::vector<SalvageEntry*> order;
        // Rows set apart by an earlier index are left out, so that a row already gone does not
        // push out another one here. Pointers are sorted, which leaves the entries themselves in
        // place.
        for (SalvageEntry& e : t.indexes[i])
            if (!t.moved[e.row]) order.push_back(&e);
        std::sort(order.begin(), order.end(),
                  [](const SalvageEntry* a, const SalvageEntry* b) { return EntryBefore(*a, *b); });
        for (std::size_t k = 1; k < order.size(); ++k) {
            std::size_t first = k - 1;
            // Keys that are all null do not conflict with each other. For the rest, the search
            // goes back to the first entry with the same key: if rows 3, 8 and 9 share one, 8 and
            // 9 are both set apart and both reports name row 3 as the keeper.
            if (CompareIndexKeys(order[k]->key, order[first]->key) != 0 || AllNullKey(ri, order[k]->key)) continue;
            while (first > 0 && CompareIndexKeys(order[first - 1]->key, order[k]->key) == 0) --first;
            const std::uint32_t row = order[k]->row, keeper = order[first]->row;
            t.moved[row] = true;
            const SalvagedRow& moved = t.rows.rows[row];
            const std::string why =
                "its key in unique " + IndexName(def, i) + " is that of row " + RowText(t.rows.rows[keeper].address);
            const std::string key = RowKeyText(db, def, moved.bytes, moved.location.page);
            // The policy changes only what is reported here; the row is flagged in `moved` either
            // way.
            if (conflicts == ConflictPolicy::kMove)
                report.findings.push_back({Kind::kMovedRow, t.name, moved.address.page, moved.address.row, "", key,
                                           why + ": moved to " + t.name + "_conflicts"});
            else
                report.findings.push_back({Kind::kLostRow, t.name, moved.address.page, moved.address.row, "", key,
                                           why + ": left out; its bytes: " + Hex(moved.bytes)});
        }
    }
    // A row set apart by one index must vanish from all of them, including those handled before
    // it, or they would hold entries for a row that is not in the table.
    for (auto& entries : t.indexes)
        entries.erase(
            std::remove_if(entries.begin(), entries.end(), [&](const SalvageEntry& e) { return t.moved[e.row]; }),
            entries.end());
}

// Overwrites the Ids in place, so row lengths and offsets stay as they are. Only the row bytes
// change: index entries made before the call still hold keys of the old Ids. `zeroed`, if given,
// is told the row and column position of each one.
void ZeroIdsNamingNothing(TableSalvage& t, std::string_view known_as, const TableIdMap& tables,
                          const std::function<void(std::size_t, std::size_t)>& zeroed) {
    std::vector<RowField> fields;
    for (std::size_t r = 0; r < t.rows.rows.size(); ++r) {
        SalvagedRow& row = t.rows.rows[r];
        if (row.built) continue;  // the repair's own, naming what it made
        SplitRow(row.bytes, t.def, row.location.page, fields);
        for (std::size_t c = 0; c < t.def.columns.size(); ++c) {
            if (!HoldsObjectId(known_as, t.def.columns[c]) || !fields[c].present || fields[c].data.size() != 4)
                continue;
            if (!NamesNoObject(U32(fields[c].data, 0), tables)) continue;
            // The field is a read-only view into the row's bytes, so its offset is worked out to
            // write through the row itself.
            std::memset(row.bytes.data() + (fields[c].data.data() - row.bytes.data()), 0, 4);
            if (zeroed) zeroed(r, c);
        }
    }
}

// Maps each Id to itself, leaving out those that are not page numbers of the source: with 100
// source pages, 40 is kept and 120 is not, since no row of the source can have meant a table
// there.
TableIdMap IdsTheSourceCanName(const std::map<std::uint32_t, std::string>& tables, std::uint32_t source_pages) {
    TableIdMap ids;
    for (const auto& [id, name] : tables)
        if (id < source_pages) ids[id] = id;
    return ids;
}

// Takes the flagged rows out of t.rows.rows and lists them as lost. IndexTable must have removed
// their entries already: `now` stays 0 for a lost row, so an entry left behind would point at the
// first row. The flags returned go by the old row positions.
std::vector<bool> LoseSetApartRows(TableSalvage& t) {
    // The entries' row numbers follow the rows that stay.
    const std::vector<bool> lost = t.moved;
    std::vector<std::uint32_t> now(t.rows.rows.size(), 0);
    std::vector<SalvagedRow> kept;
    for (std::size_t r = 0; r < t.rows.rows.size(); ++r) {
        if (lost[r]) {
            const SalvagedRow& row = t.rows.rows[r];
            t.rows.lost.push_back({row.address, "it breaks a unique index", row.bytes});
            continue;
        }
        now[r] = std::uint32_t(kept.size());
        kept.push_back(std::move(t.rows.rows[r]));
    }
    t.rows.rows = std::move(kept);
    // With row 1 of four lost, `now` is 0, 0, 1, 2, and an entry for row 3 becomes one for row 2.
    for (auto& entries : t.indexes)
        for (SalvageEntry& e : entries) e.row = now[e.row];
    t.moved.assign(t.rows.rows.size(), false);
    return lost;
}

// Tells a wrong count from missing rows. Nothing is reported when the count agrees; when it does
// not, an intact index listing exactly the rows found shows the count to be at fault, and without
// one the rows are reported as not found.
void CountRows(const TableSalvage& t, RepairReport& report) {
    if (t.system) {
        // Jet does not keep a system table's count exact: only rows seen and left unread count.
        std::string why;
        for (const std::string& c : t.cut_off) why += (why.empty() ? "" : "; ") + c;
        if (!why.empty())
            report.findings.push_back({Kind::kRowsNotFound, t.name, t.def.page, std::nullopt, "", "", why});
        return;
    }
    if (t.counted == t.found()) return;
    // A whole index holding one entry for each row found, and no other, shows that no row is
    // missing: the count alone is wrong.
    std::vector<std::uint32_t> found;
    // Lost rows are included, because the stored index still holds entries for them: the question
    // is whether a row was seen, not whether it was kept.
    for (const SalvagedRow& r : t.rows.rows) found.push_back(r.address.ToU32());
    for (const LostRow& l : t.rows.lost) found.push_back(l.address.ToU32());
    std::sort(found.begin(), found.end());
    for (const RealIndex& ri : t.def.real_indexes) {
        // Such an index may leave out rows, so it cannot show that none is missing.
        if (ri.ignore_nulls()) continue;
        const StoredIndex& stored = t.stored[std::size_t(&ri - t.def.real_indexes.data())];
        if (!stored.whole || stored.entries.size() != found.size()) continue;
        bool same = true;
        // Both lists are sorted by address, so comparing them pair by pair is enough. A row with
        // two entries shifts the rest and fails the test.
        for (std::size_t i = 0; same && i < found.size(); ++i) same = stored.entries[i].first == found[i];
        if (same) {
            report.findings.push_back({Kind::kMended, t.name, t.def.page, std::nullopt, "", "",
                                       "its definition counts " + std::to_string(t.counted) + " rows; its pages and " +
                                           "every entry of " +
                                           IndexName(t.def, std::size_t(&ri - t.def.real_indexes.data())) + " show " +
                                           std::to_string(t.found()) + ": the count is set to the rows kept"});
            return;
        }
    }
    std::string why =
        "its definition counts " + std::to_string(t.counted) + " rows, its pages hold " + std::to_string(t.found());
    for (const std::string& c : t.cut_off) why += "; " + c;
    report.findings.push_back({Kind::kRowsNotFound, t.name, t.def.page, std::nullopt, "", "", why});
}

std::string OleDateText(double ole) {
    char buf[128];
    // Jet's dates run from the year 100 (OLE day -657434) to 9999 (day 2958465); a damaged value
    // past them (or not a number) has no date.
    if (!(ole >= -657434.0 && ole < 2958466.0)) {
        std::snprintf(buf, sizeof buf, "%.17g", ole);
        return buf;
    }
    // OLE days from 1899-12-30, to the second.
    const double days = std::floor(ole);
    // The fraction of the day as whole seconds: 0.75 gives 64800, or 18:00:00.
    long long seconds = std::llround((ole - days) * 86400.0);
    // Days since 1970-01-01 (OLE day 25569) to the civil date (H. Hinnant's algorithm).
    long long d = static_cast<long long>(days) - 25569 + 719468;
    const long long era = (d >= 0 ? d : d - 146096) / 146097;
    const long long doe = d - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2);
    // Rounding can reach a full day: 0.999999 comes to 86399.9 seconds and rounds to 86400. It is
    // held at 23:59:59, as the date has been worked out already.
    if (seconds >= 86400) seconds = 86399;
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year, month, day, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buf;
}

namespace {

// A value for a report line.
std::string ValueText(const Value& v) {
    char buf[128];
    switch (v.kind) {
        case Value::Kind::kNull:
            return "NULL";
        case Value::Kind::kBoolean:
        case Value::Kind::kInteger:
            return std::to_string(v.integer);
        case Value::Kind::kCurrency:
            std::snprintf(buf, sizeof buf, "%lld.%04lld", static_cast<long long>(v.integer / 10000),
                          static_cast<long long>(std::llabs(v.integer % 10000)));
            return buf;
        case Value::Kind::kSingle:
        case Value::Kind::kDouble:
            std::snprintf(buf, sizeof buf, "%.17g", v.real);
            return buf;
        case Value::Kind::kDateTime:
            return OleDateText(v.real);
        case Value::Kind::kGuid:
        case Value::Kind::kNumeric:
        case Value::Kind::kText:
            return v.text;
        case Value::Kind::kBinary:
            // Cut to the first 32 bytes to keep the report line short.
            return "0x" + Hex(Bytes(v.bytes).first(std::min<std::size_t>(v.bytes.size(), 32)));
    }
    return {};
}

}  // namespace

// Describes a row by its key, as in "Id=7, Line=2", so that a reader of the report can find it.
// The primary key is used, or else the first unique index; without either the text is empty. It is
// meant for rows that may be damaged, so errors in splitting or decoding do not leave it.
std::string RowKeyText(const Database& db, const TableDef& def, Bytes row, std::uint32_t page) {
    const RealIndex* key = nullptr;
    // The position is checked because a damaged definition may name a real index that does not
    // exist.
    for (const LogicalIndex& l : def.logical_indexes)
        if (l.primary_key() && l.real_index < def.real_indexes.size()) key = &def.real_indexes[l.real_index];
    for (std::size_t i = 0; !key && i < def.real_indexes.size(); ++i)
        if (def.real_indexes[i].unique()) key = &def.real_indexes[i];
    if (!key) return {};
    std::string out;
    try {
        const std::vector<RowField> fields = SplitRow(row, def, page);
        for (const IndexColumn& ic : key->columns) {
            const Column* c = def.column_by_number(ic.column_number);
            if (!c) continue;
            // `fields` follows the order of def.columns, not the column numbers, so the column's
            // position is taken from its address.
            const std::size_t at = std::size_t(c - def.columns.data());
            Value v;
            try {
                v = db.DecodeField(*c, fields[at], page);
            } catch (const Error&) {
                // One field that does not decode is cleared, and the other key columns are still
                // shown.
                v.Clear();
            }
            out += (out.empty() ? "" : ", ") + c->name + "=" + ValueText(v);
        }
    } catch (const Error&) {
        return {};
    }
    return out;
}

}  // namespace jet
