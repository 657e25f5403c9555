// jetgen [--seed N] TEMPLATE OUT MEGABYTES
//
// Writes a large web-site-shaped Jet 4 database for benchmarks: the user tables of TEMPLATE
// (its catalog, definitions, indexes and relationships kept) filled with generated rows until
// the file is about MEGABYTES, then churned as a busy site leaves it: about 30% of the rows
// deleted (their bytes and long values left behind) and 20% grown (moved to overflow rows,
// longer memos written anew, the old ones left behind). Index keys are computed from the rows
// as the structural check computes them. The same template, size and seed give the same file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "jet/catalog/database.h"
#include "jet/check/index_keys.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/usage/usage_map.h"
#include "jet/write/index_builder.h"
#include "jet/write/put_bytes.h"
#include "jet/write/row_page.h"
#include "jet/write/usage_map_writer.h"
#include "page_streams.h"
#include "row_bytes.h"
#include "site_values.h"

namespace jetgen {
namespace {

namespace LV = jet::long_value_layout;
namespace D = jet::data_layout;
using jet::ColumnType;

// Shares of the generated rows. Run draws one number per row and cuts the range 0 to 1 at 0.30 and
// 0.50, so both shares hold on average, not exactly.
constexpr double kDeleted = 0.30, kGrown = 0.20;
constexpr std::size_t kInlineLongValue = 64;   // longer values go to LVAL rows
constexpr std::size_t kIndexedTextChars = 40;  // keys stay short, as names and titles are
// A row must fit on one page together with its own two-byte slot. Encode throws when a row is
// longer, since nothing here splits a row.
constexpr std::size_t kMaxRowLen = jet::kPageSize - D::kSlots - 2;

// Where a column's values come from. Autonumber and unique long columns take the row's id, foreign
// ones an id of a live parent row, plain ones random data. Grow changes plain columns only, which
// keeps keys and references intact.
enum class Role { kPlain, kAutoNumber, kUnique, kForeign };
// Drawn once per row before its values are made, but applied later, when the row's data page
// closes and its page and slot are known.
enum class Fate { kLive, kDeleted, kGrown };

// One table's plan and, once it is written, its result. The def pointer refers into the open
// template database, which must outlive the job. The vectors marked per column are indexed by
// position in def->columns, not by column number.
struct TableJob {
    std::string name;
    const jet::TableDef* def = nullptr;
    std::uint32_t rows = 0;
    std::vector<Role> roles;    // per column
    std::vector<int> parents;   // per column: the job a foreign key draws from
    std::vector<bool> indexed;  // per column
    // Filled as data pages close, with the ids of rows that were not deleted. Tables that refer to
    // this one draw their foreign keys from here, so this table has to be written before them.
    std::vector<std::int32_t> live_ids;
    bool has_autonumber = false;
};

// A row's values before encoding; long values are written only when the row is.
struct Cell {
    // For a yes/no column this is the value itself, and no bytes are stored for it; for other
    // types false means null.
    bool present = false;
    std::vector<std::uint8_t> fixed;
    std::u16string text;
    std::vector<std::uint8_t> blob;
};
using Cells = std::vector<Cell>;

// One usage map to write: the pages it marks, its row in the holders.
struct MapPlan {
    std::vector<std::uint32_t> pages;  // ascending
    // The row is reserved empty when the map is planned and gets its bytes in Generate, after all
    // tables are written.
    std::size_t row = 0;               // index into the holder rows
};

// What the definition of a filled table needs afterwards.
struct TablePatch {
    // The map numbers here are positions in holder_rows. They become page and row pointers only
    // once the holder pages are written, so the definitions are patched last.
    const TableJob* job = nullptr;
    std::uint32_t live_rows = 0, last_id = 0;
    std::size_t owned = 0, free = 0;  // holder rows
    std::vector<std::size_t> index_maps;
    std::vector<std::uint32_t> index_roots;
    std::vector<std::pair<std::size_t, std::size_t>> lv_maps;  // per TDEF long-value map entry
};

// The low n bytes of v, lowest first. Negative numbers cast to unsigned keep their two's
// complement form: -1000 in two bytes gives 18 FC.
std::vector<std::uint8_t> Le(std::uint64_t v, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(v >> (8 * i));
    return out;
}
// Copies the bits through memcpy, as reading a double through an integer pointer would be
// undefined behaviour.
std::vector<std::uint8_t> DoubleBytes(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return Le(bits, 8);
}

// Writes one table. Encoded rows go to data_, which holds them while their page is open; when it
// fills, OnClose applies each row's fate, adds the index entries and sends grown rows to
// overflow_. Run then writes the indexes and records the maps. The table's parents must have been
// run first.
class TableWriter {
public:
    // The data stream's callback captures this object, so a writer must stay where it was built
    // while rows are being added.
    TableWriter(PageFile& file, const SiteValues& values, TableJob& job, const std::vector<TableJob>& jobs,
                std::uint64_t seed)
        : file_(file),
          values_(values),
          job_(job),
          jobs_(jobs),
          def_(*job.def),
          rng_(seed),
          data_(file, def_.page, 0,
                [this](std::uint32_t p, std::vector<RowStream::PendingRow>& rows) { OnClose(p, rows); }),
          overflow_(file, def_.page, D::kDeletedFlag) {
        // Long-value streams are made in column order, nulls or not. Encode counts through the
        // columns in the same order to find the stream, so the two loops must agree.
        for (const jet::Column& c : def_.columns)
            if (c.long_value()) {
                lv_column_.push_back(c.number);
                lv_.push_back(std::make_unique<RowStream>(file, D::kLvalOwner));
            }
        entries_.resize(def_.real_indexes.size());
    }

