#include "jet/compact/verify.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/catalog/autonumber.h"
#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/compact/compact_codes.h"
#include "jet/core/batch_pipeline.h"
#include "jet/core/digest.h"
#include "jet/core/parallel.h"
#include "jet/index/index_tree.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"

namespace jet {
namespace {

[[noreturn]] void Differs(const std::string& detail) {
    throw Error(compact_code::kCopyDiffers, CompactFailureText(compact_code::kCopyDiffers) + ": " + detail);
}

const std::string& KnownAs(const std::string& name, const TableDef& table) {
    static const std::string kCatalog = "MSysObjects";
    return table.page == kCatalogPage ? kCatalog : name;
}

// How one side's rows of a table are digested.
struct RowDigester {
    const Database& db;
    const TableDef& table;
    std::vector<bool> id_column;  // holds table Ids
    // Its side's Ids as the other side is to hold them (IdInCopy): the source's mapped to the
    // copy's, the copy's to themselves, so that on both sides an Id naming no object reads as 0.
    const TableIdMap& ids;

    RowDigester(const Database& d, const std::string& name, const TableDef& t, const TableIdMap& id_map)
        : db(d), table(t), id_column(t.columns.size()), ids(id_map) {
        const std::string& known_as = KnownAs(name, t);
        for (std::size_t i = 0; i < t.columns.size(); ++i) id_column[i] = HoldsObjectId(known_as, t.columns[i]);
    }

