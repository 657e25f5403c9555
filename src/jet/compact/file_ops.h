#pragma once
// The file-system steps of a compaction beyond page I/O (jet/core/file.h): guarding the
// source against writers, looking at the destination folder, the no-replace rename that makes
// the written file the result, and removing a partial file.
//
// Paths are narrow strings as for OpenFile: UTF-8 on POSIX, the ANSI code page on Windows.
// Failures throw jet::Error with one of the compaction codes (compact_codes.h).

#include <cstddef>
#include <cstdint>
#include <string>

namespace jet {

enum class PathKind { missing, file, folder, other };

PathKind KindOfPath(const std::string& path);

// The folder part of `path` ("." when it has none).
std::string FolderOf(const std::string& path);

// Whether this process may create files in `folder`.
bool FolderWritable(const std::string& folder);

// Size in bytes of an existing file.
std::uint64_t FileSize(const std::string& path);

// Holds the source so that no other program can write it while it is compacted.
// Windows: an open handle that shares reading only, so writers are refused by the system and
// a program that already has the file open for writing makes this fail.
// POSIX: an open-file-description read lock. It is advisory (the best POSIX offers): it stops
// cooperating writers, which take write locks, and fails when one holds such a lock now.
class SourceGuard {
public:
    explicit SourceGuard(const std::string& path);  // throws: source missing / held by a writer
    ~SourceGuard();
    SourceGuard(const SourceGuard&) = delete;
    SourceGuard& operator=(const SourceGuard&) = delete;

private:
    std::intptr_t handle_;
};

// Renames `from` to `to`, failing (and changing nothing) when `to` exists. On POSIX the
// folder entry is flushed too (best effort), so the result survives a crash.
void RenameNoReplace(const std::string& from, const std::string& to);

// Removes a file if it is there; never throws.
void RemoveFileQuietly(const std::string& path) noexcept;

// Id of this process, for temporary names.
unsigned long CurrentProcessId();

}  // namespace jet