    // Rows, long values and indexes; returns what the definition and maps need.
    void Run(TablePatch& patch, std::vector<std::vector<std::uint8_t>>& holder_rows, std::vector<MapPlan>& maps) {
        // Ids start at 1 and are used up by deleted rows too, which leaves gaps among the live
        // ids.
        for (std::uint32_t id = 1; id <= job_.rows; ++id) {
            const double r = rng_.Unit();
            // For example 0.25 falls below 0.30 and is deleted, 0.45 falls below 0.50 and is
            // grown, 0.70 stays live.
            const Fate fate = r < kDeleted ? Fate::kDeleted : r < kDeleted + kGrown ? Fate::kGrown : Fate::kLive;
            // Rows to be deleted are made and encoded like the others, so their long values are
            // really written and stay behind in the file.
            Cells cells = MakeRow(id);
            // Adding can close the full page and so call OnClose, which pairs rows with pending_
            // by position and then clears it. The new row belongs to the next page, so its pending
            // entry must be pushed after this call, not before.
            data_.Add(Encode(cells));
            // Only grown rows keep their values, to be lengthened later; the others store an empty
            // list. The cells are moved, so this has to follow the encoding.
            pending_.push_back({fate, std::int32_t(id), fate == Fate::kGrown ? std::move(cells) : Cells{}});
        }
        // The data stream must finish first: closing its last page runs OnClose, which can still
        // add rows to the overflow and long-value streams.
        data_.Finish();
        overflow_.Finish();
        for (auto& s : lv_) s->Finish();

        patch.job = &job_;
        // Correct only after data_.Finish(), when the last page's rows have joined live_ids.
        patch.live_rows = std::uint32_t(job_.live_ids.size());
        // The highest id given out, deleted rows included, so with 1000 rows inserted this is 1000
        // even when the last of them was deleted.
        patch.last_id = job_.rows;
        // Sorts the pages, as Generate takes the first and last as the map's range, and reserves
        // the next holder row. Maps and holder rows grow together across all tables; the returned
        // number is what the patch keeps.
        const auto add_map = [&](std::vector<std::uint32_t> pages) {
            std::sort(pages.begin(), pages.end());
            maps.push_back({std::move(pages), holder_rows.size()});
            holder_rows.emplace_back();
            return maps.back().row;
        };
        // The table's own maps cover data and overflow pages together. Index pages and long-value
        // pages are recorded in maps of their own below.
        std::vector<std::uint32_t> owned = data_.pages(), room = data_.pages_with_room();
        owned.insert(owned.end(), overflow_.pages().begin(), overflow_.pages().end());
        room.insert(room.end(), overflow_.pages_with_room().begin(), overflow_.pages_with_room().end());
        patch.owned = add_map(owned);
        patch.free = add_map(room);
        // Goes through the indexes in the definition's order, so index_roots[i] and index_maps[i]
        // belong to real index i when Generate patches it.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            // Entries were collected in row order; they have to be in key order before the index
            // pages are planned and written.
            entries_[i].Sort();
            const jet::IndexShape shape = jet::PlanIndexShape(entries_[i]);
            // The pages are taken in one run, so the index's map is simply first to first + count
            // - 1. Nothing else may allocate within that run.
            const std::uint32_t first = file_.Allocate(shape.page_count());
            patch.index_roots.push_back(jet::WriteIndexPages(
                entries_[i], shape, first, def_.page, [&](std::uint32_t n, const jet::Page& p) { file_.Write(n, p); }));
            // Drops this index's entries before the next one is built, to keep memory down on
            // large tables.
            entries_[i] = {};
            std::vector<std::uint32_t> pages(shape.page_count());
            for (std::uint32_t k = 0; k < pages.size(); ++k) pages[k] = first + k;
            patch.index_maps.push_back(add_map(std::move(pages)));
        }
        // Pairs each map entry with a stream by column number. An entry without a stream still
        // gets two empty maps, so lv_maps keeps one pair per definition entry.
        for (const jet::LongValueMaps& m : def_.long_value_maps) {
            const auto it = std::find(lv_column_.begin(), lv_column_.end(), m.column_number);
            const RowStream* s = it == lv_column_.end() ? nullptr : lv_[std::size_t(it - lv_column_.begin())].get();
            const std::size_t own = add_map(s ? s->pages() : std::vector<std::uint32_t>{});
            patch.lv_maps.emplace_back(own, add_map(s ? s->pages_with_room() : std::vector<std::uint32_t>{}));
        }
    }

private:
    struct Pending {
        Fate fate;
        std::int32_t id;
        // Empty for live and deleted rows.
        Cells grown_from;  // grown rows: the values before growing
    };

