#include "jet/compact/verify.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/catalog/autonumber.h"
#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/compact/compact_codes.h"
#include "jet/index/index_tree.h"
#include "jet/table/row.h"

namespace jet {
namespace {

// 128-bit digest of a byte stream: two multiply-xorshift lanes over 8-byte words. Rows and
// index entries are compared by digest so memory stays small on big tables; what is guarded
// against is an accidental difference, not a crafted one, and two lanes make a collision
// that hides one negligible.
class Digest {
public:
    void add(const std::uint8_t* p, std::size_t n) {
        len_ += n;
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        if (n) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, n);
            word(w ^ (std::uint64_t(n) << 59));
        }
    }
    void add(Bytes b) { add(b.data(), b.size()); }
    void add_u64(std::uint64_t v) {
        len_ += 8;
        word(v);
    }
    std::array<std::uint64_t, 2> value() const { return {Mix(a_ ^ len_), Mix(b_ + 0x632BE59BD9B4E019ull * len_)}; }

private:
    void word(std::uint64_t w) {
        a_ = (a_ ^ w) * 0x100000001B3ull;
        a_ ^= a_ >> 32;
        b_ = (b_ + w) * 0x9E3779B97F4A7C15ull;
        b_ ^= b_ >> 29;
    }
    static std::uint64_t Mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t a_ = 0xCBF29CE484222325ull, b_ = 0x6A09E667F3BCC909ull, len_ = 0;
};

using Hash = std::array<std::uint64_t, 2>;
using IdMap = std::unordered_map<std::uint32_t, std::uint32_t>;

[[noreturn]] void Differs(const std::string& detail) {
    throw Error(compact_code::kCopyDiffers, CompactFailureText(compact_code::kCopyDiffers) + ": " + detail);
}

const std::string& KnownAs(const std::string& name, const TableDef& table) {
    static const std::string kCatalog = "MSysObjects";
    return table.page == kCatalogPage ? kCatalog : name;
}

struct TableRows {
    std::vector<Hash> rows;                  // one digest per live row
    std::unordered_map<std::uint32_t, Hash> by_address;  // header slot (RowPointer::ToU32) -> digest
};

// Digest of each live row. `ids` maps the Id columns' values (source side); null for none.
TableRows DigestRows(const Database& db, const std::string& name, const TableDef& table, const IdMap* ids) {
    std::vector<bool> id_column(table.columns.size());
    const std::string& known_as = KnownAs(name, table);
    for (std::size_t i = 0; i < table.columns.size(); ++i) id_column[i] = HoldsObjectId(known_as, table.columns[i]);

    TableRows out;
    db.ForEachRow(table, [&](const RowRef& r) {
        const auto fields = SplitRow(r.bytes, table, r.location.page);
        Digest d;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const RowField& f = fields[i];
            const Column& c = table.columns[i];
            d.add_u64(f.present ? 1 : 0);
            if (!f.present) continue;
            if (c.long_value() && !f.data.empty()) {
                const auto value = db.ReadLongValue(f.data, r.location.page);
                d.add_u64(value.size());
                d.add(value);
            } else if (id_column[i] && f.data.size() == 4) {
                std::uint32_t id = U32(f.data, 0);
                if (ids) {
                    auto it = ids->find(id);
                    if (it != ids->end()) id = it->second;
                }
                d.add_u64(4);
                d.add_u64(id);
            } else {
                d.add_u64(f.data.size());
                d.add(f.data);
            }
        }
        const Hash h = d.value();
        out.rows.push_back(h);
        out.by_address.emplace(r.address.ToU32(), h);
    });
    return out;
}

std::vector<IndexEntry> Entries(const Database& db, std::uint32_t root) {
    PageRef held;
    const PageFetch fetch = [&](std::uint32_t n) -> std::span<const std::uint8_t> {
        held = db.page(n);
        return std::span<const std::uint8_t>(*held);
    };
    return ReadIndexEntries(fetch, root, db.page_count());
}

bool IndexOverIds(const std::string& name, const TableDef& table, const RealIndex& index) {
    for (const IndexColumn& ic : index.columns) {
        const Column* c = table.column_by_number(ic.column_number);
        if (c && HoldsObjectId(KnownAs(name, table), *c)) return true;
    }
    return false;
}

