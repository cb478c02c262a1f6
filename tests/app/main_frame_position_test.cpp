#include <gtest/gtest.h>

#include "app/window/main_frame.h"

namespace kx::app {
namespace {

TEST(MainFramePlacement, StepsDownTheDesktopAndStartsOverAtItsEdges) {
    const WindowSize size{502, 386};
    struct Case {
        int x, y, right, bottom, want_x, want_y;
    } cases[] = {
        {25, 25, 1280, 1024, 50, 50},
        {0, 0, 1280, 1024, 25, 25},
        {500, 563, 1280, 1024, 525, 588},  // 588 + 386 + 50 = 1024: still fits
        {500, 564, 1280, 1024, 525, 25},   // the bottom edge would be passed
        {728, 100, 1280, 1024, 753, 125},  // 753 + 502 + 25 = 1280
        {729, 100, 1280, 1024, 25, 125},
        {900, 900, 800, 600, 25, 25},
    };
    for (const Case& c : cases) {
        WindowPosition p = NextWindowPosition(c.x, c.y, c.right, c.bottom, size);
        EXPECT_EQ(p.x, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.want_y) << c.x << "," << c.y;
    }
    // A taller remembered window starts over sooner: never partly below the screen.
    EXPECT_EQ(NextWindowPosition(100, 200, 1280, 800, {800, 560}).y, 25);
    EXPECT_EQ(NextWindowPosition(100, 150, 1280, 800, {800, 560}).y, 175);
    // A window larger than the desktop is made to fit it.
    EXPECT_EQ(FitOnDesktop({3000, 2000}, 1280, 800), (WindowSize{1230, 725}));
    EXPECT_EQ(FitOnDesktop({800, 560}, 1280, 800), (WindowSize{800, 560}));
    EXPECT_EQ(StoredWindowSize("", {800, 560}), (WindowSize{800, 560}));
    EXPECT_EQ(StoredWindowSize("640x480", {800, 560}), (WindowSize{640, 480}));
}

TEST(MainFrameTitle, NamesTheOpenFile) {
    EXPECT_EQ(MainWindowTitle(""), "Kestrix");
    EXPECT_EQ(MainWindowTitle("/home/u/a.zip"), "/home/u/a.zip - Kestrix");
}

}  // namespace
}  // namespace kx::app