    PageFile& file_;
    const SiteValues& values_;
    TableJob& job_;
    const std::vector<TableJob>& jobs_;
    const jet::TableDef& def_;
    Rng rng_;
    // OnClose adds to overflow_ while data_ is in the middle of closing a page, so the two have to
    // be separate streams.
    RowStream data_, overflow_;
    std::vector<std::uint16_t> lv_column_;  // column number of each long-value stream
    std::vector<std::unique_ptr<RowStream>> lv_;
    std::vector<jet::IndexEntryList> entries_;  // per real index
    // Entry r belongs to row r of that page. Run adds in row order and OnClose clears the list
    // with the page.
    std::vector<Pending> pending_;              // rows of the open data page

    // The column length is in bytes, two per character: a length of 100 allows 50 characters, or
    // 40 when the column is indexed.
    std::size_t MaxChars(std::size_t column) const {
        const std::size_t n = def_.columns[column].length / 2;
        return job_.indexed[column] ? std::min(n, kIndexedTextChars) : n;
    }

    // Makes one row's values in column order. The draws come from one generator in a fixed order,
    // so adding, dropping or moving a draw changes all that follows for the same seed.
    Cells MakeRow(std::uint32_t id) {
        Cells cells(def_.columns.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const jet::Column& c = def_.columns[i];
            Cell& cell = cells[i];
            const Role role = job_.roles[i];
            const ColumnType type = c.column_type();
            cell.present = true;
            // A yes/no value lives in the presence flag alone, so the null draw below must not be
            // applied to it.
            if (type == ColumnType::kBoolean) {
                cell.present = rng_.Chance(0.5);
                continue;
            }
            // Nulls go only to plain, unindexed columns that allow them, about 8% of the time.
            // Keys and references are therefore always filled.
            const bool nullable = (c.flags & jet::column_flags::kCanBeNull) && role == Role::kPlain && !job_.indexed[i];
            if (nullable && rng_.Chance(0.08)) {
                cell.present = false;
                continue;
            }
            switch (type) {
                case ColumnType::kByte:
                    cell.fixed = Le(rng_.Below(101), 1);
                    break;
                case ColumnType::kInteger:
                    // The cast keeps the low two bytes of a negative value right, as Le takes only
                    // those.
                    cell.fixed = Le(std::uint64_t(rng_.Between(-1000, 30000)), 2);
                    break;
                case ColumnType::kLong: {
                    // Drawn even when an id replaces it, so an autonumber or unique column uses up
                    // a draw as a plain one does.
                    std::int64_t v = rng_.Between(0, 100000);
                    if (role == Role::kAutoNumber || role == Role::kUnique) v = id;
                    if (role == Role::kForeign) {
                        // The parent has already been written, and its list holds no deleted rows,
                        // so the reference points to a row that still exists. It works because the
                        // parent's long key equals its row id.
                        const auto& ids = jobs_[std::size_t(job_.parents[i])].live_ids;
                        if (ids.empty())
                            throw std::runtime_error("table " + job_.name + " refers to a table without rows");
                        v = ids[rng_.Below(ids.size())];
                    }
                    cell.fixed = Le(std::uint64_t(v), 4);
                    break;
                }
                case ColumnType::kCurrency:
                    // Currency is a whole number of ten-thousandths. Multiplying by 100 keeps the
                    // amounts to two decimals: a draw of 12345 is stored as 1234500, which reads
                    // as 123.45.
                    cell.fixed = Le(std::uint64_t(rng_.Between(0, 1000000000)) * 100, 8);
                    break;
                case ColumnType::kSingle: {
                    const float f = float(rng_.Unit() * 1000.0);
                    std::uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    cell.fixed = Le(bits, 4);
                    break;
                }
                case ColumnType::kDouble:
                    cell.fixed = DoubleBytes(rng_.Unit() * 1e6 - 1e5);
                    break;
                // Dates are doubles, with whole days before the point and the part of the day
                // after it; 43200 seconds adds 0.5, which is noon.
                case ColumnType::kDateTime:
                    // 2000-01-01 on, to the second.
                    cell.fixed = DoubleBytes(36526.0 + double(rng_.Below(9500)) + double(rng_.Below(86400)) / 86400.0);
                    break;
                case ColumnType::kGuid: {
                    // Two draws fill the 16 bytes, since one draw gives eight.
                    cell.fixed = Le(rng_.Next(), 8);
                    const auto low = Le(rng_.Next(), 8);
                    cell.fixed.insert(cell.fixed.end(), low.begin(), low.end());
                    break;
                }
                case ColumnType::kNumeric: {
                    // Sign, then four u32 words most significant first.
                    const int digits = std::clamp(int(c.precision), 1, 18);
                    // With precision 5 the value runs from 0 to 99999. The cap at 18 digits above
                    // keeps the power of ten within 64 bits.
                    const std::uint64_t v = rng_.Below(std::uint64_t(std::pow(10.0, digits)));
                    // The sign byte is followed by 16 value bytes. A 64-bit value needs only the
                    // last two words, at 9 and 13, and the words before them stay zero; 12345 puts
                    // 39 30 00 00 at 13.
                    cell.fixed.assign(17, 0);
                    cell.fixed[0] = rng_.Chance(0.1) ? 0x80 : 0x00;
                    jet::put::Le32(&cell.fixed[9], std::uint32_t(v >> 32));
                    jet::put::Le32(&cell.fixed[13], std::uint32_t(v));
                    break;
                }
                case ColumnType::kBinary:
                    cell.blob = SiteValues::Ole(rng_, std::size_t(rng_.Between(1, std::max<int>(1, c.length))));
                    break;
                case ColumnType::kText:
                    cell.text = role == Role::kUnique ? SiteValues::UniqueCode(id, MaxChars(i))
                                                      : values_.Text(rng_, MaxChars(i));
                    break;
                case ColumnType::kMemo:
                    cell.text = values_.Memo(rng_, SiteValues::MemoLength(rng_));
                    break;
                case ColumnType::kOle:
                    cell.blob = SiteValues::Ole(rng_, SiteValues::OleLength(rng_));
                    // An OLE value drawn with no bytes is stored as null, not as an empty value.
                    cell.present = !cell.blob.empty();
                    break;
                default:
                    // For types without a case above, null is a valid value when the column allows
                    // it. A required column cannot be filled, so generation stops.
                    if (!(c.flags & jet::column_flags::kCanBeNull))
                        throw std::runtime_error("column " + c.name + " of " + job_.name +
                                                 " has a type the generator does not fill");
                    cell.present = false;
            }
        }
        return cells;
    }

