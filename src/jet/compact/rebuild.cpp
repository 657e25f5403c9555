#include "jet/compact/rebuild.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "jet/core/batch_pipeline.h"
#include "jet/core/bytes.h"
#include "jet/core/error.h"
#include "jet/catalog/autonumber.h"
#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/core/pager.h"
#include "jet/core/parallel.h"
#include "jet/core/sync.h"
#include "jet/index/index_page_grouper.h"
#include "jet/index/index_tree.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"
#include "jet/table/tdef.h"
#include "jet/write/index_builder.h"
#include "jet/write/long_key.h"
#include "jet/write/put_bytes.h"
#include "jet/write/row_page.h"
#include "jet/write/tdef_writer.h"
#include "jet/write/usage_map_writer.h"

// Layout of the rebuilt file:
//   0            header page, as stored
//   1            global usage map
//   2 (+ cont.)  MSysObjects TDEF
//   holders      every usage-map row of every table (owner 0)
//   per table, in order of their old TDEF pages: TDEF pages, data pages, each long-value
//                column's LVAL pages, each real index's pages, the 0x05 pages of its maps
//   MSysObjects  data, LVAL, index and 0x05 pages
//   0x05 pages of the global map, when the file is too large for an inline one
// Everything is planned first (the catalog needs every table's new Id, page 2 and the
// holders need every range). A region's page counts do not depend on where it starts, except
// those of indexes whose keys hold Ids: regions are counted side by side, those tables when
// they are placed, in table order, with the Ids known by then. Writing repeats the planning
// arithmetic with the same inputs and checks it lands on the same pages; its parts (a table's
// rows, each long-value column, each index) are written side by side, each in page order.

namespace jet {
namespace {

[[noreturn]] void Inconsistent(const std::string& what) {
    throw Error(ErrorCode::kUnsupported, "重建数据库时布局不一致: " + what);
}

namespace LV = long_value_layout;
using row_writing::kLvalChainData;
using row_writing::kLvalSingleMax;

// Where a column's bytes lie in its row; nullopt when null or absent.
struct FieldSpan {
    std::size_t start = 0, length = 0;
};
std::optional<FieldSpan> Locate(Bytes row, const std::vector<RowField>& fields, const TableDef& def,
                                const Column& column) {
    const std::size_t i = std::size_t(&column - def.columns.data());
    if (i >= fields.size() || !fields[i].present || fields[i].data.empty()) return std::nullopt;
    return FieldSpan{std::size_t(fields[i].data.data() - row.data()), fields[i].data.size()};
}

// Bytes the rebuild rewrites inside a field (a long-value pointer, an Id) must belong to that
// field alone: in a damaged row whose fields overlap, the rewrite would change another value.
void CheckNotShared(Bytes row, const std::vector<RowField>& fields, std::size_t own, std::size_t at, std::size_t len,
                    std::uint32_t page) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i == own || !fields[i].present || fields[i].data.empty()) continue;
        const std::size_t start = std::size_t(fields[i].data.data() - row.data());
        if (start < at + len && at < start + fields[i].data.size()) ThrowCorrupt("row fields overlap", page, 0);
    }
}

struct TableInfo {
    std::string name;
    const TableDef& def;
    std::vector<const Column*> id_columns;  // columns whose values are object Ids
};

// Where a table's live rows' headers lie: one bit per slot of its data pages, the slots of
// each page after those of the page before (a page's slots as its header counts them).
class LiveSlots {
public:
    LiveSlots() = default;
    // `slot_counts[i]`: how many slots page `pages[i]` has room for in the bits.
    LiveSlots(std::vector<std::uint32_t> pages, const std::vector<std::uint16_t>& slot_counts)
        : pages_(std::move(pages)), first_(pages_.size() + 1) {
        for (std::size_t i = 0; i < pages_.size(); ++i) first_[i + 1] = first_[i] + slot_counts[i];
        words_.assign((first_.back() + 63) / 64, 0);
        live_before_.assign(words_.size(), 0);
        GroupPages();
    }
    // The slot's bit; none for a page that is not the table's, or past the page's slots.
    std::optional<std::size_t> bit(RowPointer p) const {
        const std::optional<std::size_t> i = IndexOf(p.page);
        if (!i || first_[*i] + p.row >= first_[*i + 1]) return std::nullopt;
        return first_[*i] + p.row;
    }
    std::size_t bits() const { return first_.empty() ? 0 : first_.back(); }
    bool live(std::size_t b) const { return words_[b / 64] >> (b % 64) & 1; }
    void Prefetch(std::size_t b) const {
        __builtin_prefetch(&words_[b / 64]);
        __builtin_prefetch(&live_before_[b / 64]);
    }
    void Mark(std::size_t b) { words_[b / 64] |= std::uint64_t{1} << (b % 64); }
    // Marks of one of several threads, each marking the slots of a run of the pages: the
    // words a run shares with the runs beside it are kept aside until Merge, on one thread
    // once every run is done.
    class RunMarks {
    public:
        // Pages [first, end) of pages_.
        RunMarks(LiveSlots& slots, std::size_t first, std::size_t end)
            : slots_(slots), low_(slots.first_[first] / 64), high_(slots.first_[end] / 64) {}
        void Mark(std::size_t b) {
            const std::size_t w = b / 64;
            const std::uint64_t bit = std::uint64_t{1} << (b % 64);
            if (w == low_)
                low_bits_ |= bit;
            else if (w == high_)
                high_bits_ |= bit;
            else
                slots_.words_[w] |= bit;
        }
        void Merge() {
            if (low_ < slots_.words_.size()) slots_.words_[low_] |= low_bits_;
            if (high_ < slots_.words_.size()) slots_.words_[high_] |= high_bits_;
        }

    private:
        LiveSlots& slots_;
        std::size_t low_, high_;
        std::uint64_t low_bits_ = 0, high_bits_ = 0;
    };
    // Once every slot is marked: each live slot's rank among them, from 0.
    void Seal() {
        std::uint32_t n = 0;
        for (std::size_t w = 0; w < words_.size(); ++w) {
            live_before_[w] = n;
            n += std::uint32_t(std::popcount(words_[w]));
        }
        live_count_ = n;
    }
    std::size_t live_count() const { return live_count_; }
    std::uint32_t rank(std::size_t b) const {
        const std::uint64_t below = words_[b / 64] & ((std::uint64_t{1} << (b % 64)) - 1);
        return live_before_[b / 64] + std::uint32_t(std::popcount(below));
    }

    std::size_t count = 0;  // rows the scan met

private:
    // Every row and index entry of the table asks for its page's place: a search among the
    // pages took the 1 GB file's rebuild some 0.4 s of CPU. Pages go in groups of 64 from the
    // first: per group, a bit per page of the table and the place of its first one.
    struct PageGroup {
        std::uint64_t pages = 0;
        std::uint32_t first = 0;
    };
    void GroupPages() {
        // Only for pages in strictly ascending order, as a usage map lists them; else a search.
        for (std::size_t i = 1; i < pages_.size(); ++i)
            if (pages_[i] <= pages_[i - 1]) return;
        if (pages_.empty()) return;
        // Every table's slots are held at once: a few pages spread over a large file search
        // them, so that the groups never outnumber the pages.
        const std::size_t groups = (pages_.back() - pages_.front()) / 64 + 1;
        if (groups > pages_.size()) return;
        groups_.assign(groups, {});
        for (std::size_t i = pages_.size(); i-- > 0;) {
            PageGroup& g = groups_[(pages_[i] - pages_.front()) / 64];
            g.pages |= std::uint64_t{1} << ((pages_[i] - pages_.front()) % 64);
            g.first = std::uint32_t(i);
        }
    }
    // The page's place among pages_, when it is one of them.
    std::optional<std::size_t> IndexOf(std::uint32_t page) const {
        if (groups_.empty()) {
            const auto it = std::lower_bound(pages_.begin(), pages_.end(), page);
            if (it == pages_.end() || *it != page) return std::nullopt;
            return std::size_t(it - pages_.begin());
        }
        if (page < pages_.front() || (page - pages_.front()) / 64 >= groups_.size()) return std::nullopt;
        const PageGroup& g = groups_[(page - pages_.front()) / 64];
        const std::uint64_t bit = std::uint64_t{1} << ((page - pages_.front()) % 64);
        if (!(g.pages & bit)) return std::nullopt;
        return g.first + std::size_t(std::popcount(g.pages & (bit - 1)));
    }

