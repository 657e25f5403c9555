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
#include <vector>

namespace jet {

enum class PathKind { missing, file, folder, other };

PathKind KindOfPath(const std::string& path);

// The folder part of `path` ("." when it has none).
std::string FolderOf(const std::string& path);

// The last part of `path`: the name of the file in its folder.
std::string FileNameOf(const std::string& path);

// The path of the file `name` in the folder of `path`, written as `path` writes its folder.
std::string SiblingPath(const std::string& path, const std::string& name);

// The names of what `folder` holds ("." and ".." left out); none when it cannot be listed.
std::vector<std::string> NamesInFolder(const std::string& folder);

// Refuses, before anything is done, a destination no file can be created under: an empty
// path, one whose last part names no file ("dir/", "."), a name longer than its file system
// allows, a path longer than the system allows, each with `extra` bytes more (what the name
// of a file written beside it first adds). Throws Error(kDestinationUnusable) saying which.
void RefuseUnusableDestination(const std::string& dst, std::size_t extra = 0);

// Whether this process may create files in `folder`.
bool FolderWritable(const std::string& folder);

// Size in bytes of an existing file.
std::uint64_t FileSize(const std::string& path);

// Holds the source so that no other program can write it while it is compacted.
// Windows: an open handle that shares reading only, so writers are refused by the system and
// a program that already has the file open for writing makes this fail.
// POSIX: an open-file-description read lock. It is advisory (the best POSIX offers): it stops
// cooperating writers, which take write locks, and fails when one holds such a lock now.
//
// It also remembers which file it opened, so that a source replaced or changed meanwhile (on
// POSIX by writers that take no lock, or by a rename over it) is not taken for the one copied.
class SourceGuard {
public:
    explicit SourceGuard(const std::string& path);  // throws: source missing / held by a writer
    ~SourceGuard();
    SourceGuard(const SourceGuard&) = delete;
    SourceGuard& operator=(const SourceGuard&) = delete;

    // Size in bytes when it was opened.
    std::uint64_t size() const { return opened_.size; }

    // Throws Error(kSourceChanged) when the path no longer names the file that was opened, or
    // that file's size, modification time or change time differ from when it was opened.
    void RefuseIfChanged() const;

    struct Identity {
        std::uint64_t device = 0, file = 0, size = 0;
        std::int64_t modified = 0, changed = 0;  // file-system time stamps, 0 where there are none
        bool operator==(const Identity&) const = default;
    };

private:
    std::string path_;
    std::intptr_t handle_;
    Identity opened_;
};

// Renames `from` to `to`, failing (and changing nothing) when `to` exists. On POSIX the
// folder entry is flushed too (best effort), so the result survives a crash.
void RenameNoReplace(const std::string& from, const std::string& to);

// Removes a file if it is there; never throws.
void RemoveFileQuietly(const std::string& path) noexcept;

// Id of this process, for temporary names.
unsigned long CurrentProcessId();

// Whether a process of this id runs now. When that cannot be told (no right to ask, say), yes:
// what such a process may be using is left alone.
bool ProcessRunning(unsigned long process_id);

// A process stopped from outside leaves no partial file behind: once RemovePartialOnInterrupt
// has run (the command-line tools call it first), SIGINT, SIGTERM and SIGHUP (on Windows
// Ctrl+C, Ctrl+Break and closing the console) remove the file last named by
// SetPartialForInterrupt before the process ends as it would have without the handler.
void RemovePartialOnInterrupt();

// The file for the handler to remove; "" for none. One at a time.
void SetPartialForInterrupt(const std::string& path) noexcept;

}  // namespace jet
