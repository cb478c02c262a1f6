// The real UninstallVMK program as a separate process on an installation in a
// temporary tree (its folder has blanks in it) and a temporary registry: its
// questions answered on a pseudo-terminal, and once as message boxes on the
// display, through tests/uninstall/uninstall_vmk_drive.py.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace kx::platform;
using kx::test::ReadFileBytes;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

namespace {

// Tests the uninstaller from outside, as a user would run it. Install lays out program files,
// registry keys and a script in a temporary tree, Run starts the program through the Python driver
// with the answers to give, and the tests then examine the output, the tree and the registry. Test
// and program share state through files alone, so Run drops the test's registry cache afterwards.
// Snapshot shows that a declined removal changed nothing, and ExpectInstallationRemoved holds the
// checks common to the completed ones.
const char kClsid[] = "CLSID\\{A3F6E1E1-2964-11d2-8D20-444553540000}";
const char kUninstallKey[] = "Software\\microsoft\\windows\\CurrentVersion\\Uninstall\\Kestrix";

// gtest makes a new fixture object for each test, so each starts from a complete installation in a
// tree of its own.
class UninstallVmkProcess : public ::testing::Test {
protected:
    // The variable has to be set before Install, whose registry calls run in this process. The
    // program gets the same folder through the environment given in Run.
    void SetUp() override {
        setenv("KESTRIX_REGISTRY_DIR", registry_.c_str(), 1);
        ResetRegistryCache();
        Install();
    }
    void TearDown() override {
        ResetRegistryCache();
        unsetenv("KESTRIX_REGISTRY_DIR");
    }

    // What a complete installation leaves, with the script the setup writes,
    // plus lines a careful uninstaller must refuse to act beyond.
    void Install() {
        fs::create_directories(menu_);
        // This also creates install_, the parent folder, which the files written below need.
        fs::create_directories(install_ / "Signatures");
        fs::create_directories(outside_);
        for (const char* f : {"pellam", "ReadMe.txt", "pellam.hlp", "libkxshlext.so", "long line tail"})
            WriteFileBytes(install_ / f, f);
        for (const char* f : {"Kestrix", "ReadMe", "Help", "Uninstall"})
            WriteFileBytes(menu_ / (std::string(f) + ".desktop"), "[Desktop Entry]\n");
        // This file keeps "Signatures" from being empty. The script names that folder once as
        // "File:" and once as "Dire:", and both lines must leave it.
        WriteFileBytes(install_ / "Signatures" / "mine.key", "the user's key");
        WriteFileBytes(outside_ / "precious.txt", "not ours");
        // create_symlink throws if the name is taken, so Install can be run again after a removal
        // has taken the link, but not before.
        fs::create_symlink(outside_ / "precious.txt", install_ / "linked.txt");

        RegKey k;
        RegCreateKey(RegKey::Root(Hive::LocalMachine), kUninstallKey, k);
        // The value must be set here, while k still holds the uninstall key; the next call puts
        // another key into it.
        RegSetString(k, "UninstallString", "UninstallVMK " + script_.string());
        RegCreateKey(RegKey::Root(Hive::ClassesRoot), "*\\shellex\\ContextMenuHandlers\\Kestrix", k);
        RegCreateKey(RegKey::Root(Hive::ClassesRoot), std::string(kClsid) + "\\InProcServer32", k);
        for (const char* u : {"settings", "Recent File List", "Trust"})
            RegCreateKey(RegKey::Root(Hive::CurrentUser), std::string("Software\\Ostrevin\\Kestrix\\") + u, k);

        const std::string i = install_.string() + "/", m = menu_.string() + "/";
        // Read in pieces of 1998 characters, the second piece being a line of its own.
        std::string long_line = "Dire:" + i;
        // The padding makes the first piece exactly 1998 characters, so the second one starts
        // right at "File:". The first is then a "Dire:" line for a folder that does not exist, and
        // the second removes "long line tail". A reader with another limit would cut elsewhere and
        // leave that file.
        long_line.resize(1998, 'x');
        long_line += "File:" + i + "long line tail";
        // The menu folder is listed before its four files and must go all the same, as files are
        // removed before folders. Keys are taken in the order listed, so the subkeys stand above
        // their parents here.
        std::vector<std::string> lines = {
            "Name:Kestrix", "File:" + i + "pellam", "File:" + i + "ReadMe.txt", "File:" + i + "pellam.hlp",
            "File:" + i + "libkxshlext.so", std::string("HKLM:") + kUninstallKey, "Dire:" + m,
            "File:" + m + "Kestrix.desktop", "File:" + m + "ReadMe.desktop", "File:" + m + "Help.desktop",
            "File:" + m + "Uninstall.desktop", long_line,
            "File:" + i + "linked.txt", "File:" + i + "Signatures", "Dire:" + i + "Signatures/", "File:/", "Dire:/",
            "HKCR:*\\shellex\\ContextMenuHandlers\\Kestrix", std::string("HKCR:") + kClsid + "\\InProcServer32",
            std::string("HKCR:") + kClsid, "UKCU:Software\\Ostrevin\\Kestrix\\settings",
            "UKCU:Software\\Ostrevin\\Kestrix\\Recent File List", "UKCU:Software\\Ostrevin\\Kestrix\\Trust",
            "UKCU:Software\\Ostrevin\\Kestrix"};
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        WriteFileBytes(script_, text);
    }

