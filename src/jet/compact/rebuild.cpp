#include "jet/compact/rebuild.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "jet/core/bytes.h"
#include "jet/core/error.h"
#include "jet/catalog/database.h"
#include "jet/core/pager.h"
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
// holders need every range), then written in that order. Writing repeats the planning
// arithmetic with the same inputs and checks it lands on the same pages.

namespace jet {
namespace {


[[noreturn]] void Inconsistent(const std::string& what) {
    throw Error(ErrorCode::kUnsupported, "重建数据库时布局不一致: " + what);
}

// Columns holding object Ids, which change with the tables' TDEF pages.
struct IdColumnRule {
    const char* table;
    const char* column;
};
constexpr IdColumnRule kIdColumns[] = {
    {"MSysObjects", "Id"},
    {"MSysObjects", "ParentId"},
    {"MSysACEs", "ObjectId"},
    {"MSysNavPaneGroupToObjects", "ObjectID"},
    {"MSysNavPaneGroups", "ObjectID"},
    {"MSysNavPaneObjectIDs", "Id"},
};

using IdMap = std::unordered_map<std::uint32_t, std::uint32_t>;  // old TDEF page -> new

namespace LV = long_value_layout;
using data_page::kLvalChainData;
using data_page::kLvalSingleMax;

// Where a column's bytes lie in its row; nullopt when null or absent.
struct FieldSpan {
    std::size_t start = 0, length = 0;
};
std::optional<FieldSpan> Locate(Bytes row, const std::vector<RowField>& fields, const TableDef& def, const Column& column) {
    const std::size_t i = std::size_t(&column - def.columns.data());
    if (i >= fields.size() || !fields[i].present || fields[i].data.empty()) return std::nullopt;
    return FieldSpan{std::size_t(fields[i].data.data() - row.data()), fields[i].data.size()};
}



struct TableInfo {
    std::string name;
    const TableDef& def;
    std::vector<const Column*> id_columns;  // columns whose values are object Ids
};

// What planning decided for one table; writing follows it exactly.
struct TablePlan {
    std::uint32_t tdef_first = 0;
    std::uint32_t data_first = 0, data_pages = 0;
    std::vector<std::uint32_t> data_room;
    struct LongValues {
        std::uint32_t first = 0, pages = 0;
        std::vector<std::uint32_t> room;
    };
    std::vector<LongValues> long_values;  // one per long-value column, in column order
    // For each of the TDEF's long-value map entries, which of long_values it describes (-1:
    // an entry naming no long-value column, whose maps are left empty).
    std::vector<int> map_columns;
    struct Index {
        std::uint32_t first = 0, pages = 0, root = 0;
    };
    std::vector<Index> indexes;  // parallel to def.real_indexes
    std::uint32_t bitmap_first = 0, bitmap_pages = 0;
    std::uint32_t live_rows = 0;
    std::vector<RowPointer> map_refs;  // owned, free, per index, per LV column (owned, free)
    std::uint32_t end = 0;             // first page after the region
};

// One usage map of a table: the range it covers and the pages it marks.
struct MapSpec {
    std::uint32_t first = 0, last = 0;  // first > last: empty
    std::vector<std::uint32_t> pages;
};

std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint32_t> v(count);
    for (std::uint32_t i = 0; i < count; ++i) v[i] = first + i;
    return v;
}

std::vector<MapSpec> TableMaps(const TablePlan& plan) {
    std::vector<MapSpec> maps;
    const auto range = [](std::uint32_t first, std::uint32_t count, std::vector<std::uint32_t> pages) {
        return count ? MapSpec{first, first + count - 1, std::move(pages)} : MapSpec{first, first - 1, {}};
    };
    maps.push_back(range(plan.data_first, plan.data_pages, Range(plan.data_first, plan.data_pages)));
    maps.push_back(range(plan.data_first, plan.data_pages, plan.data_room));
    for (const auto& ix : plan.indexes) maps.push_back(range(ix.first, ix.pages, Range(ix.first, ix.pages)));
    for (const int c : plan.map_columns) {
        const TablePlan::LongValues none;
        const auto& lv = c < 0 ? none : plan.long_values[std::size_t(c)];
        maps.push_back(range(lv.first, lv.pages, Range(lv.first, lv.pages)));
        maps.push_back(range(lv.first, lv.pages, lv.room));
    }
    return maps;
}

std::size_t MapCount(const TableDef& def) { return 2 + def.real_indexes.size() + 2 * def.long_value_maps.size(); }

class Rebuilder {
public:
    Rebuilder(const Database& db, PageSink& sink) : db_(db), pager_(db.pager()), sink_(sink) {}

