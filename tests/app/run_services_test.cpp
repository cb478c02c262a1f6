// The services that open and start things and clean up after them:
// StartProgram's outcomes and messages, how setup programs are started, and
// EmptyFolder's refusals and its care with symbolic links.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/checkout/empty_folder.h"
#include "app/checkout/setup_program.h"
#include "app/view/start_program.h"
#include "platform/prompter.h"
#include "support/testsupport.h"

using namespace kx::app;
using kx::platform::PromptAnswer;
using kx::platform::ScopedPrompter;
using kx::platform::ScriptedPrompter;
namespace fs = std::filesystem;

namespace {

// The fields are not in the order of the opener's arguments: the opener gets the verb first, here
// it comes last. The braces in push_back follow this struct, so both must change together.
struct ShellCall {
    std::string file, parameters, folder, verb;
};

// A shell that answers from a list and records every call.
struct FakeShell {
    // Answers are used up from the front, one per call. With the list empty each call gets 42,
    // which counts as a successful start because it is above 32.
    std::vector<int> answers;
    std::vector<ShellCall> calls;
    // The returned function keeps a pointer to this object, so the FakeShell has to outlive each
    // opener made from it and must not be moved in between.
    ShellOpener opener() {
        return [this](const std::string& verb, const std::string& file, const std::string& params,
                      const std::string& folder) {
            calls.push_back({file, params, folder, verb});
            int r = answers.empty() ? 42 : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            return r;
        };
    }
};

}  // namespace

// Codes up to 32 are failures, and 32 itself is among the cases. Several codes share a cause (0
// with 8, 28 with 30), and 17 stands for a code without a text of its own, which gets the fallback
// sentence.
TEST(StartProgram, EachShellResultGivesItsProbableCause) {
    struct Case { int code; const char* cause; };
    const Case cases[] = {
        {0, "out of memory or resources"}, {8, "out of memory or resources"},
        {2, "executable files, dynamic-link library"}, {3, "A required path"},
        {5, "denied access"}, {11, "(Not a Windows program?)"}, {26, "sharing violation"},
        {27, "associated with a specified file extension"}, {28, "too busy"}, {30, "too busy"},
        {32, "A required dynamic-link library"}, {17, "I do not understand what this message means."},
    };
    for (const Case& c : cases) {
        // A new prompter for each case keeps asked() down to the messages of this one code, so a
        // count of 1 means exactly one message per failure.
        ScriptedPrompter prompter;
        ScopedPrompter scope(prompter);
        prompter.Then(PromptAnswer::Ok);
        FakeShell shell;
        shell.answers = {c.code};
        // The shell's code is handed back unchanged even though a message was shown, so a caller
        // can still tell the failures apart.
        EXPECT_EQ(StartProgram("/f/doc.txt", "/f", "", kStartWithProgram, false, shell.opener()), c.code);
        ASSERT_EQ(prompter.asked().size(), 1u) << c.code;
        const auto& p = prompter.asked()[0];
        EXPECT_EQ(p.title, "Kestrix");
        // rfind with position 0 can match at the very start only, which makes this a prefix test.
        // The cause comes after the prefix and is looked for separately.
        EXPECT_EQ(p.text.rfind("Kestrix has received an error message from the system while trying to start "
                               "another application program. ", 0), 0u);
        EXPECT_NE(p.text.find(c.cause), std::string::npos) << c.code << ": " << p.text;
        EXPECT_FALSE(p.task_modal);
    }
}

TEST(StartProgram, AssociationFallsBackToTheViewerWithTheNameQuoted) {
    ScriptedPrompter prompter;
    ScopedPrompter scope(prompter);
    FakeShell shell;
    // 31 is the shell's answer for a file type without an association. It triggers the second
    // call, and the 42 for that call becomes the result.
    shell.answers = {31, 42};
    EXPECT_EQ(StartProgram("/v/my notes.xyz", "/v", "/usr/bin/viewer", kStartWithAssociation, false, shell.opener()),
              42);
    ASSERT_EQ(shell.calls.size(), 2u);
    EXPECT_EQ(shell.calls[0].file, "/v/my notes.xyz");
    EXPECT_EQ(shell.calls[0].verb, "view") << "opened by its type, never run";
    EXPECT_EQ(shell.calls[0].parameters, "");
    EXPECT_EQ(shell.calls[1].verb, "open");
    EXPECT_EQ(shell.calls[1].file, "/usr/bin/viewer");
    // In the first call the document is the file itself and needs no quotes. Here it is a
    // parameter of the viewer, and without quotes the space in "my notes.xyz" would split it in
    // two.
    EXPECT_EQ(shell.calls[1].parameters, "\"/v/my notes.xyz\"");
    EXPECT_EQ(shell.calls[1].folder, "/v");
    EXPECT_TRUE(prompter.asked().empty());

    // No viewer to fall back on: the association cause, task-modal without an owner.
    prompter.Then(PromptAnswer::Ok);
    FakeShell bare;
    // With an empty viewer name there is no second call, so the 31 ends in the same cause text as
    // code 27 above.
    bare.answers = {31};
    StartProgram("/v/a.xyz", "", "", kStartWithAssociation, true, bare.opener());
    ASSERT_EQ(bare.calls.size(), 1u);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_NE(prompter.asked()[0].text.find("associated with a specified file extension"), std::string::npos);
    EXPECT_TRUE(prompter.asked()[0].task_modal);

    // A text that already has its quotes is returned as it is, so quoting it again adds none.
    EXPECT_EQ(QuotedParameter("\"already quoted\""), "\"already quoted\"");
}