    // Runs the program through the driver; `args` are the program's arguments.
    kx::test::CommandResult Run(const std::string& mode, const std::vector<std::string>& answers,
                                const std::vector<std::string>& args, const fs::path& cwd) {
        // The driver's arguments are the mode, the program, the folder to run in, the answers,
        // then "--" and the program's own arguments. Answers and arguments both vary in number, so
        // the separator is what tells them apart.
        std::vector<std::string> argv = {"python3", (kx::test::SourceDir() / "tests/uninstall/uninstall_vmk_drive.py").string(),
                                         mode, kx::test::ProgramPath("UninstallVMK").string(), cwd.string()};
        argv.insert(argv.end(), answers.begin(), answers.end());
        argv.push_back("--");
        argv.insert(argv.end(), args.begin(), args.end());
        kx::test::CommandResult r = kx::test::RunCommand(argv, "", {"KESTRIX_REGISTRY_DIR=" + registry_.string()});
        ResetRegistryCache();  // the program changed the hive files
        return r;
    }

    // The script's path split at its blanks, as an unquoted command line gives it.
    std::vector<std::string> UnquotedScriptPath() const {
        // With no blank in the temporary folder's own path this gives three words, ending in
        // "Program", "Files/Ostrevin" and "Kestrix/deinst.lst". The program has to join them again
        // to find its script.
        std::vector<std::string> words;
        std::istringstream in(script_.string());
        // getline with a blank as the delimiter keeps an empty word between two blanks in a row,
        // where >> would swallow it, so joining the words with single blanks restores the path.
        for (std::string w; std::getline(in, w, ' ');) words.push_back(w);
        return words;
    }

    // Every path in the tree with its kind and content, and every hive file.
    std::map<std::string, std::string> Snapshot() const {
        // The map is sorted by path, so two snapshots compare equal whatever order the folders
        // were walked in.
        std::map<std::string, std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(tmp_.path())) {
            // The link test comes first, because is_directory follows a link and would record the
            // target's kind. The walk does not enter linked folders.
            std::string what = e.is_symlink() ? "link " + fs::read_symlink(e.path()).string()
                               : e.is_directory() ? std::string("folder")
                                                  : "file " + ReadFileBytes(e.path());
            all[e.path().string()] = what;
        }
        return all;
    }

