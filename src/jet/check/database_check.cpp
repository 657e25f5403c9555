#include "jet/check/database_check.h"

#include <algorithm>
#include <concepts>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "jet/catalog/autonumber.h"
#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/catalog/property_blob.h"
#include "jet/check/index_keys.h"
#include "jet/check/page_ledger.h"
#include "jet/check/size_estimate.h"
#include "jet/core/batch_pipeline.h"
#include "jet/core/digest.h"
#include "jet/core/error.h"
#include "jet/core/kept_thread.h"
#include "jet/core/parallel.h"
#include "jet/index/index_page_grouper.h"
#include "jet/index/index_tree.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"
#include "jet/table/tdef.h"
#include "jet/usage/page_bits.h"
#include "jet/usage/usage_map.h"

namespace jet {
namespace {

constexpr std::uint32_t kGlobalMapPage = 1;
// Beyond this many findings of one kind for one object, only the count is reported.
constexpr std::size_t kMaxListed = 10;

std::string RowText(RowPointer p) { return "(" + std::to_string(p.page) + "," + std::to_string(p.row) + ")"; }

// "3-7, 9, 12-15"
std::string PageRanges(const std::vector<std::uint32_t>& pages) {
    std::string out;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i;
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(pages[i]);
        if (j > i) out += "-" + std::to_string(pages[j]);
        i = j + 1;
    }
    return out;
}

// Counts findings of one kind and lists only the first few.
class Capped {
public:
    bool Take() { return ++count_ <= kMaxListed; }
    std::size_t count() const { return count_; }
    std::size_t more() const { return count_ > kMaxListed ? count_ - kMaxListed : 0; }

private:
    std::size_t count_ = 0;
};

// An index entry, or the entry a row must have: its key and the row it points at.
Hash EntryDigest(std::span<const std::uint8_t> key, RowPointer row) {
    Digest d;
    d.add_u64(key.size());
    d.add(key);
    d.add_u64(row.ToU32());
    return d.value();
}

// The entries one real index must hold, from the row pass: the (key, row) pairs of the rows
// that must have an entry, and the same with expansions counted a position per letter (as
// older files store them; the same pairs where no text holds one). Not bindable when a key
// could not be computed in full (or a row not read): the index's entries are then compared
// with their rows one by one, as they are when they make neither sum.
struct RowKeys {
    Multiset pairs, per_letter_pairs;
    bool bindable = true;
};

// What splitting a row found that the row pass must take on in row order: why the row does
// not split, or its stored long values (which it follows and claims the pages of).
struct LongValueField {
    std::size_t column;  // position in the table's columns
    Bytes data;          // valid while the row's page is held
};
struct SplitRowResult {
    const std::string* failure = nullptr;  // the row does not split
    std::span<const LongValueField> long_values;
};

// Splits the rows the row pass hands over into their fields and sums up their (key, row) pairs
// and AutoNumber values on workers of its own while the pass goes on; what each row needs in
// order goes to `in_order` a batch behind, in the order the rows came. Sums do not depend on
// how the rows were split up.
class RowKeyPass {
public:
    using InOrder = std::function<void(const RowRef&, const SplitRowResult&)>;
    RowKeyPass(const Database& db, const TableDef& def, unsigned workers, InOrder in_order)
        : db_(db),
          def_(def),
          keys_(def.real_indexes.size()),
          autonumber_(def),
          in_order_(std::move(in_order)),
          long_value_columns_(std::size_t(
              std::count_if(def.columns.begin(), def.columns.end(), [](const Column& c) { return c.long_value(); }))),
          batches_(
              workers, [this] { return MakePart(); },
              [this](std::span<const RowRef> rows, std::size_t first, Part& part, Room& room) {
                  Sum(rows, first, part, room);
              },
              [this](std::span<const RowRef> rows, std::vector<Part>& parts) { Take(rows, parts); }) {}

    void Add(const RowRef& r) { batches_.Add(r); }
    std::vector<RowKeys> Finish() {
        batches_.Finish();
        return std::move(keys_);
    }
    // The rows' highest AutoNumber value, once finished (the rows that split).
    const AutoNumberScan& autonumber() const { return autonumber_; }

private:
    // One slice of a batch: its rows' sums, and what they leave to the pass in order.
    struct Part {
        explicit Part(const TableDef& def) : keys(def.real_indexes.size()), autonumber(def) {}
        std::size_t from = 0, to = 0;  // its rows in the batch
        std::vector<RowKeys> keys;
        AutoNumberScan autonumber;
        // By row in the batch, in order:
        std::vector<std::pair<std::size_t, std::string>> failures;
        std::vector<std::pair<std::size_t, LongValueField>> long_values;
    };

    // What a slice's rows are split and keyed into, kept from batch to batch.
    struct Room {
        std::vector<RowField> fields;
        ExpectedKey want, per_letter;
    };

    // For the indexes still bindable.
    Part MakePart() const {
        Part part(def_);
        for (std::size_t k = 0; k < keys_.size(); ++k) part.keys[k].bindable = keys_[k].bindable;
        return part;
    }

    void Sum(std::span<const RowRef> rows, std::size_t first, Part& part, Room& room) const {
        part.from = first;
        part.to = first + rows.size();
        std::vector<RowField>& fields = room.fields;
        ExpectedKey &want = room.want, &per_letter = room.per_letter;
        part.long_values.reserve(rows.size() * long_value_columns_);
        for (std::size_t n = 0; n < rows.size(); ++n) {
            const RowRef& row = rows[n];
            const std::uint32_t page = row.location.page;
            try {
                SplitRow(row.bytes, def_, page, fields);
            } catch (const Error& e) {
                part.failures.emplace_back(first + n, e.what());
                continue;
            }
            part.autonumber.Add(fields, page);
            for (std::size_t i = 0; i < def_.columns.size(); ++i)
                if (def_.columns[i].long_value() && fields[i].present && !fields[i].data.empty())
                    part.long_values.push_back({first + n, {i, fields[i].data}});
            for (std::size_t k = 0; k < part.keys.size(); ++k) {
                const RealIndex& ri = def_.real_indexes[k];
                if (!part.keys[k].bindable || (ri.ignore_nulls() && AllIndexColumnsNull(def_, ri, fields))) continue;
                RowKeys& keys = part.keys[k];
                try {
                    const LongValueReader read = [&](Bytes field) { return db_.ReadLongValue(field, page); };
                    ExpectedIndexKey(def_, ri, fields, read, want);
                    if (want.gap != KeyGap::kNone) {
                        keys.bindable = false;
                        continue;
                    }
                    const Hash digest = EntryDigest(want.bytes, row.address);
                    keys.pairs.add(digest);
                    if (want.expansion) {
                        ExpectedIndexKey(def_, ri, fields, read, per_letter, Expansions::kPositionPerLetter);
                        keys.per_letter_pairs.add(EntryDigest(per_letter.bytes, row.address));
                    } else {
                        keys.per_letter_pairs.add(digest);
                    }
                } catch (const Error&) {
                    keys.bindable = false;
                }
            }
        }
    }

    // Adds up a batch's sums and hands its rows over in order (the slices hold consecutive rows).
    void Take(std::span<const RowRef> rows, std::vector<Part>& parts) {
        for (const Part& p : parts) {
            for (std::size_t k = 0; k < keys_.size(); ++k) {
                keys_[k].bindable = keys_[k].bindable && p.keys[k].bindable;
                keys_[k].pairs.add(p.keys[k].pairs);
                keys_[k].per_letter_pairs.add(p.keys[k].per_letter_pairs);
            }
            autonumber_.Merge(p.autonumber);
        }
        std::vector<LongValueField> row_values;
        for (const Part& p : parts) {
            std::size_t failure = 0, value = 0;
            for (std::size_t n = p.from; n < p.to; ++n) {
                SplitRowResult result;
                if (failure < p.failures.size() && p.failures[failure].first == n)
                    result.failure = &p.failures[failure++].second;
                row_values.clear();
                for (; value < p.long_values.size() && p.long_values[value].first == n; ++value)
                    row_values.push_back(p.long_values[value].second);
                result.long_values = row_values;
                in_order_(rows[n], result);
            }
        }
    }