    void Run();

private:
    const Database& db_;
    const Pager& pager_;
    PageSink& sink_;
    std::vector<TableInfo> tables_;  // layout order; MSysObjects last
    std::vector<TablePlan> plans_;
    IdMap ids_;
    std::uint32_t next_out_ = 0;  // next page the sink expects

    PageFetch Fetch() const { return db_.fetcher(); }

    void Emit(std::uint32_t number, std::span<const std::uint8_t> page) {
        if (number != next_out_) Inconsistent("page " + std::to_string(number) + " written where " + std::to_string(next_out_) + " was due");
        sink_.write_page(number, page);
        ++next_out_;
    }
    PageEmit Emitter() {
        return [this](std::uint32_t n, const Page& p) { Emit(n, p); };
    }

    void ReadCatalog();
    // Plans (emit empty) or writes (emit set) one table's region from plan.tdef_first on.
    void RunTable(std::size_t t, TablePlan& plan, const PageEmit& emit);
    std::vector<RowPointer> RowOrder(const TableInfo& table) const;
    void RemapIds(const TableInfo& table, std::vector<std::uint8_t>& row) const;
    // A real index's entries with the Ids in their keys renewed (row pointers still the
    // source's); `rekeyed` says whether the index holds Ids at all.
    std::vector<IndexEntry> RekeyedEntries(const TableInfo& table, std::size_t real, bool& rekeyed) const;
    std::vector<IndexEntry> IndexEntries(const TableInfo& table, std::size_t real,
                                         const std::unordered_map<std::uint32_t, std::uint32_t>& rows) const;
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
        if (o.type == object_type::kLinkedOdbc && (!in_file || (*pager_.page(o.id))[0] != tdef_layout::kPageType)) continue;
        if (!pages.emplace(o.id, o.name).second) ThrowCorrupt("two catalog objects share a definition page", o.id, 0);
    }
    const std::string catalog_name = pages.count(kCatalogPage) ? pages[kCatalogPage] : "MSysObjects";
    pages.erase(kCatalogPage);
    const auto add = [&](std::uint32_t page, const std::string& table_name) {
        TableInfo info{table_name, db_.table_at(page), {}};
        for (const auto& rule : kIdColumns) {
            if (table_name != rule.table) continue;
            const Column* c = info.def.find_column(rule.column);
            if (c && c->type == std::uint8_t(ColumnType::kLong)) info.id_columns.push_back(c);
        }
        tables_.push_back(std::move(info));
    };
    for (const auto& [page, table_name] : pages) add(page, table_name);
    // The catalog goes last: its rows need every other table's new Id.
    add(kCatalogPage, catalog_name);
}

std::vector<RowPointer> Rebuilder::RowOrder(const TableInfo& table) const {
    std::vector<RowPointer> order;
    std::unordered_set<std::uint32_t> seen;
    std::vector<RowPointer> scan;
    db_.ForEachRow(table.def, [&](const RowRef& r) { scan.push_back(r.address); });
    const std::unordered_set<std::uint32_t> live = [&] {
        std::unordered_set<std::uint32_t> s;
        for (auto p : scan) s.insert(p.ToU32());
        return s;
    }();
    // Jet's compaction writes a table with a primary key in key order.
    for (const auto& logical : table.def.logical_indexes) {
        if (!logical.primary_key() || logical.real_index >= table.def.real_indexes.size()) continue;
        bool rekeyed = false;
        std::vector<IndexEntry> entries = RekeyedEntries(table, logical.real_index, rekeyed);
        // With new Ids in the key (the catalog's own), the key order is the new Ids' order.
        if (rekeyed)
            std::stable_sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
                return std::lexicographical_compare(a.key.begin(), a.key.end(), b.key.begin(), b.key.end());
            });
        for (const IndexEntry& e : entries) {
            const RowPointer p{e.page, e.row};
            if (live.count(p.ToU32()) && seen.insert(p.ToU32()).second) order.push_back(p);
        }
        break;
    }
    for (auto p : scan)
        if (seen.insert(p.ToU32()).second) order.push_back(p);
    return order;
}

