#include "app/main_window_layout.h"

#include <gtest/gtest.h>

TEST(CentredIconPosition, RoundsAsSignedDivision) {
    struct Case {
        int clientWidth, clientHeight, iconWidth, iconHeight, x, y;
    } cases[] = {
        {160, 32, 32, 32, 64, 0}, {161, 33, 32, 32, 65, 1},  // (161 - 32 + 1) / 2 = 65
        {160, 31, 32, 32, 64, 0},                            // (31 - 32 + 1) / 2 = 0
        {30, 28, 32, 32, -0, -1},                            // (-1) / 2 = 0, (-3) / 2 = -1: towards zero
        {0, 0, 32, 32, -15, -15},
    };
    for (const Case& c : cases) {
        Point at = CentredIconPosition(c.clientWidth, c.clientHeight, c.iconWidth, c.iconHeight);
        EXPECT_EQ(at.x, c.x) << c.clientWidth;
        EXPECT_EQ(at.y, c.y) << c.clientHeight;
    }
}