    // Longer text and memos, sometimes a bigger OLE value; keys that must stay unique are kept.
    void Grow(Cells& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Autonumbers, unique keys and foreign keys stay as they were. An indexed plain column
            // may still change, which is fine because its index entry is made from the grown row.
            if (job_.roles[i] != Role::kPlain) continue;
            Cell& cell = cells[i];
            switch (def_.columns[i].column_type()) {
                case ColumnType::kText: {
                    const std::size_t max = MaxChars(i);
                    // Leaves room for the space and some text after it. With a limit of 50, a text
                    // of 30 characters can gain a space and up to 19 more; one of 48 is left
                    // alone.
                    if (cell.present && cell.text.size() + 2 < max)
                        cell.text += u' ' + values_.Text(rng_, max - cell.text.size() - 1);
                    break;
                }
                case ColumnType::kMemo:
                    // A null memo also grows: it becomes a present one that starts out empty.
                    if (!cell.present) cell.text.clear();
                    cell.present = true;
                    cell.text += values_.Memo(rng_, std::size_t(rng_.Between(100, 1000)));
                    break;
                case ColumnType::kOle:
                    // The OLE value is replaced rather than extended, and a null one can gain a
                    // value this way.
                    if (rng_.Chance(0.3)) {
                        cell.blob = SiteValues::Ole(rng_, std::size_t(rng_.Between(500, 6000)));
                        cell.present = true;
                    }
                    break;
                default:
                    break;
            }
        }
    }

    // Returns the field to store in the row: a header alone, or a header with the data behind it.
    // Anything longer than the inline limit is written to the column's stream as a side effect, so
    // calling this twice stores the value twice.
    std::vector<std::uint8_t> LongValue(std::size_t stream, const std::vector<std::uint8_t>& value) {
        std::vector<std::uint8_t> field(LV::kHeaderLen, 0);
        // The length shares a 32-bit word with the storage kind in the top byte, so it has to stay
        // below 2 to the 24th.
        const std::uint32_t len = std::uint32_t(value.size());
        // A value of 40 bytes, for instance, ends up as the header plus 40 bytes in the row and
        // touches no long-value page.
        if (len <= kInlineLongValue) {
            jet::put::Le32(field.data(), len | (std::uint32_t(LV::kInline) << 24));
            field.insert(field.end(), value.begin(), value.end());
            return field;
        }
        RowStream& s = *lv_[stream];
        RowRef first;
        if (len <= jet::row_writing::kLvalSingleMax) {
            jet::put::Le32(field.data(), len | (std::uint32_t(LV::kSingleRow) << 24));
            first = s.Add(value);
        } else {
            // A chain: each part a pointer to the next (0 on the last), then its data.
            std::vector<std::size_t> lengths;
            // Cuts the value into full parts and a remainder, each with four bytes for the
            // pointer. If a part holds C bytes, a value of 2C + 10 gives row lengths C + 4, C + 4
            // and 14.
            for (std::size_t at = 0; at < len; at += jet::row_writing::kLvalChainData)
                lengths.push_back(4 + std::min<std::size_t>(len - at, jet::row_writing::kLvalChainData));
            // A part holds the address of the next one, which is not written yet, so the places of
            // the whole chain are worked out beforehand. Nothing else may be added to this stream
            // until the chain is done.
            const std::vector<RowRef> places = s.Preview(lengths);
            jet::put::Le32(field.data(), len | (std::uint32_t(LV::kChain) << 24));
            for (std::size_t k = 0; k < lengths.size(); ++k) {
                // Zeroed, so the last part, which gets no pointer below, ends the chain with 0.
                std::vector<std::uint8_t> part(lengths[k], 0);
                if (k + 1 < lengths.size()) jet::put::RowPointer(part.data(), places[k + 1].page, places[k + 1].row);
                std::copy_n(value.begin() + std::ptrdiff_t(k * jet::row_writing::kLvalChainData), lengths[k] - 4,
                            part.begin() + 4);
                const RowRef at = s.Add(std::move(part));
                // The pointer to this row is already in the part before it. If the row landed
                // elsewhere the chain would be broken, so generation stops.
                if (at.page != places[k].page || at.row != places[k].row)
                    throw std::logic_error("long value chain moved");
            }
            first = places[0];
        }
        jet::put::RowPointer(&field[LV::kRowPointer], first.page, first.row);
        return field;
    }

