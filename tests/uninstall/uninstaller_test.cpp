// The uninstaller's run with its questions answered by ScriptedPrompter: the
// exact texts, titles, icons and default buttons, and the three ends.
#include "uninstall/uninstaller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace kx;
using namespace kx::platform;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

namespace {

// Runs the uninstaller inside the test process with its questions answered in advance. SetUp
// writes a program file, two registry keys and a script that lists them; a test queues answers
// with Then, calls RunUninstaller, and checks the recorded prompts and what is left. Answers must
// be queued before the call, as it returns when the run is over. The last test needs no fixture
// and covers how the command line becomes one path.
const char kRemoveText[] =
    "This uninstallation program will remove the program:\n\"Kestrix\"\nAfter removing this program, you will "
    "not be able to use it any more.\n\nARE YOU SURE YOU WANT TO REMOVE THIS PROGRAM?\n";
// The name in quotes comes from the script's "Name:" line. The text is compared as a whole, so a
// changed word or line feed makes the test fail.
const char kSettingsText[] =
    "The uninstallation program has removed the program files and general registry entries of the application "
    "program:\n\"Kestrix\"\nHowever, the user preference settings are not removed yet.\n\nDo you want to remove "
    "the user preference settings?\n\nNote: If you answer \"Yes\" here, all your preference settings for this "
    "program will be removed. If you answer \"No\", these settings will be retained and they will become the "
    "default settings when you later re-install this program or install an updated version.\n\nIn any case, the "
    "files created by the user after the installation, such as signature files, notary certificates and the "
    "Trusted List, will not be removed. In addition, the main program directory and some subdirectories that may "
    "contain user files are not removed either. You may manually remove these files and directories if you are "
    "sure you will not need them later.";

class UninstallerTest : public ::testing::Test {
protected:
    // The variable is set before the cache is reset, and both before the first key is created, so
    // that the keys land in the temporary registry.
    void SetUp() override {
        setenv("KESTRIX_REGISTRY_DIR", (tmp_ / "registry").c_str(), 1);
        ResetRegistryCache();
        RegKey k;
        RegCreateKey(RegKey::Root(Hive::CurrentUser), "Software\\Ostrevin\\Kestrix\\settings", k);
        RegCreateKey(RegKey::Root(Hive::ClassesRoot), "Pellam.Document", k);
        WriteFileBytes(tmp_ / "pellam", "program");
        // "File:" and "HKCR:" entries belong to the installation set, the "UKCU:" entry to the
        // user set. Looking for the file and the two keys therefore tells which sets were removed.
        WriteFileBytes(script_, "Name:Kestrix\nFile:" + (tmp_ / "pellam").string() +
                                    "\nHKCR:Pellam.Document\nUKCU:Software\\Ostrevin\\Kestrix\\settings\n");
    }
    // Runs while tmp_ still exists, as members are destroyed later.
    void TearDown() override {
        ResetRegistryCache();
        unsetenv("KESTRIX_REGISTRY_DIR");
    }
    static bool KeyExists(Hive hive, const std::string& path) {
        RegKey k;
        return RegOpenKey(RegKey::Root(hive), path, k) == kRegOk;
    }

