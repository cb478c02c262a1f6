// The Unzip Wizard through its window: from start-up through unzipping into
// a new folder, through installing an archive whose setup.sh records that it
// ran, Close during an extraction, Esc, and the Wizard command's questions.
#include <wx/checkbox.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <thread>

#include "app/window/command_table.h"
#include "app/shell/startup.h"
#include "app/wizard/unzip_wizard_dialog.h"
#include "gui_fixture.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;

CUnzipWizard* AsWizard(wxDialog* d) {
    auto* w = dynamic_cast<CUnzipWizard*>(d);
    EXPECT_NE(w, nullptr) << "not the wizard: " << d->GetTitle();
    return w;
}

// Each test queues its dialog handlers and prompt answers first and only then starts the wizard,
// because the wizard runs modally and control returns to the test after the last page. A handler
// stands for one showing: it works the page, then hands back the wizard's own return code as the
// result, so the button pressed decides what comes next.
class GuiWizard : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The setting is put at 1 both in memory and in the stored profile, so a test that later
        // finds 0 in either place knows the wizard wrote it.
        state.settings.g_bStartWithWizard = 1;
        platform::ProfileWriteInt("Settings", "g_bStartWithWizard", 1);
    }
    // Start-up with `file` on the command line, the wizard's pages answered by `dialogs`.
    bool StartUp(const std::string& file) {
        // The start mode is worked out from the command line, so the command and file have to be
        // filled in before StartMode is called. The result is true when the program should go on
        // to the normal window and false when the wizard ended the start-up.
        state.command_line.command = ShellCommand::OpenFile;
        state.command_line.file = file;
        state.WizardFilePath = file;
        state.start_mode = StartMode(state.command_line, file);
        return RunStartupWizard(state, [this](int mode) { return RunWizard(nullptr, state, mode); });
    }
    DialogAnswers dialogs;
};

TEST_F(GuiWizard, FromStartUpThroughUnzipIntoANewFolder) {
    fs::create_directories(dir / "dl");
    const std::string zip = PythonZip(dir / "dl" / "tools.ZIP",
                                      "add('a.txt', b'alpha\\n' * 500)\n"
                                      "add('sub/b.bin', bytes(range(256)) * 30)\n"
                                      "add('readme.txt', b'read me')\n");
    const std::string target = (dir / "fresh" / "folder").string() + "/";
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        EXPECT_EQ(w->GetTitle(), "Unzip Wizard - Unzip");
        EXPECT_EQ(w->shownPage(), &w->actionPage());
        EXPECT_EQ(w->actionPage().folder(), (dir / "dl" / "tools_ZIP").string() + "/");
        EXPECT_EQ(w->FindWindow(wxID_FORWARD)->GetLabel(), "&Unzip");
        EXPECT_TRUE(w->FindWindow(IDC_WIZ_DOC_BUTTON)->IsShown());
        EXPECT_EQ(w->FindWindow(IDC_WIZ_DOC_BUTTON)->GetLabel(), "&View ZIP File Documentation (readme.txt)");
        // The picture beside the pages is shown at its full 96 pixels.
        wxStaticBitmap* picture = nullptr;
        for (wxWindow* c : w->GetChildren())
            if (auto* b = dynamic_cast<wxStaticBitmap*>(c)) picture = b;
        EXPECT_TRUE(picture && picture->GetBitmap().GetLogicalWidth() == w->FromDIP(96.0))
            << (picture ? picture->GetBitmap().GetLogicalWidth() : 0.0);
        // Esc does nothing.
        w->SetReturnCode(0);
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        w->ProcessWindowEvent(esc);
        EXPECT_EQ(w->GetReturnCode(), 0);

        w->actionPage().SetFolder(target);
        w->actionPage().SetExplore(false);
        w->PressDefault();
        return w->GetReturnCode();
    });
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        EXPECT_EQ(w->GetTitle(), "Unzip Wizard - Finish");
        EXPECT_EQ(w->finishPage().title(), zip + " Successfully Unzipped");
        EXPECT_FALSE(w->FindWindow(wxID_BACKWARD)->IsEnabled());
        w->PressClose();
        return w->GetReturnCode();
    });
    prompter.Then(PromptAnswer::No);  // "Start With Unzip Wizard Next Time?"
    const std::string before = platform::CurrentFolder();
    EXPECT_FALSE(StartUp(zip)) << "Close ends start-up";
    platform::SetCurrentFolder(before);
    EXPECT_EQ(dialogs.shown(), 2u);
    EXPECT_TRUE(state.StartedWithWizard);
    EXPECT_EQ(state.settings.g_bStartWithWizard, 0);
    EXPECT_EQ(platform::ProfileGetInt("Settings", "g_bStartWithWizard", 1), 0);
    EXPECT_EQ(state.PendingZipFolders, std::vector<std::string>{(dir / "dl").string() + "/"});

    // Every file byte for byte, as Python reads them from the archive.
    auto r = RunPython("import sys, zipfile, os\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "for n in z.namelist():\n"
                       "    assert open(os.path.join(sys.argv[2], n), 'rb').read() == z.read(n), n\n"
                       "print(len(z.namelist()))\n",
                       {zip, target});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "3\n");
}

