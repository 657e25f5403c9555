// An open Jet 4 database: header, pages, catalog, table definitions, rows and long values.
//
//   auto db = jet::Database::Open("site.mdb", password);   // refuses non-Jet-4 by name
//   const jet::TableDef& t = db->table("Customers");
//   db->ForEachRow(t, [&](const jet::RowRef& r) { auto values = db->DecodeRow(t, r); ... });
//
// Reading never writes the file. All methods are const and safe to call from one thread at
// a time per Database (the page cache is locked, so concurrent readers are also safe).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jet/catalog/autonumber.h"
#include "jet/core/bytes.h"
#include "jet/core/file.h"
#include "jet/core/header.h"
#include "jet/core/pager.h"
#include "jet/core/sync.h"
#include "jet/table/data_page.h"
#include "jet/table/row.h"
#include "jet/table/tdef.h"
#include "jet/table/value.h"
#include "jet/usage/page_fetch.h"

namespace jet {

// MSysObjects Type values.
namespace object_type {
inline constexpr std::int16_t kTable = 1;
inline constexpr std::int16_t kDatabase = 2;
inline constexpr std::int16_t kContainer = 3;
inline constexpr std::int16_t kLinkedOdbc = 4;
inline constexpr std::int16_t kQuery = 5;
inline constexpr std::int16_t kLinkedTable = 6;
inline constexpr std::int16_t kRelationship = 8;
}  // namespace object_type

inline constexpr std::uint32_t kCatalogPage = 2;                 // MSysObjects TDEF
inline constexpr std::uint32_t kSystemObjectFlags = 0x80000002;  // Jet or Access system object

// One row of MSysObjects.
struct CatalogObject {
    std::uint32_t id = 0;  // as stored (tables: their TDEF page; others may be 0x8...)
    std::uint32_t parent_id = 0;
    std::string name;  // UTF-8
    std::int16_t type = 0;
    std::uint32_t flags = 0;
    RowPointer row;  // its header slot in MSysObjects

    bool is_table() const { return type == object_type::kTable; }
    bool is_system() const { return (flags & kSystemObjectFlags) != 0; }
};

// What is wrong with the catalog's own definition (page 2): a column every Jet 4 catalog has
// missing, of another type, variable where it is fixed or the reverse, or fixed but of another
// size than its type's; or a column no Jet 4 catalog has. None in a sound file; with
// any, what Jet keeps there is lost, and a copy would carry the damage.
std::vector<std::string> CatalogDefinitionProblems(const TableDef& catalog);

// A live row of a table as a scan finds it.
struct RowRef {
    RowPointer address;   // the header slot, which index entries and the catalog point to
    RowPointer location;  // where the bytes are (differs after overflow)
    Bytes bytes;          // valid while `holder` is kept
    PageRef holder;       // the page `bytes` lies in
};

// Whether Open reads the catalog: every row of it, refusing a file where one cannot be read; or
// none (objects() stays empty), for a repair that reads what it can of it by itself.
enum class CatalogReading { kAll, kNone };

class Database {
public:
    // Opens `path` read-only, denying writers. `password` (UTF-8) must equal the stored one
    // (empty for none); the stored password is never revealed.
    static std::unique_ptr<Database> Open(const std::string& path, const std::string& password = "",
                                          CatalogReading catalog = CatalogReading::kAll);
    static std::unique_ptr<Database> Open(std::unique_ptr<File> file, const std::string& password = "",
                                          CatalogReading catalog = CatalogReading::kAll);

    const HeaderInfo& header() const { return header_; }
    const Pager& pager() const { return *pager_; }
    std::uint32_t page_count() const { return pager_->page_count(); }
    PageRef page(std::uint32_t number) const { return pager_->page(number); }

    // Every MSysObjects row, in catalog order.
    const std::vector<CatalogObject>& objects() const { return objects_; }
    // Local tables (Type 1), in catalog order; system tables only when asked for.
    std::vector<const CatalogObject*> tables(bool include_system) const;

    // A table's definition by name (exact, then case-insensitive ASCII) or by TDEF page.
    // Throws kNotFound. The reference stays valid for the Database's life.
    const TableDef& table(const std::string& name) const;
    const TableDef& table_at(std::uint32_t tdef_page) const;

