// Drag and drop with the real pellam and a file manager's stand-in
// (tests/app/dnd/uri_list_peer.py, GTK speaking text/uri-list) side by side
// on a display of their own, driven by pointer and key events
// (tests/app/dnd/drag_and_drop.py): the dragged entries' names and bytes as
// they arrive, drags back onto the list, and files and folders dropped in.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/testsupport.h"

using namespace kx::test;
namespace fs = std::filesystem;

namespace {

class DragAndDrop : public ::testing::TestWithParam<const char*> {};

TEST_P(DragAndDrop, WithPointerEvents) {
    if (!HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    TempDir dir;
    // Pointer events go where the pointer is: no other test's windows here.
    PrivateDisplay display("1280x1024x24");
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const fs::path script = fs::path(KX_SOURCE_DIR) / "tests/app/dnd/drag_and_drop.py";
    CommandResult r = RunCommand({"dbus-run-session", "--", "/usr/bin/python3", script.string(),
                                  ProgramPath("pellam").string(), (dir / "work").string(), GetParam()},
                                 "",
                                 {"DISPLAY=" + display.name(), "KESTRIX_REGISTRY_DIR=" + (dir / "registry").string(),
                                  "XDG_DATA_HOME=" + (dir / "data").string(), "ASAN_OPTIONS=detect_leaks=0"});
    if (r.exit_code == 77 || r.exit_code == 127) GTEST_SKIP() << "the accessibility bus is not available here: " << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("OK\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FAIL:"), std::string::npos) << r.output;
}

// out: entries dragged to the peer; self, self-ctrl: dragged back onto the
// list; in: Ctrl+drop of files, a folder and a file dropped without Ctrl.
INSTANTIATE_TEST_SUITE_P(Cases, DragAndDrop, ::testing::Values("out", "self", "self-ctrl", "in"),
                         [](const auto& info) {
                             std::string name;
                             for (const char* c = info.param; *c; ++c)
                                 if (*c != '-') name += *c;
                             return name;
                         });

}  // namespace