    // Turns values into row bytes and writes the long values on the way. A grown row passes here a
    // second time and gets new long-value rows, while those of the first pass stay behind
    // unreferenced.
    std::vector<std::uint8_t> Encode(const Cells& cells) {
        std::vector<StoredField> fields(cells.size());
        std::size_t stream = 0;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const jet::Column& c = def_.columns[i];
            const Cell& cell = cells[i];
            const bool compress = c.extra_flags & jet::column_flags::kExtraCompressedUnicode;
            StoredField& f = fields[i];
            f.present = cell.present;
            // The stream number advances for null long values too; otherwise a null memo would
            // send the next column's value to the wrong stream.
            const std::size_t lv = c.long_value() ? stream++ : 0;
            if (!cell.present || c.column_type() == ColumnType::kBoolean) continue;
            switch (c.column_type()) {
                case ColumnType::kText:
                    f.bytes = EncodeText(cell.text, compress);
                    break;
                case ColumnType::kBinary:
                    f.bytes = cell.blob;
                    break;
                case ColumnType::kMemo:
                    // Memos of more than 1024 characters are stored uncompressed even when the
                    // column allows compression.
                    f.bytes = LongValue(lv, EncodeText(cell.text, compress && cell.text.size() <= 1024));
                    break;
                case ColumnType::kOle:
                    f.bytes = LongValue(lv, cell.blob);
                    break;
                default:
                    f.bytes = cell.fixed;
            }
        }
        std::vector<std::uint8_t> row = EncodeRow(def_, fields);
        if (row.size() > kMaxRowLen)
            throw std::runtime_error("a generated row of " + job_.name + " is longer than a page");
        return row;
    }

    // Takes the keys from the encoded bytes rather than from the cells, so they match what is read
    // back from the row. An index that cannot be keyed stops the run instead of being left
    // incomplete.
    void AddIndexEntries(const std::vector<std::uint8_t>& row, std::uint32_t page, std::uint8_t slot) {
        const std::vector<jet::RowField> fields = jet::SplitRow(row, def_, page);
        const auto no_memo_keys = [this](jet::Bytes) -> std::vector<std::uint8_t> {
            throw std::runtime_error("table " + job_.name +
                                     " indexes a memo column, which the generator does not fill");
        };
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const jet::ExpectedKey key = jet::ExpectedIndexKey(def_, def_.real_indexes[i], fields, no_memo_keys);
            if (key.gap != jet::KeyGap::kNone)
                throw std::runtime_error("the generator cannot compute the keys of an index of " + job_.name +
                                         (key.gap_column ? " (column " + key.gap_column->name + ")" : ""));
            entries_[i].Add(key.bytes, page, slot);
        }
    }

    // A data page is full: its rows meet their fates, as later updates and deletes would.
    void OnClose(std::uint32_t page, std::vector<RowStream::PendingRow>& rows) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            Pending& p = pending_[r];
            const std::uint8_t slot = std::uint8_t(r);
            switch (p.fate) {
                case Fate::kDeleted:
                    // The bytes stay in place and only the flags change. The row gets no index
                    // entry and its id is not made available to other tables.
                    rows[r].flags = D::kDeletedFlag | D::kOverflowFlag;
                    break;  // as Access marks them
                case Fate::kLive:
                    AddIndexEntries(rows[r].bytes, page, slot);
                    job_.live_ids.push_back(p.id);
                    break;
                case Fate::kGrown: {
                    Grow(p.grown_from);
                    std::vector<std::uint8_t> grown = Encode(p.grown_from);
                    // The key comes from the grown values, but the entry names the row's original
                    // page and slot. Those stay valid, as the slot leads on to the overflow row.
                    AddIndexEntries(grown, page, slot);
                    const RowRef to = overflow_.Add(std::move(grown));
                    rows[r].bytes.assign(4, 0);
                    // The original row shrinks to a four-byte pointer to its new place, and the
                    // flag below marks it as such.
                    jet::put::RowPointer(rows[r].bytes.data(), to.page, to.row);
                    rows[r].flags = D::kOverflowFlag;
                    job_.live_ids.push_back(p.id);
                    break;
                }
            }
        }
        pending_.clear();
    }
};