// An archive of AES entries: Unzip asks for the password in the password
// dialog, again after a wrong one, and once only for all its entries.
TEST_F(GuiWizard, UnzipAsksForThePasswordOfEncryptedEntries) {
    if (!HaveProgram("7zz")) GTEST_SKIP() << "7zz not installed";
    fs::create_directories(dir / "src");
    WriteFileBytes(dir / "src/secret.txt", std::string(3000, 's'));
    WriteFileBytes(dir / "src/more.txt", "more\n");
    const std::string zip = (dir / "locked.zip").string();
    ASSERT_EQ(RunCommand({"7zz", "a", "-tzip", "-mem=AES256", "-psecret", zip, "."}, "", {}, dir / "src").exit_code, 0);
    const std::string target = (dir / "out").string() + "/";
    auto password = [](const std::string& given, bool expect_wrong) {
        return [=](wxDialog* d) {
            EXPECT_EQ(d->GetTitle(), "Password");
            auto* field = dynamic_cast<wxTextCtrl*>(d->FindWindow("password"));
            EXPECT_TRUE(field && field->HasFlag(wxTE_PASSWORD));
            if (!field) return int(wxID_CANCEL);
            wxString prompt;
            for (wxWindow* w : d->GetChildren())
                if (auto* t = dynamic_cast<wxStaticText*>(w)) prompt += t->GetLabel();
            EXPECT_EQ(prompt.Contains("not right"), expect_wrong) << prompt;
            field->ChangeValue(wxString::FromUTF8(given));
            return int(wxID_OK);
        };
    };
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        w->actionPage().SetFolder(target);
        w->actionPage().SetExplore(false);
        w->PressDefault();
        return w->GetReturnCode();
    });
    dialogs.Then(password("wrong", false)).Then(password("secret", true));
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        EXPECT_EQ(w->finishPage().title(), zip + " Successfully Unzipped");
        w->PressClose();
        return w->GetReturnCode();
    });
    prompter.Then(PromptAnswer::No);  // "Start With Unzip Wizard Next Time?"
    const std::string before = platform::CurrentFolder();
    EXPECT_FALSE(StartUp(zip));
    platform::SetCurrentFolder(before);
    EXPECT_EQ(dialogs.shown(), 4u) << "the password is asked once for both entries";
    EXPECT_EQ(ReadFileBytes(dir / "out/secret.txt"), std::string(3000, 's'));
    EXPECT_EQ(ReadFileBytes(dir / "out/more.txt"), "more\n");
}

TEST_F(GuiWizard, InstallsAnArchiveWhoseSetupScriptRecordsThatItRan) {
    const std::string marker = (dir / "setup-ran").string();
    const std::string zip = PythonZip(dir / "app.zip",
                                      "add('app/setup.sh', 'echo installed > " + marker + "\\n')\n"
                                      "add('app/files/data.txt', b'payload')\n");
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        EXPECT_EQ(w->GetTitle(), "Unzip Wizard - Install");
        EXPECT_EQ(w->FindWindow(wxID_FORWARD)->GetLabel(), "&Install");
        EXPECT_FALSE(w->FindWindow(IDC_WIZ_FOLDER)->IsShown());
        w->PressDefault();
        return w->GetReturnCode();
    });
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        EXPECT_EQ(w->finishPage().title(), "Please finish the intallation program before continue.");
        w->PressDefault();  // Next: another archive
        return w->GetReturnCode();
    });
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        EXPECT_EQ(w->GetTitle(), "Unzip Wizard - Open ZIP File");
        EXPECT_EQ(w->openPage().path(), "") << "a new round starts empty";
        w->PressClose();
        return w->GetReturnCode();
    });
    prompter.Then(PromptAnswer::Yes);  // keep starting with the wizard
    EXPECT_FALSE(StartUp(zip));
    EXPECT_EQ(dialogs.shown(), 3u);
    EXPECT_EQ(state.settings.g_bStartWithWizard, 1);
    EXPECT_TRUE(kx::test::WaitForFile(marker)) << "setup.sh did not run";
    EXPECT_EQ(state.RemoveAtExitList, std::vector<std::string>{(dir / "run" / "ins").string()});
}