    std::vector<std::uint32_t> pages_;  // the table's data pages, ascending
    std::vector<PageGroup> groups_;     // when they are strictly ascending
    std::vector<std::uint32_t> first_;  // each page's first bit, and the end of the last page's
    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> live_before_;
    std::size_t live_count_ = 0;
};

// Old header row pointer -> new one, for remapping index entries, by the old slot's rank
// among the live ones (`slots` must outlive the map). Rows are mostly written in the order
// their slots are stored, so ranks that follow each other land on slots that follow each
// other: the map keeps such runs, a few per new page; when runs would take more room than a
// new pointer per row, it keeps that instead.
class RowMap {
public:
    RowMap() = default;
    explicit RowMap(const LiveSlots& slots) : slots_(&slots) {}
    // Each live slot once, then Seal.
    void Add(RowPointer from, RowPointer to) {
        const auto b = slots_->bit(from);
        if (!b || !slots_->live(*b)) return;
        const std::uint32_t rank = slots_->rank(*b), now = to.ToU32();
        if (!dense_.empty()) {
            dense_[rank] = now;
            return;
        }
        if (!runs_.empty()) {
            Run& last = runs_.back();
            if (rank == last.rank + last.count && to.page == last.to >> 8 && now == last.to + last.count) {
                ++last.count;
                return;
            }
        }
        runs_.push_back({rank, now, 1});
        if (runs_.size() * sizeof(Run) > slots_->live_count() * sizeof(std::uint32_t)) MakeDense();
    }
    void Seal() {
        std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.rank < b.rank; });
        runs_.shrink_to_fit();
    }
    // Find for each of `from`, into `to`: the memory each needs is asked for ahead.
    void FindAll(std::span<const RowPointer> from, std::vector<std::optional<RowPointer>>& to) const {
        constexpr std::size_t kNoBit = SIZE_MAX;
        std::vector<std::size_t> at(from.size(), kNoBit);
        for (std::size_t i = 0; i < from.size(); ++i)
            if (const auto b = slots_->bit(from[i])) {
                at[i] = *b;
                slots_->Prefetch(*b);
            }
        to.assign(from.size(), std::nullopt);
        for (std::size_t i = 0; i < from.size(); ++i)
            if (at[i] != kNoBit && slots_->live(at[i])) to[i] = ByRank(slots_->rank(at[i]));
    }
    // Moves every new row `pages` pages on: planning places the rows from page 0.
    void MovePages(std::uint32_t pages) {
        const std::uint32_t by = pages << 8;
        for (Run& r : runs_) r.to += by;
        for (std::uint32_t& to : dense_)
            if (to != kNone) to += by;
    }
    std::optional<RowPointer> Find(RowPointer from) const {
        const auto b = slots_->bit(from);
        if (!b || !slots_->live(*b)) return std::nullopt;
        return ByRank(slots_->rank(*b));
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFF;  // no row pointer packs to it
    struct Run {
        std::uint32_t rank, to, count;  // `count` live slots from `rank` on went to `to` and the slots after it
    };
    void MakeDense() {
        dense_.assign(slots_->live_count(), kNone);
        for (const Run& r : runs_)
            for (std::uint32_t k = 0; k < r.count; ++k) dense_[r.rank + k] = r.to + k;
        runs_ = {};
    }
    std::optional<RowPointer> ByRank(std::uint32_t rank) const {
        if (!dense_.empty()) {
            if (dense_[rank] == kNone) return std::nullopt;
            return RowPointer::FromU32(dense_[rank]);
        }
        const auto it = std::upper_bound(runs_.begin(), runs_.end(), rank,
                                         [](std::uint32_t r, const Run& run) { return r < run.rank; });
        if (it == runs_.begin()) return std::nullopt;
        const Run& run = *std::prev(it);
        if (rank - run.rank >= run.count) return std::nullopt;
        return RowPointer::FromU32(run.to + (rank - run.rank));
    }
    const LiveSlots* slots_ = nullptr;
    std::vector<Run> runs_;             // by rank once sealed
    std::vector<std::uint32_t> dense_;  // by rank, when runs would be larger
};

// What planning decided for one table; writing follows it exactly.
struct TablePlan {
    std::uint32_t tdef_first = 0;
    std::uint32_t data_first = 0, data_pages = 0;
    std::vector<bool> data_room;  // of each data page: left with room for more rows
    struct LongValues {
        std::uint32_t first = 0, pages = 0;
        std::vector<bool> room;  // of each of its pages
    };
    std::vector<LongValues> long_values;  // one per long-value column, in column order
    // For each of the TDEF's long-value map entries, which of long_values it describes (-1:
    // an entry naming no long-value column, whose maps are left empty).
    std::vector<int> map_columns;
    struct Index {
        std::uint32_t first = 0, pages = 0, root = 0;
        IndexShape shape;                        // pages per level
        std::size_t entries = 0, key_bytes = 0;  // so that writing holds its entries in room of that size
        bool in_order = false;                   // walked in key order: written as walked
    };
    std::vector<Index> indexes;  // parallel to def.real_indexes
    std::uint32_t bitmap_first = 0, bitmap_pages = 0;
    std::uint32_t live_rows = 0;
    std::vector<RowPointer> map_refs;  // owned, free, per index, per LV column (owned, free)
    std::uint32_t end = 0;             // first page after the region
    LiveSlots live_slots;              // found by planning, so that writing need not scan again
    // Where planning put each live row, for the indexes, which are written beside the rows
    // (it points into live_slots: a plan stays where it was made). Writing must put the rows
    // there: `row_places` sums their places up in packing order.
    RowMap rows;
    std::uint64_t row_places = 0;
};

// One usage map of a table: the range it covers and the pages it marks, every one of them or
// those with room.
struct PlannedMap {
    std::uint32_t first = 1, last = 0;        // first > last: empty
    const std::vector<bool>* room = nullptr;  // by page from `first`; none: every page
    void ForEachPage(const MarkPage& mark) const {
        for (std::uint32_t p = first; p <= last && p >= first; ++p)
            if (!room || (*room)[p - first]) mark(p);
    }
};

std::vector<PlannedMap> TableMaps(const TablePlan& plan) {
    std::vector<PlannedMap> maps;
    const auto range = [](std::uint32_t first, std::uint32_t count, const std::vector<bool>* room = nullptr) {
        return count ? PlannedMap{first, first + count - 1, room} : PlannedMap{1, 0, nullptr};
    };
    maps.push_back(range(plan.data_first, plan.data_pages));
    maps.push_back(range(plan.data_first, plan.data_pages, &plan.data_room));
    for (const auto& ix : plan.indexes) maps.push_back(range(ix.first, ix.pages));
    static const TablePlan::LongValues kNone;
    for (const int c : plan.map_columns) {
        const auto& lv = c < 0 ? kNone : plan.long_values[std::size_t(c)];
        maps.push_back(range(lv.first, lv.pages));
        maps.push_back(range(lv.first, lv.pages, &lv.room));
    }
    return maps;
}

std::size_t MapCount(const TableDef& def) { return 2 + def.real_indexes.size() + 2 * def.long_value_maps.size(); }

// A table's maps encoded, their 0x05 pages numbered from plan.bitmap_first.
std::vector<EncodedUsageMap> EncodeTableMaps(const TablePlan& plan) {
    std::vector<EncodedUsageMap> out;
    std::uint32_t bitmap = plan.bitmap_first;
    for (const PlannedMap& m : TableMaps(plan)) {
        const UsageMapForm form = ChooseUsageMapForm(m.first, m.last);
        std::vector<std::uint32_t> numbers(form.windows.size());
        for (std::uint32_t& n : numbers) n = bitmap++;
        out.push_back(EncodeUsageMap(
            form, [&](const MarkPage& mark) { m.ForEachPage(mark); }, numbers));
    }
    return out;
}

std::uint32_t TableMapBitmapPages(const TablePlan& plan) {
    std::uint32_t n = 0;
    for (const PlannedMap& m : TableMaps(plan)) n += std::uint32_t(ChooseUsageMapForm(m.first, m.last).windows.size());
    return n;
}

