// The installation on a temporary home and registry: the files, launchers,
// registry rows and script lines of a complete run; the failure path after
// each step; and the uninstaller leaving the home as it was.
#include "setup/installation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>

#include "platform/process.h"
#include "platform/shortcuts.h"
#include "platform/special_folders.h"
#include "setup_env.h"
#include "uninstall/uninstall_script.h"
#include "uninstall/uninstaller.h"

namespace kx::setup {
namespace {

namespace fs = std::filesystem;
namespace pf = kx::platform;
using kx::test::ReadFileBytes;

// Splits on line breaks and drops whatever follows the last one: "a\nb\nc" gives {"a", "b"}. The
// script tests therefore see its last row through lines.back() only if the script ends in a line
// break, and an empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

// Reads one value of the uninstall key that the installation registers. The cache is reset first
// so that a run made since the last call is seen. "<no key>" stands for a key that cannot be
// opened, which is how the tests tell a removed registration from a value that is merely empty.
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

// Runs the installation and the uninstaller inside the test process, on the folders of the base
// class. The prompter and the list of started commands live as long as the fixture, so a test that
// installs several times must renew them itself, or one run's dialogs are counted in the next.
class Installation : public test::SetupEnv {
protected:
    // The last argument stands in for starting a program: it notes the command line and runs
    // nothing, so a test can check what would have been started. The folder in the options must
    // end in a slash, as it does in each call here.
    InstallResult Install(const SetupOptions& options) {
        PayloadProgress progress;
        return RunInstallation(src_.string() + "/", options, prompter_, progress,
                               [this](const std::vector<std::string>& argv) { started_.push_back(argv); });
    }
    // Lists the dialogs of the current prompter in the order they came up. Comparing the whole
    // list also catches a dialog that came up unexpectedly, not just a missing one.
    std::vector<std::string> Titles() const {
        std::vector<std::string> t;
        for (const pf::Prompt& p : prompter_.asked()) t.push_back(p.title);
        return t;
    }
    // Both questions answered Yes; what the installation shared is handed on.
    static void Uninstall(const std::string& folder) {
        // A prompter of its own, so the uninstaller's two questions do not mix with the
        // installation's dialogs and Titles() still tells of the installation alone. The folder
        // must end in a slash, because the script's name is appended to it directly.
        pf::ScriptedPrompter answers([](const std::string& m) { ADD_FAILURE() << m; });
        answers.Then(pf::PromptAnswer::Yes).Then(pf::PromptAnswer::Yes);
        RunUninstaller(folder + "deinst.lst", answers, HandOverSharedEntries);
    }
    // A complaint from the prompter becomes a test failure without ending the test, so the checks
    // that follow still run and show how far the installation came.
    pf::ScriptedPrompter prompter_{[](const std::string& m) { ADD_FAILURE() << m; }};
    std::vector<std::vector<std::string>> started_;
};

// The folder lies below "my apps", which does not exist yet. Its blank tests the quoting in the
// commands and launchers, and the missing parent tests that the installation makes it and the
// uninstaller takes it away again.
TEST_F(Installation, CompleteRunAndTheUninstallerLeavesTheHomeAsItWas) {
    fs::create_directories(home_ / "Desktop");
    // Taken after the Desktop folder is made, so that folder counts as the user's own and has to
    // outlast the uninstaller.
    const std::set<std::string> before = Tree();
    const std::string folder = (home_ / "my apps/kestrix").string() + "/";
    const std::string bin = (home_ / ".local/bin").string() + "/";
    const std::string share = (home_ / ".local/share").string() + "/";
    prompter_.Then(pf::PromptAnswer::Ok);  // ~/.local/bin is not on PATH
    const InstallResult r = Install({folder, true, true});
    ASSERT_TRUE(r.installed);
    EXPECT_EQ(Titles(), std::vector<std::string>{"Kestrix - Setup"});
    EXPECT_NE(prompter_.asked()[0].text.find("export PATH=\"$HOME/.local/bin:$PATH\""), std::string::npos);
    // Exactly one command, as a list of arguments: the blank in the folder needs no quoting here,
    // unlike in the uninstall command, which is a single string.
    EXPECT_EQ(started_, (std::vector<std::vector<std::string>>{{folder + "pellam", "-setup"}}));

    // The uninstall command splits back into the program and the script, blanks and all.
    EXPECT_EQ(HklmValue("DisplayName"), "Kestrix");
    EXPECT_EQ(HklmValue("InstallLocation"), folder);
    // Without quotes the blank in "my apps" would cut both paths in two, giving five pieces or
    // more instead of these three.
    EXPECT_EQ(pf::SplitArguments(HklmValue("UninstallString")),
              (std::vector<std::string>{folder + "UninstallVMK", "--", folder + "deinst.lst"}));
    std::string target, arguments;
    ASSERT_TRUE(pf::ResolveShortcut(share + "applications/Kestrix/Uninstall.desktop", target, &arguments));
    EXPECT_EQ(target, folder + "UninstallVMK");
    EXPECT_EQ(pf::SplitArguments(arguments), (std::vector<std::string>{"--", folder + "deinst.lst"}));
    ASSERT_TRUE(pf::ResolveShortcut(home_.string() + "/Desktop/Kestrix.desktop", target));
    EXPECT_EQ(target, folder + "pellam");
    ASSERT_TRUE(pf::ResolveShortcut(share + "applications/Kestrix/Help.desktop", target));
    EXPECT_EQ(target, folder + "help/index.html");
    ASSERT_TRUE(pf::ResolveShortcut(share + "applications/Kestrix.desktop", target)) << "the Start Menu entry";
    EXPECT_EQ(target, folder + "pellam");
    // Compares the target stored in the link itself, so it must name the program folder by its
    // full path and not merely lead to the same file.
    EXPECT_EQ(fs::read_symlink(bin + "kestrix"), folder + "kestrix");
    EXPECT_TRUE(fs::exists(share + "applications/ostrevin-kestrix.desktop"));

    // The script: what the installation made, shared files with their sums.
    const std::vector<std::string> lines = Lines(ReadFileBytes(folder + "deinst.lst"));
    // Gives the index of a row, so that two calls can be compared for order. A missing row is
    // reported here and yields lines.size(), one past the last index. Calls whose result is
    // ignored just check that the row is there.
    auto at = [&](const std::string& line) {
        auto it = std::find(lines.begin(), lines.end(), line);
        EXPECT_NE(it, lines.end()) << line;
        return it - lines.begin();
    };
    // Builds the row of a shared file from its content as it is now, so it must be called before
    // the uninstaller runs. A match proves that no later step changed the file after its sum was
    // written to the script.
    auto own = [&](const std::string& path) { return "FSum:" + ContentSum(path) + " " + path; };
    EXPECT_EQ(lines.front(), "Name:Kestrix");
    EXPECT_EQ(at("File:" + folder + "pellam"), 1);
    EXPECT_LT(at("File:" + folder + "help/index.html"), at(own(share + "applications/ostrevin-kestrix.desktop")));
    EXPECT_LT(at("File:" + folder + "UninstallVMK"), at(own(bin + "kestrix")));
    // The list of default programs can hold other programs' rows, so the script names the single
    // line that was added and, after a tab, the file it is in, instead of claiming the whole file.
    at("Line:application/x-kestrix-encrypted=ostrevin-kestrix.desktop;\t" + share + "applications/mimeapps.list");
    EXPECT_LT(at(own(home_.string() + "/Desktop/Kestrix.desktop")), at(own(share + "applications/Kestrix.desktop")));
    for (const char* entry : {"Kestrix", "ReadMe", "Help", "Uninstall"})
        at(own(share + "applications/Kestrix/" + entry + ".desktop"));
    at(own((home_ / ".config/menus/applications-merged/ostrevin-kestrix.menu").string()));
    at(own(share + "desktop-directories/ostrevin-kestrix.directory"));
    // Inner folders are listed ahead of the outer ones: help/, then the program folder, then "my
    // apps". A folder that still holds another is not empty, so removing empty folders down the
    // list depends on this order.
    EXPECT_LT(at("Dire:" + share + "applications/Kestrix/"), at("Dire:" + share + "applications/"));
    EXPECT_LT(at("Dire:" + folder + "help/"), at("Dire:" + folder));
    EXPECT_LT(at("Dire:" + folder), at("Dire:" + (home_ / "my apps").string() + "/"));
    EXPECT_LT(at("Dire:" + share + "applications/"), at("Dire:" + share));
    EXPECT_LT(at("Dire:" + share), at("HKCR:*\\shellex\\ContextMenuHandlers\\Kestrix"));
    EXPECT_EQ(lines.back(), "UKCU:Software\\Ostrevin\\Kestrix");
    // rfind with position 0 tests for a prefix, and 0 means the row starts with it. A file in the
    // shared data folder listed as a plain "File:" row would have no sum to tell whether it is
    // still the one installed.
    for (const std::string& l : lines) EXPECT_NE(l.rfind("File:" + share, 0), 0u) << "shared files carry sums: " << l;

    // The menu as a freedesktop menu reader builds it: the Start Menu entry
    // at the top level, the four entries in the "Kestrix" submenu only.
    const kx::test::CommandResult menu = kx::test::RunCommand(
        {"/usr/bin/python3", (kx::test::SourceDir() / "tests/setup/menu_tree.py").string(), (root_ / "xdg").string()});
    ASSERT_EQ(menu.exit_code, 0) << menu.output;
    // Each row has three columns parted by tabs. A path that ends in a slash is a menu itself, one
    // without is an entry in that menu. The whole output is compared, so a doubled entry or one in
    // a second menu fails as well.
    EXPECT_EQ(menu.output,
              "Applications/Accessories/\t\t\n"
              "Applications/Accessories\tKestrix\tostrevin-kestrix\n"
              "Applications/Kestrix/\tKestrix\tostrevin-kestrix\n"
              "Applications/Kestrix\tHelp\thelp-browser\n"
              "Applications/Kestrix\tKestrix\tostrevin-kestrix\n"
              "Applications/Kestrix\tReadMe\ttext-x-generic\n"
              "Applications/Kestrix\tUninstall\tostrevin-kestrix\n");
    for (const std::string& entry : {share + "applications/Kestrix.desktop", share + "applications/Kestrix/ReadMe.desktop",
                                     share + "desktop-directories/ostrevin-kestrix.directory"}) {
        const kx::test::CommandResult v = kx::test::RunCommand({"desktop-file-validate", entry});
        EXPECT_EQ(v.exit_code, 0) << entry << "\n" << v.output;
    }

    Uninstall(folder);
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(HklmValue("DisplayName"), "<no key>");
}

// An installation whose shared entries are all in place and name it.
void ExpectComplete(const fs::path& home, const std::string& folder) {
    // Used after each installation and between two uninstalls, with the folder that the shared
    // entries must name at that moment. With two installations in place, this is what shows that
    // the entries follow the one that remains.
    const std::string share = (home / ".local/share").string() + "/";
    std::error_code ec;
    // The form with an error code gives an empty path for a missing link, so the check fails with
    // a message instead of an exception ending the test.
    EXPECT_EQ(fs::read_symlink(home / ".local/bin/kestrix", ec).string(), folder + "kestrix");
    // The line break in the search text makes the path match to its end, so a longer name that
    // merely starts with "pellam" does not pass.
    EXPECT_NE(ReadFileBytes(share + "applications/ostrevin-kestrix.desktop").find("TryExec=" + folder + "pellam\n"),
              std::string::npos);
    std::string target, arguments;
    EXPECT_TRUE(pf::ResolveShortcut(share + "applications/Kestrix/Kestrix.desktop", target) && target == folder + "pellam")
        << target;
    EXPECT_TRUE(pf::ResolveShortcut(share + "applications/Kestrix/Uninstall.desktop", target, &arguments) &&
                target == folder + "UninstallVMK" &&
                pf::SplitArguments(arguments) == std::vector<std::string>({"--", folder + "deinst.lst"}))
        << target << " " << arguments;
    EXPECT_TRUE(fs::exists(home / ".config/menus/applications-merged/ostrevin-kestrix.menu"));
    EXPECT_TRUE(fs::exists(share + "mime/packages/ostrevin-kestrix.xml"));
    EXPECT_NE(ReadFileBytes(share + "applications/mimeapps.list").find("application/x-kestrix-encrypted="),
              std::string::npos);
}

TEST_F(Installation, InstallPathsEachUndoneByTheUninstaller) {
    const std::string kOtherMime =
        "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"
        "<mime-type type=\"text/x-mine\"><glob pattern=\"*.mine\"/></mime-type></mime-info>\n";
    const std::string kOtherDefaults = "[Default Applications]\ntext/x-mine=mine.desktop\n";
    // One path through installing and uninstalling. The flags left out of a row are false, so
    // "upgrade" has to spell out the two before its own. A folder that is installed twice is
    // listed once in uninstalls, since a single uninstall must undo both.
    struct Case {
        std::string name;
        std::vector<std::string> installs;    // folders below home, in order
        std::vector<std::string> uninstalls;  // the same folders, in the order removed
        bool other_program = false;           // another program's type, default and launcher were there
        bool desktop_elsewhere = false;       // xdg-user-dir names a folder that does not exist
        bool upgrade = false;                 // the second install brings a payload of other files
    };
    const std::vector<Case> cases = {
        {"fresh", {".local/opt/kestrix"}, {".local/opt/kestrix"}},
        {"reinstall", {"k", "k"}, {"k"}, true},
        {"upgrade", {"k", "k"}, {"k"}, false, false, true},
        {"second folder, removed first", {"a", "b"}, {"b", "a"}, true},
        {"second folder, the first removed first", {"a", "b"}, {"a", "b"}, true},
        {"blanks, quotes and $", {"it's \"my\" $HOME"}, {"it's \"my\" $HOME"}},
        // (xdg-user-dir cannot read a configuration folder whose path holds a blank.)
        {"no-desktop-folder", {"k"}, {"k"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.name);
        const std::string share = (home_ / ".local/share").string() + "/";
        if (c.other_program) {
            fs::create_directories(share + "mime/packages");
            fs::create_directories(share + "applications");
            kx::test::WriteFileBytes(share + "mime/packages/mine.xml", kOtherMime);
            // Both databases are built before the snapshot is taken. The files they generate then
            // belong to the home as it was, and the uninstaller has to leave them in place with
            // the other program's entries still in them.
            ASSERT_EQ(kx::test::RunCommand({"update-mime-database", share + "mime"}).exit_code, 0);
            kx::test::WriteFileBytes(share + "applications/mine.desktop",
                                     "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine %f\nMimeType=text/x-mine;\n");
            kx::test::WriteFileBytes(share + "applications/mimeapps.list", kOtherDefaults);
            ASSERT_EQ(kx::test::RunCommand({"update-desktop-database", share + "applications"}).exit_code, 0);
        }
        fs::create_directories(home_ / ".config");
        // The configuration names a desktop folder that is not created here. The installation has
        // to make it for its shortcut, and the comparison at the end requires that the uninstaller
        // removes it again.
        if (c.desktop_elsewhere)
            kx::test::WriteFileBytes(home_ / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
        else
            fs::create_directories(home_ / "Desktop");
        const std::set<std::string> before = Tree();
        const std::string cache_before = c.other_program ? ReadFileBytes(share + "applications/mimeinfo.cache") : "";

        for (size_t i = 0; i < c.installs.size(); ++i) {
            // The second payload lacks pellam.hlp and adds the nested folder help/new. The older
            // file stays on the disk after the upgrade, so the single uninstall that follows must
            // still know of it, or the final comparison finds it left over.
            if (c.upgrade && i == 1)
                MakePayload(R"({"entries": [
                    {"name": "pellam", "data": "#!/bin/sh\nexit 1\n", "mode": "100755"},
                    {"name": "kestrix", "data": "#!/bin/sh\nexit 1\n", "mode": "100755"},
                    {"name": "ReadMe.txt", "data": "read me, version 2\n", "mode": "100644"},
                    {"name": "help/new/index.html", "data": "<p>new help</p>", "mode": "100644"}]})");
            // A new prompter for each installation. With the old one, the second run of
            // "reinstall" would show two titles where one is expected.
            prompter_ = pf::ScriptedPrompter([](const std::string& m) { ADD_FAILURE() << m; });
            prompter_.Then(pf::PromptAnswer::Ok);  // the PATH note
            const std::string folder = (home_ / c.installs[i]).string() + "/";
            ASSERT_TRUE(Install({folder, true, true}).installed);
            EXPECT_EQ(Titles(), std::vector<std::string>{"Kestrix - Setup"});
            ExpectComplete(home_, folder);
        }
        if (c.desktop_elsewhere) {
            EXPECT_TRUE(fs::exists(home_ / "Schreibtisch/Kestrix.desktop"));
        }
        if (c.upgrade) {
            EXPECT_TRUE(fs::exists(home_ / "k/pellam.hlp")) << "the earlier version's file is still there";
        }
        for (size_t i = 0; i < c.uninstalls.size(); ++i) {
            Uninstall((home_ / c.uninstalls[i]).string() + "/");
            EXPECT_FALSE(fs::exists(home_ / c.uninstalls[i] / "pellam"));
            // For installs a, b and uninstalls b, a: after b is gone the shared entries must name
            // a again. In the opposite order, removing a must leave b's entries alone. After the
            // last uninstall there is no folder left to check.
            if (i + 1 < c.uninstalls.size()) ExpectComplete(home_, (home_ / c.uninstalls[i + 1]).string() + "/");
        }
        EXPECT_EQ(Tree(), before);
        if (c.other_program) {
            EXPECT_EQ(ReadFileBytes(share + "applications/mimeapps.list"), kOtherDefaults);
            EXPECT_EQ(ReadFileBytes(share + "applications/mimeinfo.cache"), cache_before);
            // Rows of globs2 have the form weight:type:pattern, so the search starts at the type
            // and leaves the weight open. The other program's type must still be there after the
            // rebuild.
            const std::string globs = ReadFileBytes(share + "mime/globs2");
            EXPECT_NE(globs.find("text/x-mine:*.mine"), std::string::npos) << globs;
            EXPECT_EQ(globs.find("kxe"), std::string::npos) << "the database was rebuilt without ours";
        }
    }
}

TEST_F(Installation, EveryFailureTakesBackWhatWasDone) {
    struct Case {
        // arrange spoils one step, answers are given to the dialogs in order, and titles are the
        // dialogs expected for them. In each case "Installation Error" comes last; where a step
        // asks its own question first, the answer No is what ends the run.
        std::string name;
        std::function<void(const fs::path& home, const fs::path& src)> arrange;
        std::vector<pf::PromptAnswer> answers;
        std::vector<std::string> titles;
    };
    const pf::PromptAnswer kNo = pf::PromptAnswer::No, kOk = pf::PromptAnswer::Ok;
    // The standard folders are seeded first and the one value is written over them afterwards, so
    // that the installation finds a complete set with a single entry pointing to the wrong place.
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
             kx::test::WriteFileBytes(src / "data2.kxp", bytes.substr(0, bytes.size() / 2));
         },
         {kOk}, {"Installation Error"}},
        {"damaged payload",
         [](const fs::path&, const fs::path& src) {
             // Flips a single bit at offset 39 and keeps the length, so that the damage shows up
             // in the content check and not as a short file. The offset depends on how the payload
             // begins: if its first entry changes, it must be worked out again.
             std::string bytes = ReadFileBytes(src / "data2.kxp");
             bytes[30 + 6 + 3] ^= 0x20;  // inside the first entry's data
             kx::test::WriteFileBytes(src / "data2.kxp", bytes);
         },
         {kOk, kOk}, {"CRC check error!", "Installation Error"}},
        {"no uninstaller", [](const fs::path&, const fs::path& src) { fs::remove(src / "UninstallVMK"); }, {kNo, kOk},
         {"Uninstall Setup Error", "Installation Error"}},
        {"desktop folder cannot be made",
         [](const fs::path& home, const fs::path&) { kx::test::WriteFileBytes(home / "Desktop", "a file"); }, {kNo, kOk},
         {"Unable to Create Shortcut", "Installation Error"}},
        {"no start menu",
         [&](const fs::path& home, const fs::path&) {
             // The desktop folder is made so that the desktop shortcut succeeds and the run gets
             // as far as the Start Menu, whose folder does not exist. The shortcut is then among
             // the things that must be taken back.
             fs::create_directories(home / "Desktop");
             set_shell_folder("Start Menu", (home / "nowhere").string() + "/");
         },
         {kNo, kOk}, {"Unable to Create Start Menu Entry", "Installation Error"}},
        {"no submenu",
         [&](const fs::path& home, const fs::path&) {
             fs::create_directories(home / "Desktop");
             // A regular file cannot hold a folder, so "a file/menu" cannot be made. That brings
             // up two dialogs of this step, the folder's and then the shortcut's, before the
             // closing error.
             kx::test::WriteFileBytes(home / "a file", "");
             set_shell_folder("Programs", (home / "a file/menu").string() + "/");
         },
         {kOk, kNo, kOk}, {"Error Creating Directory", "Unable to Create Shortcut", "Installation Error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.name);
        // Spoiling comes after Fresh and before the snapshot, so what it puts into the home, such
        // as a file named Desktop, counts as the user's own and must still be there after the
        // failure.
        c.arrange(home_, src_);
        const std::set<std::string> before = Tree();
        prompter_ = pf::ScriptedPrompter([](const std::string& m) { ADD_FAILURE() << m; });
        for (pf::PromptAnswer a : c.answers) prompter_.Then(a);
        started_.clear();
        // Neither opt nor opt/kestrix exists beforehand, so a failed run must also take back the
        // parent folder it made.
        const InstallResult r = Install({(home_ / "opt/kestrix").string() + "/", true, true});
        EXPECT_FALSE(r.installed);
        EXPECT_EQ(Titles(), c.titles);
        EXPECT_TRUE(started_.empty());
        EXPECT_EQ(Tree(), before) << "everything the script listed is gone, the script too";
        EXPECT_EQ(HklmValue("DisplayName"), "<no key>");
    }
}

TEST_F(Installation, ProgramFolderThatCannotBeMadeEndsBeforeAnythingIsWritten) {
    // The expected message is put together as home, named, ": " and reason. For the first case
    // that is the home's path followed by "/.local/bin: File exists".
    struct Case {
        std::string name;
        std::function<void(const fs::path& home)> arrange;
        std::string named, reason;
    };
    const std::vector<Case> cases = {
        {"a file in the way",
         [](const fs::path& home) {
             fs::create_directories(home / ".local");
             kx::test::WriteFileBytes(home / ".local/bin", "not a folder");
         },
         "/.local/bin", "File exists"},
        {"read-only home", [](const fs::path& home) { fs::permissions(home, fs::perms(0555)); }, "/.local",
         "Permission denied"},
    };
    {
        // A folder name with a line break, which no script line can hold.
        prompter_.Then(pf::PromptAnswer::Ok);
        EXPECT_FALSE(Install({(home_ / "two\nlines").string() + "/", false, false}).installed);
        EXPECT_EQ(Titles(), std::vector<std::string>{"Kestrix - Setup"});
        EXPECT_FALSE(fs::exists(home_ / "two\nlines"));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == "read-only home" && ::geteuid() == 0) {
            // Root may write any folder: the setup program runs as nobody
            // on a home it does not own.
            Fresh(c.name);
            // The other account must be able to pass through the two outer folders to reach the
            // home, and to write the registry folder. The home is then the one place that refuses
            // it, and the error can come from nowhere else. Arrange is not called, since the
            // ownership already has that effect.
            fs::permissions(dir_.path(), fs::perms(0755));
            fs::permissions(root_, fs::perms(0755));
            fs::create_directories(root_ / "registry");
            fs::permissions(root_ / "registry", fs::perms::all);
            const kx::test::CommandResult r = kx::test::RunCommand(
                {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "env", "HOME=" + home_.string(),
                 "XDG_DATA_HOME=" + (home_ / ".local/share").string(), "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                 "KESTRIX_REGISTRY_DIR=" + (root_ / "registry").string(), "DISPLAY=", "WAYLAND_DISPLAY=",
                 kx::test::ProgramPath("setup").string(), "--yes", "--folder", (home_ / "k").string()});
            EXPECT_EQ(r.exit_code, 1) << r.output;
            EXPECT_NE(r.output.find("Error Finding Windows Directory"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(home_.string() + c.named + ": " + c.reason), std::string::npos) << r.output;
            EXPECT_FALSE(fs::exists(home_ / "k"));
            continue;
        }
        Fresh(c.name);
        c.arrange(home_);
        prompter_ = pf::ScriptedPrompter([](const std::string& m) { ADD_FAILURE() << m; });
        prompter_.Then(pf::PromptAnswer::Ok);
        const InstallResult r = Install({(home_ / "k").string() + "/", false, false});
        // Write permission is restored right after the run and ahead of the checks, because the
        // contents of a read-only folder cannot be deleted when the test's files are cleared away.
        // In the other case the call does no harm.
        fs::permissions(home_, fs::perms(0755));
        EXPECT_FALSE(r.installed);
        EXPECT_EQ(Titles(), std::vector<std::string>{"Error Finding Windows Directory"});
        EXPECT_NE(prompter_.asked()[0].text.find(home_.string() + c.named + ": " + c.reason), std::string::npos)
            << prompter_.asked()[0].text;
        EXPECT_FALSE(fs::exists(home_ / "k"));
    }
}

}  // namespace
}  // namespace kx::setup