// Order: a table after every table its foreign keys draw from.
std::vector<TableJob> PlanJobs(const jet::Database& db, double scale) {
    // Plans row counts and column roles, then orders the tables. Roles are given in steps that
    // matter: autonumbers first, then unique keys, then foreign keys, and the later steps leave
    // columns that already have a role.
    std::vector<TableJob> jobs;
    for (const jet::CatalogObject* o : db.tables(false)) {
        TableJob job;
        job.name = o->name;
        job.def = &db.table_at(o->id);
        // Template tables with fewer than 20 rows count as 20, so small or empty ones still grow.
        // With a scale of 2.5, a table of 7 rows gets 50; the least is one row.
        job.rows =
            std::uint32_t(std::max<double>(1.0, std::llround(scale * std::max<std::uint32_t>(job.def->num_rows, 20))));
        jobs.push_back(std::move(job));
    }
    // Relationships name the other table by its definition page, so this finds the job for that
    // page. Tables that are not user tables are missing from it and their relationships are
    // skipped.
    std::map<std::uint32_t, std::size_t> by_page;
    for (std::size_t j = 0; j < jobs.size(); ++j) by_page[jobs[j].def->page] = j;
    std::vector<std::vector<std::pair<std::size_t, std::uint32_t>>> refs(jobs.size());  // (column, parent page)
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        TableJob& job = jobs[j];
        const jet::TableDef& def = *job.def;
        job.roles.assign(def.columns.size(), Role::kPlain);
        job.parents.assign(def.columns.size(), -1);
        job.indexed.assign(def.columns.size(), false);
        // Turns a column number into a position in the list. It returns the list's size for an
        // unknown number, which callers must check before indexing.
        const auto position = [&](std::uint16_t number) {
            const jet::Column* c = def.column_by_number(number);
            return c ? std::size_t(c - def.columns.data()) : def.columns.size();
        };
        for (std::size_t i = 0; i < def.columns.size(); ++i)
            if (def.columns[i].flags & jet::column_flags::kAutoLong) {
                job.roles[i] = Role::kAutoNumber;
                job.has_autonumber = true;
            }
        for (const jet::RealIndex& ri : def.real_indexes) {
            for (const jet::IndexColumn& ic : ri.columns)
                if (position(ic.column_number) < def.columns.size()) job.indexed[position(ic.column_number)] = true;
            // Making the first column unique is enough to make the whole key unique, also when the
            // index has more columns.
            const std::size_t lead = ri.columns.empty() ? def.columns.size() : position(ri.columns[0].column_number);
            if (ri.unique() && lead < def.columns.size() && job.roles[lead] == Role::kPlain)
                job.roles[lead] = Role::kUnique;
        }
        for (const jet::LogicalIndex& li : def.logical_indexes) {
            if (!li.foreign_key() || li.real_index >= def.real_indexes.size() || !by_page.count(li.rel_table_page))
                continue;
            const jet::RealIndex& ri = def.real_indexes[li.real_index];
            // Only single-column references are filled as foreign keys.
            if (ri.columns.size() != 1) continue;
            const std::size_t col = position(ri.columns[0].column_number);
            if (col >= def.columns.size() || job.roles[col] != Role::kPlain) continue;  // the referenced side
            job.roles[col] = Role::kForeign;
            refs[j].emplace_back(col, li.rel_table_page);
        }
    }
    // Parents first; the template's relationships form no cycle of foreign keys.
    std::vector<TableJob> ordered;
    std::vector<bool> placed(jobs.size(), false);
    // Maps a job's first position to its place in the ordered list, since the parent numbers must
    // fit the list that is returned.
    std::vector<std::size_t> new_index(jobs.size());
    // Goes over the tables until all are placed. If A refers to B and stands before it, the first
    // pass skips A and places B at 0, and the second places A at 1 with parent 0.
    while (ordered.size() < jobs.size()) {
        bool progress = false;
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (placed[j]) continue;
            const bool ready = std::all_of(refs[j].begin(), refs[j].end(), [&](const auto& r) {
                return placed[by_page[r.second]] || by_page[r.second] == j;
            });
            if (!ready) continue;
            for (const auto& [col, parent] : refs[j]) jobs[j].parents[col] = int(new_index[by_page[parent]]);
            new_index[j] = ordered.size();
            placed[j] = progress = true;
            // The job is moved out. What remains at j is not used again, because placed[j] makes
            // later passes skip it.
            ordered.push_back(std::move(jobs[j]));
        }
        // A full pass that placed nothing would repeat forever, so it is an error.
        if (!progress) throw std::runtime_error("the template's foreign keys form a cycle");
    }
    return ordered;
}

// The pages the template's tables own, which the generated rows replace.
std::vector<std::uint32_t> OldTablePages(const jet::Database& db, const std::vector<TableJob>& jobs) {
    // Gathers the pages of the data, index and long-value maps, along with the bitmap pages that
    // store the larger maps.
    std::vector<std::uint32_t> out;
    const auto add = [&](jet::RowPointer at) {
        if (at.empty()) return;
        const jet::PageRef holder = db.page(at.page);
        const jet::UsageMap m =
            jet::DecodeUsageMap(jet::RowBytes(*holder, at.page, at.row), at.page, db.page_count(), db.fetcher());
        out.insert(out.end(), m.pages.begin(), m.pages.end());
        out.insert(out.end(), m.bitmap_pages.begin(), m.bitmap_pages.end());
    };
    for (const TableJob& job : jobs) {
        const jet::TableDef& def = *job.def;
        add(def.owned_map);
        add(def.free_map);
        for (const jet::RealIndex& ri : def.real_indexes) add(ri.usage_map);
        for (const jet::LongValueMaps& m : def.long_value_maps) add(m.owned), add(m.free);
    }
    // The same page can be listed by several maps, such as the owned and the free one. Generate
    // searches the result by halving, so it must be sorted.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    // The definitions stay where the catalog names them.
    std::erase_if(out, [&](std::uint32_t p) {
        return std::any_of(jobs.begin(), jobs.end(), [&](const TableJob& j) {
            return std::find(j.def->pages.begin(), j.def->pages.end(), p) != j.def->pages.end();
        });
    });
    return out;
}

