#pragma once
// Proof that a compacted copy holds what its source holds, read back from the copy's file:
//   - page 0 is the same byte for byte (password, encoding key, sort order, creation date);
//   - the same tables (system tables included), by name, with the same columns, indexes and
//     AutoNumber counter, or the counter raised to the highest number in its column when the
//     source's was below it (autonumber.h);
//   - every table's rows, compared as multisets of their column values (long values in full),
//     and so their counts;
//   - every real index: the same number of entries, stored in strict order, each pointing at
//     a live row, and the same (key bytes, row content) pairs as in the source (long values
//     only where the index covers them).
// Multisets are compared by their counts and sums of 128-bit digests, and each index entry's
// row is read where it points, so memory does not grow with the rows. Indexes that the
// structural checks of both files bound to their rows need no such reading (verify.cpp).
// Table Ids follow their definition pages, so the columns that hold table Ids
// (MSysObjects.Id/ParentId, MSysACEs.ObjectId, MSysNavPane*) are compared after mapping the
// source's Ids to the copy's by table name as the rebuild does (IdInCopy), an Id that names no
// object on its side reading as 0 on both sides: it must name none in the copy either. Indexes
// over them are compared by row content only (their key bytes encode the Ids). This covers the
// catalog: MSysObjects is one of the tables.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "jet/catalog/object_ids.h"
#include "jet/check/check_report.h"
#include "jet/core/digest.h"
#include "jet/table/row.h"

namespace jet {

class Database;
class Pager;

// The digest rows are compared by: of a row's fields (TableDef::columns order, as SplitRow gives
// them) on page `page` of the file `pager` reads, each value's presence and bytes, long values
// read in full (where `long_values` marks their column, when given; else only that they are
// there), and the Ids in the columns `id_column` marks as IdInCopy gives them through `ids`.
// `value` is room reused from row to row.
Hash RowContentDigest(const Pager& pager, const TableDef& table, const std::vector<RowField>& fields,
                      std::uint32_t page, const std::vector<bool>& id_column, const TableIdMap& ids,
                      std::vector<std::uint8_t>& value, const std::vector<bool>* long_values = nullptr);

// An index whose entries VerifyCopy left to VerifySkippedIndexes.
struct SkippedIndex {
    std::string table;
    std::uint32_t index = 0;
    std::uint64_t entries = 0;  // as the source's check counted them
};

struct VerifySummary {
    std::uint64_t tables = 0;
    std::uint64_t rows = 0;
    std::uint64_t index_entries = 0;
    std::vector<SkippedIndex> skipped;
};

// The source's side of the rows' comparison, digested ahead of it (beside the source's check
// and the rebuild), so that the comparison reads only the copy for these tables: by table
// name, the multiset of the rows of each table whose digests need none of the copy's Ids (no
// column holds table Ids) and whose rows could all be read. The rest is left to VerifyCopy.
struct SourceRows {
    std::map<std::string, Multiset> tables;
};
SourceRows DigestSourceRows(const Database& source, unsigned workers = 0);

// Throws Error(compact_code::kCopyDiffers) naming the first difference found. Damage met
// while reading either file propagates as the reader reports it. `workers` as in WorkerCount();
// the result does not depend on it. With `source_check`, the source's structural check, the
// entries of the indexes it bound to their rows (check_report.h) are not compared but left in
// `skipped`: the copy is proven only once VerifySkippedIndexes has passed too. With
// `source_rows`, the source's rows of the tables it holds are not read again.
VerifySummary VerifyCopy(const Database& source, const Database& copy, unsigned workers = 0,
                         const CheckReport* source_check = nullptr, const SourceRows* source_rows = nullptr);

// Compares the entries of the indexes VerifyCopy skipped that the copy's structural check
// (`copy_check`) did not bind to their rows as well; throws as VerifyCopy does.
void VerifySkippedIndexes(const Database& source, const Database& copy, const VerifySummary& summary,
                          const CheckReport& copy_check, unsigned workers = 0);

}  // namespace jet