void Rebuilder::RemapIds(const TableInfo& table, std::vector<std::uint8_t>& row) const {
    if (table.id_columns.empty()) return;
    const auto fields = SplitRow(row, table.def, 0);
    for (const Column* c : table.id_columns) {
        const auto f = Locate(row, fields, table.def, *c);
        if (!f || f->length != 4) continue;
        const auto it = ids_.find(U32(row, f->start));
        if (it != ids_.end()) put::Le32(&row[f->start], it->second);
    }
}

std::vector<IndexEntry> Rebuilder::RekeyedEntries(const TableInfo& table, std::size_t real, bool& rekeyed) const {
    const RealIndex& index = table.def.real_indexes[real];
    // Key parts of Id columns get the new Id; they must sit after fixed-size parts only.
    std::vector<std::pair<std::size_t, bool>> id_parts;  // (column position, ascending)
    for (std::size_t i = 0; i < index.columns.size(); ++i)
        for (const Column* c : table.id_columns)
            if (c->number == index.columns[i].column_number) id_parts.emplace_back(i, index.columns[i].ascending);
    rekeyed = !id_parts.empty();

    std::vector<IndexEntry> entries = ReadIndexEntries(Fetch(), index.root_page, pager_.page_count());
    for (IndexEntry& e : entries) {
        e.child = 0;
        for (const auto& [position, ascending] : id_parts) {
            std::size_t at = 0;
            for (std::size_t i = 0; i < position; ++i) {
                const Column* c = table.def.column_by_number(index.columns[i].column_number);
                const std::size_t len = at < e.key.size() && c ? FixedKeyPartLen(c->type, e.key[at]) : 0;
                if (len == 0) throw Error(ErrorCode::kUnsupported, "对象 Id 之前的索引列长度不定, 无法重写索引键");
                at += len;
            }
            if (at >= e.key.size()) ThrowCorrupt("index key shorter than its columns", index.root_page, 0);
            const auto old = DecodeLongKey(std::span(e.key).subspan(at));
            if (!old) continue;  // null
            const auto id = ids_.find(std::uint32_t(*old));
            if (id == ids_.end()) continue;
            const auto bytes = EncodeLongKey(std::int32_t(id->second), ascending);
            std::copy(bytes.begin(), bytes.end(), e.key.begin() + std::ptrdiff_t(at));
        }
    }
    return entries;
}

std::vector<IndexEntry> Rebuilder::IndexEntries(const TableInfo& table, std::size_t real,
                                                const std::unordered_map<std::uint32_t, std::uint32_t>& rows) const {
    bool rekeyed = false;
    std::vector<IndexEntry> entries = RekeyedEntries(table, real, rekeyed);
    for (IndexEntry& e : entries) {
        const auto it = rows.find(RowPointer{e.page, e.row}.ToU32());
        if (it == rows.end()) ThrowCorrupt("index entry points at no live row", table.def.real_indexes[real].root_page, 0);
        const RowPointer now = RowPointer::FromU32(it->second);
        e.page = now.page;
        e.row = now.row;
    }
    // Moved rows change the order among equal keys; new Ids change the keys themselves.
    std::sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) { return CompareIndexEntries(a, b) < 0; });
    return entries;
}

