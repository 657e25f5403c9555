/*
 * Reads the catalog of a damaged file row by row, settles which rows may stand, and makes rows
 * again where they are needed. Each row is decoded into an Object at the same index, and objects_
 * and catalog_.rows.rows must stay in step through every change; tables_ maps the definition page
 * of each table kept to its name. The constructor applies the rules on pages and names, Drop and
 * Add adjust the result, and Finish removes what the catalog's own unique indexes will not take.
 * LoseTable stands apart and accounts for the rows of a table that is left out.
 */
#include "jet/repair/salvage_catalog.h"

#include <algorithm>
#include <ctime>
#include <cstring>
#include <set>
#include <stdexcept>

#include "jet/catalog/database.h"
#include "jet/catalog/object_ids.h"
#include "jet/catalog/property_blob.h"
#include "jet/core/error.h"
#include "jet/core/utf.h"
#include "jet/table/data_page.h"
#include "jet/table/long_value.h"
#include "jet/table/row.h"
#include "jet/table/value.h"
#include "jet/write/put_bytes.h"
#include "jet/write/row_builder.h"

namespace jet {

using Kind = RepairFinding::Kind;

namespace {

// The Id Jet 4 gives the Tables container in every file (the corpus' 67 readable files agree).
constexpr std::uint32_t kTablesContainerId = 0x0F000001;

// The low n bytes of v, lowest first: Le(0x0F000001, 4) gives 01 00 00 0F. Higher bytes are
// dropped, and n must not pass 8, as a shift by 64 bits or more is undefined.
std::vector<std::uint8_t> Le(std::uint64_t v, int n) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) out[std::size_t(i)] = std::uint8_t(v >> (8 * i));
    return out;
}

// The time now as Jet keeps dates: days since 1899-12-30, the time of day as their fraction.
std::vector<std::uint8_t> Now() {
    const double seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // 25569 is the number of days from 1899-12-30 to 1970-01-01, where the system clock starts.
    // 129600 seconds after that start give 25570.5, noon of the second day.
    const double days = 25569.0 + seconds / 86400.0;
    std::uint64_t bits;
    static_assert(sizeof bits == sizeof days);
    // Copies the bit pattern of the double, where a cast would convert its value.
    std::memcpy(&bits, &days, sizeof bits);
    return Le(bits, 8);
}

// Two bytes for each UTF-16 unit, low byte first: "A" becomes 41 00. A character outside the basic
// plane is two units and so takes four bytes.
std::vector<std::uint8_t> Ucs2(const std::string& utf8) {
    std::vector<std::uint8_t> out;
    for (const char16_t u : Utf8ToUtf16(utf8)) {
        out.push_back(std::uint8_t(u));
        out.push_back(std::uint8_t(u >> 8));
    }
    return out;
}

}  // namespace