// Row lengths of the LVAL rows a non-inline long value takes: one row, or a chain of parts
// (4-byte pointer + data). A one-row value too long for a row becomes a chain.
bool StoredAsOneRow(const LongValueHeader& h) { return h.storage == LV::kSingleRow && h.length <= kLvalSingleMax; }
void LvalRowLengths(const LongValueHeader& h, std::vector<std::size_t>& parts) {
    parts.clear();
    if (StoredAsOneRow(h)) return parts.push_back(h.length);
    std::size_t left = h.length;
    do {
        const std::size_t n = std::min(left, kLvalChainData);
        parts.push_back(4 + n);
        left -= n;
    } while (left > 0);
}

// Key parts of Id columns, which get the new Id: (column position, ascending).
std::vector<std::pair<std::size_t, bool>> IdKeyParts(const TableInfo& table, std::size_t real) {
    const RealIndex& index = table.def.real_indexes[real];
    std::vector<std::pair<std::size_t, bool>> id_parts;
    for (std::size_t i = 0; i < index.columns.size(); ++i)
        for (const Column* c : table.id_columns)
            if (c->number == index.columns[i].column_number) id_parts.emplace_back(i, index.columns[i].ascending);
    return id_parts;
}

bool HoldsIds(const TableInfo& table, std::size_t real) { return !IdKeyParts(table, real).empty(); }

// A long value's 12-byte header as the source row held it.
using LongValueField = std::array<std::uint8_t, LV::kHeaderLen>;

// The long values of one column that the rows move, handed from the packing of the rows to
// the column's writer in chunks as they are met, so that both run at once. Past a few chunks
// waiting, the packing writes them itself: the column's task may not have begun (one worker),
// and the chunks would pile up to one header per value.
class MovedValues {
public:
    static constexpr std::size_t kChunk = 4096;
    static constexpr std::size_t kMostWaiting = 4;
    using Write = std::function<void(const std::vector<LongValueField>&)>;
    // Writes chunks in the order pushed, on whichever thread takes them. Set before any Push.
    void SetWriter(Write write) { write_ = std::move(write); }
    void Push(std::vector<LongValueField>&& chunk) {
        bool full = false;
        {
            const std::lock_guard lock(mutex_);
            chunks_.push_back(std::move(chunk));
            full = chunks_.size() > kMostWaiting;
        }
        ready_.notify_one();
        if (full) {
            const std::lock_guard writing(writing_);
            while (WriteNext()) {
            }
        }
    }
    // No chunk follows; `ok`: the rows were packed.
    void Close(bool ok) {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
            failed_ = !ok;
        }
        ready_.notify_one();
    }
    // The column's task: writes chunks until closed and all written; false when the rows
    // failed. Rethrows the first failure of a write, wherever it ran.
    bool WriteAll() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !chunks_.empty() || closed_; });
                if (failed_) return false;
                if (chunks_.empty()) break;  // closed: the packing wrote what it took before closing
            }
            const std::lock_guard writing(writing_);
            WriteNext();  // none left when the packing took them meanwhile
        }
        const std::lock_guard writing(writing_);
        if (write_failure_) std::rethrow_exception(write_failure_);
        return true;
    }

private:
    // Takes the next chunk and writes it, holding writing_; false when none waits. After a
    // failed write the rest are dropped: the column is lost already.
    bool WriteNext() {
        std::vector<LongValueField> chunk;
        {
            const std::lock_guard lock(mutex_);
            if (chunks_.empty()) return false;
            chunk = std::move(chunks_.front());
            chunks_.pop_front();
        }
        if (!write_failure_) try {
                write_(chunk);
            } catch (...) {
                write_failure_ = std::current_exception();
            }
        return true;
    }
    Write write_;
    Mutex mutex_;  // the queue and its state
    CondVar ready_;
    std::deque<std::vector<LongValueField>> chunks_;
    bool closed_ = false, failed_ = false;
    Mutex writing_;  // held while a chunk is written, so that chunks are written in turn
    std::exception_ptr write_failure_;
};

// The pages of one region [first, end) of the new file: handed to the sink in their order, in
// runs, and every one of them.
class RegionWriter {
public:
    // 256 KB a write: the workers' writes into one file queue for its lock, 16 pages a time
    // cost a 1 GB compaction some 6% more.
    static constexpr std::size_t kRunPages = 64;
    // `run_pages`: how many pages are handed to the sink at once.
    RegionWriter(PageSink& sink, std::uint32_t first, std::uint32_t end, std::string what,
                 std::size_t run_pages = kRunPages)
        : sink_(sink), first_(first), next_(first), end_(end), run_pages_(run_pages), what_(std::move(what)) {}
    std::uint32_t first() const { return first_; }
    void Emit(std::uint32_t number, std::span<const std::uint8_t> page) {
        if (number != next_ || number >= end_)
            Inconsistent(what_ + ": page " + std::to_string(number) + " written where " + std::to_string(next_) +
                         " was due");
        batch_.insert(batch_.end(), page.begin(), page.end());
        ++next_;
        if (batch_.size() >= run_pages_ * kPageSize) Flush();
    }
    PageEmit Emitter() {
        return [this](std::uint32_t n, const Page& p) { Emit(n, p); };
    }
    void Finish() {
        Flush();
        if (next_ != end_) Inconsistent(what_);
    }

private:
    void Flush() {
        if (batch_.empty()) return;
        sink_.write_pages(next_ - std::uint32_t(batch_.size() / kPageSize), batch_);
        batch_.clear();
    }
    PageSink& sink_;
    std::uint32_t first_, next_, end_;
    std::size_t run_pages_;
    std::string what_;
    std::vector<std::uint8_t> batch_;
};

// Where one long-value column's pages go, made before the rows are packed: the values are
// written by the column's task, or by the packing when they wait too long.
struct LongValueOut {
    LongValueOut(PageSink& sink, const TablePlan::LongValues& lv, const std::string& table)
        : region(sink, lv.first, lv.first + lv.pages, "long values of table " + table),
          out(data_layout::kLvalOwner, lv.first, region.Emitter()) {}
    RegionWriter region;
    RowPageWriter out;
};

// A task's place in the order a one-thread rebuild meets failures: table, then part of it.
struct TaskKey {
    std::size_t table = 0, part = 0;
    auto operator<=>(const TaskKey&) const = default;
};

// Runs the tasks on up to `workers` threads, every one of them, and rethrows the failure of
// the first in key order, as a one-thread run would meet it.
void RunInOrder(const std::vector<std::function<void()>>& tasks, const std::vector<TaskKey>& keys, unsigned workers) {
    const std::vector<std::exception_ptr> failures = RunTasks(tasks, workers);
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < failures.size(); ++i)
        if (failures[i] && (!first || keys[i] < keys[*first])) first = i;
    if (first) std::rethrow_exception(failures[*first]);
}

// Rows of a table as workers prepare them for the packing, one slice of a batch: each row's
// bytes with what does not depend on where anything lands done to them, the long values it
// moves, and what the row after the last one threw.
struct PreparedRows {
    struct Row {
        RowPointer header;
        std::size_t end = 0;        // of its bytes in `bytes`
        std::size_t moved_end = 0;  // of its values in `moved`
    };
    struct Moved {
        std::size_t column = 0;  // among the table's long-value columns
        std::size_t at = 0;      // the field's offset in the row
        LongValueHeader header;
        LongValueField field;  // as the source holds it
    };
    std::vector<std::uint8_t> bytes;  // the rows, back to back
    std::vector<Row> rows;
    std::vector<Moved> moved;
    std::exception_ptr failure;
    void Clear() {
        bytes.clear();
        rows.clear();
        moved.clear();
        failure = nullptr;
    }
};

class Rebuilder {
public:
    Rebuilder(const Database& db, PageSink& sink, unsigned workers)
        : db_(db), pager_(db.pager()), sink_(sink), workers_(workers), row_workers_((workers + 2) / 3) {}

    void Run();

private:
    const Database& db_;
    const Pager& pager_;
    PageSink& sink_;
    unsigned workers_;
    // Workers of a table's pass over its rows, besides those running the tables' tasks: a
    // third of them, as the planning runs beside the source's check and every thread made
    // stays (under Wine some 1 MB each; 1 GB file: a half, 8.5 MB more, no faster than this).
    unsigned row_workers_;
    // Rows a batch of that pass: the bytes of three are held (one prepared, one placed, one's
    // room kept for the next).
    static constexpr std::size_t kRowBatch = 2048;
    std::vector<TableInfo> tables_;  // layout order; MSysObjects last
    std::vector<TablePlan> plans_;
    // Old TDEF page -> new: each table's own until it is placed (object_ids.h's rule needs to
    // know every table from the start).
    TableIdMap ids_;