TEST(SetupProgram, ScriptsRunWithShAndProgramsDirectly) {
    FakeShell shell;
    StartSetupProgram("/t/ins/setup.sh", "/t/ins", shell.opener());
    StartSetupProgram("/t/ins/pkg/install", "/t/ins", shell.opener());
    ASSERT_EQ(shell.calls.size(), 2u);
    EXPECT_EQ(shell.calls[0].file, "/bin/sh");
    EXPECT_EQ(shell.calls[0].parameters, "/t/ins/setup.sh");
    EXPECT_EQ(shell.calls[1].file, "/t/ins/pkg/install");
    EXPECT_EQ(shell.calls[1].folder, "/t/ins");
    // This check runs only on machines where no Wine is found. Elsewhere the .exe case is left out
    // of the test.
    if (FindWine().empty()) {
        EXPECT_EQ(StartSetupProgram("/t/setup.exe", "/t", shell.opener()), kSetupNeedsWine);
    }
}

// Links to the outside folder lie at the top level and one level down, so a deletion that followed
// links at either depth would destroy keep.txt or deep/keep2.txt.
TEST(EmptyFolder, NeverReachesThroughLinksOutOfTheFolder) {
    kx::test::TempDir dir;
    const fs::path outside = dir / "outside", target = dir / "target";
    fs::create_directories(outside / "deep");
    kx::test::WriteFileBytes(outside / "keep.txt", "keep");
    kx::test::WriteFileBytes(outside / "deep/keep2.txt", "keep");
    fs::create_directories(target / "sub/inner");
    kx::test::WriteFileBytes(target / "a.txt", "x");
    kx::test::WriteFileBytes(target / "sub/inner/b.txt", "x");
    fs::create_directory_symlink(outside, target / "linkdir");
    fs::create_directory_symlink(outside, target / "sub/linkdir2");
    fs::create_symlink(outside / "keep.txt", target / "linkfile");
    fs::permissions(target / "a.txt", fs::perms::owner_read);  // read-only files go too

    ScriptedPrompter prompter;
    ScopedPrompter scope(prompter);
    EXPECT_TRUE(EmptyFolder(target.string()));
    // is_empty fails on a missing path, so this also shows that EmptyFolder leaves the folder
    // itself in place.
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_EQ(kx::test::ReadFileBytes(outside / "keep.txt"), "keep");
    EXPECT_EQ(kx::test::ReadFileBytes(outside / "deep/keep2.txt"), "keep");

    // A link to a folder given as the folder itself is not followed either.
    fs::create_directory_symlink(outside, dir / "alias");
    EmptyAndRemoveFolder((dir / "alias").string());
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(prompter.asked().empty());
}

TEST(EmptyFolder, RefusesRelativePathsTheRootAndHome) {
    kx::test::TempDir dir;
    fs::create_directories(dir / "home");
    kx::test::WriteFileBytes(dir / "home/x.txt", "x");
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    // HOME points into the temporary folder, so if a refusal ever failed, only x.txt would be lost
    // and not the files of whoever runs the test.
    setenv("HOME", (dir / "home").c_str(), 1);
    struct Case { std::string path; const char* text; const char* title; };
    const Case cases[] = {
        {"relative/dir", "relative/dir is not a valid FULL path.", "Error"},
        {"", " is not a valid FULL path.", "Error"},
        {"/", "Invalid folder: /.\nYou cannot specify the root folder or your home folder.", "Kestrix"},
        {(dir / "home/.").string(), "You cannot specify the root folder or your home folder.", "Kestrix"},
        {(dir / "home/").string(), "You cannot specify the root folder or your home folder.", "Kestrix"},
    };
    // A path that is not absolute is refused under the title "Error", a forbidden folder under
    // "Kestrix". The home folder is given as "home/." and "home/" to show that it is recognised in
    // other spellings than the exact text of HOME.
    for (const Case& c : cases) {
        ScriptedPrompter prompter;
        ScopedPrompter scope(prompter);
        prompter.Then(PromptAnswer::Ok);
        EXPECT_FALSE(EmptyFolder(c.path)) << c.path;
        ASSERT_EQ(prompter.asked().size(), 1u) << c.path;
        EXPECT_NE(prompter.asked()[0].text.find(c.text), std::string::npos) << prompter.asked()[0].text;
        EXPECT_EQ(prompter.asked()[0].title, c.title);
        EXPECT_TRUE(prompter.asked()[0].task_modal);
    }
    // The environment belongs to the whole process, so tests that run later in this program would
    // otherwise see the temporary home.
    setenv("HOME", oldHome.c_str(), 1);
    EXPECT_TRUE(fs::exists(dir / "home/x.txt"));
}