std::vector<std::uint8_t> Rebuilder::PatchedTableDef(const TableInfo& table, const TablePlan& plan) const {
    const TableDef& def = table.def;
    std::vector<std::uint8_t> bytes = def.bytes;
    const auto ref = [&](std::size_t at, RowPointer p) { put::RowPointer(&bytes[at], p.page, p.row); };
    put::Le32(&bytes[tdef_layout::kNumRows], plan.live_rows);
    std::size_t m = 0;
    ref(tdef_layout::kOwnedMap, plan.map_refs[m++]);
    ref(tdef_layout::kFreeMap, plan.map_refs[m++]);
    for (std::size_t i = 0; i < def.real_indexes.size(); ++i) {
        ref(def.real_indexes[i].def_offset + tdef_layout::kRealIdxUsageMap, plan.map_refs[m++]);
        put::Le32(&bytes[def.real_indexes[i].def_offset + tdef_layout::kRealIdxRoot], plan.indexes[i].root);
    }
    for (const auto& lv : def.long_value_maps) {
        ref(lv.def_offset + 2, plan.map_refs[m++]);
        ref(lv.def_offset + 6, plan.map_refs[m++]);
    }
    for (const auto& logical : def.logical_indexes) {
        const auto it = ids_.find(logical.rel_table_page);
        if (logical.rel_table_page != 0 && it != ids_.end())
            put::Le32(&bytes[logical.def_offset + tdef_layout::kLogIdxRelPage], it->second);
    }
    return bytes;
}