    const Database& db_;
    const TableDef& def_;
    std::vector<RowKeys> keys_;
    AutoNumberScan autonumber_;
    InOrder in_order_;
    std::size_t long_value_columns_ = 0;
    BatchPipeline<RowRef, Part, Room> batches_;  // last: its workers use the rest
};

// The pages a usage map marks, less those taken out, read from the map's own bits (the bitmap
// in its row, its bitmap pages held) instead of a bit a page of their own: a long-value
// column's map covers the whole file in a large one.
class MappedPages {
public:
    // `row` is a map that decodes without error; `except` the pages it marks that do not count.
    MappedPages(const Pager& pager, Bytes row, PageBits except)
        : page_count_(pager.page_count()), type_(row[0]), except_(std::move(except)) {
        namespace U = usage_layout;
        if (type_ == U::kInline) {
            start_ = U32(row, U::kInlineStart, 0);
            bits_.assign(row.begin() + U::kInlineBitmap, row.end());
            return;
        }
        for (std::size_t at = U::kReferencePointers; at + 4 <= row.size(); at += 4) {
            const std::uint32_t page = U32(row, at, 0);
            bitmaps_.push_back(page == 0 ? nullptr : pager.page(page));
        }
    }

    bool contains(std::uint32_t page) const {
        if (page >= page_count_ || except_.contains(page)) return false;
        namespace U = usage_layout;
        if (type_ == U::kInline) return page >= start_ && Bit(bits_, page - start_);
        const std::size_t i = page / U::kPagesPerBitmapPage;
        if (i >= bitmaps_.size() || !bitmaps_[i]) return false;
        return Bit(Bytes(*bitmaps_[i]).subspan(U::kBitmapPageData, U::kPagesPerBitmapPage / 8),
                   page % U::kPagesPerBitmapPage);
    }

private:
    static bool Bit(Bytes bitmap, std::uint64_t k) { return k / 8 < bitmap.size() && (bitmap[k / 8] >> (k % 8) & 1); }

    std::uint32_t page_count_;
    std::uint8_t type_;
    std::uint32_t start_ = 0;         // inline: the page of bit 0
    std::vector<std::uint8_t> bits_;  // inline
    std::vector<PageRef> bitmaps_;    // reference: per pointer, its bitmap page
    PageBits except_;
};

class Checker {
public:
    // Without `exact`, the ledger keeps a bit a page and cannot name who claimed a page first:
    // where that is needed, unsure() tells to check again with `exact`.
    Checker(const Database& db, unsigned workers, bool exact)
        : db_(db),
          workers_(workers),
          pager_(db.pager()),
          page_count_(db.page_count()),
          ledger_(db.page_count(), exact),
          free_(db.page_count()),
          mapped_(db.page_count()) {
        report_.stats.total_pages = page_count_;
        std::map<std::uint32_t, std::string> names;
        for (const CatalogObject* t : db_.tables(true)) names[t->id] = t->name;
        names_ = std::make_shared<const std::map<std::uint32_t, std::string>>(std::move(names));
        MakeFetch();
    }

    CheckReport Run() {
        Claim(0, {PageRole::kHeader, 0, 0}, "the database header");
        Claim(kGlobalMapPage, {PageRole::kGlobalMap, 0, 0}, "the global map");
        ReadGlobalMap();
        CheckCatalogColumns();
        CheckTableNames();
        CheckCatalogIds();
        CheckPropertyBlobs();
        CheckObjectIds();
        CheckTables();
        ScanPageOwners();
        FindUnnamedTables();
        AccountPages();
        report_.stats.estimated_pages =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(estimate_.pages(), 0xFFFFFFFFu));
        return std::move(report_);
    }

    bool unsure() const { return unsure_; }

private:
    // Checks one table of a fast run, beside the others: into a ledger, findings and sums of its
    // own, which Join adds to the run's.
    Checker(const Checker& run, const CatalogObject& table)
        : db_(run.db_),
          workers_(run.workers_),
          pager_(run.pager_),
          page_count_(run.page_count_),
          ledger_(run.page_count_, false),
          free_(run.page_count_),
          mapped_(run.page_count_),
          names_(run.names_) {
        MakeFetch();
        CheckTable(table);
    }

    // Usage-map bitmap pages are claimed as the maps are decoded.
    void MakeFetch() {
        holder_ = std::make_shared<PageRef>();
        fetch_ = [this, holder = holder_](std::uint32_t n) -> std::span<const std::uint8_t> {
            *holder = pager_.page(n);
            Claim(n, {PageRole::kMapBitmap, 0, 0}, "usage map bitmap page");
            return std::span<const std::uint8_t>(**holder);
        };
    }

