#include "job/run_state.h"
#include "scan/scan_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(ElapsedSeconds, TruncatesAndSurvivesTheTickWrap) {
    EXPECT_EQ(ElapsedSeconds(1999, 1000), 0u);
    EXPECT_EQ(ElapsedSeconds(2000, 1000), 1u);
    EXPECT_EQ(ElapsedSeconds(500, 0xFFFFFC18u), 1u);  // 1,000 ms before the wrap, 500 after
}

TEST(ScanTexts, CarryTheCountsInOrder) {
    const std::string progress = ScanProgressText(12, 3, 45);
    const std::string done = ScanCompletionText(4000000000u, 0, 7);
    EXPECT_NE(progress.find(" 12 "), std::string::npos);
    EXPECT_LT(progress.find(" 12 "), progress.find(" 3 "));
    EXPECT_LT(progress.find(" 3 "), progress.find(" 45 "));
    EXPECT_LT(done.find(" 4000000000 "), done.find(" 0 "));
    EXPECT_NE(done.find(" 7 "), std::string::npos);
    EXPECT_NE(progress, ScanProgressText(12, 3, 46));
}

}  // namespace