CatalogSalvage::CatalogSalvage(const Database& db, const PageOwners& owners, RepairReport& report) : report_(&report) {
    const TableDef* def = nullptr;
    try {
        // Without the definition no catalog row can be split into columns, so failure here ends
        // the repair instead of becoming a finding.
        def = &db.table_at(kCatalogPage);
    } catch (const Error& e) {
        throw Error(ErrorCode::kCorrupt, std::string("the catalog's definition cannot be read: ") + e.what());
    }
    if (const auto problems = CatalogDefinitionProblems(*def); !problems.empty())
        throw Error(ErrorCode::kCorrupt, "the catalog's definition is damaged: " + problems.front());
    catalog_ = ReadTable(db, kCatalogPage, "MSysObjects", "MSysObjects", true, owners, report);
    changed_ = !catalog_.rows.lost.empty() || !catalog_.rows.page_problems.empty();
    const TableDef& cat = catalog_.def;
    // An index into cat.columns, got from the pointer find_column returns; it has a meaning only
    // for a column the definition has.
    const auto at = [&](const char* name) { return std::size_t(cat.find_column(name) - cat.columns.data()); };
    const std::size_t id = at("Id"), parent = at("ParentId"), name = at("Name"), type = at("Type"), flags = at("Flags"),
                      lvprop = at("LvProp");

    // What each row says; a row that does not say it is lost.
    std::vector<RowField> fields;
    // Only noted in this pass. Taking a row out now would shift the indices of the rows still to
    // be read.
    std::vector<std::size_t> unreadable;
    for (std::size_t r = 0; r < catalog_.rows.rows.size(); ++r) {
        SalvagedRow& row = catalog_.rows.rows[r];
        Object o;
        try {
            SplitRow(row.bytes, cat, row.location.page, fields);
            // An absent field reads as 0, so a row without an Id gets Id 0, which the rules below
            // do not accept for a table.
            const auto integer = [&](std::size_t c) -> std::int64_t {
                return fields[c].present ? db.DecodeField(cat.columns[c], fields[c], row.location.page).integer : 0;
            };
            // The cast keeps the 32 bits of a negative stored value: -1 becomes 0xFFFFFFFF, far
            // above any page number.
            o.id = std::uint32_t(integer(id));
            o.parent = std::uint32_t(integer(parent));
            o.type = std::int16_t(integer(type));
            o.flags = std::uint32_t(integer(flags));
            if (fields[name].present) o.name = DecodeText(fields[name].data);
        } catch (const Error& e) {
            // An object is pushed even though decoding stopped, to keep objects_[r] the object of
            // row r.
            unreadable.push_back(r);
            objects_.push_back(o);
            continue;
        }
        // What Access keeps of the object beyond these columns: a blob that cannot be read stops
        // readers, so it goes.
        if (fields[lvprop].present && !fields[lvprop].data.empty()) {
            // The blob is parsed only to learn whether it can be; the result is thrown away. On
            // failure the row stays, its LvProp made null in its own bytes and noted in
            // row.nulled.
            try {
                ReadPropertyBlob(db.ReadLongValue(fields[lvprop].data, row.location.page));
            } catch (const Error& e) {
                row.nulled.emplace_back(lvprop, e.what());
                MakeNull(row.bytes, cat.columns[lvprop].number);
                report.findings.push_back(
                    {Kind::kNullValue, "MSysObjects", row.address.page, row.address.row, "LvProp", o.name,
                     std::string("the properties of '") + o.name + "' cannot be read (" + e.what() + "): made null"});
                changed_ = true;
            }
        }
        objects_.push_back(o);
    }
    // The rules, in catalog order: what an earlier row took, a later one cannot have.
    std::vector<std::pair<std::size_t, std::string>> lose;
    // Losses are gathered first and carried out after the loop, so r means the same row throughout
    // it.
    for (const std::size_t r : unreadable) lose.emplace_back(r, "its Id, name or type cannot be read");
    std::set<std::uint32_t> pages;
    std::set<std::string> names;
    for (std::size_t r = 0; r < objects_.size(); ++r) {
        if (std::find(unreadable.begin(), unreadable.end(), r) != unreadable.end()) continue;
        Object& o = objects_[r];
        const bool table = o.type == object_type::kTable;
        // Page 0 is no definition page and the upper bound is exclusive: in a file of 100 pages,
        // Ids 1 to 99 pass.
        const bool in_file = o.id > 0 && o.id < db.page_count();
        if (o.type == object_type::kLinkedOdbc && in_file && (*db.page(o.id))[0] == tdef_layout::kPageType &&
            !pages.insert(o.id).second) {
            lose.emplace_back(r, "the definition page it names (" + std::to_string(o.id) + ") an earlier row names");
            continue;
        }
        if (!table) {
            if (o.id != kNoObject && o.id < kFirstIdAbovePages)
                lose.emplace_back(r, "'" + o.name + "' (type " + std::to_string(o.type) + ") has Id " +
                                         std::to_string(o.id) + ", a page number, which only a table has");
            continue;
        }
        // Two findings come of this, one for the table and one, through Lose, for its catalog row.
        // The Id never enters tables_.
        if (!in_file) {
            report.findings.push_back({Kind::kLostTable, o.name, o.id, std::nullopt, "", "",
                                       "its definition page " + std::to_string(o.id) + " lies outside the file"});
            lose.emplace_back(r, "table '" + o.name + "': its definition page lies outside the file");
            continue;
        }
        // Only the row is lost here, not the table, which goes on under the earlier row's name.
        if (!pages.insert(o.id).second) {
            lose.emplace_back(
                r, "table '" + o.name + "': its definition page (" + std::to_string(o.id) + ") an earlier row names");
            continue;
        }
        // Exact comparison: "Orders" and "ORDERS" both pass here, and Finish deals with them if
        // the catalog's index takes them for one key.
        if (!names.insert(o.name).second) {
            RenameTable(r, "an earlier table is named '" + o.name + "' too", names, report);
            // RenameTable has changed the object that o refers to, so this records the new name,
            // as does the entry in tables_.
            names.insert(o.name);
        }
        tables_[o.id] = o.name;
    }
    // Highest index first, because Lose erases: with rows 2 and 5 to go, taking 5 first leaves 2
    // where it was.
    std::sort(lose.begin(), lose.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [r, why] : lose) Lose(r, why, report);
    // With no row to copy from (like is 0), Add builds this one as a new system table.
    if (!tables_.contains(kCatalogPage)) {
        // The catalog is known by its page; its own row goes back under its own name.
        Add(kCatalogPage, "MSysObjects", 0, true);
        report.findings.push_back({Kind::kRecoveredTable, "MSysObjects", kCatalogPage, std::nullopt, "", "",
                                   "the catalog's row for itself is lost: made again"});
    }
}