// Digest of (key bytes unless `ignore_key`, content of the row the entry points at).
std::vector<Hash> EntryDigests(const std::vector<IndexEntry>& entries, const TableRows& rows, bool ignore_key,
                               const std::string& where, bool must_point_at_rows) {
    std::vector<Hash> out;
    out.reserve(entries.size());
    for (const IndexEntry& e : entries) {
        Digest d;
        if (!ignore_key) {
            d.add_u64(e.key.size());
            d.add(e.key);
        }
        auto it = rows.by_address.find(RowPointer{e.page, e.row}.ToU32());
        if (it != rows.by_address.end()) {
            d.add_u64(it->second[0]);
            d.add_u64(it->second[1]);
        } else if (must_point_at_rows) {
            Differs(where + ": an entry points at page " + std::to_string(e.page) + " row " +
                    std::to_string(e.row) + ", which holds no live row");
        } else {
            d.add_u64(~0ull);  // a dangling entry in the source must stay distinguishable
        }
        out.push_back(d.value());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// What the definition says beyond the rows: columns, indexes with their statistics, and the
// AutoNumber counter (kept as it is, so numbers of deleted rows are never handed out again,
// unless it was below the highest number in use).
void CompareDefinitions(const Database& source, const std::string& name, const TableDef& st, const TableDef& ct,
                        const IdMap& ids) {
    const std::string where = "table " + name;
    const std::uint32_t counter = ReadAutoNumberCounter(source, st).mended();
    if (ct.autonumber != counter)
        Differs(where + ": the AutoNumber counter is " + std::to_string(ct.autonumber) + ", not " +
                std::to_string(counter));
    bool same = st.columns.size() == ct.columns.size();
    for (std::size_t i = 0; same && i < st.columns.size(); ++i) {
        const Column &a = st.columns[i], &b = ct.columns[i];
        same = a.name == b.name && a.type == b.type && a.number == b.number && a.flags == b.flags &&
               a.extra_flags == b.extra_flags && a.length == b.length && a.precision == b.precision &&
               a.scale == b.scale && a.sort_lcid == b.sort_lcid;
    }
    if (!same) Differs(where + ": the columns differ");
    same = st.real_indexes.size() == ct.real_indexes.size();
    for (std::size_t i = 0; same && i < st.real_indexes.size(); ++i) {
        const RealIndex &a = st.real_indexes[i], &b = ct.real_indexes[i];
        same = a.flags == b.flags && a.stat_rows == b.stat_rows && a.stat_distinct == b.stat_distinct &&
               a.columns.size() == b.columns.size();
        for (std::size_t k = 0; same && k < a.columns.size(); ++k)
            same = a.columns[k].column_number == b.columns[k].column_number && a.columns[k].ascending == b.columns[k].ascending;
    }
    same = same && st.logical_indexes.size() == ct.logical_indexes.size();
    for (std::size_t i = 0; same && i < st.logical_indexes.size(); ++i) {
        const LogicalIndex &a = st.logical_indexes[i], &b = ct.logical_indexes[i];
        auto related = ids.find(a.rel_table_page);
        const std::uint32_t rel_page = related != ids.end() ? related->second : a.rel_table_page;
        same = a.name == b.name && a.number == b.number && a.real_index == b.real_index &&
               a.index_type == b.index_type && a.rel_table_type == b.rel_table_type &&
               a.rel_index_number == b.rel_index_number && (a.rel_table_page == 0 || rel_page == b.rel_table_page) &&
               a.cascade_update == b.cascade_update && a.cascade_delete == b.cascade_delete;
    }
    if (!same) Differs(where + ": the indexes differ");
}

std::uint64_t CompareIndexes(const Database& source, const Database& copy, const std::string& name,
                             const TableDef& st, const TableDef& ct, const TableRows& srows, const TableRows& crows) {
    if (st.real_indexes.size() != ct.real_indexes.size())
        Differs("table " + name + ": " + std::to_string(st.real_indexes.size()) + " indexes in the source, " +
                std::to_string(ct.real_indexes.size()) + " in the copy");
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < st.real_indexes.size(); ++i) {
        const std::string where = "table " + name + ", index " + std::to_string(i);
        const auto se = Entries(source, st.real_indexes[i].root_page);
        const auto ce = Entries(copy, ct.real_indexes[i].root_page);
        if (se.size() != ce.size())
            Differs(where + ": " + std::to_string(se.size()) + " entries in the source, " + std::to_string(ce.size()) +
                    " in the copy");
        for (std::size_t k = 1; k < ce.size(); ++k)
            if (CompareIndexEntries(ce[k - 1], ce[k]) >= 0) Differs(where + ": entry " + std::to_string(k) + " is out of order");
        const bool ignore_key = IndexOverIds(name, st, st.real_indexes[i]);
        if (EntryDigests(se, srows, ignore_key, where, false) != EntryDigests(ce, crows, ignore_key, where, true))
            Differs(where + ": the entries do not point at the same rows as in the source");
        total += ce.size();
    }
    return total;
}

}  // namespace

VerifySummary VerifyCopy(const Database& source, const Database& copy) {
    const PageRef sh = source.page(0), ch = copy.page(0);
    if (*sh != *ch) Differs("the header page differs");

    std::map<std::string, std::uint32_t> source_tables, copy_tables;
    // Tables are paired by name, so a name given twice would leave a table uncompared.
    for (const CatalogObject* o : source.tables(true))
        if (!source_tables.emplace(o->name, o->id).second) Differs("two tables of the source are named " + o->name);
    for (const CatalogObject* o : copy.tables(true))
        if (!copy_tables.emplace(o->name, o->id).second) Differs("two tables of the copy are named " + o->name);
    IdMap ids;
    for (const auto& [name, id] : source_tables) {
        auto it = copy_tables.find(name);
        if (it == copy_tables.end()) Differs("table " + name + " is missing");
        ids.emplace(id, it->second);
    }
    for (const auto& [name, id] : copy_tables)
        if (!source_tables.count(name)) Differs("table " + name + " is not in the source");
    if (source.objects().size() != copy.objects().size())
        Differs("catalog: " + std::to_string(source.objects().size()) + " objects in the source, " +
                std::to_string(copy.objects().size()) + " in the copy");

    VerifySummary summary;
    for (const auto& [name, id] : source_tables) {
        const TableDef& st = source.table_at(id);
        const TableDef& ct = copy.table_at(copy_tables.at(name));
        CompareDefinitions(source, name, st, ct, ids);
        TableRows srows = DigestRows(source, name, st, &ids);
        TableRows crows = DigestRows(copy, name, ct, nullptr);
        if (srows.rows.size() != crows.rows.size())
            Differs("table " + name + ": " + std::to_string(srows.rows.size()) + " rows in the source, " +
                    std::to_string(crows.rows.size()) + " in the copy");
        summary.index_entries += CompareIndexes(source, copy, name, st, ct, srows, crows);
        std::sort(srows.rows.begin(), srows.rows.end());
        std::sort(crows.rows.begin(), crows.rows.end());
        if (srows.rows != crows.rows) Differs("table " + name + ": the rows differ");
        summary.rows += crows.rows.size();
        ++summary.tables;
    }
    return summary;
}

}  // namespace jet