    static bool KeyExists(Hive hive, const std::string& path) {
        RegKey k;
        return RegOpenKey(RegKey::Root(hive), path, k) == kRegOk;
    }
    // Looks at the link itself, so linked.txt is judged apart from the file it points to.
    static bool Exists(const fs::path& p) { return fs::symlink_status(p).type() != fs::file_type::not_found; }

    // The state after the installation set has gone.
    void ExpectInstallationRemoved() {
        for (const char* f : {"pellam", "ReadMe.txt", "pellam.hlp", "libkxshlext.so", "long line tail", "linked.txt"})
            EXPECT_FALSE(Exists(install_ / f)) << f;
        // The folder can go because the script lists all four files Install puts in it.
        EXPECT_FALSE(Exists(menu_));
        EXPECT_FALSE(KeyExists(Hive::LocalMachine, kUninstallKey));
        EXPECT_FALSE(KeyExists(Hive::ClassesRoot, kClsid));
        EXPECT_FALSE(KeyExists(Hive::ClassesRoot, "*\\shellex\\ContextMenuHandlers\\Kestrix"));
        // Never more than the script says.
        EXPECT_EQ(ReadFileBytes(outside_ / "precious.txt"), "not ours");
        EXPECT_EQ(ReadFileBytes(install_ / "Signatures" / "mine.key"), "the user's key");
        // No "Dire:" line names the installation folder itself, and "Signatures" with the user's
        // key is still in it.
        EXPECT_TRUE(fs::is_directory(install_));
        EXPECT_TRUE(KeyExists(Hive::ClassesRoot, "CLSID"));
        EXPECT_FALSE(Exists(script_)) << "a completed removal deletes the script";
    }

    // The paths build on one another, script_ on install_ and that on tmp_, so the order of
    // declaration matters.
    TempDir tmp_;
    fs::path registry_ = tmp_ / "registry";
    fs::path install_ = tmp_ / "Program Files" / "Ostrevin Kestrix";
    fs::path menu_ = tmp_ / "applications" / "Kestrix";
    fs::path outside_ = tmp_ / "outside";
    fs::path script_ = install_ / "deinst.lst";
};

