#pragma once
// Rebuilds a Jet 4 database compactly, walking from the catalog.
//
// Every table gets new contiguous pages (MSysObjects stays on page 2): its definition, its
// live rows (in primary-key order when it has one), its long values, usage maps and indexes.
// Nothing that the catalog cannot reach is carried over. Table Ids follow their new
// definition pages everywhere they are stored, including the index keys built from them.
// Page 0 is kept byte for byte; index statistics are kept as they are, and AutoNumber counters
// too, except one below the highest number in its column, which is raised to it (autonumber.h).
//
// Pages go to `out` as plaintext, page 0 first, then each table's parts (rows, each long-value
// column, each index) on up to `workers` threads (as WorkerCount() takes it), the pages of
// each part in ascending order; then out.finish(). The file is the same for any number of
// workers. Throws jet::Error on damage found in the source (the first a one-thread run would
// meet); `out` may then hold a partial file, which the caller discards.

#include "jet/compact/page_sink.h"

namespace jet {

class Database;

void RebuildDatabase(const Database& source, PageSink& out, unsigned workers = 0);

}  // namespace jet