    // A fast run on several workers checks the tables side by side, each into a check of its own,
    // and joins them in catalog order. That finds what one after the other finds: a table's check
    // could differ only where it claims a page another table (or the file's first pages) claims
    // too, and but for the map holders tables share, a fast ledger excuses no such claim (the
    // long values' re-claims are pages of the column's own), so the run is unsure either way. An
    // exact run checks them one after the other, for its ledger to name the first owner.
    void CheckTables() {
        const std::vector<const CatalogObject*> tables = db_.tables(true);
        if (ledger_.exact() || workers_ == 1) {
            for (const CatalogObject* t : tables) CheckTable(*t);
            return;
        }
        // Large tables first, so that the small ones fill in beside them.
        std::vector<std::size_t> order(tables.size());
        std::vector<std::uint64_t> rows(tables.size());
        for (std::size_t i = 0; i < tables.size(); ++i) {
            order[i] = i;
            try {
                rows[i] = db_.table_at(tables[i]->id).num_rows;
            } catch (const Error&) {
                // CheckTable reports it
            }
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rows[a] > rows[b]; });
        // Two at a time, each on the run's workers. On the 1 GB bench file (two large tables) jetcheck
        // 0.39 -> 0.22 s and on its copy 0.22 -> 0.15 s; on half the workers each 0.23 and
        // 0.17 s (at 4 workers: 0.21 against 0.31 s), four at a time on a quarter each 0.35 s.
        const unsigned side_by_side = 2;
        std::vector<std::unique_ptr<Checker>> checks(tables.size());
        std::vector<std::function<void()>> tasks;
        for (const std::size_t i : order) tasks.push_back([&, i] { checks[i].reset(new Checker(*this, *tables[i])); });
        const std::vector<std::exception_ptr> failures = RunTasks(tasks, side_by_side);
        std::vector<std::exception_ptr> by_table(tables.size());
        for (std::size_t k = 0; k < order.size(); ++k) by_table[order[k]] = failures[k];
        for (std::size_t i = 0; i < tables.size(); ++i) {
            if (by_table[i]) std::rethrow_exception(by_table[i]);  // where one after the other stops
            Join(*checks[i]);
            checks[i].reset();
        }
    }

    // Adds a table's check to the run's, as if it had been made here: its claims, findings and
    // the sums a table's check adds to.
    void Join(Checker& table) {
        unsure_ = unsure_ || table.unsure_ || !ledger_.Absorb(table.ledger_);
        table.mapped_.ForEach([&](std::uint32_t p) { mapped_.insert(p); });
        const std::size_t first = report_.findings.size();
        for (const auto& [tdef, at] : table.unmapped_notes_)
            for (const std::size_t i : at) unmapped_notes_[tdef].push_back(first + i);
        CheckReport& r = table.report_;
        std::move(r.findings.begin(), r.findings.end(), std::back_inserter(report_.findings));
        PageStatistics &s = report_.stats, &t = r.stats;
        s.live_rows += t.live_rows;
        s.live_row_bytes += t.live_row_bytes;
        s.long_value_bytes += t.long_value_bytes;
        s.index_entries += t.index_entries;
        s.index_entry_bytes += t.index_entry_bytes;
        s.deleted_rows += t.deleted_rows;
        report_.keys.compared += r.keys.compared;
        report_.keys.order_only += r.keys.order_only;
        std::move(r.keys.order_only_keys.begin(), r.keys.order_only_keys.end(),
                  std::back_inserter(report_.keys.order_only_keys));
        std::move(r.bound_indexes.begin(), r.bound_indexes.end(), std::back_inserter(report_.bound_indexes));
        std::move(r.live_rows.begin(), r.live_rows.end(), std::back_inserter(report_.live_rows));
        estimate_.Add(table.estimate_);
    }

    void Damage(std::uint32_t page, std::string message, std::optional<std::uint32_t> row = {}) {
        report_.findings.push_back({FindingSeverity::kDamage, page, row, std::move(message), false, table_});
    }
    // Damage in what a compaction rebuilds without reading (see CheckFinding).
    void Rebuilt(std::uint32_t page, std::string message) {
        report_.findings.push_back({FindingSeverity::kDamage, page, std::nullopt, std::move(message), true});
    }
    void Note(std::uint32_t page, std::string message) {
        report_.findings.push_back({FindingSeverity::kNote, page, std::nullopt, std::move(message), false});
    }

    std::string TableName(std::uint32_t tdef) const {
        auto it = names_->find(tdef);
        return it == names_->end() ? "table at page " + std::to_string(tdef) : "table '" + it->second + "'";
    }

    std::string Describe(const PageOwner& o) const {
        switch (o.role) {
            case PageRole::kNone:
                return "nothing";
            case PageRole::kHeader:
                return "the database header";
            case PageRole::kGlobalMap:
                return "the global map";
            case PageRole::kDefinition:
                return "the definition of " + TableName(o.table);
            case PageRole::kData:
                return "the rows of " + TableName(o.table);
            case PageRole::kLongValue:
                return "the long values of column " + std::to_string(o.part) + " of " + TableName(o.table);
            case PageRole::kIndex:
                return "real index " + std::to_string(o.part) + " of " + TableName(o.table);
            case PageRole::kMapHolder:
                return "usage map rows";
            case PageRole::kMapBitmap:
                return "a usage map bitmap page";
        }
        return "?";
    }

    // Returns false (after reporting) when another owner had the page already.
    bool Claim(std::uint32_t page, const PageOwner& owner, const std::string& what) {
        return Claim(page, owner, [&] { return what; });
    }
    // The same, naming the claimant (`what()`) only when it is needed.
    template <std::invocable What>
    bool Claim(std::uint32_t page, const PageOwner& owner, const What& what) {
        if (page >= page_count_) return true;
        if (auto earlier = ledger_.Claim(page, owner)) {
            if (earlier->role == PageRole::kNone) {
                if (ClaimedByLongValues(page, owner)) return true;
                unsure_ = true;
                return false;
            }
            Damage(page, "page used by " + what() + " also belongs to " + Describe(*earlier));
            if (earlier->role != PageRole::kMapHolder && earlier->role != PageRole::kMapBitmap)
                report_.findings.back().other_table = earlier->table;
            return false;
        }
        return true;
    }

    // Whether the long values of a column of the table being checked have claimed `page`: its
    // pages in the column's map and those its values were found on outside it.
    bool ClaimedByLongValues(std::uint32_t page, const PageOwner& owner) const {
        if (owner.role != PageRole::kLongValue || owner.table != lv_table_) return false;
        const auto it = lv_pages_.find(std::uint16_t(owner.part));
        return it != lv_pages_.end() &&
               ((it->second.kept && it->second.kept->contains(page)) || it->second.chained.contains(page));
    }

    struct LongValuePages;
    LongValuePages& LongValuePagesOf(std::uint16_t column) {
        return lv_pages_.try_emplace(column, LongValuePages{std::nullopt, PageBits(page_count_)}).first->second;
    }

    // Whether `page` is a data page of the table at `tdef` (its rows' pages, claimed for them).
    bool IsDataPageOf(std::uint32_t page, std::uint32_t tdef) {
        if (ledger_.exact()) {
            const PageOwner o = ledger_.OwnerOf(page);
            return o.role == PageRole::kData && o.table == tdef;
        }
        return mapped_.contains(page) && PageOwnerField(page) == tdef;
    }

    std::uint32_t PageOwnerField(std::uint32_t page) const {
        const PageRef p = pager_.page(page);
        return U32(*p, data_layout::kOwner, page);
    }
    std::uint8_t PageType(std::uint32_t page) { return (*pager_.page(page))[0]; }

    void ReadGlobalMap() {
        try {
            const PageRef p = pager_.page(kGlobalMapPage);
            PageBits free(page_count_);
            const UsageMap map = DecodeUsageMap(RowBytes(*p, kGlobalMapPage, 0), kGlobalMapPage, page_count_, fetch_,
                                                [&](std::uint32_t page) { free.insert(page); });
            free_ = std::move(free);
            if (map.capacity_end < page_count_)
                Rebuilt(kGlobalMapPage, "the global map covers pages below " + std::to_string(map.capacity_end) +
                                            " of " + std::to_string(page_count_));
        } catch (const Error& e) {
            Rebuilt(kGlobalMapPage, std::string("the global map cannot be read: ") + e.what());
        }
    }

    // The map a TDEF refers to; a broken reference is damage or, for maps that other writers are
    // known to leave broken, a note.
    // `whole` tells whether the map lists no pages past the end of the file.
    std::optional<PageBits> ReadMap(RowPointer ref, const std::string& what, std::uint32_t tdef, bool broken_is_damage,
                                    bool* whole = nullptr) {
        if (ref.empty() && !broken_is_damage) return std::nullopt;  // no map kept (long values)
        try {
            if (ref.page == 0 || ref.page >= page_count_)
                ThrowCorrupt("reference " + RowText(ref) + " outside the file", tdef, 0);
            const PageRef p = pager_.page(ref.page);
            const Bytes row = RowBytes(*p, ref.page, ref.row);
            PageBits pages(page_count_);
            const UsageMap map =
                DecodeUsageMap(row, ref.page, page_count_, fetch_, [&](std::uint32_t page) { pages.insert(page); });
            // Only the global map marks pages past the end (as free); here they were cut off.
            if (whole) *whole = map.bits_past_end == 0;
            if (map.bits_past_end != 0)
                Damage(tdef, what + " lists " + std::to_string(map.bits_past_end) + " pages past the end of the file");
            if (U32(*p, data_layout::kOwner, ref.page) != 0 && ref.page != kGlobalMapPage)
                Note(ref.page, what + " sits on a page whose owner field is not 0");
            Claim(ref.page, {PageRole::kMapHolder, 0, 0}, what);
            return pages;
        } catch (const Error& e) {
            if (broken_is_damage)
                Damage(tdef, what + " cannot be read: " + e.what());
            else
                Note(tdef, what + " cannot be read (ignored, as Jet does): " + e.what());
            return std::nullopt;
        }
    }

    void CheckTable(const CatalogObject& object) {
        const TableAtHand at_hand(table_, object.id);
        const TableDef* def = nullptr;
        try {
            def = &db_.table_at(object.id);
        } catch (const Error& e) {
            Damage(object.id, "the definition of table '" + object.name + "' cannot be read: " + e.what());
            return;
        }
        const std::uint32_t tdef = def->page;
        const std::string name = TableName(tdef);
        for (std::uint32_t p : def->pages) Claim(p, {PageRole::kDefinition, tdef, 0}, "the definition of " + name);
        estimate_.BeginTable(def->tdef_len, 2 + def->real_indexes.size() + 2 * def->long_value_maps.size());

        CheckDataPages(*def, name);
        lv_pages_.clear();
        lv_table_ = tdef;
        for (const LongValueMaps& m : def->long_value_maps) CheckLongValueMaps(*def, m, name);
        // Every index's entries are read beside the row pass (all of them only read), which also
        // finds the AutoNumber counter's highest number; then all is reported in order.
        std::optional<AutoNumberCounter> counter;
        std::vector<IndexScan> scans(def->real_indexes.size());
        std::vector<std::function<void()>> tasks;
        for (std::size_t i = 0; i < scans.size(); ++i)
            tasks.push_back([&, i] { scans[i] = ScanIndex(*def, def->real_indexes[i], nullptr); });
        std::vector<RowKeys> row_keys;
        Beside(tasks, [&] { row_keys = CheckRows(*def, name, counter); });
        // An index's entries are proven bound to the rows when they make the multiset the row pass
        // gathered. Where they do not, or the index is not bindable, every entry's row is read
        // where it points, against the sorted list of live rows (gathered again only then).
        std::vector<std::uint32_t> live;
        std::vector<std::vector<std::uint32_t>> null_keys(def->real_indexes.size());
        tasks.clear();
        for (std::size_t i = 0; i < scans.size(); ++i) {
            if (scans[i].failed) continue;  // the exact walk would fail too
            if (row_keys[i].bindable &&
                (scans[i].pairs == row_keys[i].pairs || scans[i].pairs == row_keys[i].per_letter_pairs)) {
                scans[i].proven = true;
                scans[i].keys.compared = scans[i].entries;
            } else {
                tasks.push_back([&, i] { scans[i] = ScanIndex(*def, def->real_indexes[i], &live); });
            }
        }
        if (!tasks.empty()) {
            GatherLiveRows(*def, live, null_keys);
            RunAll(tasks);
        }
        if (counter) ReportAutoNumber(*counter, *def, name);
        for (std::size_t i = 0; i < scans.size(); ++i) CheckIndex(*def, name, i, scans[i], live, null_keys[i]);
        lv_pages_.clear();
        lv_table_ = 0;
        estimate_.EndTable();
    }

    void RunAll(const std::vector<std::function<void()>>& tasks) const {
        for (const std::exception_ptr& f : RunTasks(tasks, workers_))
            if (f) std::rethrow_exception(f);
    }

    // Runs `tasks` on the workers while `work` runs on this thread.
    void Beside(const std::vector<std::function<void()>>& tasks, const std::function<void()>& work) const {
        if (workers_ <= 1) {
            work();
            return RunAll(tasks);
        }
        std::vector<std::exception_ptr> failures;
        KeptThread helper([&] { failures = RunTasks(tasks, workers_); });
        try {
            work();
        } catch (...) {
            helper.join();
            throw;
        }
        helper.join();
        for (const std::exception_ptr& f : failures)
            if (f) std::rethrow_exception(f);
    }

    // One pass over the file for the data pages by the table their owner field names: those in
    // use, and those missing from a checked table's owned-pages map, which fills in the notes
    // CheckDataPages left for them.
    void ScanPageOwners() {
        struct Owned {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> unmapped;  // runs of pages, first and last
            std::size_t in_use = 0;
        };
        // In parts on the workers, joined in page order.
        const std::uint64_t pages = page_count_ > 2 ? page_count_ - 2 : 0, parts = workers_;
        std::vector<std::map<std::uint32_t, Owned>> found(parts);
        const auto add_run = [](std::vector<std::pair<std::uint32_t, std::uint32_t>>& runs, std::uint32_t first,
                                std::uint32_t last) {
            if (!runs.empty() && runs.back().second + 1 == first)
                runs.back().second = last;
            else
                runs.push_back({first, last});
        };
        std::vector<std::function<void()>> tasks;
        for (std::uint64_t i = 0; i < parts; ++i) {
            tasks.push_back([&, i] {
                for (std::uint64_t n = 2 + pages * i / parts; n < 2 + pages * (i + 1) / parts; ++n) {
                    const std::uint32_t page = std::uint32_t(n);
                    const PageRef p = pager_.page(page);
                    if ((*p)[0] != data_layout::kPageType) continue;
                    const std::uint32_t owner = U32(*p, data_layout::kOwner, page);
                    Owned& o = found[i][owner];
                    o.in_use += !free_.contains(page);
                    if (!mapped_.contains(page) && unmapped_notes_.contains(owner)) add_run(o.unmapped, page, page);
                }
            });
        }
        RunAll(tasks);
        std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> unmapped;
        for (const auto& part : found) {
            for (const auto& [owner, o] : part) {
                data_pages_in_use_[owner] += o.in_use;
                for (const auto& [first, last] : o.unmapped) add_run(unmapped[owner], first, last);
            }
        }
        found.clear();
        std::vector<std::size_t> unfilled;
        for (const auto& [tdef, at] : unmapped_notes_) {
            for (const std::size_t i : at) {
                const auto it = unmapped.find(tdef);
                if (it == unmapped.end()) {
                    unfilled.push_back(i);
                    continue;
                }
                std::string ranges;
                for (const auto& [first, last] : it->second) {
                    if (!ranges.empty()) ranges += ", ";
                    ranges += std::to_string(first);
                    if (last > first) ranges += "-" + std::to_string(last);
                }
                report_.findings[i].message = "pages naming " + TableName(tdef) +
                                              " as their owner but missing from its owned-pages map "
                                              "(freed pages; Jet does not read their rows): " +
                                              ranges;
            }
        }
        std::sort(unfilled.rbegin(), unfilled.rend());
        for (const std::size_t i : unfilled) report_.findings.erase(report_.findings.begin() + std::ptrdiff_t(i));
    }

    // The owned-pages map against the pages whose owner field names the table. Jet reads a table
    // through its map, so the map decides; disagreements left by freed pages are notes.
    void CheckDataPages(const TableDef& def, const std::string& name) {
        const std::uint32_t tdef = def.page;
        bool whole = false;
        std::optional<PageBits> owned = ReadMap(def.owned_map, "the owned-pages map of " + name, tdef, true, &whole);
        rows_mapped_ = owned && whole ? tdef : 0;
        rows_pages_.clear();
        if (owned) {
            Capped stale;
            owned->ForEach([&](std::uint32_t p) {
                if (PageType(p) == data_layout::kPageType && PageOwnerField(p) == tdef) {
                    mapped_.insert(p);
                    rows_pages_.push_back(p);
                    Claim(p, {PageRole::kData, tdef, 0}, [&] { return "the rows of " + name; });
                    CountSlots(p);
                } else if (stale.Take()) {
                    Note(p, "the owned-pages map of " + name + " lists page " + std::to_string(p) +
                                ", which is not one of its data pages");
                }
            });
            if (stale.more()) Note(tdef, "... and " + std::to_string(stale.more()) + " more such pages");
            // The pages naming the table but missing from the map, if any, once the file is scanned.
            unmapped_notes_[tdef].push_back(report_.findings.size());
            Note(tdef, "");
        }

        if (std::optional<PageBits> free = ReadMap(def.free_map, "the free-space map of " + name, tdef, true)) {
            Capped extra;
            free->ForEach([&](std::uint32_t p) {
                const bool data_page = owned && owned->contains(p) && mapped_.contains(p) && PageOwnerField(p) == tdef;
                if (!data_page && extra.Take())
                    Note(p, "the free-space map of " + name + " lists a page that is not its data page");
            });
        }
    }

    void CountSlots(std::uint32_t page) {
        try {
            const PageRef p = pager_.page(page);
            for (const RowSlot& s : ReadSlots(*p, page))
                if (s.deleted() && (s.overflow() || s.length == 0)) ++report_.stats.deleted_rows;
        } catch (const Error&) {
            // The row scan reports the broken page.
        }
    }

    // Keeps the column's pages in its map (those that are long-value pages) in lv_pages_.
    void CheckLongValueMaps(const TableDef& def, const LongValueMaps& m, const std::string& name) {
        const std::string what = "column " + std::to_string(m.column_number) + " of " + name;
        const std::optional<PageBits> owned = ReadMap(m.owned, "the long-value map of " + what, def.page, false);
        if (owned) {
            // Kept once its pages are claimed: a page claimed before by another owner is told apart
            // from the column's own only by what the column has claimed so far.
            std::optional<MappedPages>& kept = LongValuePagesOf(m.column_number).kept;
            kept.reset();
            PageBits stale(page_count_);
            owned->ForEach([&](std::uint32_t p) {
                if (PageType(p) == data_layout::kPageType && PageOwnerField(p) == data_layout::kLvalOwner)
                    Claim(p, {PageRole::kLongValue, def.page, m.column_number},
                          [&] { return "the long values of " + what; });
                else
                    stale.insert(p);
            });
            const PageRef holder = pager_.page(m.owned.page);
            kept.emplace(pager_, RowBytes(*holder, m.owned.page, m.owned.row), std::move(stale));
        }
        ReadMap(m.free, "the long-value free-space map of " + what, def.page, false);
    }

    // The table's rows; read from the data pages mapped_ holds for it where its owned-pages map
    // lists them all, rather than from a second set of them.
    void ForEachRow(const TableDef& def, const std::function<void(const RowRef&)>& visit) const {
        if (rows_mapped_ != def.page) return db_.ForEachRow(def, visit);
        db_.ForEachRow(
            def, rows_pages_, [&](std::uint32_t n) { return mapped_.contains(n) && PageOwnerField(n) == def.page; },
            visit);
    }

    // Returns what each real index must hold.
    // `counter` is set when every row was read (a damaged row leaves it to the row findings).
    std::vector<RowKeys> CheckRows(const TableDef& def, const std::string& name,
                                   std::optional<AutoNumberCounter>& counter) {
        const std::uint32_t tdef = def.page;
        Capped bad_rows;
        std::uint64_t live = 0;
        // A row that is not read leaves every index to the exact comparison, which reports it.
        bool unread = false;
        // Rows are split on the key pass's workers; what they find is reported here, in row order.
        RowKeyPass key_pass(db_, def, workers_, [&](const RowRef& r, const SplitRowResult& split) {
            if (!(r.location == r.address)) {
                if (!IsDataPageOf(r.location.page, tdef) && bad_rows.Take())
                    Damage(r.address.page,
                           "row " + RowText(r.address) + " of " + name + " overflows to " + RowText(r.location) +
                               ", which is not on one of its data pages",
                           r.address.row);
            }
            if (split.failure) {
                if (bad_rows.Take())
                    Damage(r.location.page, "row " + RowText(r.address) + " of " + name + ": " + *split.failure,
                           r.address.row);
                unread = true;
                return;
            }
            for (const LongValueField& f : split.long_values) {
                const Column& c = def.columns[f.column];
                auto m = lv_pages_.find(c.number);
                const MappedPages* map = m != lv_pages_.end() && m->second.kept ? &*m->second.kept : nullptr;
                CheckLongValue(def, name, c, f.data, r.address, map, bad_rows);
            }
        });
        std::optional<Error> read_failure;
        try {
            ForEachRow(def, [&](const RowRef& r) {
                ++live;
                report_.stats.live_rows++;
                report_.stats.live_row_bytes += r.bytes.size();
                estimate_.AddRow(r.bytes.size());
                key_pass.Add(r);
            });
        } catch (const Error& e) {
            read_failure = e;
        }
        report_.live_rows.emplace_back(tdef, live);
        std::vector<RowKeys> row_keys = key_pass.Finish();  // the rows read before a failure reported first
        if (read_failure) {
            Damage(read_failure->page(), "the rows of " + name + " cannot be read: " + read_failure->what());
            unread = true;
        }
        if (unread)
            for (RowKeys& k : row_keys) k.bindable = false;
        if (!unread) {
            counter = key_pass.autonumber().counter();
            RememberAutoNumberCounter(db_, def, *counter);
        }
        if (bad_rows.more())
            Damage(tdef, "... and " + std::to_string(bad_rows.more()) + " more damaged rows in " + name);
        // Jet does not keep the counts of its own system tables exact; in a user table a count
        // that disagrees means rows were lost (or appeared), which a compaction would carry over.
        if (live != def.num_rows) {
            const std::string message = "the definition of " + name + " counts " + std::to_string(def.num_rows) +
                                        " rows, the data pages hold " + std::to_string(live);
            if (def.system())
                Note(tdef, message);
            else
                Damage(tdef, message);
        }
        return row_keys;
    }

    // The sorted addresses of the live rows, and per ignore-nulls index those of the rows it
    // leaves out, as the row pass meets them (it reports what cannot be read).
    void GatherLiveRows(const TableDef& def, std::vector<std::uint32_t>& live,
                        std::vector<std::vector<std::uint32_t>>& null_keys) const {
        try {
            ForEachRow(def, [&](const RowRef& r) {
                live.push_back(r.address.ToU32());
                std::vector<RowField> fields;
                try {
                    fields = SplitRow(r.bytes, def, r.location.page);
                } catch (const Error&) {
                    return;
                }
                for (std::size_t k = 0; k < def.real_indexes.size(); ++k) {
                    const RealIndex& ri = def.real_indexes[k];
                    if (ri.ignore_nulls() && AllIndexColumnsNull(def, ri, fields))
                        null_keys[k].push_back(r.address.ToU32());
                }
            });
        } catch (const Error&) {
        }
        std::sort(live.begin(), live.end());
    }

    // A counter below the highest number in use makes the next insert fail; a compaction raises it.
    void ReportAutoNumber(const AutoNumberCounter& counter, const TableDef& def, const std::string& name) {
        if (counter.below_highest())
            Rebuilt(def.page, "the AutoNumber counter of " + name + " is " + std::to_string(counter.stored) +
                                  ", below the highest " + counter.column->name + " in use (" +
                                  std::to_string(*counter.highest) + "); a compaction raises it");
    }

    void CheckLongValue(const TableDef& def, const std::string& name, const Column& column, Bytes field,
                        RowPointer address, const MappedPages* map, Capped& bad_rows) {
        auto fail = [&](std::uint32_t page, const std::string& message) {
            if (bad_rows.Take())
                Damage(page,
                       "the " + column.name + " value of row " + RowText(address) + " of " + name + ": " + message,
                       address.row);
        };
        LongValueHeader h;
        try {
            h = ParseLongValueHeader(field, address.page);
        } catch (const Error& e) {
            fail(address.page, e.what());
            return;
        }
        const PageOwner owner{PageRole::kLongValue, def.page, column.number};
        try {
            if (h.storage == long_value_layout::kInline) {
                InlineLongValue(field, h, address.page);
                report_.stats.long_value_bytes += h.length;
                return;
            }
            WalkLongValue(pager_, h, address.page, [&](RowPointer at, Bytes) {
                if (map && !map->contains(at.page))
                    fail(at.page, "long value page " + std::to_string(at.page) + " is missing from the column's map");
                const bool claimed = Claim(at.page, owner, [&] {
                    return "the long values of column " + std::to_string(column.number) + " of " + name;
                });
                // Pages outside the map are told apart from other owners' by this list.
                if (claimed && !(map && map->contains(at.page)) && at.page < page_count_)
                    LongValuePagesOf(column.number).chained.insert(at.page);
            });
        } catch (const Error& e) {
            return fail(e.page(), e.what());
        }
        report_.stats.long_value_bytes += h.length;
        // A rebuild writes one row per value up to a full page, then 4072-byte chain parts.
        constexpr std::size_t kSingleMax = 4076, kPart = 4072;
        if (h.length <= kSingleMax) {
            estimate_.AddLongValueRow(column.number, h.length);
        } else {
            for (std::uint64_t left = h.length; left > 0; left -= std::min<std::uint64_t>(left, kPart))
                estimate_.AddLongValueRow(column.number,
                                          static_cast<std::size_t>(std::min<std::uint64_t>(left, kPart) + 4));
        }
    }

    // What comparing one index's entry keys with their rows found.
    struct KeyFindings {
        std::vector<RowPointer> wrong;                         // the key differs from the one computed from the row
        std::vector<std::pair<RowPointer, RowPointer>> equal;  // unique index: entries of one key
        std::uint64_t compared = 0;
        // Keys computed only up to a column, by why and that column's number.
        std::map<std::pair<KeyGap, std::uint16_t>, std::uint64_t> order_only;
        std::optional<IndexEntry> previous;
    };

    // What walking one index finds, before any of it is reported.
    struct IndexScan {
        std::optional<Error> failed;  // the tree could not be walked
        IndexWalkResult walk;
        bool foreign_page = false;  // a page's owner field names another table
        std::uint64_t entries = 0, entry_bytes = 0, compacted_pages = 0;
        KeyFindings keys;
        // Walked against the row pass's pairs: their (key, row) pairs, and whether they are those.
        Multiset pairs;
        bool proven = false;
        // Walked against the live rows:
        std::vector<bool> covered;       // per live row: an entry points at it
        std::vector<std::uint32_t> odd;  // entries at no live row or at one already covered, sorted
    };

    void CheckIndex(const TableDef& def, const std::string& table_name, std::size_t number, const IndexScan& scan,
                    const std::vector<std::uint32_t>& live, const std::vector<std::uint32_t>& null_keys) {
        const RealIndex& ri = def.real_indexes[number];
        const std::string name = "real index " + std::to_string(number) + " of " + table_name;
        const PageOwner owner{PageRole::kIndex, def.page, static_cast<std::uint32_t>(number)};
        const std::optional<PageBits> map = ReadMap(ri.usage_map, "the page map of " + name, def.page, true);
        if (scan.failed) {
            Damage(scan.failed->page(), name + " cannot be walked: " + scan.failed->what());
            return;
        }
        const IndexWalkResult& walk = scan.walk;
        const KeyFindings& keys = scan.keys;
        report_.stats.index_entries += scan.entries;
        report_.stats.index_entry_bytes += scan.entry_bytes;
        estimate_.AddIndexPages(scan.compacted_pages);

        Capped problems;
        for (const IndexProblem& p : walk.problems)
            if (problems.Take()) Damage(p.page, name + ": " + p.message);
        // The pages are claimed and their findings made in the order of the walk; a sound tree's
        // in page order, as that order matters only to findings.
        bool unmapped = false;
        if (map) walk.walked.ForEach([&](std::uint32_t p) { unmapped = unmapped || !map->contains(p); });
        if (ledger_.exact() || scan.foreign_page || unmapped) {
            const auto page = [&](const IndexTreePage& p) {
                Claim(p.number, owner, name);
                if (p.owner != def.page && problems.Take())
                    Damage(p.number, name + ": page's owner field names page " + std::to_string(p.owner));
                if (map && !map->contains(p.number) && problems.Take())
                    Damage(p.number, name + ": page is missing from the index's page map");
            };
            WalkIndex(
                db_.fetcher(), ri.root_page, page_count_, [](const IndexEntry&) {}, page);  // walked before
        } else {
            walk.walked.ForEach([&](std::uint32_t p) { Claim(p, owner, name); });
        }
        if (map) {
            std::vector<std::uint32_t> leaked;
            map->ForEach([&](std::uint32_t p) {
                if (!walk.walked.contains(p)) leaked.push_back(p);
            });
            if (!leaked.empty())
                Note(def.page, "the page map of " + name + " also lists pages outside its tree: " + PageRanges(leaked));
        }

        ReportKeys(def, name, keys, problems);
        // In row-pointer order, as a sorted list of every entry's row would show them.
        for (std::size_t i = 0; i < scan.odd.size(); ++i) {
            const RowPointer r = RowPointer::FromU32(scan.odd[i]);
            if ((i > 0 && scan.odd[i] == scan.odd[i - 1]) ||
                std::binary_search(live.begin(), live.end(), scan.odd[i])) {
                if (problems.Take()) Damage(r.page, name + " holds row " + RowText(r) + " more than once", r.row);
            } else {
                if (problems.Take())
                    Damage(r.page, name + " points at " + RowText(r) + ", which is not a live row", r.row);
            }
        }
        for (std::size_t i = 0; !scan.proven && i < live.size(); ++i) {
            const std::uint32_t row = live[i];
            if (scan.covered[i]) continue;
            if (ri.ignore_nulls() && std::binary_search(null_keys.begin(), null_keys.end(), row)) continue;
            const RowPointer r = RowPointer::FromU32(row);
            if (problems.Take()) Damage(r.page, "row " + RowText(r) + " is missing from " + name, r.row);
        }
        if (problems.more())
            Damage(def.page, "... and " + std::to_string(problems.more()) + " more problems in " + name);
        // Every entry's whole key compared with its row (or proven bound), and nothing found.
        if (problems.count() == 0 && keys.compared == scan.entries)
            report_.bound_indexes.push_back({def.page, std::uint32_t(number), scan.entries});
    }

    // Walks an index; reads only, so a table's indexes are scanned side by side. Without `rows`
    // its entries are summed up as (key, row) pairs, to be compared with what the row pass
    // gathered; with it every entry's row is read and compared with the entry.
    IndexScan ScanIndex(const TableDef& def, const RealIndex& ri, const std::vector<std::uint32_t>* rows) const {
        IndexScan scan;
        static const std::vector<std::uint32_t> kNone;
        const std::vector<std::uint32_t>& live = rows ? *rows : kNone;
        scan.covered.assign(live.size(), false);
        IndexTreePageCounter compacted_pages;
        try {
            scan.walk = WalkIndex(
                db_.fetcher(), ri.root_page, page_count_,
                [&](const IndexEntry& e) {
                    const RowPointer at{e.page, e.row};
                    ++scan.entries;
                    scan.entry_bytes += e.key.size() + index_layout::kLeafPointerLen;
                    compacted_pages.Add(e.key);
                    CheckUniqueKey(ri, e, at, scan.keys);
                    if (!rows) {
                        scan.pairs.add(EntryDigest(e.key, at));
                        return;
                    }
                    const auto it = std::lower_bound(live.begin(), live.end(), at.ToU32());
                    if (it != live.end() && *it == at.ToU32()) {
                        CompareKey(def, ri, e, at, scan.keys);
                        const std::size_t i = std::size_t(it - live.begin());
                        if (scan.covered[i]) scan.odd.push_back(at.ToU32());
                        scan.covered[i] = true;
                    } else {
                        scan.odd.push_back(at.ToU32());
                    }
                },
                [&](const IndexTreePage& p) { scan.foreign_page = scan.foreign_page || p.owner != def.page; });
        } catch (const Error& e) {
            scan.failed = e;
        }
        scan.compacted_pages = compacted_pages.pages();
        std::sort(scan.odd.begin(), scan.odd.end());
        return scan;
    }

    // The entry's key against the one computed from its row: whole where every column's key is
    // computed, else up to the first column whose key is not (the walk checks the order). A row
    // that cannot be read is reported by the row scan, not here.
    void CompareKey(const TableDef& def, const RealIndex& ri, const IndexEntry& e, RowPointer at,
                    KeyFindings& keys) const {
        ExpectedKey want;
        bool match = false;
        try {
            const RowRef row = db_.ResolveRow(at);
            const std::uint32_t page = row.location.page;
            const std::vector<RowField> fields = SplitRow(row.bytes, def, page);
            const LongValueReader read = [&](Bytes field) { return db_.ReadLongValue(field, page); };
            const auto matches = [&](const ExpectedKey& k) {
                return k.gap == KeyGap::kNone ? e.key == k.bytes
                                              : e.key.size() >= k.bytes.size() &&
                                                    std::equal(k.bytes.begin(), k.bytes.end(), e.key.begin());
            };
            want = ExpectedIndexKey(def, ri, fields, read);
            // Writers count an expansion's positions two ways; either key is sound.
            match = matches(want) || (want.expansion &&
                                      matches(ExpectedIndexKey(def, ri, fields, read, Expansions::kPositionPerLetter)));
        } catch (const Error&) {
            return;
        }
        if (!match) keys.wrong.push_back(at);
        if (want.gap == KeyGap::kNone)
            ++keys.compared;
        else
            ++keys.order_only[{want.gap, want.gap_column ? want.gap_column->number : std::uint16_t(0)}];
    }

    // Entries come in key order, so two of one key in a unique index are neighbours. Keys of
    // nothing but nulls are exempt, as Jet allows any number of rows without a value.
    static void CheckUniqueKey(const RealIndex& ri, const IndexEntry& e, RowPointer at, KeyFindings& keys) {
        if (!ri.unique()) return;
        if (keys.previous && keys.previous->key == e.key) {
            if (!AllNullKey(ri, e.key)) keys.equal.push_back({RowPointer{keys.previous->page, keys.previous->row}, at});
        }
        keys.previous = e;
    }

    void ReportKeys(const TableDef& def, const std::string& name, const KeyFindings& keys, Capped& problems) {
        for (const RowPointer& r : keys.wrong)
            if (problems.Take())
                Damage(r.page,
                       name + ": the key of the entry for row " + RowText(r) + " does not match the row's values",
                       r.row);
        for (const auto& [a, b] : keys.equal)
            if (problems.Take())
                Damage(b.page,
                       name + " is unique, but its entries for rows " + RowText(a) + " and " + RowText(b) +
                           " have the same key",
                       b.row);
        KeyComparison& k = report_.keys;
        k.compared += keys.compared;
        for (const auto& [why, count] : keys.order_only) {
            const Column* c = def.column_by_number(why.second);
            const std::string column = c ? "column '" + c->name + "'" : "a missing column";
            std::string reason;
            switch (why.first) {
                case KeyGap::kType:
                    reason =
                        "keys of " + column + (c ? " (" + ColumnTypeName(c->type) + ")" : "") + " are not computed";
                    break;
                case KeyGap::kSortOrder:
                    reason = "text of " + column + " is in sort order " + std::to_string(c ? c->sort_lcid : 0) +
                             ", not General";
                    break;
                case KeyGap::kUnknownCharacter:
                    reason = "text of " + column +
                             " holds U+0000 or characters beyond the BMP (UTF-16 surrogates), whose General "
                             "sort codes are not known";
                    break;
                case KeyGap::kNone:
                    break;
            }
            k.order_only += count;
            k.order_only_keys.push_back({def.page, name, reason, count});
        }
    }

    // The catalog's columns are the same in every Jet 4 file; one renamed or retyped (a flipped
    // bit) loses what Jet keeps there, and a copy would carry the damage.
    void CheckCatalogColumns() {
        for (const std::string& problem : CatalogDefinitionProblems(db_.table_at(kCatalogPage)))  // Open has read it
            Damage(kCatalogPage, problem);
    }

    // Two tables of one name cannot both be real (Jet keeps names unique), and a copy could not
    // be compared table by table. Named before what it makes of the catalog's unique name index.
    void CheckTableNames() {
        std::set<std::string> names;
        for (const CatalogObject* o : db_.tables(true))
            if (!names.insert(o->name).second) Damage(o->row.page, "two tables are named " + o->name, o->row.row);
    }

    // A table's Id is its definition page; every other object's Id lies above any page number
    // (containers 0x0F..., the database 0x10..., the rest 0x8...). An object that is no table
    // with a page number for its Id (a table whose row lost its type) would share its Id with
    // the table a copy puts on that page.
    void CheckCatalogIds() {
        for (const CatalogObject& o : db_.objects())
            if (!o.is_table() && o.id != kNoObject && o.id < kFirstIdAbovePages)
                Damage(o.row.page,
                       "the catalog row of '" + o.name + "' (type " + std::to_string(o.type) + ") has Id " +
                           std::to_string(o.id) + ", a page number, which only a table has",
                       o.row.row);
    }

    // Ids that refer to objects (object_ids.h) but name none, such as a deleted object's left in the
    // navigation pane's tables: harmless here, but a compaction renumbers the tables, so it sets
    // them to kNoObject lest they come to name one of the copy's.
    void CheckObjectIds() {
        TableIdMap tables;
        for (const CatalogObject* t : db_.tables(true)) tables.emplace(t->id, t->id);
        std::vector<RowField> fields;
        for (const CatalogObject* t : db_.tables(true)) {
            const TableDef* def = nullptr;
            try {
                def = &db_.table_at(t->id);
            } catch (const Error&) {
                continue;  // CheckTable reports it
            }
            // An object's own Id is its catalog row's; CheckCatalogIds takes those.
            const bool catalog = def->page == kCatalogPage;
            std::vector<std::size_t> columns;
            for (std::size_t i = 0; i < def->columns.size(); ++i)
                if (HoldsObjectId(catalog ? "MSysObjects" : t->name, def->columns[i]) &&
                    !(catalog && SameAsciiName(def->columns[i].name, "Id")))
                    columns.push_back(i);
            if (columns.empty()) continue;
            std::vector<std::vector<std::uint32_t>> dangling(columns.size());
            try {
                db_.ForEachRow(*def, [&](const RowRef& r) {
                    try {
                        SplitRow(r.bytes, *def, r.location.page, fields);
                    } catch (const Error&) {
                        return;  // the row pass reports it
                    }
                    for (std::size_t k = 0; k < columns.size(); ++k) {
                        const RowField& f = fields[columns[k]];
                        if (f.present && f.data.size() == 4 && NamesNoObject(U32(f.data, 0), tables))
                            dangling[k].push_back(U32(f.data, 0));
                    }
                });
            } catch (const Error&) {
                continue;  // the row pass reports it
            }
            for (std::size_t k = 0; k < columns.size(); ++k) {
                std::vector<std::uint32_t>& ids = dangling[k];
                if (ids.empty()) continue;
                report_.ids_naming_nothing += ids.size();
                const std::size_t count = ids.size();
                std::sort(ids.begin(), ids.end());
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                std::string list;
                for (std::size_t i = 0; i < ids.size() && i < kMaxListed; ++i)
                    list += (i ? ", " : "") + std::to_string(ids[i]);
                if (ids.size() > kMaxListed) list += ", ...";
                Note(def->page, "column " + def->columns[columns[k]].name + " of " + TableName(def->page) + " holds " +
                                    std::to_string(count) + (count == 1 ? " Id that names" : " Ids that name") +
                                    " no object (" + list + "); a compaction sets " + (count == 1 ? "it" : "them") +
                                    " to 0, which names none");
            }
        }
    }

    // What Access keeps of an object beyond its catalog row's columns (captions, formats, ...) is
    // in that row's LvProp: a damaged blob stops a reader there, and a copy would carry it.
    void CheckPropertyBlobs() {
        const TableDef& catalog = db_.table_at(kCatalogPage);
        const Column* lvprop = catalog.find_column("LvProp");
        if (!lvprop || !lvprop->long_value()) return;  // CheckCatalogColumns names it
        const std::size_t column = std::size_t(lvprop - catalog.columns.data());
        std::vector<RowField> fields;
        std::vector<std::uint8_t> blob;
        for (const CatalogObject& o : db_.objects()) {
            try {
                const RowRef r = db_.ResolveRow(o.row);
                SplitRow(r.bytes, catalog, r.location.page, fields);
                const RowField& f = fields[column];
                if (!f.present || f.data.empty()) continue;
                ReadLongValue(pager_, f.data, r.location.page, blob);
            } catch (const Error&) {
                continue;  // the catalog's row pass reports what cannot be read
            }
            if (blob.empty()) continue;
            try {
                ReadPropertyBlob(blob);
            } catch (const Error& e) {
                Damage(
                    o.row.page,
                    "the properties of " + ObjectText(o) + " (in its catalog row " + RowText(o.row) + "): " + e.what(),
                    o.row.row);
            }
        }
    }

    static std::string ObjectText(const CatalogObject& o) {
        switch (o.type) {
            case object_type::kTable:
                return "table '" + o.name + "'";
            case object_type::kQuery:
                return "query '" + o.name + "'";
            case object_type::kLinkedTable:
            case object_type::kLinkedOdbc:
                return "linked table '" + o.name + "'";
            case object_type::kRelationship:
                return "relationship '" + o.name + "'";
            default:
                return "object '" + o.name + "' (type " + std::to_string(o.type) + ")";
        }
    }

    // A definition page in use that no catalog row names, with rows on data pages in use: a
    // table whose catalog row is lost (a compaction would drop its rows). Definitions of dropped
    // tables are left behind too, but own no rows that are in use.
    void FindUnnamedTables() {
        Capped lost;
        for (std::uint32_t p = kCatalogPage + 1; p < page_count_; ++p) {
            // A catalog row names a definition that could not be read: CheckTable said so.
            if (ledger_.claimed(p) || free_.contains(p) || names_->contains(p) || PageType(p) != tdef_layout::kPageType)
                continue;
            const auto it = data_pages_in_use_.find(p);
            const std::size_t in_use = it == data_pages_in_use_.end() ? 0 : it->second;
            if (in_use == 0) continue;
            report_.unnamed_tables.push_back(p);
            const TableAtHand at_hand(table_, p);
            if (lost.Take())
                Damage(p, "a table definition that no catalog row names owns " + std::to_string(in_use) +
                              " data pages in use (a table whose catalog row is lost)");
        }
        if (lost.more()) Damage(kCatalogPage, "... and " + std::to_string(lost.more()) + " more such definitions");
    }

    void AccountPages() {
        PageStatistics& s = report_.stats;
        std::vector<std::uint32_t> leaked;
        Capped marked_free;
        for (std::uint32_t p = 0; p < page_count_; ++p) {
            if (ledger_.claimed(p)) {
                if (free_.contains(p) && marked_free.Take()) {
                    if (!ledger_.exact()) {
                        unsure_ = true;  // the finding names the owner
                        return;
                    }
                    Rebuilt(p, "page used by " + Describe(ledger_.OwnerOf(p)) + " is marked free in the global map");
                }
            } else if (free_.contains(p)) {
                ++s.free_pages;
            } else {
                leaked.push_back(p);
                if (p > 0 && PageType(p) == 0) ++s.blank_pages;
            }
        }
        s.header_pages = ledger_.count(PageRole::kHeader) + ledger_.count(PageRole::kGlobalMap);
        s.definition_pages = ledger_.count(PageRole::kDefinition);
        s.data_pages = ledger_.count(PageRole::kData);
        s.long_value_pages = ledger_.count(PageRole::kLongValue);
        s.index_pages = ledger_.count(PageRole::kIndex);
        s.map_pages = ledger_.count(PageRole::kMapHolder) + ledger_.count(PageRole::kMapBitmap);
        if (marked_free.more())
            Rebuilt(kGlobalMapPage, "... and " + std::to_string(marked_free.more()) + " more used pages marked free");
        s.unaccounted_pages = static_cast<std::uint32_t>(leaked.size());
        if (!leaked.empty())
            Note(kGlobalMapPage, std::to_string(leaked.size()) +
                                     " pages are marked in use by the global map but belong to no table, "
                                     "index, map or long-value column (left behind; a compaction drops "
                                     "them): " +
                                     PageRanges(leaked));
        std::stable_sort(report_.findings.begin(), report_.findings.end(),
                         [](const CheckFinding& a, const CheckFinding& b) { return a.severity < b.severity; });
    }

    const Database& db_;
    unsigned workers_;
    const Pager& pager_;
    std::uint32_t page_count_;
    PageLedger ledger_;
    bool unsure_ = false;  // the ledger could not name an owner a finding needs
    // The table whose structures are being checked, for the findings (CheckFinding::table).
    std::uint32_t table_ = 0;
    struct TableAtHand {
        TableAtHand(std::uint32_t& at, std::uint32_t table) : at_(at) { at_ = table; }
        ~TableAtHand() { at_ = 0; }
        std::uint32_t& at_;
    };
    PageBits free_;  // pages the global map marks free
    // The data pages of every table checked: the pages of its owned-pages map that name it.
    PageBits mapped_;
    std::uint32_t rows_mapped_ = 0;          // the table whose data pages in mapped_ are all its rows' pages
    std::vector<std::uint32_t> rows_pages_;  // those pages, in order
    // The long-value pages of the table being checked, by column.
    struct LongValuePages {
        std::optional<MappedPages> kept;  // in the column's map, when it has one
        PageBits chained;                 // claimed for its values outside that map
    };
    std::map<std::uint16_t, LongValuePages> lv_pages_;
    std::uint32_t lv_table_ = 0;
    // Per table, the places in the findings of the notes its pages missing from its owned-pages
    // map fill in.
    std::map<std::uint32_t, std::vector<std::size_t>> unmapped_notes_;
    std::map<std::uint32_t, std::size_t> data_pages_in_use_;             // by the table their owner field names
    std::shared_ptr<const std::map<std::uint32_t, std::string>> names_;  // the tables', shared by a run's checks
    std::shared_ptr<PageRef> holder_;
    PageFetch fetch_;
    CompactedSizeEstimate estimate_;
    CheckReport report_;
};

}  // namespace

CheckReport CheckDatabase(const Database& db, const CheckOptions& options) {
    const unsigned workers = WorkerCount(options.workers);
    Checker fast(db, workers, false);
    CheckReport report = fast.Run();
    // A page claimed twice: the exact ledger names its first owner.
    if (fast.unsure()) report = Checker(db, workers, true).Run();
    return report;
}

}  // namespace jet