    // What a table's rows task leaves to its long-value tasks: the values each column moves
    // (as they are met); and how many of its tasks still use its row map.
    struct Packed {
        std::vector<MovedValues> moved;
        std::vector<std::unique_ptr<LongValueOut>> long_values;  // one per element of moved
        std::atomic<std::size_t> left{0};                        // the rows and index tasks still to end
    };

    void ReadCatalog();
    // Planning, the region placed from page 0 (data pages first): all that does not depend on
    // where the region starts. Fills the data and long-value parts of `plan` and its row map.
    void PlanRows(const TableInfo& table, TablePlan& plan);
    // Planning an index whose keys stay as they are: its pages, entries and key order.
    void CountIndex(const TableInfo& table, std::size_t real, TablePlan::Index& ix) const;
    // Planning an index that holds Ids: its keys take the new Ids known so far.
    void CountIdIndex(const TableInfo& table, std::size_t real, const RowMap& rows, TablePlan::Index& ix) const;
    // Gives the planned region its place from `data_first` on.
    void Place(TablePlan& plan, std::uint32_t data_first) const;  // the row map moved there too

    // Writing, as planned: TDEF and data pages, then the 0x05 pages of the table's maps.
    void WriteRows(const TableInfo& table, TablePlan& plan, Packed& packed);
    void WriteLongValueColumn(const TableInfo& table, const TablePlan& plan, std::size_t column, MovedValues& moved,
                              LongValueOut& lv_out) const;
    void WriteIndex(const TableInfo& table, const TablePlan& plan, std::size_t real, const RowMap& rows) const;
    // An index whose keys stay as they are, walked in key order: only entries of equal keys
    // can change their order, as their rows moved. Returns the pages written.
    std::uint32_t StreamIndex(const TableInfo& table, std::size_t real, const RowMap& rows, const TablePlan::Index& ix,
                              std::uint32_t owner, const PageEmit& emit) const;

    // Data pages (planning fills the data part of `plan` and its row map, writing checks it
    // puts every row there). Moves long-value pointers to the places the column writers in
    // `lvals` give, and hands the values moved to `moved` when given (one per column; not
    // closed here).
    void PackRows(const TableInfo& table, TablePlan& plan, const PageEmit& emit, std::uint32_t first,
                  std::vector<RowPageWriter>& lvals, std::vector<MovedValues>* moved);
    // A row's part of that work that does not depend on where anything lands, on a worker.
    void PrepareRow(const TableInfo& table, const std::vector<const Column*>& lv_columns, RowPointer header,
                    PreparedRows& out, std::vector<RowField>& fields) const;
    void WriteLongValues(const std::vector<LongValueField>& moved, RowPageWriter& out) const;
    LiveSlots ScanLiveSlots(const TableInfo& table) const;
    // Visits the live rows in the order they are written: by primary key when there is one.
    void ForEachInRowOrder(const TableInfo& table, const LiveSlots& slots,
                           const std::function<void(RowPointer)>& visit) const;
    void RemapIds(const TableInfo& table, std::span<std::uint8_t> row) const;
    // A real index's entries with the Ids in their keys renewed (row pointers still the
    // source's); `rekeyed` says whether the index holds Ids at all.
    // `sizes`, when known from planning, sizes the list up front.
    IndexEntryList RekeyedEntries(const TableInfo& table, std::size_t real, bool& rekeyed,
                                  const TablePlan::Index* sizes = nullptr) const;
    IndexEntryList IndexEntries(const TableInfo& table, std::size_t real, const RowMap& rows,
                                const TablePlan::Index* sizes = nullptr) const;
    std::vector<std::uint8_t> PatchedTableDef(const TableInfo& table, const TablePlan& plan) const;
};

void Rebuilder::ReadCatalog() {
    std::map<std::uint32_t, std::string> pages;  // TDEF page -> name
    for (const CatalogObject& o : db_.objects()) {
        if (o.type != object_type::kTable && o.type != object_type::kLinkedOdbc) continue;
        const bool in_file = o.id > 0 && o.id < pager_.page_count();
        if (o.type == object_type::kTable && !in_file)
            ThrowCorrupt("table \"" + o.name + "\" has an Id that names no page", kCatalogPage, 0);
        // A linked ODBC table may keep a local definition; anything else there is not ours.
        if (o.type == object_type::kLinkedOdbc && (!in_file || (*pager_.page(o.id))[0] != tdef_layout::kPageType))
            continue;
        if (!pages.emplace(o.id, o.name).second) ThrowCorrupt("two catalog objects share a definition page", o.id, 0);
    }
    const std::string catalog_name = pages.count(kCatalogPage) ? pages[kCatalogPage] : "MSysObjects";
    pages.erase(kCatalogPage);
    const auto add = [&](std::uint32_t page, const std::string& table_name) {
        TableInfo info{table_name, db_.table_at(page), {}};
        // The catalog is known by its page, whatever its row calls it.
        const std::string rule_name = page == kCatalogPage ? "MSysObjects" : table_name;
        for (const Column& c : info.def.columns)
            if (HoldsObjectId(rule_name, c)) info.id_columns.push_back(&c);
        tables_.push_back(std::move(info));
    };
    for (const auto& [page, table_name] : pages) add(page, table_name);
    // The catalog goes last: its rows need every other table's new Id.
    add(kCatalogPage, catalog_name);
}

LiveSlots Rebuilder::ScanLiveSlots(const TableInfo& table) const {
    const std::vector<std::uint32_t> pages = db_.DataPages(table.def);
    // Bits only for the slots each page counts: the scan below meets no other.
    std::vector<std::uint16_t> counts(pages.size(), 0);
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i] < pager_.page_count())
            counts[i] =
                std::min<std::uint16_t>(U16(*pager_.page(pages[i]), data_layout::kNumRows), data_layout::kMaxRows + 1);
    LiveSlots slots(pages, counts);

    // ForEachRow's pass, in runs of pages on the workers. Its pages are in ascending order, one
    // bit each; where the usage map lists them so (as it does unless damaged), each run marks
    // only its own pages' slots, else the pass is one run.
    const Database::RowPages row_pages = db_.RowPagesOf(pages);
    const std::vector<std::uint32_t>& sorted = row_pages.pages;
    const bool ascending = sorted == pages;
    const auto owned = [&](std::uint32_t n) { return row_pages.owned(n); };
    constexpr std::size_t kRunPages = 256;
    const std::size_t runs =
        ascending ? std::clamp<std::size_t>(pages.size() / kRunPages, 1, 4 * std::size_t{row_workers_}) : 1;
    struct Run {
        std::size_t first = 0, end = 0, count = 0;
        std::optional<LiveSlots::RunMarks> marks;
        std::vector<std::uint64_t> moved;  // (place, header) of rows given where their data lies
    };
    std::vector<Run> parts(runs);
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < runs; ++i) {
        Run& run = parts[i];
        run.first = sorted.size() * i / runs;
        run.end = sorted.size() * (i + 1) / runs;
        run.marks.emplace(slots, ascending ? run.first : 0, ascending ? run.end : pages.size());
        tasks.push_back([&, i] {
            Run& run = parts[i];
            db_.ForEachRowHeader(
                std::span<const std::uint32_t>(sorted).subspan(run.first, run.end - run.first), owned,
                [&](const RowRef& r) {
                    if (const auto b = slots.bit(r.address)) run.marks->Mark(*b);
                    ++run.count;
                },
                [&](const RowRef& r) {
                    run.moved.push_back(std::uint64_t{r.location.ToU32()} << 32 | r.address.ToU32());
                });
        });
    }
    // Each run stops at its first failure: the first run's to fail is the pass's first.
    for (const std::exception_ptr& f : RunTasks(tasks, row_workers_))
        if (f) std::rethrow_exception(f);
    // A row whose data lies in a deleted slot is given there once, under the first header
    // leading there.
    std::vector<std::uint64_t> moved;
    for (Run& run : parts) {
        run.marks->Merge();  // one run after another: their edge words are shared
        moved.insert(moved.end(), run.moved.begin(), run.moved.end());
        run.moved = {};
        slots.count += run.count;
    }
    std::sort(moved.begin(), moved.end());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        if (i > 0 && moved[i] >> 32 == moved[i - 1] >> 32) continue;
        if (const auto b = slots.bit(RowPointer::FromU32(std::uint32_t(moved[i])))) slots.Mark(*b);
        ++slots.count;
    }
    slots.Seal();
    return slots;
}

