#include "jet/catalog/database.h"

#include <algorithm>

#include "jet/core/error.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/usage/usage_map.h"

namespace jet {

namespace D = data_layout;

std::unique_ptr<Database> Database::Open(const std::string& path, const std::string& password, CatalogReading catalog) {
    return Open(OpenFile(path, OpenMode::kReadOnlyDenyWrite), password, catalog);
}

std::unique_ptr<Database> Database::Open(std::unique_ptr<File> file, const std::string& password,
                                         CatalogReading catalog) {
    // Read enough of page 0 to name the format before insisting on a whole page.
    PageData first{};
    const std::size_t got = file->read(0, first);
    const FileFormat format = DetectFormat(std::span<const std::uint8_t>(first.data(), got));
    if (format != FileFormat::kJet4 || got < kPageSize) {
        if (format == FileFormat::kJet4)
            throw Error(ErrorCode::kCorrupt, "file too short for a Jet 4 database", 0, std::uint32_t(got));
        ParseHeader(std::span<const std::uint8_t>(first.data(), got));  // throws, naming the format
    }
    std::unique_ptr<Database> db(new Database());
    db->header_ = ParseHeader(first);
    CheckPassword(first, password);
    db->pager_ = std::make_unique<Pager>(std::move(file), db->header_.encoding_key);
    if (db->pager_->page_count() <= kCatalogPage)
        throw Error(ErrorCode::kCorrupt, "file too short for a Jet 4 database");
    if (catalog == CatalogReading::kAll) db->LoadCatalog();
    return db;
}

void Database::LoadCatalog() {
    const TableDef& cat = table_at(kCatalogPage);
    const Column* id = cat.find_column("Id");
    const Column* parent = cat.find_column("ParentId");
    const Column* name = cat.find_column("Name");
    const Column* type = cat.find_column("Type");
    const Column* flags = cat.find_column("Flags");
    if (!id || !parent || !name || !type || !flags)
        ThrowCorrupt("system catalog lacks one of Id, ParentId, Name, Type, Flags", kCatalogPage, 0);
    auto index_of = [&](const Column* c) { return std::size_t(c - cat.columns.data()); };
    ForEachRow(cat, [&](const RowRef& r) {
        const auto fields = SplitRow(r.bytes, cat, r.location.page);
        auto integer = [&](const Column* c) -> std::int64_t {
            const RowField& f = fields[index_of(c)];
            return f.present ? DecodeField(*c, f, r.location.page).integer : 0;
        };
        CatalogObject o;
        o.id = std::uint32_t(integer(id));
        o.parent_id = std::uint32_t(integer(parent));
        o.type = std::int16_t(integer(type));
        o.flags = std::uint32_t(integer(flags));
        const RowField& nf = fields[index_of(name)];
        if (nf.present) o.name = DecodeText(nf.data);
        o.row = r.address;
        objects_.push_back(std::move(o));
    });
    // Every catalog lists itself; without that row, its rows (or the pages holding them) are lost,
    // and an empty list of tables would pass for a healthy file.
    const bool lists_itself = std::any_of(objects_.begin(), objects_.end(),
                                          [](const CatalogObject& o) { return o.is_table() && o.id == kCatalogPage; });
    if (!lists_itself) ThrowCorrupt("the system catalog holds no row for itself: its rows are lost", kCatalogPage, 0);
}

std::vector<std::string> CatalogDefinitionProblems(const TableDef& catalog) {
    // Numbers and dates fixed in every row, the rest variable.
    static constexpr struct {
        const char* name;
        ColumnType type;
        bool fixed;
    } kColumns[] = {
        {"Id", ColumnType::kLong, true},
        {"ParentId", ColumnType::kLong, true},
        {"Name", ColumnType::kText, false},
        {"Type", ColumnType::kInteger, true},
        {"DateCreate", ColumnType::kDateTime, true},
        {"DateUpdate", ColumnType::kDateTime, true},
        {"Owner", ColumnType::kBinary, false},
        {"Flags", ColumnType::kLong, true},
        {"Database", ColumnType::kMemo, false},
        {"Connect", ColumnType::kMemo, false},
        {"ForeignName", ColumnType::kText, false},
        {"RmtInfoShort", ColumnType::kBinary, false},
        {"RmtInfoLong", ColumnType::kOle, false},
        {"Lv", ColumnType::kOle, false},
        {"LvProp", ColumnType::kOle, false},
        {"LvModule", ColumnType::kOle, false},
        {"LvExtra", ColumnType::kOle, false},
    };
    std::vector<std::string> problems;
    for (const auto& known : kColumns) {
        const Column* c = catalog.find_column(known.name);
        if (!c)
            problems.push_back(std::string("the system catalog has no column ") + known.name);
        else if (c->column_type() != known.type)
            problems.push_back(std::string("the system catalog's column ") + known.name + " is a " +
                               ColumnTypeName(c->type) + ", not a " + ColumnTypeName(std::uint8_t(known.type)));
        else if (c->fixed() != known.fixed)
            problems.push_back(std::string("the system catalog's column ") + known.name + " is " +
                               (c->fixed() ? "fixed" : "variable") + " in its rows, not " +
                               (known.fixed ? "fixed" : "variable"));
        else if (const auto size = LengthOfType(known.type); size && c->fixed() && c->length != *size)
            problems.push_back(std::string("the system catalog's column ") + known.name + " holds " +
                               std::to_string(c->length) + " bytes, not " + std::to_string(*size));
        // Jet numbers the catalog's objects itself: a counter on its Id would be overtaken by the
        // Ids a compaction gives the tables (their new pages).
        else if (c->flags & column_flags::kAutoLong)
            problems.push_back(std::string("the system catalog's column ") + known.name + " is an AutoNumber");
    }
    for (const Column& c : catalog.columns) {
        const bool known =
            std::any_of(std::begin(kColumns), std::end(kColumns), [&](const auto& k) { return c.name == k.name; });
        if (!known) problems.push_back("the system catalog has a column no Jet 4 catalog has: " + c.name);
    }
    return problems;
}

std::vector<const CatalogObject*> Database::tables(bool include_system) const {
    std::vector<const CatalogObject*> out;
    for (const auto& o : objects_)
        if (o.is_table() && (include_system || !o.is_system())) out.push_back(&o);
    return out;
}

const TableDef& Database::table_at(std::uint32_t tdef_page) const {
    std::lock_guard lock(tables_mutex_);
    auto& slot = tables_[tdef_page];
    if (!slot) {
        try {
            slot = std::make_unique<TableDef>(ReadTableDef(*pager_, tdef_page));
        } catch (...) {
            tables_.erase(tdef_page);
            throw;
        }
    }
    return *slot;
}

const TableDef& Database::table(const std::string& name) const {
    const CatalogObject* found = nullptr;
    for (const auto& o : objects_)
        if (o.is_table() && o.name == name) {
            found = &o;
            break;
        }
    if (!found) {
        auto lower = [](std::string s) {
            for (auto& c : s)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            return s;
        };
        for (const auto& o : objects_)
            if (o.is_table() && lower(o.name) == lower(name)) {
                found = &o;
                break;
            }
    }
    if (!found) throw Error(ErrorCode::kNotFound, "no table named \"" + name + "\"");
    if (found->id >= pager_->page_count())
        throw Error(ErrorCode::kCorrupt, "table \"" + name + "\" has a definition page past the end of the file",
                    found->id, 0);
    return table_at(found->id);
}

void Database::ForEachDataPage(const TableDef& table, const std::function<void(std::uint32_t)>& visit) const {
    // The owned-pages map lists the table's data pages; a listed page that is not a data
    // page of this table (a stale bit) is passed over, as Jet does.
    const PageRef holder = pager_->page(table.owned_map.page);
    const Bytes row = RowBytes(*holder, table.owned_map.page, table.owned_map.row);
    const UsageMap map =
        DecodeUsageMap(row, table.owned_map.page, pager_->page_count(), fetcher(), [&](std::uint32_t n) {
            const PageRef p = pager_->page(n);
            if ((*p)[0] == D::kPageType && U32(*p, D::kOwner, n) == table.page) visit(n);
        });
    // Pages listed past the end were cut off (a truncated file): their rows are lost.
    if (map.bits_past_end != 0)
        ThrowCorrupt(
            "the owned-pages map lists " + std::to_string(map.bits_past_end) + " pages past the end of the file",
            table.owned_map.page, table.owned_map.row);
}

std::vector<std::uint32_t> Database::DataPages(const TableDef& table) const {
    std::vector<std::uint32_t> pages;
    ForEachDataPage(table, [&](std::uint32_t n) { pages.push_back(n); });
    return pages;
}

PageFetch Database::fetcher() const {
    auto hold = std::make_shared<PageRef>();
    return [this, hold](std::uint32_t n) -> std::span<const std::uint8_t> {
        *hold = pager_->page(n);
        return **hold;
    };
}

RowRef Database::Follow(RowPointer address, PageRef page) const {
    const std::optional<RowSlot> slot = ReadSlot(*page, address.page, address.row);
    if (!slot) ThrowCorrupt("row pointer to a missing row", address.page, address.row);
    return Follow(address, std::move(page), *slot);
}

RowRef Database::Follow(RowPointer address, PageRef page, const RowSlot& first, RowSlot* last) const {
    // An overflow row's first 4 bytes point on; targets may themselves overflow. A cycle is
    // found by comparing with a mark moved to where the walk is after 1, 2, 4, ... steps
    // (Brent's method), so following a row allocates nothing.
    RowPointer at = address, mark = address;
    std::uint64_t steps = 0, next_mark = 1;
    RowSlot s = first;
    while (true) {
        const Bytes bytes = Bytes(*page).subspan(s.start, s.length);
        // Only the header slot is checked for deletion: overflow targets carry 0x8000 too.
        if (at == address && s.deleted()) ThrowCorrupt("row pointer to a deleted row", at.page, at.row);
        if (!s.overflow()) {
            if (last) *last = s;
            return RowRef{address, at, bytes, page};
        }
        if (bytes.size() < 4) ThrowCorrupt("overflow row too short", at.page, s.start);
        at = RowPointer::FromU32(U32(bytes, 0, at.page));
        if (at == mark) ThrowCorrupt("overflow rows form a cycle", address.page, address.row);
        if (++steps == next_mark) {
            mark = at;
            next_mark *= 2;
            steps = 0;
        }
        page = pager_->page(at.page);
        if ((*page)[0] != D::kPageType)
            ThrowCorrupt("overflow row points at a page that is not a data page", at.page, 0);
        const std::optional<RowSlot> slot = ReadSlot(*page, at.page, at.row);
        if (!slot) ThrowCorrupt("row pointer to a missing row", at.page, at.row);
        s = *slot;
    }
}

RowRef Database::ResolveRow(RowPointer address) const { return Follow(address, pager_->page(address.page)); }

RowRef Database::HeaderRow(RowPointer at, const PageRef& page, const RowSlot& slot,
                           const std::function<bool(std::uint32_t)>& owned, bool& here, RowSlot* last) const {
    if (!slot.overflow()) {
        here = true;
        if (last) *last = slot;
        return RowRef{at, at, Bytes(*page).subspan(slot.start, slot.length), page};
    }
    // Overflowed: given here only when its data lies outside the table's pages.
    RowRef row = Follow(at, page, slot, last);
    here = !owned(row.location.page);
    return row;
}

namespace {

// Overflowed rows are given where their data lies, so a scan must know, at each slot flagged
// 0x8000, whether a live row's overflow pointer leads there (deleted rows carry the same
// flag). Those places are gathered a window at a time, at most this many, so the memory a
// scan needs does not grow with the table.
constexpr std::size_t kTargetWindow = 2048;
constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// A place and the header slot whose pointer leads there, sorted by place.
std::uint64_t TargetEntry(RowPointer location, RowPointer header) {
    return std::uint64_t{location.ToU32()} << 32 | header.ToU32();
}
std::uint32_t TargetPlace(std::uint64_t entry) { return std::uint32_t(entry >> 32); }
RowPointer TargetHeader(std::uint64_t entry) { return RowPointer::FromU32(std::uint32_t(entry)); }

// Sorts the window, keeps the first header for each place and at most kTargetWindow places;
// returns the first place left out (kNoLimit if none).
std::uint64_t SettleWindow(std::vector<std::uint64_t>& window) {
    std::sort(window.begin(), window.end());
    window.erase(std::unique(window.begin(), window.end(),
                             [](std::uint64_t a, std::uint64_t b) { return TargetPlace(a) == TargetPlace(b); }),
                 window.end());
    if (window.size() <= kTargetWindow) return kNoLimit;
    const std::uint64_t limit = TargetPlace(window[kTargetWindow]);
    window.resize(kTargetWindow);
    return limit;
}

}  // namespace

Database::RowPages Database::RowPagesOf(std::span<const std::uint32_t> data_pages) const {
    RowPages out;
    out.own.assign(pager_->page_count(), false);
    for (const std::uint32_t n : data_pages)
        if (n < out.own.size() && !out.own[n]) {
            out.own[n] = true;
            out.pages.push_back(n);
        }
    std::sort(out.pages.begin(), out.pages.end());
    return out;
}

void Database::ForEachRow(const TableDef& table, const std::function<void(const RowRef&)>& visit) const {
    const RowPages pages = RowPagesOf(DataPages(table));
    ForEachRow(
        table, pages.pages, [&](std::uint32_t n) { return pages.owned(n); }, visit);
}

void Database::ForEachRow(const TableDef&, std::span<const std::uint32_t> pages,
                          const std::function<bool(std::uint32_t)>& owned,
                          const std::function<void(const RowRef&)>& visit) const {
    // Calls `take(place, header)` for each live overflowed row from slot `from` on whose data
    // lies on the table's pages, in slot order, until it returns false.
    const auto overflowed = [&](RowPointer from, const auto& take) {
        for (auto it = std::lower_bound(pages.begin(), pages.end(), from.page); it != pages.end(); ++it) {
            const std::uint32_t n = *it;
            const PageRef page = pager_->page(n);
            const auto slots = ReadSlots(*page, n);
            for (std::size_t r = n == from.page ? from.row : 0; r < slots.size(); ++r) {
                if (!slots[r].live() || !slots[r].overflow()) continue;
                bool here = false;
                const RowRef row = HeaderRow(RowPointer{n, std::uint8_t(r)}, page, slots[r], owned, here);
                if (!here && !take(row.location, row.address)) return;
            }
        }
    };

    // The window of places from `start` on, and the first place past it. The first gathering
    // reads every overflowed row and learns whether their places rise in slot order (rows moved
    // in turn to the table's end do); if so, each later window goes on from the row after the
    // last one, else every row is read again.
    std::vector<std::uint64_t> window;
    bool first = true, rising = true;
    std::uint64_t last_place = 0, seen = 0;
    RowPointer resume;  // rising: the first row no window has taken yet
    const auto gather = [&](std::uint64_t start) {
        window.clear();
        std::uint64_t limit = kNoLimit;
        if (first || !rising) {
            overflowed(RowPointer{}, [&](RowPointer place, RowPointer header) {
                const std::uint32_t at = place.ToU32();
                if (first) {
                    if (seen > 0 && at <= last_place) rising = false;
                    last_place = at;
                    if (seen++ == kTargetWindow) resume = header;
                }
                if (at < start || at >= limit) return true;
                window.push_back(TargetEntry(place, header));
                if (window.size() == 2 * kTargetWindow) limit = std::min(limit, SettleWindow(window));
                return true;
            });
            limit = std::min(limit, SettleWindow(window));
        } else {
            overflowed(resume, [&](RowPointer place, RowPointer header) {
                if (window.size() < kTargetWindow) {
                    window.push_back(TargetEntry(place, header));
                    return true;
                }
                limit = place.ToU32();
                resume = header;
                return false;
            });
        }
        first = false;
        return limit;
    };

    std::uint64_t limit = gather(0);
    std::size_t next = 0;  // the window's first place not passed yet
    for (const std::uint32_t n : pages) {
        const PageRef page = pager_->page(n);
        const auto slots = ReadSlots(*page, n);
        for (std::size_t r = 0; r < slots.size(); ++r) {
            const RowPointer at{n, std::uint8_t(r)};
            if (at.ToU32() >= limit) {
                limit = gather(limit);
                next = 0;
            }
            while (next < window.size() && TargetPlace(window[next]) < at.ToU32()) ++next;
            const bool target = next < window.size() && TargetPlace(window[next]) == at.ToU32();
            if (slots[r].deleted()) {
                if (target)
                    visit(RowRef{TargetHeader(window[next]), at, Bytes(*page).subspan(slots[r].start, slots[r].length),
                                 page});
                continue;
            }
            bool here = false;
            const RowRef row = HeaderRow(at, page, slots[r], owned, here);
            if (here) visit(row);
        }
    }
}

void Database::ForEachRowHeader(std::span<const std::uint32_t> range, const std::function<bool(std::uint32_t)>& owned,
                                const std::function<void(const RowRef&)>& row,
                                const std::function<void(const RowRef&)>& moved) const {
    for (const std::uint32_t n : range) {
        const PageRef page = pager_->page(n);
        const auto slots = ReadSlots(*page, n);
        for (std::size_t r = 0; r < slots.size(); ++r) {
            if (!slots[r].live()) continue;
            bool here = false;
            RowSlot last;
            const RowRef found = HeaderRow(RowPointer{n, std::uint8_t(r)}, page, slots[r], owned, here, &last);
            if (here)
                row(found);
            else if (last.deleted())
                moved(found);
        }
    }
}

std::vector<std::uint8_t> Database::ReadLongValue(Bytes field, std::uint32_t page) const {
    return jet::ReadLongValue(*pager_, field, page);
}

void Database::DecodeField(const Column& c, const RowField& f, std::uint32_t page, Value& v) const {
    if (c.column_type() == ColumnType::kBoolean) {
        v.Clear();
        v.kind = Value::Kind::kBoolean;
        v.integer = f.present ? 1 : 0;
        return;
    }
    // An empty long-value field is how Jackcess stores some nulls.
    if (!f.present || (c.long_value() && f.data.empty())) return v.Clear();
    if (!c.long_value()) return DecodeFixedValueInto(c.column_type(), f.data, c.scale, page, v);
    if (c.column_type() == ColumnType::kMemo) {
        // The stored bytes pass through `bytes`, which holds nothing once the text is decoded.
        jet::ReadLongValue(*pager_, f.data, page, v.bytes);
        v.kind = Value::Kind::kText;
        DecodeTextInto(v.bytes, v.text);
        v.bytes.clear();
    } else {
        jet::ReadLongValue(*pager_, f.data, page, v.bytes);
        v.kind = Value::Kind::kBinary;
        v.text.clear();
    }
    v.integer = 0;
    v.real = 0;
}

Value Database::DecodeField(const Column& c, const RowField& f, std::uint32_t page) const {
    Value v;
    DecodeField(c, f, page, v);
    return v;
}

void Database::DecodeRow(const TableDef& table, const RowRef& row, std::vector<RowField>& fields,
                         std::vector<Value>& values) const {
    SplitRow(row.bytes, table, row.location.page, fields);
    values.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        DecodeField(table.columns[i], fields[i], row.location.page, values[i]);
}

std::vector<Value> Database::DecodeRow(const TableDef& table, const RowRef& row) const {
    std::vector<RowField> fields;
    std::vector<Value> values;
    DecodeRow(table, row, fields, values);
    return values;
}

}  // namespace jet