void Rebuilder::RunTable(std::size_t t, TablePlan& plan, const PageEmit& emit) {
    const TableInfo& table = tables_[t];
    const TableDef& def = table.def;
    const bool writing = bool(emit);
    const bool catalog = def.page == kCatalogPage;
    std::uint32_t next = plan.tdef_first;

    if (writing && !catalog) {
        const auto pages = SplitTableDefinition(PatchedTableDef(table, plan), plan.tdef_first);
        for (const auto& p : pages) emit(next++, p);
    } else if (!catalog) {
        next += TableDefinitionPageCount(def.bytes.size());
    }
    if (catalog) next = plan.data_first ? plan.data_first : next;

    // Data pages: live rows in output order, long-value pointers moved to the new LVAL rows.
    // Every memo/OLE column has its values moved, whether or not the TDEF lists maps for it.
    std::vector<const Column*> lv_columns;
    for (const Column& c : def.columns)
        if (c.long_value()) lv_columns.push_back(&c);
    plan.map_columns.clear();
    for (const auto& m : def.long_value_maps) {
        int found = -1;
        for (std::size_t i = 0; i < lv_columns.size(); ++i)
            if (lv_columns[i]->number == m.column_number) found = int(i);
        plan.map_columns.push_back(found);
    }
    const std::uint32_t data_first = next;
    const std::uint32_t owner = catalog ? kCatalogPage : plan.tdef_first;
    RowPageWriter data(owner, data_first, writing ? emit : PageEmit{});
    // Where each column's LVAL rows go. While planning the start is not known yet (it follows
    // the data pages), so planning places them from 0 and only counts; writing uses the plan.
    std::vector<RowPageWriter> lvals;
    for (std::size_t i = 0; i < lv_columns.size(); ++i)
        lvals.emplace_back(data_layout::kLvalOwner, writing ? plan.long_values[i].first : 0);
    // The original headers of the values moved, per column, in row order.
    std::vector<std::vector<std::array<std::uint8_t, LV::kHeaderLen>>> lv_headers(lv_columns.size());
    std::unordered_map<std::uint32_t, std::uint32_t> row_map;
    std::uint32_t live = 0;
    for (const RowPointer header : RowOrder(table)) {
        const RowRef source_row = db_.ResolveRow(header);
        std::vector<std::uint8_t> row(source_row.bytes.begin(), source_row.bytes.end());
        const auto fields = lv_columns.empty() ? std::vector<RowField>() : SplitRow(row, def, header.page);
        for (std::size_t i = 0; i < lv_columns.size(); ++i) {
            const auto f = Locate(row, fields, def, *lv_columns[i]);
            if (!f || f->length < LV::kHeaderLen) continue;
            const std::span<std::uint8_t> field(row.data() + f->start, f->length);
            LongValueHeader h = ParseLongValueHeader(field, header.page);
            if (h.storage == LV::kInline) continue;
            std::array<std::uint8_t, LV::kHeaderLen> original{};
            std::copy_n(field.begin(), LV::kHeaderLen, original.begin());
            lv_headers[i].push_back(original);
            if (h.storage == LV::kSingleRow && h.length > kLvalSingleMax) {
                h.storage = LV::kChain;  // cannot be one row: store it as a chain
                field[3] = std::uint8_t(field[3] & 0x3F);
            }
            std::vector<std::size_t> parts;
            if (h.storage == LV::kSingleRow) {
                parts.push_back(h.length);
            } else {
                std::size_t left = h.length;
                do {
                    const std::size_t n = std::min(left, kLvalChainData);
                    parts.push_back(4 + n);
                    left -= n;
                } while (left > 0);
            }
            const auto places = lvals[i].Preview(parts);
            for (std::size_t len : parts) lvals[i].Reserve(len);
            put::RowPointer(&field[4], places[0].page, places[0].row);
        }
        if (writing) RemapIds(table, row);
        const auto ref = writing ? data.Add(row) : data.Reserve(row.size());
        if (!row_map.emplace(header.ToU32(), RowPointer{ref.page, ref.row}.ToU32()).second)
            ThrowCorrupt("row reached twice", header.page, 0);
        ++live;
    }
    data.Finish();
    if (writing && (data.page_count() != plan.data_pages || live != plan.live_rows))
        Inconsistent("data pages of table " + table.name);
    plan.data_first = data_first;
    plan.data_pages = data.page_count();
    plan.data_room = data.PagesWithRoom();
    plan.live_rows = live;
    next = data_first + data.page_count();

    // Long values, one column after another.
    plan.long_values.resize(lv_columns.size());
    for (std::size_t i = 0; i < lv_columns.size(); ++i) {
        if (!writing) {
            plan.long_values[i].first = next;
            plan.long_values[i].pages = lvals[i].page_count();
            // Room is relative to a start of 0 while planning.
            plan.long_values[i].room.clear();
            for (std::uint32_t p : lvals[i].PagesWithRoom()) plan.long_values[i].room.push_back(next + p);
            next += lvals[i].page_count();
            continue;
        }
        RowPageWriter out(data_layout::kLvalOwner, plan.long_values[i].first, emit);
        for (const auto& stored : lv_headers[i]) {
            const LongValueHeader h = ParseLongValueHeader(stored, 0);
            const std::vector<std::uint8_t> value = db_.ReadLongValue(stored, h.first.page);
            if (h.storage == LV::kSingleRow && value.size() <= kLvalSingleMax) {
                out.Add(value);
                continue;
            }
            std::vector<std::size_t> parts;
            for (std::size_t at = 0; at < value.size() || parts.empty(); at += kLvalChainData)
                parts.push_back(4 + std::min(kLvalChainData, value.size() - at));
            const auto places = out.Preview(parts);
            std::vector<std::uint8_t> part;
            for (std::size_t k = 0; k < parts.size(); ++k) {
                part.assign(parts[k], 0);
                if (k + 1 < parts.size()) put::RowPointer(part.data(), places[k + 1].page, places[k + 1].row);
                std::copy_n(value.begin() + std::ptrdiff_t(k * kLvalChainData), parts[k] - 4, part.begin() + 4);
                out.Add(part);
            }
        }
        out.Finish();
        if (out.page_count() != plan.long_values[i].pages) Inconsistent("long values of table " + table.name);
        next = plan.long_values[i].first + out.page_count();
    }

    // Indexes: every real index once, key bytes kept (Ids re-keyed), pointers remapped.
    plan.indexes.resize(def.real_indexes.size());
    for (std::size_t i = 0; i < def.real_indexes.size(); ++i) {
        const std::vector<IndexEntry> entries = IndexEntries(table, i, row_map);
        if (!writing) {
            const IndexShape shape = PlanIndexShape(entries);
            plan.indexes[i] = {next, shape.page_count(), next + shape.page_count() - 1};
            next += shape.page_count();
            continue;
        }
        const BuiltIndex built = BuildIndexPages(entries, plan.indexes[i].first, owner);
        if (built.pages.size() != plan.indexes[i].pages || built.root != plan.indexes[i].root)
            Inconsistent("index pages of table " + table.name);
        for (const auto& p : built.pages) emit(next++, p);
    }

    // 0x05 pages of the maps that are too wide to be inline.
    if (!writing) {
        plan.bitmap_first = next;
        plan.bitmap_pages = 0;
        for (const MapSpec& m : TableMaps(plan))
            plan.bitmap_pages += std::uint32_t(ChooseUsageMapForm(m.first, m.last).windows.size());
        next += plan.bitmap_pages;
        plan.end = next;
        return;
    }
    std::uint32_t bitmap = plan.bitmap_first;
    for (const MapSpec& m : TableMaps(plan)) {
        const UsageMapForm form = ChooseUsageMapForm(m.first, m.last);
        const auto numbers = Range(bitmap, std::uint32_t(form.windows.size()));
        bitmap += std::uint32_t(numbers.size());
        for (const auto& p : EncodeUsageMap(form, m.pages, numbers).bitmap_pages) emit(next++, p);
    }
    if (next != plan.end) Inconsistent("region of table " + table.name);
}

