// The main window as a screen reader meets it: the real program on the
// accessibility bus of a session of its own, its tree walked by pyatspi.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/testsupport.h"

using namespace kx::test;
namespace fs = std::filesystem;

TEST(Accessibility, TheStatusBarAndThePaneControlsHaveNamesAndRoles) {
    TempDir dir;
    const fs::path zip = dir / "plain.zip";
    CommandResult made = RunCommand({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    z.writestr('a.txt', b'hello')\n"
                                     "    z.writestr('b/c.txt', b'x' * 100)\n",
                                     zip.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    fs::create_directories(dir / "home");
    const fs::path script = fs::path(KX_SOURCE_DIR) / "tests/app/accessibility/walk_main_window.py";
    // A display of its own: the keys typed go to the window under the pointer,
    // which on a shared display may be another test's.
    CommandResult r = RunCommand({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--",
                                  "/usr/bin/python3", script.string(),
                                  ProgramPath("pellam").string(), zip.string(), (dir / "home").string()},
                                 "", {"ASAN_OPTIONS=detect_leaks=0"});
    if (r.exit_code == 77 || r.exit_code == 127) GTEST_SKIP() << "the accessibility bus is not available here: " << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("OK\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FAIL:"), std::string::npos) << r.output;
}