// Looks at objects of every type, not only tables, and takes names differing in ASCII case as
// equal.
bool CatalogSalvage::NameTaken(const std::string& name) const {
    for (const Object& o : objects_)
        if (SameAsciiName(o.name, name)) return true;
    return false;
}

void CatalogSalvage::Lose(std::size_t r, const std::string& why, RepairReport& report) {
    // Erasing by a shared index would remove the wrong object if the two vectors differed in
    // length.
    if (r >= objects_.size() || objects_.size() != catalog_.rows.rows.size())
        throw std::logic_error("the catalog's objects and rows out of step");
    SalvagedRow& row = catalog_.rows.rows[r];
    report.findings.push_back({Kind::kLostRow, "MSysObjects", row.address.page, row.address.row, "", objects_[r].name,
                               why + "; its bytes: " + Hex(row.bytes)});
    // The address and bytes are copied before the erase, which ends the life of what row refers
    // to.
    catalog_.rows.lost.push_back({row.address, why, row.bytes});
    catalog_.rows.rows.erase(catalog_.rows.rows.begin() + std::ptrdiff_t(r));
    objects_.erase(objects_.begin() + std::ptrdiff_t(r));
    changed_ = true;
}

void CatalogSalvage::Drop(std::uint32_t id) {
    // Goes downwards, since Lose erases at r and shifts only what lies above it, which has been
    // visited.
    for (std::size_t r = objects_.size(); r-- > 0;)
        if (objects_[r].type == object_type::kTable && objects_[r].id == id)
            Lose(r, "table '" + objects_[r].name + "': its definition cannot be read", *report_);
    tables_.erase(id);
}

// Makes the bytes of a table's catalog row, either from the row of table `like` or, where `like`
// is 0 or no table has that Id, from defaults. The system flag counts only in the second case; a
// copied row brings its own Flags.
std::vector<std::uint8_t> CatalogSalvage::BuildObjectRow(std::uint32_t id, const std::string& name, std::uint32_t like,
                                                         bool system) const {
    const TableDef& cat = catalog_.def;
    std::vector<std::optional<std::vector<std::uint8_t>>> values(cat.columns.size());
    // Copied from the template row: the columns that are no long values.
    const SalvagedRow* model = nullptr;
    for (std::size_t r = 0; r < objects_.size() && like; ++r)
        if (objects_[r].type == object_type::kTable && objects_[r].id == like) model = &catalog_.rows.rows[r];
    if (model) {
        const std::vector<RowField> fields = SplitRow(model->bytes, cat, model->location.page);
        for (std::size_t c = 0; c < cat.columns.size(); ++c)
            if (fields[c].present && !cat.columns[c].long_value())
                values[c] = std::vector<std::uint8_t>(fields[c].data.begin(), fields[c].data.end());
    } else {
        // A table of the Tables container, made now; its owner the container's. Jet gives that
        // container the same Id in every file, which stands where its row is lost too.
        const Object* container = nullptr;
        for (const Object& o : objects_)
            if (o.type == object_type::kContainer && o.name == "Tables") container = &o;
        const auto set = [&](const char* column, std::vector<std::uint8_t> v) {
            values[std::size_t(cat.find_column(column) - cat.columns.data())] = std::move(v);
        };
        set("ParentId", Le(container ? container->id : kTablesContainerId, 4));
        if (container) {
            // The object's position is also its row's, which is how the container's Owner is
            // found.
            const SalvagedRow& row = catalog_.rows.rows[std::size_t(container - objects_.data())];
            const std::vector<RowField> fields = SplitRow(row.bytes, cat, row.location.page);
            const std::size_t owner = std::size_t(cat.find_column("Owner") - cat.columns.data());
            if (fields[owner].present)
                values[owner] = std::vector<std::uint8_t>(fields[owner].data.begin(), fields[owner].data.end());
        }
        set("Type", Le(std::uint16_t(object_type::kTable), 2));
        set("DateCreate", Now());
        set("DateUpdate", Now());
        set("Flags", Le(system ? kSystemObjectFlags : 0, 4));
    }
    // Set after both branches, so that they replace the Id and Name copied from a template row.
    values[std::size_t(cat.find_column("Id") - cat.columns.data())] = Le(id, 4);
    values[std::size_t(cat.find_column("Name") - cat.columns.data())] = Ucs2(name);
    // Whichever branch filled the values, no long value gets into the new row: it is null there.
    for (std::size_t c = 0; c < cat.columns.size(); ++c)
        if (cat.columns[c].long_value()) values[c].reset();
    return BuildRow(cat, values);
}

