#include "jet/repair/mend.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/check/database_check.h"
#include "jet/compact/compact_codes.h"
#include "jet/compact/verify.h"
#include "jet/core/digest.h"
#include "jet/core/error.h"
#include "jet/repair/image_writer.h"
#include "jet/repair/salvage_catalog.h"
#include "jet/table/row.h"
#include "jet/write/tdef_writer.h"

namespace jet {

using Kind = RepairFinding::Kind;

namespace {

[[noreturn]] void BeyondRepair(const std::string& why) {
    throw Error(compact_code::kBeyondRepair, CompactFailureText(compact_code::kBeyondRepair) + ": " + why);
}

// The mended image as a database, or none where its catalog cannot be read (why, then).
std::unique_ptr<Database> OpenImage(const MendedImage& image, const std::string& password, std::string* why = nullptr) {
    try {
        return Database::Open(image.Snapshot(), password);
    } catch (const Error& e) {
        if (e.code() != ErrorCode::kCorrupt || !why) throw;
        *why = e.what();
        return nullptr;
    }
}

std::string UniqueName(const std::string& wanted, const CatalogSalvage& catalog, const std::set<std::string>& taken) {
    const auto free = [&](const std::string& n) {
        if (catalog.NameTaken(n)) return false;
        for (const std::string& t : taken)
            if (SameAsciiName(t, n)) return false;
        return true;
    };
    if (free(wanted)) return wanted;
    for (int k = 2;; ++k)
        if (const std::string n = wanted + "_" + std::to_string(k); free(n)) return n;
}

const std::string& KnownAs(const TableSalvage& t) {
    static const std::string kCatalog = "MSysObjects";
    return t.page == kCatalogPage ? kCatalog : t.catalog_name.empty() ? t.name : t.catalog_name;
}

}  // namespace

MendedDatabase::MendedDatabase(const Database& source, const std::string& password, unsigned workers)
    : source_(source), image_(source.pager(), source.header().encoding_key) {
    try {
        Mend(password, workers);
    } catch (const Error& e) {
        if (e.code() == ErrorCode::kCorrupt || e.code() == ErrorCode::kUnsupported) BeyondRepair(e.what());
        throw;
    }
}

MendedDatabase::~MendedDatabase() = default;

void MendedDatabase::Mend(const std::string& password, unsigned workers) {
    // Tables are read from the source itself: the image differs from it only in what is written
    // here, which no reading below must see. The pages by owner are read through once the repair
    // needs them (a sound source never does).
    std::optional<PageOwners> owner_index;
    const auto owners = [&]() -> const PageOwners& {
        if (!owner_index) owner_index.emplace(source_);
        return *owner_index;
    };
    std::optional<CatalogSalvage> catalog;
    RepairReport catalog_indexes;  // what making the catalog's indexes found, the last time

    // The file as the check can read it: its catalog first made again where the reader cannot.
    std::string unreadable;
    std::unique_ptr<Database> db = OpenImage(image_, password, &unreadable);
    if (!db) {
        report_.findings.push_back({Kind::kMended, "MSysObjects", kCatalogPage, std::nullopt, "", "",
                                    "the catalog cannot be read as it is (" + unreadable + "): made again"});
        catalog.emplace(source_, owners(), report_);
        // Only so that the check can read it: which Ids name nothing is settled once the tables
        // recovered below are known (an Id may name one of them).
        TableSalvage& rows = catalog->Finish(source_, catalog_indexes, false);
        Write(rows, DefinitionPages(rows), false);
        db = OpenImage(image_, password, &unreadable);
        if (!db) BeyondRepair("the catalog cannot be read even when made again: " + unreadable);
    }
    check_ = CheckDatabase(*db, {workers});
    ids_naming_nothing_ = check_->ids_naming_nothing;

    // What the check found, by table; what the rebuild makes anew anyway is only told.
    const std::set<std::uint32_t> unnamed(check_->unnamed_tables.begin(), check_->unnamed_tables.end());
    std::map<std::uint32_t, std::string> catalog_tables;
    std::set<std::uint32_t> system_tables;
    for (const CatalogObject* t : db->tables(true)) {
        catalog_tables[t->id] = t->name;
        if (t->is_system()) system_tables.insert(t->id);
    }
    std::map<std::uint32_t, std::string> damaged;  // table -> the first finding
    bool catalog_damaged = catalog.has_value();
    for (const CheckFinding& f : check_->findings) {
        if (f.severity != FindingSeverity::kDamage) continue;
        if (f.rebuilt_by_compaction) {
            report_.findings.push_back(
                {Kind::kMended, "", f.page, f.row, "", "", f.message + " (the rebuild makes it anew)"});
            continue;
        }
        if (f.table == 0 || f.table == kCatalogPage || f.other_table == kCatalogPage) catalog_damaged = true;
        for (const std::uint32_t t : {f.table, f.other_table})
            if (t != kCatalogPage && !unnamed.contains(t) && catalog_tables.contains(t))
                damaged.try_emplace(t, f.message);
    }
    // Every table's rows, as the check counted them; those made again are counted again below.
    std::map<std::uint32_t, std::uint64_t> live(check_->live_rows.begin(), check_->live_rows.end());
    const auto untouched_lines = [&](const std::set<std::uint32_t>& made_again) {
        for (const auto& [page, name] : catalog_tables) {
            if (made_again.contains(page) || !live.contains(page)) continue;
            const TableDef& def = db->table_at(page);
            // Its name in the repaired catalog, which renames a table named as an earlier one.
            std::string now = name;
            if (catalog && catalog->tables().contains(page)) now = catalog->tables().at(page);
            report_.tables.push_back({now, system_tables.contains(page) || def.system(), def.num_rows, live[page],
                                      live[page], 0, 0, 0, page});
        }
    };
    if (damaged.empty() && unnamed.empty() && !catalog_damaged) {
        untouched_lines({});
        mended_ = std::move(db);
        return;
    }
    if (!catalog) catalog.emplace(source_, owners(), report_);
    // Tables the check read whose catalog rows the catalog's own rules lose: their definitions
    // stand, so they come back as tables no catalog row names do.
    std::set<std::uint32_t> orphaned;
    for (const auto& [page, name] : catalog_tables) {
        if (page != kCatalogPage && !catalog->tables().contains(page)) orphaned.insert(page);
    }

    // Each damaged table read again; one whose definition cannot be read is lost.
    std::set<std::uint32_t> made_again(orphaned.begin(), orphaned.end());
    // Where each table read again put its findings: should the table still be lost, its rows are
    // listed once, by LoseTable, not also as ReadTable found them.
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> read_findings;
    const auto read_table = [&](std::uint32_t page, const std::string& name, const std::string& catalog_name,
                                bool system) {
        const std::size_t first = report_.findings.size();
        tables_.push_back(ReadTable(source_, page, name, catalog_name, system, owners(), report_));
        read_findings[page] = {first, report_.findings.size()};
    };
    for (const auto& [page, finding] : damaged) {
        made_again.insert(page);
        if (orphaned.contains(page)) continue;
        const std::string name = catalog->tables().at(page);  // renamed where another table had its name
        report_.findings.push_back(
            {Kind::kMended, name, page, std::nullopt, "", "", "made again from its rows; the check found: " + finding});
        try {
            read_table(page, name, name, system_tables.contains(page));
        } catch (const Error& e) {
            if (e.code() != ErrorCode::kCorrupt) throw;
            report_.tables.push_back(LoseTable(
                source_, page, name, std::string("its definition cannot be read: ") + e.what(), owners(), report_));
            catalog->Drop(page);
        }
    }
    std::set<std::string> new_names;
    std::set<std::uint32_t> to_recover(unnamed.begin(), unnamed.end());
    to_recover.insert(orphaned.begin(), orphaned.end());
    for (const std::uint32_t page : to_recover) {
        const std::string name = UniqueName("Recovered_" + std::to_string(page), *catalog, new_names);
        try {
            // A system table is known by its name alone: under another, the columns by which its
            // rows name objects would keep Ids the copy gives to other tables.
            if (source_.table_at(page).system() || system_tables.contains(page))
                throw Error(ErrorCode::kCorrupt,
                            "a system table whose catalog row is lost: its rows name objects by Ids that only its "
                            "own name tells, and are left out");
            read_table(page, name, "", false);
        } catch (const Error& e) {
            if (e.code() != ErrorCode::kCorrupt) throw;
            report_.tables.push_back(LoseTable(source_, page, name, e.what(), owners(), report_));
            continue;
        }
        report_.findings.push_back(
            {Kind::kRecoveredTable, name, page, std::nullopt, "", "",
             (orphaned.contains(page) ? "table '" + catalog_tables.at(page) + "', whose catalog row is lost: back as "
                                      : "a table definition no catalog row names, with rows in use: back as ") +
                 name});
        new_names.insert(name);
        catalog->Add(page, name, 0, tables_.back().system);
    }
    // Catalog rows that break its unique indexes are lost now (Finish loses them once, before the
    // tables' conflicts are added; a table's it renames instead where it can): a table whose row
    // goes is lost with it, as the copy cannot name it.
    {
        const std::map<std::uint32_t, std::string> named = catalog->tables();
        RepairReport scratch;
        catalog->Finish(source_, scratch);
        for (const RepairFinding& f : scratch.findings)
            if (f.kind == Kind::kLostRow || f.kind == Kind::kRenamedTable) report_.findings.push_back(f);
        for (TableSalvage& t : tables_)
            if (catalog->tables().contains(t.page)) t.name = catalog->tables().at(t.page);
        std::vector<bool> listed_again(report_.findings.size(), false);
        for (const auto& [page, name] : named) {
            if (catalog->tables().contains(page)) continue;
            const std::uint32_t id = page;
            const auto made =
                std::find_if(tables_.begin(), tables_.end(), [&](const TableSalvage& t) { return t.page == id; });
            const bool was_made = made != tables_.end();
            if (was_made) {
                tables_.erase(made);
                const auto [first, end] = read_findings.at(page);
                for (std::size_t k = first; k < end; ++k) {
                    const Kind kind = report_.findings[k].kind;
                    listed_again[k] = kind == Kind::kLostRow || kind == Kind::kNullValue;
                }
            }
            if (!made_again.insert(page).second && !was_made) continue;  // lost already
            report_.tables.push_back(LoseTable(source_, page, name,
                                               "its catalog row is lost: it breaks a unique index of the catalog",
                                               owners(), report_));
        }
        std::vector<RepairFinding> findings;
        for (std::size_t k = 0; k < report_.findings.size(); ++k)
            if (k >= listed_again.size() || !listed_again[k]) findings.push_back(std::move(report_.findings[k]));
        report_.findings = std::move(findings);
    }
    for (std::size_t i = 0; i < tables_.size(); ++i) {
        // A table whose rows name objects by Id (a navigation pane's) keeps no conflicts table:
        // under another name, its Ids would not follow the objects into the copy.
        bool names_objects = false;
        for (const Column& c : tables_[i].def.columns) names_objects |= HoldsObjectId(KnownAs(tables_[i]), c);
        if (names_objects) {
            // Its keys as the copy holds them: 0 for an Id naming no table the catalog keeps.
            ZeroIdsNamingNothing(tables_[i], KnownAs(tables_[i]),
                                 IdsTheSourceCanName(catalog->tables(), source_.page_count()));
        }
        IndexTable(source_, tables_[i], names_objects ? ConflictPolicy::kLose : ConflictPolicy::kMove, report_);
        if (names_objects) LoseSetApartRows(tables_[i]);
        CountRows(tables_[i], report_);
        if (tables_[i].kept() == tables_[i].rows.rows.size()) continue;
        // The rows set apart get a table of their own, with the same columns and no index.
        Conflicts c{i, 0, UniqueName(tables_[i].name + "_conflicts", *catalog, new_names), {}};
        new_names.insert(c.name);
        const std::uint32_t pages = TableDefinitionPageCount(TableDefinitionWithoutIndexes(tables_[i].def).size());
        for (std::uint32_t k = 0; k < pages; ++k) c.definition_pages.push_back(image_.Add(PageData{}));
        c.id = c.definition_pages.front();
        catalog->Add(c.id, c.name, tables_[i].page, tables_[i].system);
        conflicts_.push_back(std::move(c));
    }

    for (const TableSalvage& t : tables_) Write(t, DefinitionPages(t), false);
    for (const Conflicts& c : conflicts_) Write(tables_[c.table], c.definition_pages, true);
    // The catalog is written again where it has changed or was found damaged.
    if (catalog_damaged || catalog->changed()) {
        catalog_indexes = {};
        tables_.push_back(catalog->Finish(source_, catalog_indexes));
        Write(tables_.back(), DefinitionPages(tables_.back()), false);
        report_.findings.insert(report_.findings.end(), catalog_indexes.findings.begin(),
                                catalog_indexes.findings.end());
        made_again.insert(kCatalogPage);
    }

    untouched_lines(made_again);
    for (const TableSalvage& t : tables_) {
        // Rows the repair added (catalog rows of its tables) were not found, nor are they counted.
        RepairTableRows line{t.name, t.system, t.counted, 0, 0, t.rows.lost.size(), 0, 0, t.page};
        for (std::size_t r = 0; r < t.rows.rows.size(); ++r) {
            const SalvagedRow& row = t.rows.rows[r];
            if (row.built && row.address.empty()) continue;
            ++line.recovered;
            line.altered += !row.nulled.empty() || row.built;
            line.moved += r < t.moved.size() && t.moved[r];
        }
        line.found = line.recovered + line.lost;
        report_.tables.push_back(line);
    }
    // Every table the check read rows of, or found no catalog row naming, has its line.
    std::set<std::uint32_t> accounted;
    for (const RepairTableRows& t : report_.tables) accounted.insert(t.page);
    const auto refuse_unaccounted = [&](std::uint32_t page) {
        if (!accounted.contains(page))
            throw std::logic_error("the repair left the table of page " + std::to_string(page) +
                                   " without its line in the report");
    };
    for (const std::uint32_t page : to_recover) refuse_unaccounted(page);
    for (const auto& [page, rows] : live) refuse_unaccounted(page);
    for (const auto& [page, name] : catalog_tables) refuse_unaccounted(page);
    db.reset();
    check_.reset();
    mended_ = OpenImage(image_, password);
}

std::vector<std::uint32_t> MendedDatabase::DefinitionPages(const TableSalvage& t) {
    // Its first page is its Id; the rest go on new pages, as a damaged definition may run on over
    // pages of another table's, which writing both in place would leave overwritten.
    std::vector<std::uint32_t> pages{t.page};
    for (std::size_t k = 1; k < t.def.pages.size(); ++k) pages.push_back(image_.Add(PageData{}));
    return pages;
}

void MendedDatabase::Write(const TableSalvage& t, const std::vector<std::uint32_t>& definition_pages, bool moved_rows) {
    TableImage out;
    out.id = definition_pages.front();
    out.definition_pages = definition_pages;
    std::vector<std::uint32_t> place(t.rows.rows.size(), 0);
    for (std::size_t r = 0; r < t.rows.rows.size(); ++r) {
        if ((r < t.moved.size() && t.moved[r]) != moved_rows) continue;
        place[r] = std::uint32_t(out.rows.size());
        out.rows.push_back(&t.rows.rows[r].bytes);
    }
    if (moved_rows) {
        out.definition = TableDefinitionWithoutIndexes(t.def);
    } else {
        out.definition = t.def.bytes;
        for (const RealIndex& ri : t.def.real_indexes) out.index_definitions.push_back(ri.def_offset);
        for (const std::vector<SalvageEntry>& entries : t.indexes) {
            std::vector<SalvageEntry>& to = out.indexes.emplace_back();
            for (const SalvageEntry& e : entries) to.push_back({e.key, place[e.row]});
        }
    }
    WriteTable(image_, out);
}

void MendedDatabase::Prove(const Database& copy) const {
    // Ids as the copy holds them: each table of the mended file's catalog by its name there. An
    // Id read from the source names none of the tables the repair adds on pages past its end: one
    // equal to such a page named nothing there, so 0 in the copy.
    TableIdMap ids, source_ids, copy_ids;
    for (const CatalogObject* t : mended_->tables(true)) {
        const std::uint32_t now = t->id == kCatalogPage ? kCatalogPage : copy.table(t->name).page;
        ids[t->id] = now;
        if (t->id < source_.page_count()) source_ids[t->id] = now;
    }
    for (const CatalogObject* t : copy.tables(true)) copy_ids[t->id] = t->id;
    const auto differs = [](const std::string& table) {
        throw Error(compact_code::kCopyDiffers,
                    CompactFailureText(compact_code::kCopyDiffers) + ": table " + table +
                        ": its rows are not those read from the source, or listed as changed");
    };
    std::vector<RowField> fields;
    std::vector<std::uint8_t> room;
    const auto copy_rows = [&](const std::string& name, const std::string& known_as) {
        const TableDef& def = name == "MSysObjects" ? copy.table_at(kCatalogPage) : copy.table(name);
        std::vector<bool> id_column(def.columns.size());
        for (std::size_t i = 0; i < def.columns.size(); ++i) id_column[i] = HoldsObjectId(known_as, def.columns[i]);
        Multiset rows;
        copy.ForEachRow(def, [&](const RowRef& r) {
            SplitRow(r.bytes, def, r.location.page, fields);
            rows.add(RowContentDigest(copy.pager(), def, fields, r.location.page, id_column, copy_ids, room));
        });
        return rows;
    };
    for (const TableSalvage& t : tables_) {
        std::vector<bool> id_column(t.def.columns.size());
        for (std::size_t i = 0; i < t.def.columns.size(); ++i)
            id_column[i] = HoldsObjectId(KnownAs(t), t.def.columns[i]);
        Multiset kept, moved;
        for (std::size_t r = 0; r < t.rows.rows.size(); ++r) {
            const SalvagedRow& row = t.rows.rows[r];
            std::vector<std::uint8_t> bytes = row.bytes;
            if (!row.built) {
                // Read from the source again, where the row was found, with the values listed made null.
                const PageRef page = source_.page(row.location.page);
                const PageSlots slots = ReadSlotsLeniently(*page);
                const SlotView& s = slots.slots.at(row.location.row);
                bytes.assign(page->begin() + s.start, page->begin() + s.end);
                for (const auto& [column, why] : row.nulled) MakeNull(bytes, t.def.columns[column].number);
            }
            SplitRow(bytes, t.def, row.location.page, fields);
            const Hash h = RowContentDigest(source_.pager(), t.def, fields, row.location.page, id_column,
                                            row.built ? ids : source_ids, room);
            (r < t.moved.size() && t.moved[r] ? moved : kept).add(h);
        }
        if (copy_rows(t.page == kCatalogPage ? "MSysObjects" : t.name, KnownAs(t)) != kept) differs(t.name);
        for (const Conflicts& c : conflicts_)
            if (&tables_[c.table] == &t && copy_rows(c.name, c.name) != moved) differs(c.name);
    }
}

}  // namespace jet