    // Digest of the row's column values. Long values are read in full where `long_values` is
    // null or marks their column, else only whether they are there is taken.
    // Room a task reuses from row to row: the workers would otherwise meet in the allocator.
    struct Room {
        std::vector<RowField> fields;
        std::vector<std::uint8_t> value;
    };
    Hash operator()(const RowRef& r, Room& room, const std::vector<bool>* long_values = nullptr) const {
        SplitRow(r.bytes, table, r.location.page, room.fields);
        return RowContentDigest(db.pager(), table, room.fields, r.location.page, id_column, ids, room.value,
                                long_values);
    }
};

// The rows' digests, summed up on `workers` threads as the pass over the pages meets them.
Multiset DigestRows(const RowDigester& digest, unsigned workers) {
    Multiset rows;
    BatchPipeline<RowRef, Multiset, RowDigester::Room> batches(
        workers, [] { return Multiset(); },
        [&](std::span<const RowRef> part, std::size_t, Multiset& sum, RowDigester::Room& room) {
            for (const RowRef& r : part) sum.add(digest(r, room));
        },
        [&](std::span<const RowRef>, std::vector<Multiset>& sums) {
            for (const Multiset& sum : sums) rows.add(sum);
        });
    try {
        digest.db.ForEachRow(digest.table, [&](const RowRef& r) { batches.Add(r); });
    } catch (...) {
        batches.Finish();  // what the rows met before throw first, as in one pass
        throw;
    }
    batches.Finish();
    return rows;
}

bool IndexOverIds(const std::string& name, const TableDef& table, const RealIndex& index) {
    for (const IndexColumn& ic : index.columns) {
        const Column* c = table.column_by_number(ic.column_number);
        if (c && HoldsObjectId(KnownAs(name, table), *c)) return true;
    }
    return false;
}

// The pairs (key bytes unless `ignore_key`, content of the row the entry points at) of one
// index, each row resolved where the entry points. A row's long values count only where the
// index covers them: two rows that differ in nothing else have the same key anyway. In the
// copy (`checked`) entries must be in strict order and point at live rows of the table.
Multiset DigestEntries(const RowDigester& digest, const RealIndex& index, bool ignore_key, const std::string& where,
                       bool checked) {
    const Database& db = digest.db;
    const TableDef& table = digest.table;
    std::vector<bool> long_values(table.columns.size());
    for (const IndexColumn& ic : index.columns)
        for (std::size_t i = 0; i < table.columns.size(); ++i)
            if (table.columns[i].number == ic.column_number) long_values[i] = true;
    const std::vector<std::uint32_t> pages = db.DataPages(table);

    Multiset out;
    RowDigester::Room room;
    IndexEntry previous;
    WalkIndex(db.fetcher(), index.root_page, db.page_count(), [&](const IndexEntry& e) {
        if (checked && out.count > 0 && CompareIndexEntries(previous, e) >= 0)
            Differs(where + ": entry " + std::to_string(out.count) + " is out of order");
        Digest d;
        if (!ignore_key) {
            d.add_u64(e.key.size());
            d.add(e.key);
        }
        std::optional<Hash> row;
        if (std::binary_search(pages.begin(), pages.end(), e.page)) {
            try {
                row = digest(db.ResolveRow(RowPointer{e.page, e.row}), room, &long_values);
            } catch (const Error& err) {
                if (err.code() != ErrorCode::kCorrupt) throw;
            }
        }
        if (row) {
            d.add_u64((*row)[0]);
            d.add_u64((*row)[1]);
        } else if (checked) {
            Differs(where + ": an entry points at page " + std::to_string(e.page) + " row " + std::to_string(e.row) +
                    ", which holds no live row");
        } else {
            d.add_u64(~0ull);  // a dangling entry in the source must stay distinguishable
        }
        out.add(d.value());
        if (checked) previous = e;
    });
    return out;
}

// What the definition says beyond the rows: columns, indexes with their statistics, and the
// AutoNumber counter (kept as it is, so numbers of deleted rows are never handed out again,
// unless it was below the highest number in use).
void CompareDefinitions(const Database& source, const std::string& name, const TableDef& st, const TableDef& ct,
                        const TableIdMap& ids) {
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
            same = a.columns[k].column_number == b.columns[k].column_number &&
                   a.columns[k].ascending == b.columns[k].ascending;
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

// What is read of one table on each side, each part on a worker of its own.
struct TableWork {
    std::string name;
    const TableDef* st = nullptr;
    const TableDef* ct = nullptr;
    std::exception_ptr unreadable;  // a definition that could not be read
    std::optional<RowDigester> sd, cd;
    bool whole = true;  // definitions and rows too, not only the entries of the indexes in `compare`
    Multiset srows, crows;
    const Multiset* srows_ahead = nullptr;  // the source's rows, digested ahead
    std::vector<bool> compare;              // per real index: its entries are digested on both sides
    std::vector<Multiset> sentries, centries;
};

struct TablePairs {
    std::map<std::string, std::uint32_t> source, copy;  // table Ids by name
    TableIdMap ids;                                     // the source's Ids to the copy's
    TableIdMap copy_ids;                                // the copy's to themselves
};

TablePairs PairTables(const Database& source, const Database& copy) {
    TablePairs pairs;
    // Tables are paired by name, so a name given twice would leave a table uncompared.
    for (const CatalogObject* o : source.tables(true))
        if (!pairs.source.emplace(o->name, o->id).second) Differs("two tables of the source are named " + o->name);
    for (const CatalogObject* o : copy.tables(true))
        if (!pairs.copy.emplace(o->name, o->id).second) Differs("two tables of the copy are named " + o->name);
    for (const auto& [name, id] : pairs.copy) pairs.copy_ids.emplace(id, id);
    for (const auto& [name, id] : pairs.source) {
        auto it = pairs.copy.find(name);
        if (it == pairs.copy.end()) Differs("table " + name + " is missing");
        pairs.ids.emplace(id, it->second);
    }
    for (const auto& [name, id] : pairs.copy)
        if (!pairs.source.count(name)) Differs("table " + name + " is not in the source");
    if (source.objects().size() != copy.objects().size())
        Differs("catalog: " + std::to_string(source.objects().size()) + " objects in the source, " +
                std::to_string(copy.objects().size()) + " in the copy");
    return pairs;
}

// One table of both sides, every index's entries to be compared.
TableWork PrepareTable(const Database& source, const Database& copy, const TablePairs& pairs, const std::string& name) {
    TableWork w;
    w.name = name;
    try {
        w.st = &source.table_at(pairs.source.at(name));
        w.ct = &copy.table_at(pairs.copy.at(name));
        w.sd.emplace(source, name, *w.st, pairs.ids);
        w.cd.emplace(copy, name, *w.ct, pairs.copy_ids);
        w.compare.assign(std::min(w.st->real_indexes.size(), w.ct->real_indexes.size()), true);
    } catch (...) {
        w.unreadable = std::current_exception();
    }
    return w;
}

// Rethrows what a task threw, where a one-thread run would have met it.
void Rethrow(const std::vector<std::exception_ptr>& failures, std::size_t& at) {
    if (const std::exception_ptr& e = failures[at++]) std::rethrow_exception(e);
}

// Reads every table's definitions, rows and indexes on each side independently, then
// compares the results in table order, so that the first difference reported is the one a
// one-thread run finds.
void CompareTables(const Database& source, const TableIdMap& ids, std::vector<TableWork>& work, unsigned workers,
                   VerifySummary& summary) {
    // A large table's rows are digested on workers of their own too (the two largest tables'
    // rows, on both sides, take most of the time).
    const unsigned row_workers = std::max(1u, WorkerCount(workers) / 2);
    std::vector<std::function<void()>> tasks;
    for (TableWork& w : work) {
        if (w.unreadable) continue;
        if (w.whole) {
            tasks.push_back([&] { CompareDefinitions(source, w.name, *w.st, *w.ct, ids); });
            tasks.push_back([&] { w.srows = w.srows_ahead ? *w.srows_ahead : DigestRows(*w.sd, row_workers); });
            tasks.push_back([&] { w.crows = DigestRows(*w.cd, row_workers); });
        }
        w.sentries.resize(w.compare.size());
        w.centries.resize(w.compare.size());
        for (std::size_t i = 0; i < w.compare.size(); ++i) {
            if (!w.compare[i]) continue;
            const std::string where = "table " + w.name + ", index " + std::to_string(i);
            const bool ignore_key = IndexOverIds(w.name, *w.st, w.st->real_indexes[i]);
            tasks.push_back([&, i, where, ignore_key] {
                w.sentries[i] = DigestEntries(*w.sd, w.st->real_indexes[i], ignore_key, where, false);
            });
            tasks.push_back([&, i, where, ignore_key] {
                w.centries[i] = DigestEntries(*w.cd, w.ct->real_indexes[i], ignore_key, where, true);
            });
        }
    }
    const std::vector<std::exception_ptr> failures = RunTasks(tasks, WorkerCount(workers));

    std::size_t at = 0;
    for (const TableWork& w : work) {
        if (w.unreadable) std::rethrow_exception(w.unreadable);
        const std::string& name = w.name;
        if (w.whole) {
            Rethrow(failures, at);
            Rethrow(failures, at);
            Rethrow(failures, at);
            if (w.srows.count != w.crows.count)
                Differs("table " + name + ": " + std::to_string(w.srows.count) + " rows in the source, " +
                        std::to_string(w.crows.count) + " in the copy");
            if (w.st->real_indexes.size() != w.ct->real_indexes.size())
                Differs("table " + name + ": " + std::to_string(w.st->real_indexes.size()) +
                        " indexes in the source, " + std::to_string(w.ct->real_indexes.size()) + " in the copy");
        }
        for (std::size_t i = 0; i < w.compare.size(); ++i) {
            if (!w.compare[i]) continue;
            const std::string where = "table " + name + ", index " + std::to_string(i);
            Rethrow(failures, at);
            Rethrow(failures, at);
            const Multiset &se = w.sentries[i], &ce = w.centries[i];
            if (se.count != ce.count)
                Differs(where + ": " + std::to_string(se.count) + " entries in the source, " +
                        std::to_string(ce.count) + " in the copy");
            if (se != ce) Differs(where + ": the entries do not point at the same rows as in the source");
            summary.index_entries += ce.count;
        }
        if (w.whole) {
            if (w.srows != w.crows) Differs("table " + name + ": the rows differ");
            summary.rows += w.crows.count;
            ++summary.tables;
        }
    }
}

}  // namespace

Hash RowContentDigest(const Pager& pager, const TableDef& table, const std::vector<RowField>& fields,
                      std::uint32_t page, const std::vector<bool>& id_column, const TableIdMap& ids,
                      std::vector<std::uint8_t>& value, const std::vector<bool>* long_values) {
    Digest d;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const RowField& f = fields[i];
        const Column& c = table.columns[i];
        d.add_u64(f.present ? 1 : 0);
        if (!f.present) continue;
        if (c.long_value() && !f.data.empty()) {
            if (long_values && !(*long_values)[i]) {
                d.add_u64(~0ull);
                continue;
            }
            ReadLongValue(pager, f.data, page, value);
            d.add_u64(value.size());
            d.add(value);
        } else if (id_column[i] && f.data.size() == 4) {
            const std::uint32_t id = IdInCopy(U32(f.data, 0), ids);
            d.add_u64(4);
            d.add_u64(id);
        } else {
            d.add_u64(f.data.size());
            d.add(f.data);
        }
    }
    return d.value();
}

SourceRows DigestSourceRows(const Database& source, unsigned workers) {
    const unsigned row_workers = std::max(1u, WorkerCount(workers) / 2);
    const TableIdMap no_ids;
    std::vector<std::pair<std::string, RowDigester>> tables;
    for (const CatalogObject* o : source.tables(true)) {
        try {
            RowDigester digester(source, o->name, source.table_at(o->id), no_ids);
            if (std::find(digester.id_column.begin(), digester.id_column.end(), true) == digester.id_column.end())
                tables.emplace_back(o->name, std::move(digester));
        } catch (const Error&) {
            // VerifyCopy meets it where it would
        }
    }
    std::vector<Multiset> rows(tables.size());
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < tables.size(); ++i)
        tasks.push_back([&, i] { rows[i] = DigestRows(tables[i].second, row_workers); });
    const std::vector<std::exception_ptr> failures = RunTasks(tasks, WorkerCount(workers));
    SourceRows out;
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (!failures[i]) out.tables.emplace(tables[i].first, rows[i]);  // a failure VerifyCopy meets again
    return out;
}