void Rebuilder::Run() {
    ReadCatalog();
    const TableInfo& catalog = tables_.back();
    plans_.resize(tables_.size());

    // Pages 0, 1, the catalog TDEF and the holders of every map row.
    std::uint32_t next = kCatalogPage + TableDefinitionPageCount(catalog.def.bytes.size());
    {
        RowPageWriter holders(0, next);
        for (std::size_t t = 0; t < tables_.size(); ++t)
            for (std::size_t m = 0; m < MapCount(tables_[t].def); ++m) {
                const auto ref = holders.Reserve(kMapRowLen);
                plans_[t].map_refs.push_back({ref.page, ref.row});
            }
        next += holders.page_count();
    }
    const std::uint32_t holders_first = kCatalogPage + TableDefinitionPageCount(catalog.def.bytes.size());

    // Plan each table's region; the catalog's Id stays 2, its region comes last.
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        TablePlan& plan = plans_[t];
        const bool is_catalog = tables_[t].def.page == kCatalogPage;
        plan.tdef_first = is_catalog ? kCatalogPage : next;
        if (is_catalog) plan.data_first = next;
        ids_[tables_[t].def.page] = plan.tdef_first;
        RunTable(t, plan, {});
        next = plan.end;
    }
    const GlobalMapLayout global = PlanGlobalMap(next);
    const std::uint32_t total = next + global.bitmap_pages;

    // Write.
    Emit(0, *pager_.header_page());
    const EncodedUsageMap global_map = EncodeGlobalMap(total, next, global.bitmap_pages);
    Emit(1, BuildGlobalMapPage(global_map.row));
    for (const auto& p : SplitTableDefinition(PatchedTableDef(catalog, plans_.back()), kCatalogPage)) Emit(next_out_, p);
    {
        RowPageWriter holders(0, holders_first, Emitter());
        for (std::size_t t = 0; t < tables_.size(); ++t) {
            const auto maps = TableMaps(plans_[t]);
            std::uint32_t bitmap = plans_[t].bitmap_first;
            for (std::size_t m = 0; m < maps.size(); ++m) {
                const UsageMapForm form = ChooseUsageMapForm(maps[m].first, maps[m].last);
                const auto numbers = Range(bitmap, std::uint32_t(form.windows.size()));
                bitmap += std::uint32_t(numbers.size());
                const auto ref = holders.Add(EncodeUsageMap(form, maps[m].pages, numbers).row);
                if (RowPointer{ref.page, ref.row} != plans_[t].map_refs[m]) Inconsistent("usage map rows");
            }
        }
        holders.Finish();
    }
    for (std::size_t t = 0; t < tables_.size(); ++t) RunTable(t, plans_[t], Emitter());
    for (const auto& p : global_map.bitmap_pages) Emit(next_out_, p);
    if (next_out_ != total) Inconsistent("page count");
    sink_.finish();
}

}  // namespace

void RebuildDatabase(const Database& source, PageSink& out) {
    Rebuilder(source, out).Run();
}

}  // namespace jet