void Rebuilder::ForEachInRowOrder(const TableInfo& table, const LiveSlots& slots,
                                  const std::function<void(RowPointer)>& visit) const {
    std::vector<bool> taken(slots.bits());  // rows placed already
    std::size_t count = 0;
    const auto take = [&](RowPointer p) {
        const auto b = slots.bit(p);
        if (!b || !slots.live(*b) || taken[*b]) return;
        taken[*b] = true;
        ++count;
        visit(p);
    };
    // Jet's compaction writes a table with a primary key in key order.
    for (const auto& logical : table.def.logical_indexes) {
        if (!logical.primary_key() || logical.real_index >= table.def.real_indexes.size()) continue;
        if (!HoldsIds(table, logical.real_index)) {
            // Stored in key order already.
            WalkIndex(db_.fetcher(), table.def.real_indexes[logical.real_index].root_page, pager_.page_count(),
                      [&](const IndexEntry& e) {
                          take(RowPointer{e.page, e.row});
                      });
            break;
        }
        bool rekeyed = false;
        IndexEntryList entries = RekeyedEntries(table, logical.real_index, rekeyed);
        // With new Ids in the key (the catalog's own), the key order is the new Ids' order.
        entries.StableSortByKey();
        for (std::size_t i = 0; i < entries.size(); ++i) take(RowPointer{entries.page(i), entries.row(i)});
        break;
    }
    // The rows no key reached, in scan order: none when the key took as many as there are.
    if (count != slots.count) db_.ForEachRow(table.def, [&](const RowRef& r) { take(r.address); });
}

void Rebuilder::RemapIds(const TableInfo& table, std::span<std::uint8_t> row) const {
    if (table.id_columns.empty()) return;
    const auto fields = SplitRow(row, table.def, 0);
    for (const Column* c : table.id_columns) {
        const auto f = Locate(row, fields, table.def, *c);
        if (!f) continue;
        // A Long takes 4 bytes; a definition that gives its Id column another length is
        // damaged, and leaving the Id as it is would point the copy at the wrong pages.
        if (f->length != 4) ThrowCorrupt("object Id column " + c->name + " is not 4 bytes long", table.def.page, 0);
        const std::uint32_t old = U32(row, f->start), now = IdInCopy(old, ids_);
        if (now == old) continue;
        CheckNotShared(row, fields, std::size_t(c - table.def.columns.data()), f->start, 4, 0);
        put::Le32(&row[f->start], now);
    }
}

IndexEntryList Rebuilder::RekeyedEntries(const TableInfo& table, std::size_t real, bool& rekeyed,
                                         const TablePlan::Index* sizes) const {
    const RealIndex& index = table.def.real_indexes[real];
    // Id parts must sit after fixed-size parts only.
    const std::vector<std::pair<std::size_t, bool>> id_parts = IdKeyParts(table, real);
    rekeyed = !id_parts.empty();

    IndexEntryList entries;
    if (sizes) entries.Reserve(sizes->entries, sizes->key_bytes);
    WalkIndex(db_.fetcher(), index.root_page, pager_.page_count(),
              [&](const IndexEntry& e) { entries.Add(e.key, e.page, e.row); });
    for (std::size_t n = 0; n < entries.size() && rekeyed; ++n) {
        const std::span<std::uint8_t> key = entries.mutable_key(n);
        for (const auto& [position, ascending] : id_parts) {
            std::size_t at = 0;
            for (std::size_t i = 0; i < position; ++i) {
                const Column* c = table.def.column_by_number(index.columns[i].column_number);
                const std::size_t len = at < key.size() && c ? FixedKeyPartLen(c->type, key[at]) : 0;
                if (len == 0) throw Error(ErrorCode::kUnsupported, "对象 Id 之前的索引列长度不定, 无法重写索引键");
                at += len;
            }
            if (at >= key.size()) ThrowCorrupt("index key shorter than its columns", index.root_page, 0);
            const auto old = DecodeLongKey(key.subspan(at));
            if (!old) continue;  // null
            const std::uint32_t now = IdInCopy(std::uint32_t(*old), ids_);
            if (now == std::uint32_t(*old)) continue;
            const auto bytes = EncodeLongKey(std::int32_t(now), ascending);
            std::copy(bytes.begin(), bytes.end(), key.begin() + std::ptrdiff_t(at));
        }
    }
    return entries;
}

IndexEntryList Rebuilder::IndexEntries(const TableInfo& table, std::size_t real, const RowMap& rows,
                                       const TablePlan::Index* sizes) const {
    bool rekeyed = false;
    IndexEntryList entries = RekeyedEntries(table, real, rekeyed, sizes);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto now = rows.Find(RowPointer{entries.page(i), entries.row(i)});
        if (!now) ThrowCorrupt("index entry points at no live row", table.def.real_indexes[real].root_page, 0);
        entries.SetPointer(i, now->page, now->row);
    }
    // Moved rows change the order among equal keys; new Ids change the keys themselves.
    entries.Sort();
    return entries;
}

std::vector<std::uint8_t> Rebuilder::PatchedTableDef(const TableInfo& table, const TablePlan& plan) const {
    const TableDef& def = table.def;
    std::vector<std::uint8_t> bytes = def.bytes;
    const auto ref = [&](std::size_t at, RowPointer p) { put::RowPointer(&bytes[at], p.page, p.row); };
    put::Le32(&bytes[tdef_layout::kNumRows], plan.live_rows);
    put::Le32(&bytes[tdef_layout::kAutonumber], ReadAutoNumberCounter(db_, def).mended());
    std::size_t m = 0;
    ref(tdef_layout::kOwnedMap, plan.map_refs[m++]);
    ref(tdef_layout::kFreeMap, plan.map_refs[m++]);
    for (std::size_t i = 0; i < def.real_indexes.size(); ++i) {
        ref(def.real_indexes[i].def_offset + tdef_layout::kRealIdxUsageMap, plan.map_refs[m++]);
        put::Le32(&bytes[def.real_indexes[i].def_offset + tdef_layout::kRealIdxRoot], plan.indexes[i].root);
    }
    // A long-value map entry: u16 col_num, u32 owned-pages map, u32 free-space map.
    constexpr std::size_t kLvOwnedMap = 2, kLvFreeMap = 6;
    for (const auto& lv : def.long_value_maps) {
        ref(lv.def_offset + kLvOwnedMap, plan.map_refs[m++]);
        ref(lv.def_offset + kLvFreeMap, plan.map_refs[m++]);
    }
    for (const auto& logical : def.logical_indexes) {
        const auto it = ids_.find(logical.rel_table_page);
        if (logical.rel_table_page != 0 && it != ids_.end())
            put::Le32(&bytes[logical.def_offset + tdef_layout::kLogIdxRelPage], it->second);
    }
    return bytes;
}

void Rebuilder::PrepareRow(const TableInfo& table, const std::vector<const Column*>& lv_columns, RowPointer header,
                           PreparedRows& out, std::vector<RowField>& fields) const {
    const TableDef& def = table.def;
    const RowRef source = db_.ResolveRow(header);
    const std::size_t start = out.bytes.size();
    out.bytes.insert(out.bytes.end(), source.bytes.begin(), source.bytes.end());
    const std::span<std::uint8_t> row = std::span<std::uint8_t>(out.bytes).subspan(start);
    if (!lv_columns.empty()) SplitRow(row, def, header.page, fields);
    for (std::size_t i = 0; i < lv_columns.size(); ++i) {
        const auto f = Locate(row, fields, def, *lv_columns[i]);
        if (!f || f->length < LV::kHeaderLen) continue;
        const std::span<std::uint8_t> field(row.data() + f->start, f->length);
        const LongValueHeader h = ParseLongValueHeader(field, header.page);
        if (h.storage == LV::kInline) continue;
        CheckNotShared(row, fields, std::size_t(lv_columns[i] - def.columns.data()), f->start, LV::kRowPointer + 4,
                       header.page);
        if (std::uint64_t(h.length) > std::uint64_t(pager_.page_count()) * kPageSize)
            ThrowCorrupt("long value longer than the file", header.page, 0);
        if (h.length == 0) {
            // An empty value kept out of line has nothing to move: it becomes an empty
            // inline value, the same value in the same 12 bytes, pointing nowhere. Read
            // first, so that a row holding more than the 0 bytes declared is refused.
            db_.ReadLongValue(field, header.page);
            std::fill(field.begin(), field.begin() + LV::kHeaderLen, std::uint8_t{0});
            field[3] = LV::kInline;
            continue;
        }
        PreparedRows::Moved& m = out.moved.emplace_back();
        m.column = i;
        m.at = f->start;
        m.header = h;
        std::copy_n(field.begin(), LV::kHeaderLen, m.field.begin());
        if (h.storage == LV::kSingleRow && !StoredAsOneRow(h)) field[3] &= 0x3F;  // now a chain
    }
    out.rows.push_back({header, out.bytes.size(), out.moved.size()});
}

