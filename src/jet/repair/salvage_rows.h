#pragma once
// Reading the rows of a damaged table: every row whose bytes can be told apart on its page and
// that splits into its fields, each long value that cannot be read made null; every other row
// found left out with what can still be read of it.
//
// A slot's row is trusted only where the slot table agrees with itself: its start lies between
// the slot table (and the free space after it) and the page end, no later slot's start lies
// above an earlier one's, and the same holds of the slot before it, whose start is where the row
// ends. One moved slot so makes the rows on both sides of it untrusted (which of the two it shows
// the place of is not known), never a row read on over its neighbour's bytes. A moved slot that
// keeps that order shows where the row beside it does not split: a row next to such a one is kept
// only where it ends as Jet's rows end (EndsAsJetRowsEnd). A data page holding the same bytes as
// one read before it is a copy: its rows are read once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jet/core/bytes.h"
#include "jet/table/tdef.h"

namespace jet {

class Database;

// One row slot of a data page as the repair reads it.
struct SlotView {
    std::uint16_t raw = 0;
    std::uint16_t start = 0;  // where its bytes begin in the page
    std::uint16_t end = 0;    // where they end: the start of the slot before it, or the page end
    bool trusted = false;     // its extent agrees with the slot table (above)
    bool deleted() const;     // deleted, or an overflow target
    bool overflow() const;
};

struct PageSlots {
    std::vector<SlotView> slots;  // none where the slot table itself cannot be read
    std::string problem;          // what is wrong with the slots; empty when nothing is
};

// The slots of data page `page`, read without throwing.
PageSlots ReadSlotsLeniently(Bytes page);

// The bytes a row of the page may hold as far as they can be told: from the slot's start to
// the next row start above it (or the page end); none for a start outside the page.
Bytes ReadableBytes(Bytes page, const PageSlots& slots, std::size_t slot);

// A row read from the source.
struct SalvagedRow {
    RowPointer address;               // its header slot, which index entries point at
    RowPointer location;              // where its bytes are (another slot after an overflow)
    std::vector<std::uint8_t> bytes;  // as it goes into the repaired file
    // Columns (positions in TableDef::columns) whose long value could not be read, now null,
    // each with why.
    std::vector<std::pair<std::size_t, std::string>> nulled;
    // Made by the repair (a catalog row it adds or renames): compared as it is, not with the source.
    bool built = false;
};

// A row found but left out.
struct LostRow {
    RowPointer address;
    std::string reason;
    std::vector<std::uint8_t> readable;  // what the page still holds of it
};

struct TableRows {
    std::vector<SalvagedRow> rows;  // by header slot
    std::vector<LostRow> lost;      // by header slot
    // Pages whose slots were doubted, and why.
    std::vector<std::pair<std::uint32_t, std::string>> page_problems;
};

// The rows on `pages` (the table's data pages, ascending) of table `def`, known in the catalog as
// `name` (for the columns that hold object Ids). Reads only; never throws for damage.
TableRows SalvageRows(const Database& db, const TableDef& def, const std::string& name,
                      const std::vector<std::uint32_t>& pages);

// Whether a row ends as Jet writes rows: its variable data right before its offsets, one for
// each variable column its column count covers (without variable columns, its fixed columns
// right before its null mask). Nearly every row does (in the corpus 52 of 162,598 do not); a row
// whose end moved with a wrong slot almost never does.
bool EndsAsJetRowsEnd(Bytes row, const TableDef& def);

// Clears column `number`'s bit in the row's null mask: the column reads as null.
void MakeNull(std::vector<std::uint8_t>& row, std::uint16_t number);

// `bytes` in hexadecimal, two digits a byte.
std::string Hex(Bytes bytes);

}  // namespace jet