// Writes a definition's buffer back over its own pages (the first page whole, the others
// from their 8-byte header on).
void WriteTableDef(PageFile& file, const jet::Database& db, const jet::TableDef& def,
                   const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < def.pages.size(); ++k) {
        jet::Page page;
        const jet::PageRef old = db.page(def.pages[k]);
        // Starts from the page as it was, so a continuation page keeps its header and bytes past
        // the end of the definition are unchanged.
        std::copy(old->begin(), old->end(), page.begin());
        const std::size_t from = k == 0 ? 0 : jet::tdef_layout::kContinuationHeader;
        // With 4096-byte pages, a definition of 5000 bytes puts 4096 on the first page and the
        // other 904 on the second, from byte 8 on.
        const std::size_t n = std::min(bytes.size() - at, jet::kPageSize - from);
        std::copy_n(bytes.begin() + std::ptrdiff_t(at), n, page.begin() + std::ptrdiff_t(from));
        at += n;
        file.Write(def.pages[k], page);
    }
}

struct Result {
    std::uint32_t pages = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // per job: inserted, live
    std::vector<std::string> names;
};

// Builds the whole file once. The order is template pages, space for map holders, the tables, the
// maps, the patched definitions, and last the global map. A dry run takes the same steps, so its
// page count holds for a real run with the same scale and seed.
Result Generate(const jet::Database& db, const std::string& out, double scale, std::uint64_t seed, bool dry) {
    if (db.header().encrypted()) throw std::runtime_error("the template is encrypted; use a plain one");
    std::vector<TableJob> jobs = PlanJobs(db, scale);
    const std::vector<std::uint32_t> freed = OldTablePages(db, jobs);
    PageFile file(out, dry);
    // The template's pages are allocated before anything else, so they keep their numbers and the
    // catalog's references to them remain valid.
    const std::uint32_t template_pages = file.Allocate(db.page_count()) + db.page_count();
    for (std::uint32_t p = 0; p < template_pages; ++p) {
        // Pages of the old rows and indexes are blanked and later marked free in the global map;
        // the rest are copied as they are.
        const bool blank = std::binary_search(freed.begin(), freed.end(), p);
        file.Write(p, blank ? jet::PageData{} : *db.page(p));
    }
    std::size_t map_count = 0;
    // Two maps for the table, one per index and two per long-value entry: three indexes and two
    // memo columns make 2 + 3 + 4 = 9. This must agree with the calls to add_map in Run.
    for (const TableJob& j : jobs) map_count += 2 + j.def->real_indexes.size() + 2 * j.def->long_value_maps.size();
    jet::RowPacker holder_plan;
    for (std::size_t i = 0; i < map_count; ++i) holder_plan.Add(jet::kMapRowLen);
    // The holder pages come ahead of the tables, though their rows are known only afterwards. That
    // works because the count depends on the number of maps alone, each taken at a fixed length.
    const std::uint32_t holders_first = file.Allocate(holder_plan.page_count());

    const SiteValues values;
    std::vector<std::vector<std::uint8_t>> holder_rows;
    std::vector<MapPlan> maps;
    std::vector<TablePatch> patches(jobs.size());
    // The tables run in planned order, each with its own seed: seed 1 gives 1000003 for the first
    // table and 1000004 for the second.
    for (std::size_t j = 0; j < jobs.size(); ++j)
        TableWriter(file, values, jobs[j], jobs, seed * 1000003u + j).Run(patches[j], holder_rows, maps);

    // Each map's row, and its 0x05 pages when its pages span more than an inline map covers.
    for (const MapPlan& m : maps) {
        // An empty map has no first or last page, so it passes the empty range 1 to 0.
        const jet::UsageMapForm form =
            m.pages.empty() ? jet::ChooseUsageMapForm(1, 0) : jet::ChooseUsageMapForm(m.pages.front(), m.pages.back());
        const std::uint32_t first = file.Allocate(std::uint32_t(form.windows.size()));
        std::vector<std::uint32_t> numbers(form.windows.size());
        for (std::uint32_t k = 0; k < numbers.size(); ++k) numbers[k] = first + k;
        jet::EncodedUsageMap encoded = jet::EncodeUsageMap(form, m.pages, numbers);
        for (std::size_t k = 0; k < numbers.size(); ++k) file.Write(numbers[k], encoded.bitmap_pages[k]);
        holder_rows[m.row] = std::move(encoded.row);
    }
    std::vector<jet::RowPointer> holder_refs;
    {
        jet::RowPageWriter holders(0, holders_first, [&](std::uint32_t n, const jet::Page& p) { file.Write(n, p); });
        // Written in the order the rows were reserved, so holder_refs[i] is the address of holder
        // row i, which the patches rely on.
        for (const auto& row : holder_rows) {
            const auto ref = holders.Add(row);
            holder_refs.push_back({ref.page, ref.row});
        }
        holders.Finish();
        // Only as many pages as were planned have been reserved, so a different count would mean
        // the rows no longer fit that run.
        if (holders.page_count() != holder_plan.page_count()) throw std::logic_error("holder pages planned wrong");
    }

    namespace T = jet::tdef_layout;
    for (const TablePatch& patch : patches) {
        const jet::TableDef& def = *patch.job->def;
        // A copy of the template's definition: only counts, map pointers and index roots change,
        // and columns and relationships stay as they are.
        std::vector<std::uint8_t> bytes = def.bytes;
        const auto ref = [&](std::size_t at, std::size_t row) {
            jet::put::RowPointer(&bytes[at], holder_refs[row].page, holder_refs[row].row);
        };
        jet::put::Le32(&bytes[T::kNumRows], patch.live_rows);
        if (patch.job->has_autonumber) jet::put::Le32(&bytes[T::kAutonumber], patch.last_id);
        ref(T::kOwnedMap, patch.owned);
        ref(T::kFreeMap, patch.free);
        for (std::size_t i = 0; i < def.real_indexes.size(); ++i) {
            ref(def.real_indexes[i].def_offset + T::kRealIdxUsageMap, patch.index_maps[i]);
            jet::put::Le32(&bytes[def.real_indexes[i].def_offset + T::kRealIdxRoot], patch.index_roots[i]);
        }
        for (std::size_t i = 0; i < def.long_value_maps.size(); ++i) {
            ref(def.long_value_maps[i].def_offset + 2, patch.lv_maps[i].first);  // u16 column, u32 owned, u32 free
            ref(def.long_value_maps[i].def_offset + 6, patch.lv_maps[i].second);
        }
        WriteTableDef(file, db, def, bytes);
    }

    // The global map: everything in use but the replaced pages.
    const jet::GlobalMapLayout layout = jet::PlanGlobalMap(file.next());
    const std::uint32_t bitmap_first = file.Allocate(layout.bitmap_pages);
    // Asks for the next page again, as the count now includes the bitmap pages just taken.
    jet::EncodedUsageMap global = jet::EncodeGlobalMap(file.next(), bitmap_first, layout.bitmap_pages);
    // Sets the bit of each replaced page to mark it free. In the bitmap form, if a bitmap page
    // covers B pages, page B + 10 is bit 10 of the second one: byte 1, mask 4.
    for (std::uint32_t p : freed) {
        const std::uint32_t bit = p % jet::usage_layout::kPagesPerBitmapPage;
        if (layout.inline_map)
            global.row[jet::usage_layout::kInlineBitmap + p / 8] |= std::uint8_t(1u << (p % 8));
        else
            global.bitmap_pages[p / jet::usage_layout::kPagesPerBitmapPage]
                               [jet::usage_layout::kBitmapPageData + bit / 8] |= std::uint8_t(1u << (bit % 8));
    }
    // Replaces the template's own global map, which was copied to page 1 with the other pages.
    file.Write(1, jet::BuildGlobalMapPage(global.row));
    for (std::uint32_t k = 0; k < layout.bitmap_pages; ++k) file.Write(bitmap_first + k, global.bitmap_pages[k]);

    Result result;
    result.pages = file.next();
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        result.names.push_back(jobs[j].name);
        result.rows.emplace_back(jobs[j].rows, patches[j].live_rows);
    }
    file.Close();
    return result;
}