void Rebuilder::PackRows(const TableInfo& table, TablePlan& plan, const PageEmit& emit, std::uint32_t first,
                         std::vector<RowPageWriter>& lvals, std::vector<MovedValues>* moved) {
    const TableDef& def = table.def;
    const bool writing = bool(emit);
    std::vector<const Column*> lv_columns;
    for (const Column& c : def.columns)
        if (c.long_value()) lv_columns.push_back(&c);
    RowPageWriter data(def.page == kCatalogPage ? kCatalogPage : plan.tdef_first, first, emit);
    if (!writing) plan.rows = RowMap(plan.live_slots);
    std::uint32_t live = 0;
    std::uint64_t places = 0;
    std::vector<std::size_t> lval_lengths;
    std::vector<RowPageWriter::Ref> lval_places;
    std::vector<std::vector<LongValueField>> pending(lv_columns.size());  // moved, not handed over yet
    // What depends on where rows land, in row order: the long values' rows and the pointers
    // to them, the row's own place.
    const auto place = [&](const PreparedRows& part, std::size_t k, std::span<std::uint8_t> row) {
        const PreparedRows::Row& r = part.rows[k];
        for (std::size_t j = k ? part.rows[k - 1].moved_end : 0; j < r.moved_end; ++j) {
            const PreparedRows::Moved& m = part.moved[j];
            if (moved) {
                std::vector<LongValueField>& chunk = pending[m.column];
                if (chunk.empty()) chunk.reserve(MovedValues::kChunk);
                chunk.push_back(m.field);
                if (chunk.size() == MovedValues::kChunk) (*moved)[m.column].Push(std::exchange(chunk, {}));
            }
            LvalRowLengths(m.header, lval_lengths);
            lvals[m.column].Preview(lval_lengths, lval_places);
            for (std::size_t len : lval_lengths) lvals[m.column].Reserve(len);
            put::RowPointer(&row[m.at + LV::kRowPointer], lval_places[0].page, lval_places[0].row);
        }
        if (writing) RemapIds(table, row);
        const auto to = writing ? data.Add(row) : data.Reserve(row.size());
        if (!writing) plan.rows.Add(r.header, RowPointer{to.page, to.row});
        // From the region's start, which planning does not know yet.
        places = places * 0x9E3779B97F4A7C15u +
                 (std::uint64_t{r.header.ToU32()} << 32 | RowPointer{to.page - first, to.row}.ToU32());
        ++live;
    };
    // The rest of each row's work is its own: done on workers, a batch at a time, and taken
    // back in row order. A row's failure comes out when its turn comes, after every row
    // before it was placed and before any after it.
    std::vector<PreparedRows> spare;  // parts taken, whose room the next batches reuse
    bool place_failed = false;
    BatchPipeline<RowPointer, PreparedRows, std::vector<RowField>> batches(
        row_workers_,
        [&] {
            if (spare.empty()) return PreparedRows();
            PreparedRows part = std::move(spare.back());
            spare.pop_back();
            part.Clear();
            return part;
        },
        [&](std::span<const RowPointer> headers, std::size_t, PreparedRows& part, std::vector<RowField>& fields) {
            try {
                for (const RowPointer h : headers) PrepareRow(table, lv_columns, h, part, fields);
            } catch (...) {
                part.failure = std::current_exception();
            }
        },
        [&](std::span<const RowPointer>, std::vector<PreparedRows>& parts) {
            try {
                for (PreparedRows& part : parts) {
                    for (std::size_t k = 0, begin = 0; k < part.rows.size(); begin = part.rows[k++].end)
                        place(part, k, std::span<std::uint8_t>(part.bytes).subspan(begin, part.rows[k].end - begin));
                    if (part.failure) std::rethrow_exception(part.failure);
                }
            } catch (...) {
                place_failed = true;
                throw;
            }
            for (PreparedRows& part : parts) spare.push_back(std::move(part));
        },
        kRowBatch);
    try {
        ForEachInRowOrder(table, plan.live_slots, [&](RowPointer header) { batches.Add(header); });
    } catch (...) {
        // The rows met before the walk failed are placed first, as in one pass.
        if (!place_failed) batches.Finish();
        throw;
    }
    batches.Finish();
    data.Finish();
    if (!writing) plan.rows.Seal();
    if (moved)
        for (std::size_t i = 0; i < lv_columns.size(); ++i)
            if (!pending[i].empty()) (*moved)[i].Push(std::move(pending[i]));
    if (writing) {
        if (data.page_count() != plan.data_pages || live != plan.live_rows)
            Inconsistent("data pages of table " + table.name);
        if (places != plan.row_places) Inconsistent("row places of table " + table.name);
        return;
    }
    plan.row_places = places;
    plan.data_pages = data.page_count();
    plan.data_room = data.RoomByPage();
    plan.live_rows = live;
}

// Each value's bytes go straight from the source's LVAL rows into the new pages, as the walk
// meets them (its checks are ReadLongValue's): the copy into a buffer of its own and into a
// part of each chain row cost the 1 GB file's longest task a third of its time.
void Rebuilder::WriteLongValues(const std::vector<LongValueField>& moved, RowPageWriter& out) const {
    std::vector<std::size_t> lengths;
    std::vector<RowPageWriter::Ref> places;
    for (const LongValueField& field : moved) {
        const LongValueHeader h = ParseLongValueHeader(field, 0);
        if (h.storage == LV::kInline) Inconsistent("an inline long value moved");
        if (StoredAsOneRow(h)) {
            WalkLongValue(pager_, h, h.first.page, [&](RowPointer, Bytes row) { out.Add(row); });
            continue;
        }
        LvalRowLengths(h, lengths);
        out.Preview(lengths, places);
        std::size_t next = 0;          // the chain row to begin
        std::span<std::uint8_t> room;  // what the row begun still takes of the value
        WalkLongValue(pager_, h, h.first.page, [&](RowPointer, Bytes data) {
            while (!data.empty()) {
                if (room.empty()) {
                    room = out.AddRoom(lengths[next]);
                    if (next + 1 < lengths.size())
                        put::RowPointer(room.data(), places[next + 1].page, places[next + 1].row);
                    room = room.subspan(4);
                    ++next;
                }
                const std::size_t n = std::min(room.size(), data.size());
                std::copy_n(data.begin(), n, room.begin());
                room = room.subspan(n);
                data = data.subspan(n);
            }
        });
    }
}

// Long-value columns in column order: every memo/OLE column has its values moved, whether or
// not the TDEF lists maps for it.
std::vector<std::uint16_t> LongValueColumns(const TableDef& def) {
    std::vector<std::uint16_t> numbers;
    for (const Column& c : def.columns)
        if (c.long_value()) numbers.push_back(c.number);
    return numbers;
}

bool HoldsIdsInAnIndex(const TableInfo& table) {
    for (std::size_t i = 0; i < table.def.real_indexes.size(); ++i)
        if (HoldsIds(table, i)) return true;
    return false;
}