void CatalogSalvage::Add(std::uint32_t id, const std::string& name, std::uint32_t like, bool system) {
    SalvagedRow row;
    row.bytes = BuildObjectRow(id, name, like, system);
    row.built = true;
    catalog_.rows.rows.push_back(std::move(row));
    // One flag per row, so moved has to grow along with the rows.
    catalog_.moved.push_back(false);
    Object o;
    o.id = id;
    o.name = name;
    o.type = object_type::kTable;
    o.flags = system ? kSystemObjectFlags : 0;
    objects_.push_back(o);
    // Keeps tables_ agreeing with the new row; an Id already there takes the new name.
    tables_[id] = name;
    changed_ = true;
}

// Gives a table a free name and makes its catalog row again. The caller must pass the index of a
// table's row, as the new one is built as a table's.
void CatalogSalvage::RenameTable(std::size_t r, const std::string& why, const std::set<std::string>& taken,
                                 RepairReport& report) {
    Object& o = objects_[r];
    std::string now = "Recovered_" + std::to_string(o.id);
    // For Id 42 the names tried are Recovered_42, Recovered_42_2, Recovered_42_3 and so on.
    // `taken` is compared exactly, the objects' names with ASCII case aside.
    for (int k = 2; taken.contains(now) || NameTaken(now); ++k)
        now = "Recovered_" + std::to_string(o.id) + "_" + std::to_string(k);
    o.name = now;
    SalvagedRow& row = catalog_.rows.rows[r];
    // The table's own Id is the template, so its other short columns, such as its owner and dates,
    // carry over.
    row.bytes = BuildObjectRow(o.id, now, o.id, o.flags & kSystemObjectFlags);
    row.built = true;
    // Notes of values made null belonged to the old bytes; the new row has no long values for them
    // to speak of.
    row.nulled.clear();
    report.findings.push_back(
        {Kind::kRenamedTable, now, o.id, std::nullopt, "", "",
         why + ": renamed " + now + " (its catalog row's long values, its properties among them, left out)"});
    tables_[o.id] = now;
    changed_ = true;
}

