#include "scan/scan_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(BuildSearchPattern, EveryWayOfWritingARootGivesOnePattern) {
    const struct {
        const char* folder;
        const char* pattern;
    } cases[] = {
        {"D:\\web", "D:\\web\\*"},
        {"D:\\web\\", "D:\\web\\*"},
        {"D:\\web\\*", "D:\\web\\*"},
        {"D:\\\\web\\\\site", "D:\\web\\site\\*"},
        {"D:\\web\\\\\\\\site", "D:\\web\\site\\*"},    // four backslashes end as one
        {"D:\\web\\\\\\site\\\\", "D:\\web\\site\\*"},  // three, and a doubled trailing one
        {"D:\\", "D:\\*"},
        {"\\\\\\\\server\\share", "\\server\\share\\*"},  // a run at the start is collapsed too
        // "錦" ends in the byte 0x5C in code page 936: it is no separator and no "\*".
        {"D:\\錦", "D:\\錦\\*"},
        {"D:\\錦\\", "D:\\錦\\*"},
        {"D:\\錦*", "D:\\錦*\\*"},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildSearchPattern(c.folder), c.pattern) << c.folder;
}

TEST(SubfolderSearchPattern, AppendsAndCollapsesOnce) {
    EXPECT_EQ(SubfolderSearchPattern("D:\\web\\data"), "D:\\web\\data\\*");
    EXPECT_EQ(SubfolderSearchPattern("D:\\\\web\\data"), "D:\\web\\data\\*");
    EXPECT_EQ(SubfolderSearchPattern("D:\\web\\\\\\\\data"), "D:\\web\\\\data\\*");
}

}  // namespace