VerifySummary VerifyCopy(const Database& source, const Database& copy, unsigned workers,
                         const CheckReport* source_check, const SourceRows* source_rows) {
    const PageRef sh = source.page(0), ch = copy.page(0);
    if (*sh != *ch) Differs("the header page differs");
    const TablePairs pairs = PairTables(source, copy);
    VerifySummary summary;
    std::vector<TableWork> work;
    work.reserve(pairs.source.size());
    for (const auto& [name, id] : pairs.source) {
        TableWork& w = work.emplace_back(PrepareTable(source, copy, pairs, name));
        if (source_rows && w.sd) {
            const auto ahead = source_rows->tables.find(name);
            if (ahead != source_rows->tables.end()) w.srows_ahead = &ahead->second;
        }
        for (std::size_t i = 0; source_check && i < w.compare.size(); ++i) {
            if (const BoundIndex* b = source_check->bound(w.st->page, std::uint32_t(i))) {
                w.compare[i] = false;
                summary.skipped.push_back({name, std::uint32_t(i), b->entries});
                summary.index_entries += b->entries;
            }
        }
    }
    CompareTables(source, pairs.ids, work, workers, summary);
    return summary;
}

// An index bound to its rows on both sides needs no comparison of its entries: the
// definitions are the same (so the key a row gives is), the rows are the same as multisets
// (Ids mapped), and on each side the entries are exactly one per row that must have one,
// holding the key computed from that row; so the (key, row) pairs are the same too.
void VerifySkippedIndexes(const Database& source, const Database& copy, const VerifySummary& summary,
                          const CheckReport& copy_check, unsigned workers) {
    const TablePairs pairs = PairTables(source, copy);
    std::vector<TableWork> work;
    for (const SkippedIndex& s : summary.skipped) {
        if (work.empty() || work.back().name != s.table) {
            TableWork& w = work.emplace_back(PrepareTable(source, copy, pairs, s.table));
            if (w.unreadable) std::rethrow_exception(w.unreadable);
            w.whole = false;
            w.compare.assign(w.compare.size(), false);
        }
        TableWork& w = work.back();
        const BoundIndex* b = copy_check.bound(w.ct->page, s.index);
        if (!b) {
            w.compare.at(s.index) = true;
        } else if (b->entries != s.entries) {
            Differs("table " + s.table + ", index " + std::to_string(s.index) + ": " + std::to_string(s.entries) +
                    " entries in the source, " + std::to_string(b->entries) + " in the copy");
        }
    }
    VerifySummary compared;
    CompareTables(source, pairs.ids, work, workers, compared);
}

}  // namespace jet