void Rebuilder::PlanRows(const TableInfo& table, TablePlan& plan) {
    const TableDef& def = table.def;
    const std::vector<std::uint16_t> lv_numbers = LongValueColumns(def);
    plan.map_columns.clear();
    for (const auto& m : def.long_value_maps) {
        const auto it = std::find(lv_numbers.begin(), lv_numbers.end(), m.column_number);
        plan.map_columns.push_back(it == lv_numbers.end() ? -1 : int(it - lv_numbers.begin()));
    }
    plan.long_values.assign(lv_numbers.size(), {});
    plan.live_slots = ScanLiveSlots(table);
    // Where each column's LVAL rows go, each placed from 0: their start follows the data pages.
    std::vector<RowPageWriter> lvals;
    for (std::size_t i = 0; i < lv_numbers.size(); ++i) lvals.emplace_back(data_layout::kLvalOwner, 0);
    PackRows(table, plan, {}, 0, lvals, nullptr);
    std::uint32_t next = plan.data_pages;
    for (std::size_t i = 0; i < lv_numbers.size(); ++i) {
        TablePlan::LongValues& lv = plan.long_values[i];
        lv.first = next;
        lv.pages = lvals[i].page_count();
        lv.room = lvals[i].RoomByPage();
        next += lv.pages;
    }
}

void Rebuilder::CountIndex(const TableInfo& table, std::size_t real, TablePlan::Index& ix) const {
    // The pages its keys fill in their stored order, counted as they are walked, without an
    // entry list; keys out of order (which writing would sort) are counted from a sorted list.
    IndexTreePageCounter counter;
    std::size_t count = 0, key_bytes = 0;
    std::vector<std::uint8_t> previous;
    bool in_order = true;
    WalkIndex(db_.fetcher(), table.def.real_indexes[real].root_page, pager_.page_count(), [&](const IndexEntry& e) {
        if (count > 0 && in_order && CompareIndexKeys(e.key, previous) < 0) in_order = false;
        if (in_order) counter.Add(e.key);
        previous.assign(e.key.begin(), e.key.end());
        ++count;
        key_bytes += e.key.size();
    });
    ix = {0, 0, 0, {}, count, key_bytes, in_order};
    if (in_order) {
        ix.shape = {counter.levels()};
        ix.pages = ix.shape.page_count();
        return;
    }
    bool rekeyed = false;
    IndexEntryList entries = RekeyedEntries(table, real, rekeyed, &ix);
    entries.Sort();
    ix.shape = PlanIndexShape(entries);
    ix.pages = ix.shape.page_count();
}

void Rebuilder::CountIdIndex(const TableInfo& table, std::size_t real, const RowMap& rows, TablePlan::Index& ix) const {
    const IndexEntryList entries = IndexEntries(table, real, rows);
    const IndexShape shape = PlanIndexShape(entries);
    ix = {0, shape.page_count(), 0, shape, entries.size(), entries.key_bytes(), false};
}

void Rebuilder::Place(TablePlan& plan, std::uint32_t data_first) const {
    plan.data_first = data_first;
    plan.rows.MovePages(data_first);
    std::uint32_t next = data_first + plan.data_pages;
    for (TablePlan::LongValues& lv : plan.long_values) {
        lv.first += data_first;
        next = lv.first + lv.pages;
    }
    for (TablePlan::Index& ix : plan.indexes) {
        ix.first = next;
        ix.root = next + ix.pages - 1;
        next += ix.pages;
    }
    // The 0x05 pages of maps too wide to be inline: how many depends on where the maps lie.
    plan.bitmap_first = next;
    plan.bitmap_pages = TableMapBitmapPages(plan);
    plan.end = next + plan.bitmap_pages;
}

void Rebuilder::WriteRows(const TableInfo& table, TablePlan& plan, Packed& packed) {
    const TableDef& def = table.def;
    const bool catalog = def.page == kCatalogPage;
    // The catalog's definition stays on page 2, written first; its region holds the rest.
    RegionWriter region(sink_, catalog ? plan.data_first : plan.tdef_first, plan.data_first + plan.data_pages,
                        "rows of table " + table.name);
    if (!catalog) {
        std::uint32_t at = plan.tdef_first;
        for (const auto& p : SplitTableDefinition(PatchedTableDef(table, plan), plan.tdef_first)) region.Emit(at++, p);
    }
    std::vector<RowPageWriter> lvals;
    for (const TablePlan::LongValues& lv : plan.long_values) lvals.emplace_back(data_layout::kLvalOwner, lv.first);
    PackRows(table, plan, region.Emitter(), plan.data_first, lvals, &packed.moved);
    for (MovedValues& m : packed.moved) m.Close(true);
    region.Finish();
    for (std::size_t i = 0; i < lvals.size(); ++i)
        if (lvals[i].page_count() != plan.long_values[i].pages) Inconsistent("long values of table " + table.name);

    RegionWriter maps(sink_, plan.bitmap_first, plan.end, "usage maps of table " + table.name);
    std::uint32_t at = plan.bitmap_first;
    for (const auto& map : EncodeTableMaps(plan))
        for (const auto& p : map.bitmap_pages) maps.Emit(at++, p);
    maps.Finish();
}

void Rebuilder::WriteLongValueColumn(const TableInfo& table, const TablePlan& plan, std::size_t column,
                                     MovedValues& moved, LongValueOut& lv_out) const {
    if (!moved.WriteAll()) return;  // the rows' failure is the one reported
    lv_out.out.Finish();
    if (lv_out.out.page_count() != plan.long_values[column].pages) Inconsistent("long values of table " + table.name);
    lv_out.region.Finish();
}

void Rebuilder::WriteIndex(const TableInfo& table, const TablePlan& plan, std::size_t real, const RowMap& rows) const {
    const TablePlan::Index& ix = plan.indexes[real];
    // Each level of the tree is a region of its own: the writer hands out a node page as soon
    // as it is known, between leaves. Node levels are small, their pages go out one by one.
    std::vector<std::unique_ptr<RegionWriter>> levels;
    std::uint32_t level_first = ix.first;
    for (const std::uint32_t pages : ix.shape.levels) {
        levels.push_back(std::make_unique<RegionWriter>(sink_, level_first, level_first + pages,
                                                        "index pages of table " + table.name,
                                                        levels.empty() ? RegionWriter::kRunPages : 1));
        level_first += pages;
    }
    if (level_first != ix.first + ix.pages) Inconsistent("index pages of table " + table.name);
    const PageEmit emit = [&](std::uint32_t n, const Page& p) {
        std::size_t l = levels.size() - 1;
        while (l > 0 && n < levels[l]->first()) --l;
        levels[l]->Emit(n, p);
    };
    std::uint32_t pages = 0;
    if (ix.in_order && !HoldsIds(table, real)) {
        pages = StreamIndex(table, real, rows, ix, plan.tdef_first, emit);
    } else {
        // New Ids change the keys themselves, and keys out of order are sorted whole.
        const IndexEntryList entries = IndexEntries(table, real, rows, &ix);
        if (PlanIndexShape(entries).levels != ix.shape.levels) Inconsistent("index pages of table " + table.name);
        pages = WriteIndexPages(entries, ix.shape, ix.first, plan.tdef_first, emit) + 1 - ix.first;
    }
    if (pages != ix.pages) Inconsistent("index pages of table " + table.name);
    for (auto& level : levels) level->Finish();
}

std::uint32_t Rebuilder::StreamIndex(const TableInfo& table, std::size_t real, const RowMap& rows,
                                     const TablePlan::Index& ix, std::uint32_t owner, const PageEmit& emit) const {
    const RealIndex& index = table.def.real_indexes[real];
    constexpr std::size_t kBatch = 256;
    IndexTreeWriter tree(ix.first, owner, ix.shape, emit);
    std::vector<std::uint8_t> key;  // of the run of equal keys being gathered
    std::vector<RowPointer> run;    // its rows, where they are now
    const auto flush = [&] {
        // Jet's order among equal keys: by row pointer.
        std::sort(run.begin(), run.end());
        for (const RowPointer p : run) tree.Add(key, p.page, p.row);
        run.clear();
    };
    // Entries are remapped a batch at a time, so that the lookups of a batch overlap.
    IndexEntryList batch;
    std::vector<RowPointer> from;
    std::vector<std::optional<RowPointer>> to;
    const auto drain = [&] {
        rows.FindAll(from, to);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!to[i]) ThrowCorrupt("index entry points at no live row", index.root_page, 0);
            const std::span<const std::uint8_t> k = batch.key(i);
            if (!run.empty()) {
                const int order = CompareIndexKeys(k, key);
                if (order < 0) Inconsistent("index keys of table " + table.name + " out of order");
                if (order == 0) {
                    run.push_back(*to[i]);
                    continue;
                }
                flush();
            }
            key.assign(k.begin(), k.end());
            run.push_back(*to[i]);
        }
        batch.Clear();
        from.clear();
    };
    WalkIndex(db_.fetcher(), index.root_page, pager_.page_count(), [&](const IndexEntry& e) {
        batch.Add(e.key, e.page, e.row);  // refuses a key no page can hold
        from.push_back(RowPointer{e.page, e.row});
        if (from.size() == kBatch) drain();
    });
    drain();
    flush();
    return tree.Finish();
}

