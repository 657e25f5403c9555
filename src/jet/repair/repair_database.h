#pragma once
// Repairing a damaged Jet 4 database into a new file: every row that can be read given back,
// every loss accounted for, the copy proven as a compaction's is (compact_database.h).
//
//   jet::RepairResult r = jet::RepairDatabase("site.mdb", "site-repaired.mdb", password);
//   r.tier        kSound (nothing to repair: the copy is the compaction's, byte for byte),
//                 kNoLoss (structures mended, every row and value as it was) or kLoss
//   r.report      the findings and losses, and per table counted / found / recovered / lost
//   r.report.Text()     the report as TAB-separated text (repair_report.h)
//   r.report.Summary()  a few lines of Chinese for a window (UTF-8)
//
// Order of work, as a compaction's:
//   1. the same refusals (destination unusable or existing, its folder, the source missing or
//      held for writing, no Jet 4 database, a wrong password);
//   2. the source is guarded against writers and only ever read;
//   3. it is mended in memory (mend.h): checked, each damaged table read again for what it holds
//      and made again; nothing is guessed: a row or value that cannot be read is left out (or
//      null) and listed, an index key that cannot be computed is kept as stored or its column's
//      sort order becomes General;
//   4. the mended file is rebuilt into the partial copy ".DST.partial-<pid>", read back,
//      compared with the mended file, checked structurally (no damage at all), and every row of
//      each table made again compared with the row read from the source (or listed as changed);
//   5. the source must still be the file opened; the copy is renamed to DST.
// Failures throw jet::Error as CompactDatabase's do, with compact_code::kBeyondRepair where the
// source cannot be mended at all (its catalog's definition lost, an index neither kept nor made
// again); nothing is left at DST then.

#include <cstdint>
#include <string>

#include "jet/compact/compact_database.h"
#include "jet/repair/repair_report.h"

namespace jet {

struct RepairOptions {
    unsigned workers = 0;  // as CompactOptions::workers
};

struct RepairResult {
    RepairTier tier = RepairTier::kSound;
    RepairReport report;
    std::uint64_t size_before = 0, size_after = 0;  // bytes
    CompactResult copy;                             // what the copy's comparison counted
};

RepairResult RepairDatabase(const std::string& src, const std::string& dst, const std::string& password,
                            const RepairOptions& options = {});

}  // namespace jet