    // Whatever the prompter reports through this callback is recorded as a test failure;
    // ADD_FAILURE does not stop the run.
    ScriptedPrompter prompter_{[](const std::string& m) { ADD_FAILURE() << m; }};
    // Must stay above script_, whose path is built from it.
    TempDir tmp_;
    fs::path script_ = tmp_ / "deinst.lst";
};

TEST_F(UninstallerTest, YesThenYesRemovesBothSetsAndTheScript) {
    // Answers are used up in the order queued: the first for removing the program, the second for
    // the user settings.
    prompter_.Then(PromptAnswer::Yes).Then(PromptAnswer::Yes);
    RunUninstaller(script_.string(), prompter_);
    // An ASSERT, since the elements read below exist only if both questions were asked.
    ASSERT_EQ(prompter_.asked().size(), 2u);
    const Prompt& first = prompter_.asked()[0];
    EXPECT_EQ(first.text, kRemoveText);
    EXPECT_EQ(first.title, "Uninstalling Kestrix");
    EXPECT_EQ(first.buttons, PromptButtons::YesNo);
    EXPECT_EQ(first.icon, PromptIcon::Error);
    // No is the default of both questions, so a bare Enter removes nothing further.
    EXPECT_EQ(first.default_answer, PromptAnswer::No);
    const Prompt& second = prompter_.asked()[1];
    EXPECT_EQ(second.text, kSettingsText);
    EXPECT_EQ(second.title, "Removing User Preference Settings?");
    EXPECT_EQ(second.buttons, PromptButtons::YesNo);
    EXPECT_EQ(second.icon, PromptIcon::Question);
    EXPECT_EQ(second.default_answer, PromptAnswer::No);

    EXPECT_FALSE(fs::exists(tmp_ / "pellam"));
    EXPECT_FALSE(KeyExists(Hive::ClassesRoot, "Pellam.Document"));
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin\\Kestrix\\settings"));
    EXPECT_FALSE(fs::exists(script_));
}

TEST_F(UninstallerTest, YesThenNoKeepsTheUserSetButDeletesTheScript) {
    // No to the second question is not a cancel. The installation set has gone already and the
    // script is deleted as well, so the settings that stay can no longer be removed through it.
    prompter_.Then(PromptAnswer::Yes).Then(PromptAnswer::No);
    RunUninstaller(script_.string(), prompter_);
    EXPECT_FALSE(fs::exists(tmp_ / "pellam"));
    EXPECT_FALSE(KeyExists(Hive::ClassesRoot, "Pellam.Document"));
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin\\Kestrix\\settings"));
    EXPECT_FALSE(fs::exists(script_));
}

TEST_F(UninstallerTest, FolderHoldingTheScriptGoesOnceTheScriptIsDeleted) {
    // The script lies in a folder that it lists itself. "help" is empty once index.html has gone,
    // but this folder still holds deinst.lst during the pass and can go only after the script is
    // deleted. The folder above it, "opt", is listed too and stays because of "mine".
    const fs::path install = tmp_ / "opt/kestrix";
    fs::create_directories(install / "help");
    fs::create_directories(tmp_ / "opt/mine");  // another program's, not listed
    WriteFileBytes(install / "help/index.html", "x");
    const fs::path script = install / "deinst.lst";
    WriteFileBytes(script, "Name:Kestrix\nFile:" + (install / "help/index.html").string() + "\nDire:" +
                               (install / "help").string() + "/\nDire:" + install.string() + "/\nDire:" +
                               (tmp_ / "opt").string() + "/\n");
    prompter_.Then(PromptAnswer::Yes).Then(PromptAnswer::No);
    RunUninstaller(script.string(), prompter_);
    EXPECT_FALSE(fs::exists(install));
    EXPECT_TRUE(fs::exists(tmp_ / "opt/mine")) << "a folder that is not empty stays, and so does its parent";
}

TEST_F(UninstallerTest, NoTouchesNothingAndAsksAgainNextTime) {
    const std::string before = kx::test::ReadFileBytes(script_);
    // Both runs share one prompter, whose record grows: one question per run makes 2. The second
    // is the removal question again, so the first run left nothing behind that changes the next.
    for (int run = 0; run < 2; ++run) {
        prompter_.Then(PromptAnswer::No);
        RunUninstaller(script_.string(), prompter_);
    }
    EXPECT_EQ(prompter_.asked().size(), 2u);
    EXPECT_EQ(prompter_.asked()[1].text, kRemoveText);
    EXPECT_TRUE(fs::exists(tmp_ / "pellam"));
    EXPECT_TRUE(KeyExists(Hive::ClassesRoot, "Pellam.Document"));
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin\\Kestrix\\settings"));
    EXPECT_EQ(kx::test::ReadFileBytes(script_), before);
}

TEST_F(UninstallerTest, EmptyNameShowsEmptyQuotes) {
    // The tag alone makes the script acceptable, even with no name and no entries. Both questions
    // still come, and the script is deleted at the end as after any completed removal.
    WriteFileBytes(script_, "Name:\n");
    prompter_.Then(PromptAnswer::Yes).Then(PromptAnswer::No);
    RunUninstaller(script_.string(), prompter_);
    ASSERT_EQ(prompter_.asked().size(), 2u);
    EXPECT_EQ(prompter_.asked()[0].title, "Uninstalling ");
    EXPECT_NE(prompter_.asked()[0].text.find("program:\n\"\"\nAfter"), std::string::npos);
    EXPECT_NE(prompter_.asked()[1].text.find("program:\n\"\"\nHowever"), std::string::npos);
    EXPECT_FALSE(fs::exists(script_));
}

// The refused ends: one error box, nothing removed, the script left as it was.
TEST_F(UninstallerTest, RefusedScripts) {
    // The ending shared by the error texts; the path of the script stands right before it.
    const std::string tail =
        "\nThe program cannot be removed by this uninstallation\nprogram. You should remove the program manually.";
    // On Linux a folder can be opened as a stream but fails at the first read, so it gets the
    // title for reading errors and not the one for a file that cannot be opened.
    fs::create_directories(tmp_ / "a folder");
    WriteFileBytes(tmp_ / "empty.lst", "");
    // The "Name:" line has to come first. Here it is second, so the script is refused before its
    // "File:" line is carried out, which the check on "pellam" below confirms.
    WriteFileBytes(tmp_ / "noname.lst", "File:" + (tmp_ / "pellam").string() + "\nName:Kestrix\n");
    // The tag is compared with its case, so "name:" is as good as no name at all.
    WriteFileBytes(tmp_ / "lower.lst", "name:Kestrix\n");
    struct Case {
        std::string path;
        std::string title;
        std::string text;
    } cases[] = {
        {(tmp_ / "missing.lst").string(), "Cannot Open Uninstallation Script File",
         "Cannot open Uninstallation Script File:\n" + (tmp_ / "missing.lst").string() + tail},
        {(tmp_ / "empty.lst").string(), "Error reading Uninstallation Script File",
         "Error readingg Uninstallation Script File:\n" + (tmp_ / "empty.lst").string() + tail},
        {(tmp_ / "noname.lst").string(), "Error reading Uninstallation Script File",
         "Error readingg Uninstallation Script File:\n" + (tmp_ / "noname.lst").string() + tail},
        {(tmp_ / "lower.lst").string(), "Error reading Uninstallation Script File",
         "Error readingg Uninstallation Script File:\n" + (tmp_ / "lower.lst").string() + tail},
        {(tmp_ / "a folder").string(), "Error reading Uninstallation Script File",
         "Error readingg Uninstallation Script File:\n" + (tmp_ / "a folder").string() + tail},
    };
    for (const Case& c : cases) {
        // A new prompter for each case starts with an empty record, so the expected count is 1
        // throughout. One Ok is queued, which is all a refused script needs.
        ScriptedPrompter p([](const std::string& m) { ADD_FAILURE() << m; });
        p.Then(PromptAnswer::Ok);
        RunUninstaller(c.path, p);
        ASSERT_EQ(p.asked().size(), 1u) << c.path;
        EXPECT_EQ(p.asked()[0].title, c.title);
        EXPECT_EQ(p.asked()[0].text, c.text);
        EXPECT_EQ(p.asked()[0].buttons, PromptButtons::Ok);
        EXPECT_EQ(p.asked()[0].icon, PromptIcon::Error);
    }
    // The script noname.lst lists this file, and it must still be there after the refusal.
    EXPECT_TRUE(fs::exists(tmp_ / "pellam"));
    EXPECT_TRUE(fs::exists(tmp_ / "noname.lst"));
}

TEST(UninstallerArguments, JoinedAsOnePathAsTheyStand) {
    // The first element is the program's own name and is left out of the result, so a count of 1
    // gives an empty text.
    const char* none[] = {"UninstallVMK"};
    const char* split[] = {"UninstallVMK", "/home/a b/Program", "Files/deinst.lst"};
    const char* quoted[] = {"UninstallVMK", "\"/x", "y/deinst.lst\""};
    EXPECT_EQ(ArgumentText(1, none), "");
    // The arguments are joined with one blank between them: "/home/a b/Program" and
    // "Files/deinst.lst" give back the path that was split at "Program Files". Blanks inside an
    // argument stay.
    EXPECT_EQ(ArgumentText(3, split), "/home/a b/Program Files/deinst.lst");
    // Quote characters are kept as part of the text; they are neither removed nor used to group
    // words.
    EXPECT_EQ(ArgumentText(3, quoted), "\"/x y/deinst.lst\"");
}

}  // namespace
