// The installation on a temporary home and registry: the files, launchers,
// registry rows and script lines of a complete run; the failure path after
// each step; and the uninstaller leaving the home as it was.
#include "setup/installation.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "platform/shortcuts.h"
#include "platform/special_folders.h"
#include "setup_env.h"
#include "uninstall/uninstaller.h"

namespace kx::setup {
namespace {

namespace fs = std::filesystem;
namespace pf = kx::platform;
using kx::test::ReadFileBytes;

// Only text closed by a newline counts as a line: "a\nb" gives just "a", and an empty line in the
// middle is kept as an empty string.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

// Reads from the uninstall key after dropping the cache. "<no key>" keeps a missing key apart from
// an existing one whose value is empty, and the failure tests need that difference.
std::string HklmValue(const std::string& name) {
    pf::ResetRegistryCache();
    pf::RegKey k;
    std::string v;
    if (pf::RegOpenKey(pf::RegKey::Root(pf::Hive::LocalMachine), std::string(kUninstallKeyPath) + "\\Kestrix", k) !=
        pf::kRegOk)
        return "<no key>";
    pf::RegGetString(k, name, v);
    return v;
}

class Installation : public test::SetupEnv {
protected:
    // The last argument takes the place of the function that would start the installed program:
    // the command is noted in started_ and nothing is launched.
    InstallResult Install(const SetupOptions& options) {
        PayloadProgress progress;
        return RunInstallation(src_.string() + "/", options, prompter_, progress,
                               [this](const std::vector<std::string>& argv) { started_.push_back(argv); });
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> t;
        for (const pf::Prompt& p : prompter_.asked()) t.push_back(p.title);
        return t;
    }
    // The callback turns a complaint of the prompter into a test failure, so a dialogue that
    // leaves the script does not go unnoticed.
    pf::ScriptedPrompter prompter_{[](const std::string& m) { ADD_FAILURE() << m; }};
    std::vector<std::vector<std::string>> started_;
};

TEST_F(Installation, CompleteRunAndTheUninstallerLeavesTheHomeAsItWas) {
    fs::create_directories(home_ / "Desktop");
    // Taken after the Desktop folder is made, since that belongs to the home as the user had it.
    const std::set<std::string> before = Tree();
    const std::string folder = (home_ / "my apps/kestrix").string() + "/";
    const std::string bin = (home_ / ".local/bin").string() + "/";
    const std::string share = (home_ / ".local/share").string() + "/";
    prompter_.Then(pf::PromptAnswer::Ok);  // ~/.local/bin is not on PATH
    const InstallResult r = Install({folder, true, true});
    ASSERT_TRUE(r.installed);
    EXPECT_EQ(Titles(), std::vector<std::string>{"Kestrix - Setup"});
    EXPECT_NE(prompter_.asked()[0].text.find("export PATH=\"$HOME/.local/bin:$PATH\""), std::string::npos);
    // Exactly one program is started, the installed one, and "-setup" is passed as an argument of
    // its own.
    EXPECT_EQ(started_, (std::vector<std::vector<std::string>>{{folder + "pellam", "-setup"}}));

    // The uninstall command splits back into the program and the script, blanks and all.
    EXPECT_EQ(HklmValue("DisplayName"), "Kestrix");
    // Only the second path is quoted, because only "my apps" has a blank in it. The split below
    // has to give back the same two arguments, and so does the menu's Uninstall entry.
    EXPECT_EQ(HklmValue("UninstallString"), bin + "UninstallVMK \"" + folder + "deinst.lst\"");
    EXPECT_EQ(pf::SplitArguments(HklmValue("UninstallString")),
              (std::vector<std::string>{bin + "UninstallVMK", folder + "deinst.lst"}));
    std::string target, arguments;
    ASSERT_TRUE(pf::ResolveShortcut(share + "applications/Kestrix/Uninstall.desktop", target, &arguments));
    EXPECT_EQ(target, bin + "UninstallVMK");
    EXPECT_EQ(pf::SplitArguments(arguments), std::vector<std::string>{folder + "deinst.lst"});
    ASSERT_TRUE(pf::ResolveShortcut(home_.string() + "/Desktop/Kestrix.desktop", target));
    EXPECT_EQ(target, folder + "pellam");
    ASSERT_TRUE(pf::ResolveShortcut(share + "applications/Kestrix/Help.desktop", target));
    EXPECT_EQ(target, folder + "help/index.html");
    // The command in ~/.local/bin is a link and not a copy, so it leads to the file in the program
    // folder.
    EXPECT_EQ(fs::read_symlink(bin + "kestrix"), folder + "kestrix");
    EXPECT_TRUE(fs::exists(share + "applications/ostrevin-kestrix.desktop"));

    // The script: what the installation made, in the order it was made.
    const std::vector<std::string> lines = Lines(ReadFileBytes(folder + "deinst.lst"));
    // Gives the position of a line so that two can be compared. A missing line fails here by name
    // and counts as standing after the last one.
    auto at = [&](const std::string& line) {
        auto it = std::find(lines.begin(), lines.end(), line);
        EXPECT_NE(it, lines.end()) << line;
        return it - lines.begin();
    };
    EXPECT_EQ(lines.front(), "Name:Kestrix");
    // The payload comes first, right behind the name. The checks below follow the steps of the
    // installation: main launcher, programs in the bin folder, uninstall key, then the shortcuts
    // on the desktop and in the menu.
    EXPECT_EQ(at("File:" + folder + "pellam"), 1);
    EXPECT_LT(at("File:" + folder + "help/index.html"), at("File:" + share + "applications/ostrevin-kestrix.desktop"));
    EXPECT_LT(at("File:" + share + "applications/ostrevin-kestrix.desktop"), at("File:" + bin + "UninstallVMK"));
    EXPECT_LT(at("File:" + bin + "kestrix"), at("HKLM:" + std::string(kUninstallKeyPath) + "\\Kestrix"));
    EXPECT_LT(at("HKLM:" + std::string(kUninstallKeyPath) + "\\Kestrix"), at("File:" + home_.string() + "/Desktop/Kestrix.desktop"));
    EXPECT_LT(at("File:" + share + "Kestrix.desktop"), at("Dire:" + share + "applications/Kestrix/"));
    // The menu folder is made before the entries in it, so its line comes ahead of theirs.
    for (const char* entry : {"Kestrix", "ReadMe", "Help", "Uninstall"})
        EXPECT_GT(at("File:" + share + "applications/Kestrix/" + entry + ".desktop"),
                  at("Dire:" + share + "applications/Kestrix/"));
    // Folders of the installation are listed from the inside out: help/, then kestrix/, then "my
    // apps/". A parent can be removed only once its subfolder is gone.
    EXPECT_LT(at("Dire:" + folder + "help/"), at("Dire:" + folder));
    EXPECT_LT(at("Dire:" + folder), at("Dire:" + (home_ / "my apps").string() + "/"));
    EXPECT_LT(at("Dire:" + share + "applications/"), at("Dire:" + share));
    EXPECT_LT(at("Dire:" + share), at("HKCR:*\\shellex\\ContextMenuHandlers\\Kestrix"));
    EXPECT_EQ(lines.back(), "UKCU:Software\\Ostrevin\\Kestrix");

    // A separate prompter for the uninstaller keeps its questions out of the list that the checks
    // on the installation used.
    pf::ScriptedPrompter answers([](const std::string& m) { ADD_FAILURE() << m; });
    answers.Then(pf::PromptAnswer::Yes).Then(pf::PromptAnswer::Yes);
    RunUninstaller(folder + "deinst.lst", answers);
    // The chosen folder's parent "my apps" was also made by the installation, so it has to
    // disappear along with the rest.
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(HklmValue("DisplayName"), "<no key>");
}

TEST_F(Installation, EveryFailureTakesBackWhatWasDone) {
    // One way to fail: arrange spoils a fresh home or release folder, answers are given in order,
    // and titles lists the dialogs that must appear, no more and no fewer. Where a No comes first,
    // it declines to go on without the failed part; the Ok after it closes the final error
    // message.
    struct Case {
        std::string name;
        std::function<void(const fs::path& home, const fs::path& src)> arrange;
        std::vector<pf::PromptAnswer> answers;
        std::vector<std::string> titles;
    };
    const pf::PromptAnswer kNo = pf::PromptAnswer::No, kOk = pf::PromptAnswer::Ok;
    // Seeds the rows first and then overwrites one of them, so a single folder is wrong and the
    // others keep their normal values.
    auto set_shell_folder = [](const std::string& name, const std::string& value) {
        pf::SeedShellFolders();
        pf::RegKey k;
        pf::RegCreateKey(pf::RegKey::Root(pf::Hive::CurrentUser), pf::kShellFoldersKey, k);
        pf::RegSetString(k, name, value);
    };
    const std::vector<Case> cases = {
        {"no payload", [](const fs::path&, const fs::path& src) { fs::remove(src / "data2.kxp"); }, {kOk}, {"Installation Error"}},
        {"truncated payload",
         [](const fs::path&, const fs::path& src) {
             const std::string bytes = ReadFileBytes(src / "data2.kxp");
             // Half of the file is left, so it still opens but its contents end too early.
             kx::test::WriteFileBytes(src / "data2.kxp", bytes.substr(0, bytes.size() / 2));
         },
         {kOk}, {"Installation Error"}},
        {"damaged payload",
         [](const fs::path&, const fs::path& src) {
             std::string bytes = ReadFileBytes(src / "data2.kxp");
             // Flips one bit and leaves the length alone, so the damage shows only when the
             // checksum is compared. That is why this case has a CRC message ahead of the general
             // one.
             bytes[30 + 6 + 3] ^= 0x20;  // inside the first entry's data
             kx::test::WriteFileBytes(src / "data2.kxp", bytes);
         },
         {kOk, kOk}, {"CRC check error!", "Installation Error"}},
        {"no uninstaller", [](const fs::path&, const fs::path& src) { fs::remove(src / "UninstallVMK"); }, {kNo, kOk},
         {"Uninstall Setup Error", "Installation Error"}},
        {"no desktop folder", [](const fs::path&, const fs::path&) {}, {kNo, kOk}, {"Unable to Create Shortcut", "Installation Error"}},
        {"no start menu",
         [&](const fs::path& home, const fs::path&) {
             // The desktop folder is needed here, or the run would already stop at the desktop
             // shortcut, the step the previous case is about.
             fs::create_directories(home / "Desktop");
             set_shell_folder("Start Menu", (home / "nowhere").string() + "/");
         },
         {kNo, kOk}, {"Unable to Create Start Menu Entry", "Installation Error"}},
        {"no submenu",
         [&](const fs::path& home, const fs::path&) {
             fs::create_directories(home / "Desktop");
             // A plain file stands where a parent folder would have to be, so the menu folder
             // below it cannot be created. The installation reports that first and then fails on
             // the shortcut meant to go there, which makes three dialogs.
             kx::test::WriteFileBytes(home / "a file", "");
             set_shell_folder("Programs", (home / "a file/menu").string() + "/");
         },
         {kOk, kNo, kOk}, {"Error Creating Directory", "Unable to Create Shortcut", "Installation Error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.name);
        c.arrange(home_, src_);
        // Taken after arrange, so the files it puts in place count as part of the home and have to
        // survive the clean-up.
        const std::set<std::string> before = Tree();
        // A new prompter forgets the questions of the previous case; otherwise Titles would return
        // those as well.
        prompter_ = pf::ScriptedPrompter([](const std::string& m) { ADD_FAILURE() << m; });
        for (pf::PromptAnswer a : c.answers) prompter_.Then(a);
        started_.clear();
        const InstallResult r = Install({(home_ / "opt/kestrix").string() + "/", true, true});
        EXPECT_FALSE(r.installed);
        // The note about PATH, which the complete run shows, is in none of the lists: a failed
        // installation never gets that far.
        EXPECT_EQ(Titles(), c.titles);
        EXPECT_TRUE(started_.empty());
        EXPECT_EQ(Tree(), before) << "everything the script listed is gone, the script too";
        EXPECT_EQ(HklmValue("DisplayName"), "<no key>");
    }
}

TEST_F(Installation, ProgramFolderThatCannotBeMadeEndsBeforeAnythingIsWritten) {
    fs::create_directories(home_ / ".local");
    // A file takes the name of the folder for the programs, so that folder cannot be made.
    kx::test::WriteFileBytes(home_ / ".local/bin", "not a folder");
    prompter_.Then(pf::PromptAnswer::Ok);
    const InstallResult r = Install({(home_ / "k").string() + "/", false, false});
    EXPECT_FALSE(r.installed);
    EXPECT_EQ(Titles(), std::vector<std::string>{"Error Finding Windows Directory"});
    // The chosen folder was not even created, so there is nothing to take back and no script is
    // needed.
    EXPECT_FALSE(fs::exists(home_ / "k"));
}

}  // namespace
}  // namespace kx::setup
