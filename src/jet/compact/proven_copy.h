#pragma once
// The steps a compaction (compact_database.h) and a repair share around their rebuild: the
// refusals before anything is written, the partial file the copy is written to, and the proof
// of the copy before it becomes the destination.

#include <functional>
#include <memory>
#include <string>

#include "jet/check/check_report.h"
#include "jet/compact/compact_database.h"
#include "jet/compact/file_ops.h"
#include "jet/core/error.h"
#include "jet/core/file.h"

namespace jet {

class Database;
struct SourceRows;

// Step 1's refusals of the paths: a destination that cannot be used or exists, its folder
// missing or not writable, a source that is missing or no file.
void RefuseUnusablePaths(const std::string& src, const std::string& dst);

// Creates the partial file of `dst` under a name nobody else uses (setting `path`), first
// removing the partial copies of `dst` that runs now gone left.
std::unique_ptr<File> CreatePartial(const std::string& dst, std::string& path);

// Removes the partial file unless released, and has a stopped process remove it too.
class PartialFile {
public:
    explicit PartialFile(std::string path);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void release() { path_.clear(); }

private:
    std::string path_;
};

// More proof a caller asks of the copy, read back, beside the comparison and the check; it
// throws (kCopyDiffers) when the copy is wrong.
using CopyProof = std::function<void(const Database& copy)>;

// Steps 4 to 6 for the written and closed partial copy of `source`: it is opened, compared with
// `source` (VerifyCopy, with `source_check` where that is the source's check, and the source's
// rows digested ahead where given) and checked structurally, `also` proves what it proves, the
// source must still be the file `guard` opened, and the copy is renamed to `dst`. The sizes,
// tables, rows and entries compared are returned.
CompactResult ProveAndPlace(const SourceGuard& guard, const Database& source, const CheckReport* source_check,
                            const std::string& partial_path, const std::string& dst, const std::string& password,
                            unsigned workers, const CopyProof& also = {}, const SourceRows* source_rows = nullptr);

// `e` with its message led by its kind's description (compact_codes.h), as every failure of a
// compaction or repair is.
Error Described(const Error& e);

}  // namespace jet
