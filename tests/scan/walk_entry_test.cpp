#include "scan/scan_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(ClassifyWalkEntry, SkipsDotsTemporaryEntriesAndTheBackupTree) {
    constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
    const struct {
        const char* name;
        bool isDots;
        DWORD attributes;
        const char* path;
        WalkEntry expected;
    } cases[] = {
        {"dots", true, kFolder, "D:\\web\\..", WalkEntry::Skip},
        {"plain file", false, FILE_ATTRIBUTE_ARCHIVE, "D:\\web\\a.mdb", WalkEntry::File},
        {"read-only hidden system file", false, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
         "D:\\web\\a.mdb", WalkEntry::File},
        {"temporary file", false, FILE_ATTRIBUTE_TEMPORARY, "D:\\web\\a.mdb", WalkEntry::Skip},
        {"a compaction's file", false, FILE_ATTRIBUTE_ARCHIVE, "D:\\web\\a.mdb.replaced-12", WalkEntry::Leftover},
        {"a compaction's file in the backup tree", false, 0, "d:\\vyn_mdb_backup\\x\\a.mdb.copying-12",
         WalkEntry::Skip},
        {"folder", false, kFolder, "D:\\web\\data", WalkEntry::Folder},
        {"hidden system folder", false, kFolder | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, "D:\\web\\data",
         WalkEntry::Folder},
        {"folder link", false, kFolder | FILE_ATTRIBUTE_REPARSE_POINT, "D:\\web\\link", WalkEntry::Folder},
        {"temporary folder", false, kFolder | FILE_ATTRIBUTE_TEMPORARY, "D:\\web\\tmp", WalkEntry::Skip},
        {"backup root", false, kFolder, "D:\\VYN_MDB_BACKUP", WalkEntry::Skip},
        {"file in the backup tree", false, 0, "d:\\vyn_mdb_backup\\x\\a.mdb", WalkEntry::Skip},
        {"sibling beginning with the backup root", false, kFolder, "d:\\vyn_mdb_backup2", WalkEntry::Skip},
        {"first 16 characters only", false, kFolder, "d:\\vyn_mdb_backu", WalkEntry::Folder},
        {"backup name on another drive", false, kFolder, "e:\\vyn_mdb_backup", WalkEntry::Folder},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyWalkEntry(c.isDots, c.attributes, c.path), c.expected) << c.name;
}

}  // namespace