TEST_F(UninstallVmkProcess, TerminalYesThenYesRemovesEverythingListed) {
    // The first answer is for the installation set, the second for the user set, and either case
    // of the letter is accepted. The terminal echoes what is typed, which is why the texts
    // expected below end in "> y" and "> Y".
    kx::test::CommandResult r = Run("pty", {"y", "Y"}, UnquotedScriptPath(), tmp_.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("\nUninstalling Kestrix (stop)\nThis uninstallation program will remove the program:\n"
                            "\"Kestrix\"\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("ARE YOU SURE YOU WANT TO REMOVE THIS PROGRAM?\n\n[y] Yes  [n] No  (Enter: No) > y\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\nRemoving User Preference Settings? (question)\nThe uninstallation program has removed"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("not need them later.\n[y] Yes  [n] No  (Enter: No) > Y\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("EXIT 0"), std::string::npos) << r.output;
    ExpectInstallationRemoved();
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin\\Kestrix"));
    // The key above the listed one stays, though nothing is left in it.
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin"));
}

TEST_F(UninstallVmkProcess, TerminalYesThenEnterKeepsTheUserSettings) {
    // The empty answer is a bare Enter, which takes the default of the second question, No. The
    // installation set has gone by then, so the user keys alone remain.
    kx::test::CommandResult r = Run("pty", {"yes", ""}, UnquotedScriptPath(), tmp_.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ExpectInstallationRemoved();
    for (const char* u : {"settings", "Recent File List", "Trust"})
        EXPECT_TRUE(KeyExists(Hive::CurrentUser, std::string("Software\\Ostrevin\\Kestrix\\") + u)) << u;
}

TEST_F(UninstallVmkProcess, TerminalNoOrEnterTouchesNothing) {
    const auto before = Snapshot();
    // Both runs use the same installation; the second is meaningful because the first must have
    // left everything in place.
    for (const char* answer : {"", "n"}) {
        kx::test::CommandResult r = Run("pty", {answer}, UnquotedScriptPath(), tmp_.path());
        ASSERT_EQ(r.exit_code, 0) << r.output;
        // Declining the first question ends the run, so the second must not appear.
        EXPECT_EQ(r.output.find("Removing User Preference Settings?"), std::string::npos) << r.output;
        EXPECT_EQ(Snapshot(), before) << "answer \"" << answer << '"';
    }
}

TEST_F(UninstallVmkProcess, TerminalWithoutArgumentUsesTheScriptOfTheCurrentFolder) {
    // "deinst.lst" is found under the default name "Deinst.lst".
    kx::test::CommandResult r = Run("pty", {"n"}, {}, install_);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Uninstalling Kestrix (stop)"), std::string::npos) << r.output;

    fs::create_directories(tmp_ / "empty");
    // No script of either spelling exists in this folder, so the error box is the one thing shown,
    // and Enter takes its single button.
    r = Run("pty", {""}, {}, tmp_ / "empty");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Cannot Open Uninstallation Script File (stop)\nCannot open Uninstallation Script File:\n"
                            "Deinst.lst\nThe program cannot be removed by this uninstallation\nprogram. You should "
                            "remove the program manually.\n[o] OK  (Enter: OK) > \n"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(Exists(script_));
}

// A damaged hive file is reported in a message box of its own, kept aside,
// and the removal goes on.
TEST_F(UninstallVmkProcess, TerminalReportsADamagedHive) {
    const fs::path hive = HiveFilePath(Hive::CurrentUser);
    // This overwrites the hive file that Install filled, so the user keys are lost before the
    // program starts. The checks of ExpectInstallationRemoved concern the other hives and files
    // and still hold.
    WriteFileBytes(hive, "this is not a hive\n");
    // Two answers are for the usual questions and the Enter is for the box about the damaged file.
    kx::test::CommandResult r = Run("pty", {"y", "y", ""}, UnquotedScriptPath(), tmp_.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("\nRegistry File Damaged (warning)\nThe registry file \"" + hive.string() + "\" is damaged"),
              std::string::npos)
        << r.output;
    ExpectInstallationRemoved();
    // The copy kept aside must hold the damaged bytes unchanged.
    EXPECT_EQ(ReadFileBytes(hive.string() + ".damaged"), "this is not a hive\n");
}

// The message boxes on a display (a private Xvfb): each window appears with
// its title and is answered by a key press, Enter taking the default button.
TEST_F(UninstallVmkProcess, DialogsOnTheDisplay) {
    // GTEST_SKIP leaves the test at once, so a machine without these tools reports it as skipped
    // and not as failed.
    if (!kx::test::HaveProgram("Xvfb") || !kx::test::HaveProgram("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    const auto before = Snapshot();
    // Enter takes No, so one window appears, the program exits with 0, and the tree equals the
    // snapshot.
    kx::test::CommandResult r = Run("x11", {""}, UnquotedScriptPath(), tmp_.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("WINDOW Uninstalling Kestrix\nEXIT 0"), std::string::npos) << r.output;
    EXPECT_EQ(Snapshot(), before);

    r = Run("x11", {"yes", ""}, UnquotedScriptPath(), tmp_.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("WINDOW Uninstalling Kestrix\nWINDOW Removing User Preference Settings?\n"),
              std::string::npos)
        << r.output;
    ExpectInstallationRemoved();
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin\\Kestrix\\Trust"));

    // The run above deleted the script and the program files, so a second removal needs a new
    // installation. This time the second answer is yes and the user keys must go too.
    Install();
    r = Run("x11", {"yes", "yes"}, UnquotedScriptPath(), tmp_.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ExpectInstallationRemoved();
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin\\Kestrix"));
}

}  // namespace
