// The main window as a screen reader meets it: the real program on the
// accessibility bus of a session of its own, its tree walked by pyatspi:
// the archive list as a table, the verifier pane, the status bar, and the
// system's own Save As dialog with the window's options in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/testsupport.h"

using namespace kx::test;
namespace fs = std::filesystem;

TEST(Accessibility, TheWindowOfASignedArchiveReadsAsAScreenReaderNeedsIt) {
    TempDir dir;
    const fs::path zip = dir / "signed.zip";
    CommandResult made = RunCommand({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    z.writestr('a.txt', b'hello')\n"
                                     "    z.writestr('b/c.txt', b'x' * 100)\n"
                                     "    z.writestr('b/d\u00e9j\u00e0 vu.txt', b'y' * 1000)\n",
                                     zip.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    fs::create_directories(dir / "home");
    // The signer's key and trust record where pellam looks for them too.
    const std::vector<std::string> env = {"KESTRIX_REGISTRY_DIR=" + (dir / "registry").string(),
                                          "XDG_DATA_HOME=" + (dir / "data").string(),
                                          "KESTRIX_PASSPHRASE=a pass phrase", "ASAN_OPTIONS=detect_leaks=0"};
    const std::string kestrix = ProgramPath("kestrix").string();
    CommandResult key = RunCommand({kestrix, "keygen", "--name", "Erin Example"}, "", env);
    ASSERT_EQ(key.exit_code, 0) << key.output;
    std::smatch id;
    ASSERT_TRUE(std::regex_search(key.output, id, std::regex(" ID = ([0-9A-Z-]{32})"))) << key.output;
    CommandResult sign = RunCommand({kestrix, "sign", zip.string()}, "", env);
    ASSERT_EQ(sign.exit_code, 0) << sign.output;

    const fs::path script = fs::path(KX_SOURCE_DIR) / "tests/app/accessibility/walk_main_window.py";
    // A display of its own: the keys typed go to the window under the pointer,
    // which on a shared display may be another test's.
    CommandResult r = RunCommand({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--",
                                  "/usr/bin/python3", script.string(), ProgramPath("pellam").string(), zip.string(),
                                  (dir / "home").string(), id[1].str()},
                                 "", env);
    if (r.exit_code == 77 || r.exit_code == 127) GTEST_SKIP() << "the accessibility bus is not available here: " << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("OK\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FAIL:"), std::string::npos) << r.output;
}

// The system's file dialog: ticking an encryption option switches its
// filter and the typed name to ".kxe", clearing it switches both back.
TEST(Accessibility, SaveAsFollowsTheEncryptionOptionInTheSystemFileDialog) {
    TempDir dir;
    const fs::path zip = dir / "plain.zip";
    CommandResult made = RunCommand({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('a.txt', b'hello')\n",
                                     zip.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    fs::create_directories(dir / "home");
    const std::vector<std::string> env = {"KESTRIX_REGISTRY_DIR=" + (dir / "registry").string(),
                                          "XDG_DATA_HOME=" + (dir / "data").string(), "ASAN_OPTIONS=detect_leaks=0"};
    const fs::path script = fs::path(KX_SOURCE_DIR) / "tests/app/accessibility/save_as_dialog.py";
    CommandResult r = RunCommand({"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", "dbus-run-session", "--",
                                  "/usr/bin/python3", script.string(), ProgramPath("pellam").string(), zip.string(),
                                  (dir / "home").string()},
                                 "", env);
    if (r.exit_code == 77 || r.exit_code == 127) GTEST_SKIP() << "the accessibility bus is not available here: " << r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("OK\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("FAIL:"), std::string::npos) << r.output;
}
