#include "scan/scan_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RootCase {
    const char* name;
    std::string line;
    bool accepted;
};

TEST(FilterRootLines, AcceptsDrivePathsOutsideTheBackupRoot) {
    const std::vector<RootCase> cases = {
        {"three-byte root", "C:\\", true},
        {"drive and colon only", "C:", false},
        {"255 bytes", "C:\\" + std::string(252, 'a'), true},
        {"256 bytes", "C:\\" + std::string(253, 'a'), false},
        {"network share", "\\\\server\\share", false},
        {"forward slash", "C:/web", false},
        {"digit first", "1:\\web", true},
        {"no colon", "Cx\\web", false},
        {"backup root in capitals", "D:\\VYN_MDB_BACKUP", false},
        {"backup sub-folder", "d:\\vyn_mdb_backup\\2024-03-05-140709", false},
        {"name beginning with the backup root", "d:\\vyn_mdb_backup2", false},
        {"first 16 characters of the backup root", "d:\\vyn_mdb_backu", true},
        {"Chinese folder", "D:\\网站\\数据", true},
    };
    for (const RootCase& c : cases) {
        const std::vector<std::string> roots = FilterRootLines(c.line);
        if (c.accepted)
            EXPECT_EQ(roots, std::vector<std::string>{c.line}) << c.name;
        else
            EXPECT_TRUE(roots.empty()) << c.name;
    }
}

TEST(FilterRootLines, TrimsLinesSkipsBlanksAndKeepsOrderAndDuplicates) {
    const std::string text = "\r\n \t D:\\web \t\r\n\r\n\r\nbad line\nE:\\sites\rD:\\web\r\n\t\r\n  \r\n";
    EXPECT_EQ(FilterRootLines(text), (std::vector<std::string>{"D:\\web", "E:\\sites", "D:\\web"}));
}

TEST(FilterRootLines, EmptyOrBlankTextGivesNoRoot) {
    EXPECT_TRUE(FilterRootLines("").empty());
    EXPECT_TRUE(FilterRootLines(" \r\n\t\r\n").empty());
}

}  // namespace