void Rebuilder::Run() {
    ReadCatalog();
    for (const TableInfo& t : tables_) ids_[t.def.page] = t.def.page;
    const TableInfo& catalog = tables_.back();
    plans_.resize(tables_.size());

    // Pages 0 and 1, the catalog's definition, then the holders of every map row.
    const std::uint32_t holders_first = kCatalogPage + TableDefinitionPageCount(catalog.def.bytes.size());
    std::uint32_t next = holders_first;
    {
        RowPageWriter holders(0, holders_first);
        for (std::size_t t = 0; t < tables_.size(); ++t)
            for (std::size_t m = 0; m < MapCount(tables_[t].def); ++m) {
                const auto ref = holders.Reserve(kMapRowLen);
                plans_[t].map_refs.push_back({ref.page, ref.row});
            }
        next += holders.page_count();
    }
    const std::uint32_t head_end = next;

    // Every table's region counted side by side, the indexes as tasks of their own; a table
    // with Ids in an index key waits for placement, as those keys need the new Ids.
    std::vector<std::exception_ptr> planning_failures(tables_.size());
    {
        std::vector<std::function<void()>> tasks;
        std::vector<TaskKey> keys;
        for (std::size_t t = 0; t < tables_.size(); ++t) {
            if (HoldsIdsInAnIndex(tables_[t])) continue;
            plans_[t].indexes.resize(tables_[t].def.real_indexes.size());
            tasks.push_back([this, t] { PlanRows(tables_[t], plans_[t]); });
            keys.push_back({t, 0});
            for (std::size_t i = 0; i < tables_[t].def.real_indexes.size(); ++i) {
                tasks.push_back([this, t, i] { CountIndex(tables_[t], i, plans_[t].indexes[i]); });
                keys.push_back({t, 1 + i});
            }
        }
        // A table's first failure is met when its region is placed, in table order.
        const std::vector<std::exception_ptr> failures = RunTasks(tasks, workers_);
        for (std::size_t k = 0; k < tasks.size(); ++k)
            if (failures[k] && !planning_failures[keys[k].table]) planning_failures[keys[k].table] = failures[k];
    }
    // Regions placed in table order; the catalog keeps Id 2 and its region comes last.
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        TablePlan& plan = plans_[t];
        const TableInfo& table = tables_[t];
        if (planning_failures[t]) std::rethrow_exception(planning_failures[t]);
        const bool is_catalog = table.def.page == kCatalogPage;
        plan.tdef_first = is_catalog ? kCatalogPage : next;
        ids_[table.def.page] = plan.tdef_first;
        if (HoldsIdsInAnIndex(table)) {
            PlanRows(table, plan);
            plan.indexes.resize(table.def.real_indexes.size());
            for (std::size_t i = 0; i < table.def.real_indexes.size(); ++i) {
                if (HoldsIds(table, i))
                    CountIdIndex(table, i, plan.rows, plan.indexes[i]);
                else
                    CountIndex(table, i, plan.indexes[i]);
            }
        }
        Place(plan, is_catalog ? next : next + TableDefinitionPageCount(table.def.bytes.size()));
        next = plan.end;
    }
    const GlobalMapLayout global = PlanGlobalMap(next);
    const std::uint32_t total = next + global.bitmap_pages;
    sink_.allocate(total);

    {
        RegionWriter head(sink_, 0, head_end, "head of the file");
        head.Emit(0, *pager_.header_page());
        const EncodedUsageMap global_map = EncodeGlobalMap(total, next, global.bitmap_pages);
        head.Emit(1, BuildGlobalMapPage(global_map.row));
        std::uint32_t at = kCatalogPage;
        for (const auto& p : SplitTableDefinition(PatchedTableDef(catalog, plans_.back()), kCatalogPage))
            head.Emit(at++, p);
        RowPageWriter holders(0, holders_first, head.Emitter());
        for (std::size_t t = 0; t < tables_.size(); ++t) {
            const auto maps = EncodeTableMaps(plans_[t]);
            for (std::size_t m = 0; m < maps.size(); ++m) {
                const auto ref = holders.Add(maps[m].row);
                if (RowPointer{ref.page, ref.row} != plans_[t].map_refs[m]) Inconsistent("usage map rows");
            }
        }
        holders.Finish();
        head.Finish();

        RegionWriter tail(sink_, next, total, "global usage map");
        at = next;
        for (const auto& p : global_map.bitmap_pages) tail.Emit(at++, p);
        tail.Finish();
    }

    // Each table's rows on a worker; each long-value column of the table as a task of its own
    // that writes the values as the rows meet them; each index beside them, with the row map
    // planning made. The tasks that wait come after every task they wait for, so a worker
    // never waits for a task not yet begun.
    std::vector<std::unique_ptr<Packed>> packed(tables_.size());
    std::vector<std::function<void()>> tasks;
    std::vector<TaskKey> keys;
    // The row map and the slots it points into go with the table's last task.
    const auto release = [this, &packed](std::size_t t) {
        if (--packed[t]->left != 0) return;
        plans_[t].rows = RowMap();
        plans_[t].live_slots = LiveSlots();
    };
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        packed[t] = std::make_unique<Packed>();
        packed[t]->left = 1 + tables_[t].def.real_indexes.size();
        packed[t]->moved = std::vector<MovedValues>(plans_[t].long_values.size());
        for (std::size_t c = 0; c < plans_[t].long_values.size(); ++c) {
            auto& lv_out = packed[t]->long_values.emplace_back(
                std::make_unique<LongValueOut>(sink_, plans_[t].long_values[c], tables_[t].name));
            packed[t]->moved[c].SetWriter(
                [this, &out = lv_out->out](const std::vector<LongValueField>& chunk) { WriteLongValues(chunk, out); });
        }
        tasks.push_back([this, t, &packed, &release] {
            Packed& p = *packed[t];
            try {
                WriteRows(tables_[t], plans_[t], p);
            } catch (...) {
                for (MovedValues& m : p.moved) m.Close(false);
                throw;
            }
            release(t);
        });
        keys.push_back({t, 0});
    }
    // The part of a table a one-thread rebuild meets in this order: rows, long values, indexes.
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        const std::size_t lv_count = plans_[t].long_values.size();
        for (std::size_t c = 0; c < lv_count; ++c) {
            tasks.push_back([this, t, c, &packed] {
                WriteLongValueColumn(tables_[t], plans_[t], c, packed[t]->moved[c], *packed[t]->long_values[c]);
            });
            keys.push_back({t, 1 + c});
        }
    }
    // The indexes, which wait for nothing, largest first: the last ones started then end soon.
    struct IndexTask {
        std::size_t table, index;
        std::uint32_t pages;
    };
    std::vector<IndexTask> indexes;
    for (std::size_t t = 0; t < tables_.size(); ++t)
        for (std::size_t i = 0; i < tables_[t].def.real_indexes.size(); ++i)
            indexes.push_back({t, i, plans_[t].indexes[i].pages});
    std::stable_sort(indexes.begin(), indexes.end(),
                     [](const IndexTask& a, const IndexTask& b) { return a.pages > b.pages; });
    for (const IndexTask& x : indexes) {
        tasks.push_back([this, t = x.table, i = x.index, &release] {
            WriteIndex(tables_[t], plans_[t], i, plans_[t].rows);
            release(t);
        });
        keys.push_back({x.table, 1 + plans_[x.table].long_values.size() + x.index});
    }
    RunInOrder(tasks, keys, workers_);
    sink_.finish();
}

}  // namespace

void RebuildDatabase(const Database& source, PageSink& out, unsigned workers) {
    Rebuilder(source, out, WorkerCount(workers)).Run();
}

}  // namespace jet
