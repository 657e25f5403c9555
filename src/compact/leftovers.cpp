#include "compact/leftovers.h"

#include "compact/compact_rules.h"
#include "job/backup_root.h"
#include "job/leftover_names.h"
#include "platform/process.h"
#include "win/byte_text.h"
#include "win/folder_search.h"

#include <windows.h>

#include <functional>

namespace {

bool NobodyOwns(const Leftover& leftover) {
    return leftover.processId == GetCurrentProcessId() || !IsProcessOfThisProgramRunning(leftover.processId);
}

// Calls found(name, isFolder) for each entry matching pattern.
void ForEachEntry(const std::string& pattern, const std::function<void(const std::string&, bool)>& found) {
    CFileFind find;
    for (bool more = find.FindFile(pattern.c_str()); more;) {
        more = find.FindNextFile();
        if (!find.IsDots()) found(find.GetFileName(), find.IsDirectory());
    }
}

bool NameIsFree(const std::string& path) {
    return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool GiveNameBack(const std::string& setAside, const std::string& path) {
    return MoveFileExA(setAside.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
}

void RemoveFile(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

}  // namespace

bool PutRightLeftoversOf(const std::string& path) {
    const SplitPath split = SplitAtLastBackslash(path);
    if (split.folder.empty() || split.fileName.empty()) return false;
    bool restored = false;
    for (const std::string& prefix : {split.fileName + ".", "." + split.fileName + "."}) {
        ForEachEntry(split.folder + "\\" + prefix + "*", [&](const std::string& name, bool isFolder) {
            const auto leftover = ParseLeftoverName(name);
            if (isFolder || !leftover || !EqualsNoCase(leftover->ownerName, split.fileName) || !NobodyOwns(*leftover))
                return;
            const std::string leftoverPath = split.folder + "\\" + name;
            switch (leftover->kind) {
                case LeftoverKind::ReplacedDatabase:
                    if (NameIsFree(path))
                        restored = GiveNameBack(leftoverPath, path);
                    else
                        RemoveFile(leftoverPath);
                    break;
                case LeftoverKind::CompactedCopy:
                case LeftoverKind::EnginePartial:
                    RemoveFile(leftoverPath);
                    break;
                case LeftoverKind::BackupInProgress:
                    break;  // not made beside databases
            }
        });
    }
    return restored;
}

std::string GiveBackSetAsideDatabase(const std::string& folder, const std::string& name) {
    const auto leftover = ParseLeftoverName(name);
    if (!leftover || leftover->kind != LeftoverKind::ReplacedDatabase || !NobodyOwns(*leftover)) return {};
    const std::string path = folder + "\\" + leftover->ownerName;
    return NameIsFree(path) && GiveNameBack(folder + "\\" + name, path) ? path : std::string();
}

void RemoveUnprovenBackups() {
    const std::string root(BackupRoot());
    ForEachEntry(root + "\\*", [&](const std::string& stamp, bool isFolder) {
        if (!isFolder) return;
        const std::string folder = root + "\\" + stamp;
        ForEachEntry(folder + "\\*", [&](const std::string& name, bool isSubfolder) {
            const auto leftover = ParseLeftoverName(name);
            if (!isSubfolder && leftover && leftover->kind == LeftoverKind::BackupInProgress && NobodyOwns(*leftover))
                RemoveFile(folder + "\\" + name);
        });
    });
}