TableSalvage& CatalogSalvage::Finish(const Database& db, RepairReport& report, bool settle_ids) {
    // Keys as the copy will hold them: there an Id naming no table is 0 (IdInCopy), which can
    // make two rows one key of a unique index; and a row lost so may take a table with it, whose
    // Id then names nothing. A table whose row breaks one (its name an earlier object's under
    // the same owner, as the index compares names: case aside) is renamed instead, once, but for
    // a system table, known by its name alone. Until no row is lost or renamed.
    std::set<std::uint32_t> renamed;
    // The loop ends because another pass needs a row lost or a table renamed for the first time,
    // and there are finitely many of both. `renamed` lives outside the loop for that reason.
    for (;;) {
        // The callback repeats in objects_ each Id or ParentId set to nothing in the rows, since
        // the steps below go by the objects.
        if (settle_ids)
            ZeroIdsNamingNothing(catalog_, "MSysObjects", IdsTheSourceCanName(tables_, db.page_count()),
                                 [&](std::size_t r, std::size_t c) {
                                     if (catalog_.def.columns[c].name == "Id") objects_[r].id = kNoObject;
                                     if (catalog_.def.columns[c].name == "ParentId") objects_[r].parent = kNoObject;
                                 });
        // Sized anew for each pass, as rows are added and lost in between and Lose does not touch
        // moved.
        catalog_.moved.assign(catalog_.rows.rows.size(), false);
        // Findings of one pass are held back, because a pass that is repeated would tell them
        // again.
        RepairReport pass;
        IndexTable(db, catalog_, ConflictPolicy::kLose, pass);
        std::set<std::pair<std::uint32_t, std::uint32_t>> renamed_now;  // their rows' slots
        for (std::size_t r = 0; r < objects_.size(); ++r) {
            const Object& o = objects_[r];
            // The insert comes last, so only a table that may be renamed is marked as such. One
            // that conflicts again after its renaming fails it, stays marked as moved and is lost.
            if (!catalog_.moved[r] || o.type != object_type::kTable || (o.flags & kSystemObjectFlags) ||
                !tables_.contains(o.id) || !renamed.insert(o.id).second)
                continue;
            const RowPointer slot = catalog_.rows.rows[r].address;
            // No set of taken names is needed, since NameTaken searches all the objects.
            RenameTable(r,
                        "its name is an earlier object's under the same owner, as the catalog's index compares names",
                        {}, report);
            // Otherwise LoseSetApartRows would take the row just renamed along with the others.
            catalog_.moved[r] = false;
            renamed_now.insert({slot.page, slot.row});
        }
        // The objects go with their rows, so that a later change finds each by its row.
        const std::vector<bool> lost = LoseSetApartRows(catalog_);
        // `lost` has the indices from before the rows went, so the objects are erased from the end
        // to match them.
        for (std::size_t r = lost.size(); r-- > 0;) {
            if (!lost[r]) continue;
            // A copy, as the erase would leave a reference pointing at the next object.
            const Object o = objects_[r];
            objects_.erase(objects_.begin() + std::ptrdiff_t(r));
            // A table no row names any more is no longer one of the catalog's.
            const auto names_it = [&](const Object& other) { return other.type == o.type && other.id == o.id; };
            // Another row may still name the same table; only with the last such row does it leave
            // tables_.
            if (o.type == object_type::kTable && std::none_of(objects_.begin(), objects_.end(), names_it))
                tables_.erase(o.id);
        }
        const bool any_lost = std::find(lost.begin(), lost.end(), true) != lost.end();
        const bool again = any_lost || !renamed_now.empty();
        // What the index found of the rows as they end: told once; each row lost, as it went.
        for (const RepairFinding& f : pass.findings) {
            // The index reported this row as lost before its table was renamed, and it is still
            // there.
            if (f.kind == Kind::kLostRow && renamed_now.contains({f.page.value_or(0), f.row.value_or(~0u)})) continue;
            // If pass 1 loses a row and pass 2 changes nothing, the lost row is told from pass 1
            // and everything else from pass 2 alone.
            if (!again || f.kind == Kind::kLostRow) report.findings.push_back(f);
        }
        if (!again) break;
        changed_ = true;
    }
    return catalog_;
}

// Reports the table and then every row still to be seen on its pages, with the bytes, so that what
// is left out can be looked up. Two pages with 3 and 2 rows give found 5, lost 5 and recovered 0,
// which keeps recovered + lost = found.
RepairTableRows LoseTable(const Database& db, std::uint32_t id, const std::string& name, const std::string& why,
                          const PageOwners& owners, RepairReport& report) {
    report.findings.push_back({Kind::kLostTable, name, id, std::nullopt, "", "", why});
    // Counted stays 0, as no row count is taken from a definition here.
    RepairTableRows line{name, false, 0, 0, 0, 0, 0, 0, id};
    for (const std::uint32_t n : owners.PagesNaming(id)) {
        const PageRef p = db.page(n);
        const PageSlots slots = ReadSlotsLeniently(*p);
        for (std::size_t k = 0; k < slots.slots.size(); ++k) {
            const SlotView& s = slots.slots[k];
            // A deleted slot holds no row, and none can start at offset 0, where the page's type
            // byte is. Skipped slots still advance k, so the row reported is the slot's number on
            // the page.
            if (s.deleted() || s.start == 0) continue;
            report.findings.push_back({Kind::kLostRow, name, n, std::uint32_t(k), "", "",
                                       "its table is left out; its bytes: " + Hex(ReadableBytes(*p, slots, k))});
            ++line.found;
            ++line.lost;
        }
    }
    return line;
}

}  // namespace jet