TEST_F(GuiWizard, CloseDuringAnExtractionAsksAndStaysOnThePage) {
    std::string script;
    // Forty files of 256 * 400 = 102,400 bytes each, about 4 MB in all, give the extraction enough
    // work to be still running when the queued close arrives.
    for (int i = 0; i < 40; ++i) script += "add('f" + std::to_string(i) + ".bin', bytes(range(256)) * 400)\n";
    const std::string zip = PythonZip(dir / "big.zip", script);
    const std::string target = (dir / "out").string() + "/";
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        w->actionPage().SetFolder(target);
        w->actionPage().SetExplore(false);
        // Pressed while the engine runs (its messages let the window work).
        w->CallAfter([w] {
            EXPECT_TRUE(w->extracting());
            EXPECT_EQ(w->FindWindow(wxID_CANCEL)->GetLabel(), "Abort");
            EXPECT_FALSE(w->FindWindow(wxID_FORWARD)->IsEnabled());
            w->PressClose();
        });
        // This call returns only when the extraction has ended, so the close had to be queued
        // beforehand; it runs from the events handled during the extraction. The checks below
        // therefore see the state after the abort.
        w->PressDefault();
        EXPECT_FALSE(w->extracting());
        EXPECT_EQ(w->shownPage(), &w->actionPage()) << "the page stays after the abort";
        EXPECT_EQ(w->FindWindow(wxID_CANCEL)->GetLabel(), "&Close");
        w->PressGoNormal();
        return w->GetReturnCode();
    });
    prompter.Then(PromptAnswer::Yes);  // "Are you sure you want to abort?"
    prompter.Then(PromptAnswer::Ok);   // "Operation aborted by the user."
    EXPECT_TRUE(StartUp(zip)) << "Go to Normal Window goes on with the normal window";
    // Exactly two prompts: leaving for the normal window does not ask whether to start with the
    // wizard next time.
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(prompter.asked()[0].title, "Abort Confirm");
    EXPECT_EQ(prompter.asked()[1].title, "Operation Aborted");
    EXPECT_EQ(state.command_line.file, zip);
}

TEST_F(GuiWizard, StartUpWithoutAFileOpensThePageAndTypedPathsGoToTheNormalWindow) {
    WriteFileBytes(dir / "not-a-zip.zip", std::string(3000, 'x'));
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        w->openPage().SetChoice(kChooseTyped);
        EXPECT_TRUE(w->FindWindow(IDC_WIZ_FILE_PATH)->IsEnabled());
        // A path of blanks alone counts as no name at all.
        w->openPage().SetTypedPath("   ");
        w->PressDefault();  // "You must enter a file name."
        EXPECT_EQ(w->GetReturnCode(), kWizardClose) << "the page stays";
        // The leading blanks are deliberate: the path handed to the normal window below is
        // expected without them.
        w->openPage().SetTypedPath("  " + (dir / "not-a-zip.zip").string());
        w->PressDefault();
        return w->GetReturnCode();
    });
    prompter.Then(PromptAnswer::Ok).Then(PromptAnswer::Yes);  // name missing; open in the normal window
    // StartUp is not used here because it would fill in a file. Beginning from an empty command
    // line also means that the command and path checked below were put there by the wizard.
    state.command_line = CommandLine{};
    state.start_mode = StartMode(state.command_line, "");
    EXPECT_TRUE(RunStartupWizard(state, [this](int mode) { return RunWizard(nullptr, state, mode); }));
    EXPECT_EQ(state.command_line.command, ShellCommand::OpenFile);
    EXPECT_EQ(state.command_line.file, (dir / "not-a-zip.zip").string());
    EXPECT_EQ(state.settings.WizardRadio, kChooseTyped);
}

TEST_F(GuiWizard, GoToNormalWindowOpensTheArchiveChosenInTheWizard) {
    const std::string zip = PythonZip(dir / "chosen.zip", "add('x.txt', b'x')\n");
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        w->openPage().SetChoice(kChooseTyped);
        w->openPage().SetTypedPath(zip);
        w->PressDefault();
        return w->GetReturnCode();
    });
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        EXPECT_EQ(w->shownPage(), &w->actionPage());
        w->PressGoNormal();
        return w->GetReturnCode();
    });
    state.command_line = CommandLine{};
    state.start_mode = StartMode(state.command_line, "");
    EXPECT_TRUE(RunStartupWizard(state, [this](int mode) { return RunWizard(nullptr, state, mode); }));
    EXPECT_EQ(state.command_line.command, ShellCommand::OpenFile);
    EXPECT_EQ(state.command_line.file, zip);
}

TEST_F(GuiWizard, WizardCommandWithTheOpenArchiveAndCloseCancelled) {
    const std::string zip = PythonZip(dir / "open.zip", "add('x.txt', b'x')\n");
    Open(zip);
    dialogs.Then([&](wxDialog* d) {
        CUnzipWizard* w = AsWizard(d);
        EXPECT_EQ(w->GetTitle(), "Unzip Wizard - Unzip") << "starts with the open archive";
        w->PressClose();
        return w->GetReturnCode();
    });
    // Cancel differs from the prompt's default answer, No, so the test shows that this particular
    // answer was acted on.
    prompter.Then(PromptAnswer::Cancel);  // "Kestrix is about to exit."
    Command(ID_WIZARD);
    // A count of one shows that the wizard does not come back after the cancelled exit; control
    // returns to the normal window.
    EXPECT_EQ(dialogs.shown(), 1u);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].default_answer, PromptAnswer::No);
    EXPECT_FALSE(state.ExitChosenInWizard);
    EXPECT_TRUE(frame->IsShown()) << "Cancel leaves the normal window open";
}

}  // namespace
}  // namespace kx::test
