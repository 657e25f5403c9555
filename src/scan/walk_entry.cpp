#include "scan/walk_entry.h"

#include "scan/backup_root.h"

WalkEntry ClassifyWalkEntry(bool isDots, DWORD attributes, std::string_view path) {
    if (isDots || (attributes & FILE_ATTRIBUTE_TEMPORARY) != 0) return WalkEntry::Skip;
    if (StartsWithBackupRoot(path)) return WalkEntry::Skip;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? WalkEntry::Folder : WalkEntry::File;
}
