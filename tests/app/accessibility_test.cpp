// The main window as a screen reader meets it: the real program on the
// accessibility bus of a session of its own, its tree walked by pyatspi:
// the archive list as a table (and the one row of a file that is no
// archive), the verifier pane, the status bar and its panes, the Extract and
// Smart Search dialogs, and the system's own Save As dialog with the
// window's options in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/testsupport.h"

using namespace kx::test;
namespace fs = std::filesystem;

namespace {

// A signing key of its own, where pellam looks for it too.
class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "home");
        CommandResult key = RunCommand({kestrix, "keygen", "--name", "Erin Example"}, "", env);
        ASSERT_EQ(key.exit_code, 0) << key.output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(key.output, m, std::regex(" ID = ([0-9A-Z-]{32})"))) << key.output;
        id = m[1].str();
    }
    void Sign(const fs::path& file) {
        CommandResult sign = RunCommand({kestrix, "sign", file.string()}, "", env);
        ASSERT_EQ(sign.exit_code, 0) << sign.output;
    }
    // pellam on `file`, walked by the script; its FAIL lines fail the test.
    void Walk(const fs::path& file, const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {id};
        args.insert(args.end(), more.begin(), more.end());
        RunScript("walk_main_window.py", file, args);
    }
    // A script of tests/app/accessibility on pellam with `file`; its FAIL lines fail the test.
    void RunScript(const std::string& name, const fs::path& file, const std::vector<std::string>& more = {}) {
        const fs::path script = fs::path(KX_SOURCE_DIR) / "tests/app/accessibility" / name;
        // A display of its own: the keys typed go to the window under the
        // pointer, which on a shared display may be another test's. (Two
        // "xvfb-run -a" started together can pick the same display.)
        PrivateDisplay display("1280x1024x24");
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        std::vector<std::string> argv = {"dbus-run-session", "--", "/usr/bin/python3", script.string(),
                                         ProgramPath("pellam").string(), file.string(), (dir / "home").string()};
        argv.insert(argv.end(), more.begin(), more.end());
        std::vector<std::string> on_display = env;
        on_display.push_back("DISPLAY=" + display.name());
        CommandResult r = RunCommand(argv, "", on_display);
        if (r.exit_code == 77 || r.exit_code == 127) GTEST_SKIP() << "the accessibility bus is not available here: " << r.output;
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_NE(r.output.find("OK\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("FAIL:"), std::string::npos) << r.output;
    }

    TempDir dir;
    const std::string kestrix = ProgramPath("kestrix").string();
    const std::vector<std::string> env = {"KESTRIX_REGISTRY_DIR=" + (dir / "registry").string(),
                                          "XDG_DATA_HOME=" + (dir / "data").string(),
                                          "KESTRIX_PASSPHRASE=a pass phrase", "ASAN_OPTIONS=detect_leaks=0"};
    std::string id;
};

}  // namespace

TEST_F(Accessibility, TheWindowOfASignedArchiveReadsAsAScreenReaderNeedsIt) {
    const fs::path zip = dir / "signed.zip";
    CommandResult made = RunCommand({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    z.writestr('a.txt', b'hello')\n"
                                     "    z.writestr('b/c.txt', b'x' * 100)\n"
                                     "    z.writestr('b/d\u00e9j\u00e0 vu.txt', b'y' * 1000)\n",
                                     zip.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    Sign(zip);
    Walk(zip);
}

TEST_F(Accessibility, ASignedFileThatIsNoArchiveReadsAsItsOneRow) {
    const fs::path file = dir / "notes.txt";
    WriteFileBytes(file.string(), "twelve bytes");
    Sign(file);
    Walk(file, {"12"});
}

TEST_F(Accessibility, AListReadOutCellByCellReadsTheSameTwice) {
    // More cells than the table keeps objects for at once.
    const fs::path zip = dir / "long.zip";
    CommandResult made = RunCommand({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    for i in range(800): z.writestr('d%d/f%04d.txt' % (i % 7, i), b'x' * i)\n",
                                     zip.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    Sign(zip);
    Walk(zip, {"--read-all"});
}

// The system's file dialog: ticking an encryption option switches its
// filter and the typed name to ".kxe", clearing it switches both back.
TEST_F(Accessibility, SaveAsFollowsTheEncryptionOptionInTheSystemFileDialog) {
    const fs::path zip = dir / "plain.zip";
    CommandResult made = RunCommand({"/usr/bin/python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('a.txt', b'hello')\n",
                                     zip.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    RunScript("save_as_dialog.py", zip);
}
