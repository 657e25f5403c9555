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

TEST(PlaceControl, ControlsFollowTheirAnchors) {
    const Size templateClient{1000, 600};
    const Box list{10, 50, 990, 500}, button{20, 550, 120, 580}, close{880, 550, 980, 580};
    const Box title{300, 10, 700, 40}, status{30, 510, 970, 530};
    struct Case {
        Anchor anchor;
        Box at;
        Size client;
        Box placed;
    } cases[] = {
        // The template's own size: nothing moves.
        {Anchor::Fill, list, {1000, 600}, list},
        {Anchor::BottomRight, close, {1000, 600}, close},
        // Larger by 200 × 100.
        {Anchor::TopCentre, title, {1200, 700}, {400, 10, 800, 40}},
        {Anchor::Fill, list, {1200, 700}, {10, 50, 1190, 600}},
        {Anchor::BottomWide, status, {1200, 700}, {30, 610, 1170, 630}},
        {Anchor::BottomLeft, button, {1200, 700}, {20, 650, 120, 680}},
        {Anchor::BottomRight, close, {1200, 700}, {1080, 650, 1180, 680}},
        // Narrower than the template (a screen smaller than the dialog): in proportion, so the
        // close button stays inside and the buttons keep their order.
        {Anchor::BottomLeft, button, {800, 600}, {16, 550, 96, 580}},
        {Anchor::BottomRight, close, {800, 600}, {704, 550, 784, 580}},
        {Anchor::Fill, list, {800, 600}, {8, 50, 792, 500}},
        // Lower than the template: the list gives up the height, the bottom row moves up.
        {Anchor::Fill, list, {1000, 500}, {10, 50, 990, 400}},
        {Anchor::BottomLeft, button, {1000, 500}, {20, 450, 120, 480}},
        {Anchor::TopCentre, title, {1000, 500}, title},
        // Never a list of negative height.
        {Anchor::Fill, list, {1000, 100}, {10, 50, 990, 50}},
    };
    for (const Case& c : cases) {
        const Box placed = PlaceControl(c.anchor, c.at, templateClient, c.client);
        EXPECT_EQ(placed, c.placed) << static_cast<int>(c.anchor) << " in " << c.client.cx << "x" << c.client.cy;
    }
}

TEST(FitToWorkArea, CutsAndMovesTheWindowOntoTheScreen) {
    const Box work{0, 0, 1280, 984};  // a task bar below
    struct Case {
        Box window, fitted;
    } cases[] = {
        {{0, 0, 1040, 700}, {0, 0, 1040, 700}},           // fits
        {{100, 50, 1660, 1100}, {0, 0, 1280, 984}},       // 144 DPI: larger than the screen
        {{600, 500, 1640, 1200}, {240, 284, 1280, 984}},  // fits, but hangs off the edge
        {{-30, -10, 1010, 690}, {0, 0, 1040, 700}},
    };
    for (const Case& c : cases) EXPECT_EQ(FitToWorkArea(c.window, work), c.fitted) << c.window.left;
    EXPECT_EQ(FitToWorkArea({0, 0, 800, 600}, {1280, 0, 2560, 1024}), (Box{1280, 0, 2080, 600}));  // second screen
}

TEST(ColumnWidths, ScaleWithTheDpiAndMakeRoomForTheCheckBox) {
    const ListColumn time{"时间", ColumnAlign::Left, 130};
    EXPECT_EQ(ColumnWidthForDpi(time, 3, 96, 13), 130);
    EXPECT_EQ(ColumnWidthForDpi(time, 3, 144, 20), 195);
    EXPECT_EQ(ColumnWidthForDpi(time, 3, 120, 16), 163);  // 162.5 rounded
    const ListColumn number{"序号", ColumnAlign::Left, 40};
    EXPECT_EQ(ColumnWidthForDpi(number, 0, 144, 20), 80);
}