    // The table's data pages in ascending order: those its owned-pages usage map lists that
    // are data pages naming it as owner.
    std::vector<std::uint32_t> DataPages(const TableDef& table) const;
    // The same pages one at a time, holding none of them.
    void ForEachDataPage(const TableDef& table, const std::function<void(std::uint32_t)>& visit) const;
    // Data pages as a pass over the rows takes them: each once, ascending, and one bit a page
    // of the file telling whether it is one of them (ForEachRow's `pages` and `owned`).
    struct RowPages {
        std::vector<std::uint32_t> pages;
        std::vector<bool> own;
        bool owned(std::uint32_t n) const { return n < own.size() && own[n]; }
    };
    RowPages RowPagesOf(std::span<const std::uint32_t> data_pages) const;

    // Page access for the index and usage-map walkers; the span lives until the next call.
    PageFetch fetcher() const;

    // Calls `visit` once for every live row, in the order the rows' data is stored (page by
    // page, slot by slot; a row that overflowed comes where its data lies). Slots flagged
    // 0x8000 are deleted rows or overflow targets and are never rows of their own; overflow
    // pointers are followed (cycle-checked). Damage throws kCorrupt.
    void ForEachRow(const TableDef& table, const std::function<void(const RowRef&)>& visit) const;
    // The same for a caller that knows the table's data pages already (ForEachDataPage's, which
    // is then not read again): `pages` are they in ascending order, and `owned(n)` tells whether
    // page n is one of them.
    void ForEachRow(const TableDef& table, std::span<const std::uint32_t> pages,
                    const std::function<bool(std::uint32_t)>& owned,
                    const std::function<void(const RowRef&)>& visit) const;

    // A part of that pass, for a pass shared out among threads: `range` is a run of those
    // `pages`, `owned` as there. `row` is given, in order, each row that pass gives at its
    // header slot (its data is there or off the table's pages); `moved` each live row whose
    // data lies in a deleted slot of the table's pages, which that pass gives there, under the
    // first of the headers that lead there. Damage throws as there, the first in page order.
    void ForEachRowHeader(std::span<const std::uint32_t> range, const std::function<bool(std::uint32_t)>& owned,
                          const std::function<void(const RowRef&)>& row,
                          const std::function<void(const RowRef&)>& moved) const;

    // Values of a row, one per TableDef::columns entry; long values are read in full.
    std::vector<Value> DecodeRow(const TableDef& table, const RowRef& row) const;
    Value DecodeField(const Column& column, const RowField& field, std::uint32_t page) const;
    // The same into vectors a scan keeps from row to row, so their buffers are reused.
    void DecodeRow(const TableDef& table, const RowRef& row, std::vector<RowField>& fields,
                   std::vector<Value>& values) const;
    void DecodeField(const Column& column, const RowField& field, std::uint32_t page, Value& value) const;

    // Whole long value of a Memo/OLE field's bytes.
    std::vector<std::uint8_t> ReadLongValue(Bytes field, std::uint32_t page) const;

    // Row `row` of data page `page`, following overflow pointers; kCorrupt if not a live row.
    RowRef ResolveRow(RowPointer address) const;

private:
    Database() = default;
    void LoadCatalog();
    RowRef Follow(RowPointer address, PageRef page) const;
    // The same for a caller that read the page's slots already: `slot` is the address's;
    // `last`, when given, gets the slot where the row's data lies.
    RowRef Follow(RowPointer address, PageRef page, const RowSlot& slot, RowSlot* last = nullptr) const;
    // A live slot's row as a pass over the table's pages meets it: `here` whether the pass
    // gives it at this slot rather than where its data lies.
    RowRef HeaderRow(RowPointer at, const PageRef& page, const RowSlot& slot,
                     const std::function<bool(std::uint32_t)>& owned, bool& here, RowSlot* last = nullptr) const;

    HeaderInfo header_;
    std::unique_ptr<Pager> pager_;
    std::vector<CatalogObject> objects_;
    mutable Mutex tables_mutex_;
    mutable std::map<std::uint32_t, std::unique_ptr<TableDef>> tables_;  // by TDEF page
    // Counters by TDEF page, once their rows have been scanned.
    friend AutoNumberCounter ReadAutoNumberCounter(const Database& db, const TableDef& table);
    friend void RememberAutoNumberCounter(const Database& db, const TableDef& table, const AutoNumberCounter& counter);
    mutable Mutex counters_mutex_;
    mutable std::map<std::uint32_t, AutoNumberCounter> counters_;
};

}  // namespace jet