int Main(int argc, char** argv) {
    std::uint64_t seed = 1;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // Without a number after it, --seed is taken as an ordinary argument. A value that is not
        // a number throws and ends in main's handler.
        if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = std::stoull(argv[++i]);
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 3) {
        std::fprintf(stderr,
                     "usage: jetgen [--seed N] TEMPLATE OUT MEGABYTES\n"
                     "Fills TEMPLATE's user tables with generated rows into OUT (about MEGABYTES), "
                     "with deletes and growth.\n");
        return 3;
    }
    const auto db = jet::Database::Open(args[0]);
    // For example, 100 megabytes at 4096 bytes a page is 25600 pages.
    const double target_pages = std::stod(args[2]) * 1048576.0 / double(jet::kPageSize);
    // Dry runs give the pages per row: a small one, then one near the size asked for.
    double rows_in_template = 0;
    // Uses the same minimum of 20 rows as PlanJobs, so that a scale of 1 stands for this sum.
    for (const jet::CatalogObject* o : db->tables(false))
        rows_in_template += std::max<std::uint32_t>(db->table_at(o->id).num_rows, 20);
    const double base = db->page_count();
    if (target_pages <= base + 8) throw std::runtime_error("the size asked for is below the template's own");
    // Sized to insert about 20000 rows over all tables, whatever the template holds.
    double scale = 20000.0 / std::max(1.0, rows_in_template);
    for (int round = 0; round < 2; ++round) {
        const std::uint32_t pages = Generate(*db, args[1], scale, seed, true).pages;
        // The template's own pages do not grow with the scale, so they are taken off both sides.
        // With a base of 600, a target of 25600 and 1600 pages from the dry run, the scale is
        // multiplied by 25000 / 1000 = 25.
        scale *= (target_pages - base) / std::max(1.0, double(pages) - base);
    }
    const Result r = Generate(*db, args[1], scale, seed, false);
    std::printf("%s: %u pages (%.1f MB)\n", args[1].c_str(), r.pages, r.pages * double(jet::kPageSize) / 1048576.0);
    for (std::size_t j = 0; j < r.names.size(); ++j)
        std::printf("  %s: %u rows inserted, %u live\n", r.names[j].c_str(), r.rows[j].first, r.rows[j].second);
    return 0;
}

}  // namespace
}  // namespace jetgen

// Exit codes: 0 when the file is written, 3 for wrong arguments, 2 when something throws, with the
// reason on stderr.
int main(int argc, char** argv) {
    try {
        return jetgen::Main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "jetgen: %s\n", e.what());
        return 2;
    }
}
