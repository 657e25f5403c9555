#include "compact/retention.h"

#include "compact/compact_rules.h"
#include "compact/run_record.h"
#include "job/backup_root.h"
#include "win/folder_search.h"

#include <windows.h>

#include <algorithm>
#include <utility>

namespace {

// The files of a run folder; false when it holds a folder (then it is not one of ours).
bool FilesOf(const std::string& folder, std::vector<std::string>& files) {
    CFileFind find;
    for (bool more = find.FindFile((folder + "\\*").c_str()); more;) {
        more = find.FindNextFile();
        if (find.IsDots()) continue;
        if (find.IsDirectory()) return false;
        files.push_back(find.GetFileName());
    }
    return true;
}

}  // namespace

std::vector<std::string> RemoveOldRunFolders(uint32_t keepRuns, const std::string& currentStamp) {
    if (keepRuns == 0) return {};
    std::vector<std::pair<std::string, bool>> folders;
    CFileFind find;
    for (bool more = find.FindFile((BackupRoot() + "\\*").c_str()); more;) {
        more = find.FindNextFile();
        if (find.IsDots() || !find.IsDirectory()) continue;
        const std::string stamp = find.GetFileName();
        std::vector<std::string> files;
        const bool ours = FilesOf(RunFolderPath(stamp), files) &&
                          std::find(files.begin(), files.end(), kRunRecordName) != files.end();
        folders.emplace_back(stamp, ours);
    }
    std::vector<std::string> removed;
    for (const std::string& stamp : RunFoldersToRemove(folders, keepRuns, currentStamp)) {
        const std::string folder = RunFolderPath(stamp);
        std::vector<std::string> files;
        if (!FilesOf(folder, files)) continue;
        for (const std::string& name : files) {
            const std::string path = folder + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
        if (RemoveDirectoryA(folder.c_str())) removed.push_back(stamp);
    }
    return removed;
}
