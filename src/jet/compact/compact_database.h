#pragma once
// Compacting a Jet 4 database into a new file, proven before it is reported.
//
// Order of work; nothing is written before step 3 (the rebuild plans meanwhile, reading only):
//   1. refusals: destination unusable (empty, names no file, too long) or existing, its folder
//      missing or not writable; source missing or
//      held open for writing; not a Jet 4 database; not a valid password; damage the reader
//      or the structural check finds in the source (rows a user table has lost among it);
//   2. from the first look at it on, the source is guarded against writers (file_ops.h), and
//      it is only ever read;
//   3. the copy is written to its partial name (PartialCopyName: ".DST.partial-<pid>[-n]"),
//      created new in the destination's folder, through a FilePageSink (encrypting as the
//      source is), flushed and closed; partial copies of the same destination left by runs
//      whose process is gone are removed first;
//   4. the copy is opened again, compared with the source (verify.h) and checked
//      structurally, the two side by side;
//   5. the source's path must still name the file opened in step 2, unchanged (else
//      kSourceChanged, also when an earlier step failed because of the change);
//   6. the copy is renamed to dst without replacing anything, and only then is success reported.
// Any failure removes the partial file, and so do the signals of file_ops.h once the caller
// has asked for that; a killed run leaves at most its partial file, which no later run takes
// for a result, and the next run to the same destination removes.
//
// Throws jet::Error; the code tells the kind (compact_codes.h), the message starts with the
// kind's Chinese description.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "jet/check/database_check.h"

namespace jet {

class Database;
class PageSink;

struct CompactResult {
    std::uint64_t size_before = 0;  // bytes
    std::uint64_t size_after = 0;   // bytes
    std::uint64_t tables = 0;       // tables compared, system tables included
    std::uint64_t rows = 0;         // rows compared
    std::uint64_t index_entries = 0;
    // Ids that referred to no object (a deleted one's, left in the navigation pane, say), stored
    // as 0 in the copy so that they refer to none there either (object_ids.h).
    std::uint64_t ids_naming_nothing = 0;
};

struct CompactOptions {
    // Threads reading the source and the copy for their checks and the comparison, and
    // those of the rebuild; 0: WorkerCount()'s default. The copy and the result do not
    // depend on it.
    unsigned workers = 0;
};

CompactResult CompactDatabase(const std::string& src, const std::string& dst, const std::string& password,
                              const CompactOptions& options = {});

// The same with another rebuild in place of RebuildDatabase: tests use it to show that a
// wrong or failing rebuild never becomes a result.
using RebuildFunction = std::function<void(const Database& source, PageSink& out)>;
CompactResult CompactDatabase(const std::string& src, const std::string& dst, const std::string& password,
                              const RebuildFunction& rebuild, const CompactOptions& options = {});

// The check a source must pass before anything is written: no damage the structural check
// finds (apart from what the rebuild makes anew without reading it; a user table that lost
// rows is damage). Throws Error(kCorrupt) naming the first, as the check names it; else
// returns the check's report.
CheckReport RefuseDamagedSource(const Database& source, const CheckOptions& options = {});

// The name a copy is written under, in its destination's folder, before it becomes the
// destination: "." + the destination's file name + ".partial-" + the process id in decimal,
// and "-n" after it for the n-th other name tried when that one is taken. A person can tell
// from it what it is, and a scan of database folders can pass over it.
std::string PartialCopyName(const std::string& dst_file_name, unsigned long process_id, unsigned attempt = 0);

struct PartialCopyOf {
    std::string destination;  // the destination's file name
    unsigned long process_id = 0;
    unsigned attempt = 0;
};
// What a file name (without its folder) is the partial copy of, when it is one's.
std::optional<PartialCopyOf> ParsePartialCopyName(const std::string& file_name);

// The most a partial copy's name adds to its destination's (a 10-digit process id, "-100").
inline constexpr std::size_t kPartialNameExtra = 24;

// The path of the partial copy of `dst`.
std::string PartialPathFor(const std::string& dst, unsigned long process_id, unsigned attempt);

}  // namespace jet
