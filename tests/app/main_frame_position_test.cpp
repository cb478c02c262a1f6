#include <gtest/gtest.h>

#include "app/window/main_frame.h"

namespace kx::app {
namespace {

TEST(MainFramePlacement, StepsDownTheDesktopAndStartsOverAtItsEdges) {
    struct Case {
        int x, y, right, bottom, want_x, want_y;
    } cases[] = {
        {25, 25, 1280, 1024, 50, 50},
        {0, 0, 1280, 1024, 25, 25},
        {500, 563, 1280, 1024, 525, 588},  // 588 + 436 = 1024: still fits
        {500, 564, 1280, 1024, 525, 25},   // the bottom edge would be passed
        {728, 100, 1280, 1024, 753, 125},  // 753 + 527 = 1280
        {729, 100, 1280, 1024, 25, 125},
        {900, 900, 800, 600, 25, 25},
    };
    for (const Case& c : cases) {
        WindowPosition p = NextWindowPosition(c.x, c.y, c.right, c.bottom);
        EXPECT_EQ(p.x, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.want_y) << c.x << "," << c.y;
    }
}

TEST(MainFrameTitle, NamesTheOpenFile) {
    EXPECT_EQ(MainWindowTitle(""), "Kestrix");
    EXPECT_EQ(MainWindowTitle("/home/u/a.zip"), "/home/u/a.zip - Kestrix");
}

}  // namespace
}  // namespace kx::app
