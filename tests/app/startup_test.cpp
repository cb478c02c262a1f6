/*
 * Runs the program's start-up and exit inside the test process, with no window. Apart from the
 * last test, the tests prepare folders, variables or stored settings first, then call
 * StartBeforeWindows on a fresh AppState and finish with RunExit on that same state, because exit
 * works from what start-up recorded there. Message boxes go to prompter_: an answer is queued with
 * Then before the call that asks, and asked() grows by one for a box shown. The last test needs no
 * AppState and feeds arguments straight through parsing, shortcut resolution and the choice of
 * start mode.
 */
#include "app/shell/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/shell/command_line.h"
#include "platform/associations.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/shortcuts.h"
#include "startup_env.h"

namespace kx::app {
namespace {

namespace fs = std::filesystem;
namespace pf = kx::platform;
using test::StartupEnv;
using kx::test::WriteFileBytes;

// Folders that start-up made under the temporary path.
std::vector<fs::path> RunFoldersIn(const fs::path& tmp) {
    // Lists whatever lies directly in the folder, not just names that look like run folders, so
    // comparing with a single path also shows that nothing else was made. Iteration order is
    // unspecified, so a comparison with more than one entry would need sorting first.
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(tmp)) out.push_back(e.path());
    return out;
}

class Startup : public StartupEnv {};

TEST_F(Startup, MakesTheFoldersOfTheRunAndExitRemovesThem) {
    AppState state;
    ASSERT_TRUE(StartBeforeWindows(state, {}));
    // A reference into state, so f can still be read after RunExit further down.
    const RunFolders& f = state.folders;
    EXPECT_EQ(f.StartDir, (dir_ / "start").string());
    EXPECT_EQ(f.ProgramFile, pf::ProgramFilePath());
    // ProgramDir and UserDataDir end in a slash while StartDir does not; code that appends a file
    // name directly relies on this.
    EXPECT_EQ(f.ProgramDir, fs::path(f.ProgramFile).parent_path().string() + "/");
    EXPECT_EQ(f.UserDataDir, (dir_ / "home/data/kestrix").string() + "/" + pf::UserName() + "/");
    EXPECT_TRUE(fs::is_directory(f.UserDataDir));
    EXPECT_EQ(state.settings.SigFolder, f.UserDataDir + "sig/");
    EXPECT_EQ(pf::ProfileGetString(kSettingsSection, "g_exefilename", ""), f.ProgramFile);

    // The run folder: "STM" and a unique name in the temporary path, only ours to enter.
    ASSERT_EQ(RunFoldersIn(dir_ / "tmp"), std::vector<fs::path>{f.RunTempDir});
    // filename() is empty for a path ending in a slash, so RunTempDir must not have one.
    EXPECT_EQ(fs::path(f.RunTempDir).filename().string().substr(0, 3), "STM");
    struct stat st;
    ASSERT_EQ(stat(f.RunTempDir.c_str(), &st), 0);
    // The mask drops the file type bits: a folder's 040700 becomes 0700, which is full access for
    // the owner and none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(state.start_mode, 1);
    EXPECT_FALSE(state.StartedWithWizard);

    // What the run leaves in its folders goes at exit; other folders stay.
    for (const char* name : {"orig.tmp", "dcry.tmp", "unzipped.log", "dum"}) WriteFileBytes(fs::path(f.RunTempDir) / name, "x");
    // A subfolder next to the files means exit has to remove a whole tree, not just empty a flat
    // folder.
    fs::create_directories(fs::path(f.RunTempDir) / "view1");
    fs::create_directories(dir_ / "checkout/sub");
    WriteFileBytes(dir_ / "checkout/sub/file", "x");
    state.AddRemoveAtExit((dir_ / "checkout").string());
    // Adding the same path again must leave a single entry in the list.
    state.AddRemoveAtExit((dir_ / "checkout").string());
    EXPECT_EQ(state.RemoveAtExitList.size(), 1u);
    RunExit(state);
    EXPECT_TRUE(RunFoldersIn(dir_ / "tmp").empty());
    EXPECT_FALSE(fs::exists(dir_ / "checkout"));
    EXPECT_TRUE(fs::is_directory(f.UserDataDir));
    // The fallback 0 differs from the expected 7, so a value that was never stored fails here.
    EXPECT_EQ(pf::ProfileGetInt(kSettingsSection, "SortType", 0), 7);
    EXPECT_TRUE(prompter_.asked().empty());
}

TEST_F(Startup, ImpossibleUserDataDirFallsBackToTheProgramFolderSilently) {
    // A plain file used as a parent folder makes creation fail for every user, even root, whom
    // permissions would not stop.
    WriteFileBytes(dir_ / "afile", "");
    pf::ProfileWriteString(kSettingsSection, "UserDataDir", (dir_ / "afile/sub").string());
    AppState state;
    ASSERT_TRUE(StartBeforeWindows(state, {}));
    EXPECT_EQ(state.folders.UserDataDir, state.folders.ProgramDir);
    EXPECT_EQ(state.settings.EncounterRecFile, state.folders.ProgramDir + "ENCOUNT.DAT");
    // Checked before RunExit, so the silence is that of start-up alone.
    EXPECT_TRUE(prompter_.asked().empty());
    RunExit(state);
}

TEST_F(Startup, RunFolderThatCannotBeMadeEndsTheProgramWithItsMessage) {
    // The parents are missing too; start-up must fail rather than create them, which the last
    // check of this test confirms.
    Set("TMPDIR", (dir_ / "no/such/folder").string());
    prompter_.Then(pf::PromptAnswer::Ok);
    AppState state;
    EXPECT_FALSE(StartBeforeWindows(state, {}));
    ASSERT_EQ(prompter_.asked().size(), 1u);
    const pf::Prompt& p = prompter_.asked()[0];
    EXPECT_EQ(p.text, "Error opening temporary directory.\nProgram cannot run.");
    EXPECT_EQ(p.title, "Temporary Directory Error");
    EXPECT_EQ(p.icon, pf::PromptIcon::Error);
    EXPECT_EQ(p.buttons, pf::PromptButtons::Ok);
    EXPECT_TRUE(p.task_modal);
    // Exit still writes the settings, and nothing is left behind.
    RunExit(state);
    EXPECT_EQ(pf::ProfileGetInt(kSettingsSection, "SrchShowZIP_KXE", 0), 3);
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

// Settings that cannot be stored (a registry folder that cannot be made) are
// told once per operation, when the window is next idle, and once at exit.
TEST_F(Startup, SettingsThatCannotBeStoredAreShownOncePerOperationAndAtExit) {
    // The same trick as with the user data folder: no registry folder can be made below a plain
    // file.
    WriteFileBytes(dir_ / "plain-file", "x");
    Set("KESTRIX_REGISTRY_DIR", (dir_ / "plain-file/registry").string());
    pf::ResetRegistryCache();
    AppState state;
    ASSERT_TRUE(StartBeforeWindows(state, {}));
    EXPECT_TRUE(prompter_.asked().empty());  // start-up's failures wait for the window
    prompter_.Then(pf::PromptAnswer::Ok);
    ShowStoreFailure(state);
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_NE(prompter_.asked()[0].text.find("could not be saved"), std::string::npos) << prompter_.asked()[0].text;
    EXPECT_EQ(prompter_.asked()[0].icon, pf::PromptIcon::Error);
    // No new failure has happened since the last call, so nothing is asked and no answer is queued
    // for it.
    ShowStoreFailure(state);
    EXPECT_EQ(prompter_.asked().size(), 1u);

    // One operation, two failing writes: one message.
    WriteDefInputDir("/one");
    // Both writes fail before the next ShowStoreFailure, so the count goes from 1 to 2, not to 3.
    WriteStartWithWizard(1);
    prompter_.Then(pf::PromptAnswer::Ok);
    ShowStoreFailure(state);
    EXPECT_EQ(prompter_.asked().size(), 2u);

    prompter_.Then(pf::PromptAnswer::Ok);
    RunExit(state);
    ASSERT_EQ(prompter_.asked().size(), 3u);
    // rfind from position 0 matches only at the very start, so this tests the prefix and leaves
    // the rest of the text open.
    EXPECT_EQ(prompter_.asked()[2].text.rfind("The settings could not be saved at exit.\n", 0), 0u)
        << prompter_.asked()[2].text;
}

TEST_F(Startup, DamagedSettingsAreReportedOnceAndDefaultsUsed) {
    // The file as a whole counts as damaged: its SortType of 3 is not taken over, and the default
    // 7 is expected below.
    WriteFileBytes(dir_ / "reg/HKEY_CURRENT_USER.txt", "[Software\\Ostrevin\\Kestrix\\Settings]\n\"SortType\"=dword:3\n");
    prompter_.Then(pf::PromptAnswer::Ok);
    AppState state;
    ASSERT_TRUE(StartBeforeWindows(state, {}));
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_NE(prompter_.asked()[0].text.find("is damaged"), std::string::npos) << prompter_.asked()[0].text;
    EXPECT_EQ(prompter_.asked()[0].title, "Kestrix");
    EXPECT_EQ(state.settings.SortType, 7);
    RunExit(state);
    // The damaged file is kept under a new name, while the settings written by exit are read back
    // from the registry.
    EXPECT_TRUE(fs::exists(dir_ / "reg/HKEY_CURRENT_USER.txt.damaged"));
    EXPECT_EQ(pf::ProfileGetInt(kSettingsSection, "SortType", 0), 7);
}

TEST_F(Startup, SetupInAnyCaseOpensTheWelcomeTopicAndEnds) {
    // A stand-in desktop opener records what it was asked to show.
    fs::create_directory(dir_ / "bin");
    kx::test::WriteRecordingProgram(dir_ / "bin/xdg-open", dir_ / "opened");
    // Put in front of the existing PATH, so the recorder is found before a real xdg-open.
    Set("PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH"));
    // The help index beside the program (the test binary here).
    std::string program_dir = fs::path(pf::ProgramFilePath()).parent_path().string();
    ASSERT_TRUE(fs::exists(program_dir + "/pellam.hlp")) << "the help pages are copied beside the programs";

    AppState state;
    EXPECT_FALSE(StartBeforeWindows(state, {"-SETUP"}));
    EXPECT_TRUE(state.command_line.setup);
    // The opener is a separate process that may write after start-up has returned, so reading at
    // once would be a race.
    ASSERT_TRUE(kx::test::WaitForFile(dir_ / "opened")) << "the welcome page was not opened";
    EXPECT_EQ(kx::test::ReadFileBytes(dir_ / "opened"), "file://" + program_dir + "/help/welcome.html\n");
    // Everything the setup relies on has been registered by then.
    EXPECT_EQ(pf::AssociatedOpenCommand(".zip"), state.folders.ProgramFile + " \"%1\"");
    EXPECT_TRUE(fs::exists(dir_ / "home/data/applications/ostrevin-kestrix.desktop"));
    RunExit(state);
    EXPECT_TRUE(RunFoldersIn(dir_ / "tmp").empty());
}

TEST_F(Startup, RelativeFileIsTakenInTheFolderStartedFrom) {
    // The last session's folder holds a file of the same name.
    fs::create_directories(dir_ / "last");
    WriteFileBytes(dir_ / "last/plain.zip", "PK");
    WriteDefInputDir((dir_ / "last").string());
    // Must be read before StartBeforeWindows, which changes the current folder to the last
    // session's; afterwards it would give the wrong expected path.
    const std::string start = fs::current_path().string();
    AppState state;
    ASSERT_TRUE(StartBeforeWindows(state, {"plain.zip"}));
    EXPECT_EQ(fs::current_path(), dir_ / "last") << "start-up moved into the last session's folder";
    EXPECT_EQ(state.command_line.file, start + "/plain.zip");
    EXPECT_EQ(state.WizardFilePath, start + "/plain.zip");
    RunExit(state);
    // An absolute path is returned unchanged, whatever the start folder.
    EXPECT_EQ(FileFromStartFolder("/abs.zip", start), "/abs.zip");
}

TEST_F(Startup, CommandLineDecidesTheStartMode) {
    fs::path target = dir_ / "real archive.zip";
    WriteFileBytes(target, "PK");
    // Created under a .lnk name but stored as link.desktop, which is the name the last case
    // passes. The space in the target checks that the path is read back whole.
    ASSERT_EQ(pf::CreateShortcut(target.string(), (dir_ / "link.lnk").string(), "link"), 0);
    // One command line and its expected results. A file after -setup cancels the setup, so "-setup
    // /x.zip" opens the file with mode 2; printing gives mode 0 even for a .zip.
    struct Case {
        std::vector<std::string> args;
        bool setup;
        ShellCommand command;
        std::string wizard_file;
        int start_mode;
    } cases[] = {
        {{}, false, ShellCommand::New, "", 1},
        {{"-setup"}, true, ShellCommand::New, "", 0},
        {{"-Setup"}, true, ShellCommand::New, "", 0},
        {{"/home/u/A.ZIP"}, false, ShellCommand::OpenFile, "/home/u/A.ZIP", 2},
        {{"/home/u/doc.kxe"}, false, ShellCommand::OpenFile, "/home/u/doc.kxe", 0},
        {{"-setup", "/x.zip"}, false, ShellCommand::OpenFile, "/x.zip", 2},
        {{"/p", "/x.zip"}, false, ShellCommand::Print, "/x.zip", 0},
        {{"/PT", "/x.zip", "printer", "driver", "port"}, false, ShellCommand::Print, "/x.zip", 0},
        {{(dir_ / "link.desktop").string()}, false, ShellCommand::OpenFile, target.string(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        CommandLine cl = ParseCommandLine(c.args);
        EXPECT_EQ(cl.setup, c.setup);
        // Setup ends the program before a file or mode matters, so the remaining columns of those
        // rows are not compared.
        if (c.setup) continue;
        EXPECT_EQ(cl.command, c.command);
        std::string file = ResolveFileArgument(cl.file);
        EXPECT_EQ(file, c.wizard_file);
        // The mode is chosen from the resolved file: link.desktop gives 2 because its target ends
        // in .zip. A .zip in either case gives 2, the .kxe document 0, and no file 1.
        EXPECT_EQ(StartMode(cl, file), c.start_mode);
    }
}

}  // namespace
}  // namespace kx::app
