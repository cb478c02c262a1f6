// The Unzip Wizard without a window: the pages each path goes through and
// what their results lead to, and the Unzip and Install jobs on real
// archives made by Python's zipfile.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "app/shell/app_state.h"
#include "app/wizard/unzip_wizard_logic.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "support/testsupport.h"

using namespace kx::app;
using kx::platform::PromptAnswer;
using kx::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Pages that answer from a script and record what was shown.
class ScriptedPages : public WizardPages {
public:
    // One scripted answer. The page name is checked against the page the flow really asks for,
    // result is what that page returns, and choose reaches the flow only from an open page that
    // answers kWizardNext.
    struct Step {
        std::string page;     // "open", "install", "unzip", "finish"
        int result;
        std::string choose;   // the open page's chosen file
    };
    explicit ScriptedPages(std::vector<Step> steps) : steps_(std::move(steps)) {}

    // The path is recorded before it can be overwritten, so shown holds what the flow proposed,
    // not what the script chose. In the Back case the second entry is therefore
    // "open:/d/plain.zip", although that page goes on to choose /d/setup.zip.
    int ShowOpenPage(std::string& path) override {
        shown.push_back("open:" + path);
        const Step s = Next("open");
        if (s.result == kWizardNext) path = s.choose;
        return s.result;
    }
    // One method serves both action pages, and the install flag decides which name the script must
    // have next. The folder is a fixed value because no job runs here; the page only reports a
    // result.
    int ShowActionPage(bool install, const ArchiveScan&, const std::string& archive, std::string& folder) override {
        shown.push_back(std::string(install ? "install:" : "unzip:") + archive);
        folder = "/out/";
        return Next(install ? "install" : "unzip").result;
    }
    int ShowFinishPage(const std::string& title, const std::string&) override {
        shown.push_back("finish:" + title);
        return Next("finish").result;
    }
    std::vector<std::string> shown;

private:
    Step Next(const std::string& page) {
        // A flow that asks for more pages than the script holds gets a failure and kWizardClose,
        // which gives it a result to end on instead of a read past the vector. The failure is
        // non-fatal because a function that returns a value cannot use the ASSERT macros.
        if (at_ >= steps_.size()) {
            ADD_FAILURE() << "unexpected page " << page;
            return {page, kWizardClose, ""};
        }
        // A wrong page is reported, but its step is still used up, so one mismatch can make the
        // following pages mismatch as well. Look at the first failure of a case.
        EXPECT_EQ(steps_[at_].page, page);
        return steps_[at_++];
    }
    std::vector<Step> steps_;
    size_t at_ = 0;
};

// Scans by table instead of reading files. Unlisted paths give -1, which the cases below pair with
// a single Ok, and /d/text.kxe gives -2, which they pair with the Yes or No question about a file
// that is not a ZIP file.
ArchiveScanner FakeScanner() {
    return [](const std::string& path) {
        static const std::map<std::string, int> results = {
            {"/d/plain.zip", kScanReadmeTxt}, {"/d/setup.zip", kScanSetupExe}, {"/d/text.kxe", -2}};
        ArchiveScan s;
        auto it = results.find(path);
        s.result = it == results.end() ? -1 : it->second;
        return s;
    };
}

}  // namespace

TEST(UnzipWizardFlow, PagesAndResultsOfEveryPath) {
    // startFile, steps and answers are the input of a run; result, shown and wizardFile are what
    // it must leave. Steps and answers are used strictly in order, so a new case has to list them
    // in the order the flow asks.
    struct Case {
        const char* what;
        int mode;
        std::string startFile;
        std::vector<ScriptedPages::Step> steps;
        std::vector<PromptAnswer> answers;
        int result;
        std::vector<std::string> shown;
        std::string wizardFile;
    };
    // The case that asks again shows how the two bad results differ. /d/nope.zip scans as -1, and
    // after Ok the open page returns with that path still in it. /d/text.kxe scans as -2, and
    // after No the open page returns empty. The same file chosen once more and answered with Yes
    // ends in kWizardOpenInWindow.
    const Case cases[] = {
        {"a file from the command line is unzipped", kWizardWithFile, "/d/plain.zip",
         {{"unzip", kWizardNext, ""}, {"finish", kWizardNext, ""}}, {}, kWizardNext,
         {"unzip:/d/plain.zip", "finish:/d/plain.zip Successfully Unzipped"}, "/d/plain.zip"},
        {"a missing command-line file leads to an empty open page", kWizardWithFile, "/d/gone.zip",
         {{"open", kWizardClose, ""}}, {PromptAnswer::Ok}, kWizardClose, {"open:"}, "/d/gone.zip"},
        {"not a ZIP file, No: the open page", kWizardWithFile, "/d/text.kxe",
         {{"open", kWizardNormalWindow, ""}}, {PromptAnswer::No}, kWizardNormalWindow, {"open:"}, "/d/text.kxe"},
        {"not a ZIP file, Yes: the normal window", kWizardWithFile, "/d/text.kxe", {}, {PromptAnswer::Yes},
         kWizardOpenInWindow, {}, "/d/text.kxe"},
        {"an installer chosen on the open page fails", kWizardAtOpenPage, "",
         {{"open", kWizardNext, "/d/setup.zip"}, {"install", kWizardFailed, ""}, {"finish", kWizardClose, ""}}, {},
         kWizardClose, {"open:", "install:/d/setup.zip", "finish:Some error has occured."}, "/d/setup.zip"},
        {"Back returns to the open page with the file", kWizardAtOpenPage, "",
         {{"open", kWizardNext, "/d/plain.zip"}, {"unzip", kWizardBack, ""}, {"open", kWizardNext, "/d/setup.zip"},
          {"install", kWizardNext, ""}, {"finish", kWizardNext, ""}},
         {}, kWizardNext,
         {"open:", "unzip:/d/plain.zip", "open:/d/plain.zip", "install:/d/setup.zip",
          "finish:Please finish the intallation program before continue."},
         "/d/setup.zip"},
        {"a missing file on the open page asks again", kWizardAtOpenPage, "",
         {{"open", kWizardNext, "/d/nope.zip"}, {"open", kWizardNext, "/d/text.kxe"}, {"open", kWizardNext, "/d/text.kxe"}},
         {PromptAnswer::Ok, PromptAnswer::No, PromptAnswer::Yes}, kWizardOpenInWindow,
         {"open:", "open:/d/nope.zip", "open:"}, "/d/text.kxe"},
        {"Go to Normal Window from the unzip page", kWizardWithFile, "/d/plain.zip", {{"unzip", kWizardNormalWindow, ""}},
         {}, kWizardNormalWindow, {"unzip:/d/plain.zip"}, "/d/plain.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppState state;
        state.WizardFilePath = c.startFile;
        // The callback turns any message the prompter passes to it into a test failure. The scope
        // is declared after the prompter and so is destroyed before it, which keeps the prompter
        // alive for as long as the scope exists.
        kx::platform::ScriptedPrompter prompter([](const std::string& m) { ADD_FAILURE() << m; });
        kx::platform::ScopedPrompter scope(prompter);
        for (PromptAnswer a : c.answers) prompter.Then(a);
        ScriptedPages pages(c.steps);
        EXPECT_EQ(RunWizardFlow(c.mode, state, pages, FakeScanner()), c.result);
        EXPECT_EQ(pages.shown, c.shown);
        EXPECT_EQ(state.WizardFilePath, c.wizardFile);
        // Comparing the pages does not reveal a question that was skipped. An answer left in the
        // queue does, so both checks are needed to pin down the whole path.
        EXPECT_EQ(prompter.unanswered(), 0u);
    }
}

TEST(UnzipWizardFlow, QuestionsAndPendingFolders) {
    AppState state;
    state.WizardFilePath = "/d/text.kxe";
    kx::platform::ScriptedPrompter prompter;
    kx::platform::ScopedPrompter scope(prompter);
    prompter.Then(PromptAnswer::No).Then(PromptAnswer::Yes);
    // One open step is enough: the start file is refused with No, the page chooses the same file
    // again, and the second question is answered with Yes, which ends the flow.
    ScriptedPages pages({{"open", kWizardNext, "/d/text.kxe"}});
    EXPECT_EQ(RunWizardFlow(kWizardWithFile, state, pages, FakeScanner()), kWizardOpenInWindow);
    // This must be an ASSERT, because the lines after it index both entries.
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(prompter.asked()[0].title, "Not a ZIP File");
    EXPECT_NE(prompter.asked()[0].text.find("(If you answer \"No\", the Unzip Wizard will let you specify"), std::string::npos);
    // The expected ending has 18 characters, so the last 18 of the text are compared. If the
    // wording changes, the number has to change with it.
    EXPECT_EQ(prompter.asked()[1].text.substr(prompter.asked()[1].text.size() - 18), "normal window now?");

    // Every archive gone on with leaves its folder for the next Smart Search, once.
    for (int i = 0; i < 2; ++i) {
        // Each run needs new pages because a script is used up, while the state is kept on
        // purpose: the folder list has to carry over from the first run to the second for a
        // duplicate to show.
        ScriptedPages again({{"unzip", kWizardNormalWindow, ""}});
        state.WizardFilePath = "/d/plain.zip";
        RunWizardFlow(kWizardWithFile, state, again, FakeScanner());
    }
    EXPECT_EQ(state.PendingZipFolders, std::vector<std::string>{"/d/"});
}

TEST(UnzipWizardPages, ProposalsAndTypedPaths) {
    // The dot before the extension becomes an underscore and a slash is added. A name without an
    // extension still gets the underscore, so the proposed folder /dl/tools_/ cannot collide with
    // the archive /dl/tools itself.
    EXPECT_EQ(WizardUnzipFolder("/dl/tools.zip"), "/dl/tools_zip/");
    EXPECT_EQ(WizardUnzipFolder("/dl/tools"), "/dl/tools_/");
    EXPECT_EQ(InstallPageDescription("setup.sh"),
              "Unzip Wizard is going to extract all files in the archive into a temporary folder and then run setup.sh.\n");
    kx::platform::ScriptedPrompter prompter;
    kx::platform::ScopedPrompter scope(prompter);
    prompter.Then(PromptAnswer::Ok);
    // Leading blanks and tabs are removed in place and no question is asked. Only the all-blank
    // text below uses the queued Ok, which is why one question is expected after two calls.
    std::string typed = " \t /x/a.zip";
    EXPECT_TRUE(AcceptTypedPath(typed));
    EXPECT_EQ(typed, "/x/a.zip");
    typed = "   ";
    EXPECT_FALSE(AcceptTypedPath(typed));
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "ZIP File Name Missing");
}

// ---------------------------------------------------------------------------
// The jobs
// ---------------------------------------------------------------------------

class WizardJobs : public ::testing::Test {
protected:
    // The temporary folder for the jobs is placed inside the test's own directory. The current
    // folder belongs to the whole process, so it is saved here and put back in TearDown, and a job
    // that changes it cannot affect the next test.
    void SetUp() override {
        fs::create_directories(dir / "run");
        state.folders.RunTempDir = (dir / "run").string();
        previous = kx::platform::CurrentFolder();
        hooks.extracting = [this](bool on) { phases.push_back(on); };
        hooks.progress = [this](int p) { lastPercent = p; };
        // Stands in for the shell: nothing is started, and the file is recorded with its
        // parameters, separated by a blank only when there are any.
        hooks.open = [this](const std::string&, const std::string& file, const std::string& params,
                            const std::string&) {
            opened.push_back(file + (params.empty() ? "" : " " + params));
            return 42;
        };
    }
    void TearDown() override { kx::platform::SetCurrentFolder(previous); }
    // The script is Python source that adds entries to z. The path travels as an argument, so it
    // needs no quoting, and the close at the end matters because zipfile writes the central
    // directory only then.
    std::string Zip(const std::string& name, const std::string& script) {
        const std::string path = (dir / name).string();
        auto r = kx::test::RunPython("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n" +
                                         script + "\nz.close()\n",
                                     {path});
        EXPECT_EQ(r.exit_code, 0) << r.output;
        return path;
    }
    TempDir dir;
    AppState state;
    std::string previous;
    WizardJobHooks hooks;
    std::vector<bool> phases;
    // Stays at -1 until a job reports progress, so a job that never reports cannot pass for one
    // that reached a percentage.
    int lastPercent = -1;
    std::vector<std::string> opened;
    LastOutputText output;
    kx::platform::ScriptedPrompter prompter{[](const std::string& m) { ADD_FAILURE() << m; }};
    kx::platform::ScopedPrompter scope{prompter};
};

TEST_F(WizardJobs, UnzipIntoANewFolderAndExploreIt) {
    // The second entry holds each of the 256 byte values once, so a conversion of line ends or
    // characters during extraction would change it.
    const std::string zip = Zip("t.zip", "z.writestr('a.txt', b'alpha' * 999)\nz.writestr('sub/b.bin', bytes(range(256)))");
    // Neither new nor deeper exists yet, so the job has to make both levels.
    const std::string folder = (dir / "new" / "deeper").string() + "/";
    EXPECT_EQ(RunWizardUnzip(state, zip, folder, false, true, output, hooks), kWizardNext);
    EXPECT_EQ(kx::test::ReadFileBytes(dir / "new" / "deeper" / "a.txt"), [] {
        std::string s;
        for (int i = 0; i < 999; ++i) s += "alpha";
        return s;
    }());
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    EXPECT_EQ(kx::test::ReadFileBytes(dir / "new" / "deeper" / "sub" / "b.bin"), all);
    // Exactly one start and one end: a job that left the extracting state switched on would lack
    // the false.
    EXPECT_EQ(phases, (std::vector<bool>{true, false}));
    EXPECT_EQ(lastPercent, 100);
    EXPECT_EQ(opened, std::vector<std::string>{folder});
    EXPECT_NE(output.text().find("Files successfully extracted to the temporary directory.\r\n"), std::string::npos);
    EXPECT_FALSE(state.busy);
    EXPECT_FALSE(fs::exists(dir / "run" / "unzipped.log"));
}

TEST_F(WizardJobs, FailuresKeepThePageOrReportTheError) {
    // A folder that cannot be made keeps the page.
    kx::test::WriteFileBytes(dir / "file", "x");
    prompter.Then(PromptAnswer::Ok);
    const std::string zip = Zip("t.zip", "z.writestr('a.txt', b'a')");
    // The parent of the wanted folder is a plain file, so creating it fails whatever rights the
    // user running the tests has.
    EXPECT_EQ(RunWizardUnzip(state, zip, (dir / "file" / "sub").string() + "/", false, false, output, hooks), kWizardStay);
    EXPECT_EQ(prompter.asked().back().title, "Error Creating Folder");
    // A damaged archive ends the page with the error, after offering the output.
    std::string bytes = kx::test::ReadFileBytes(zip);
    // XOR with a non-zero value is certain to change the byte. The compressed data is untouched,
    // so the mismatch appears only when the extracted bytes are compared with the directory's
    // checksum.
    bytes[bytes.find("PK\1\2") + 16] ^= 0x55;  // the CRC in the directory
    kx::test::WriteFileBytes(dir / "bad.zip", bytes);
    std::string shown;
    hooks.showOutput = [&](const std::string& text) { shown = text; };
    prompter.Then(PromptAnswer::Yes);
    EXPECT_EQ(RunWizardUnzip(state, (dir / "bad.zip").string(), (dir / "o").string() + "/", true, true, output, hooks),
              kWizardFailed);
    EXPECT_EQ(prompter.asked().back().title, "Error Unzipping File");
    EXPECT_NE(shown.find("Some error has occurred."), std::string::npos) << shown;
    EXPECT_TRUE(opened.empty()) << "no explorer after a failure";
}

TEST_F(WizardJobs, InstallRunsTheSetupScriptFromATemporaryFolder) {
    const std::string marker = (dir / "ran").string();
    const std::string setup = kx::test::WriteThenRename("echo \"$PWD\"", marker);
    // The setup text sits inside a triple-quoted Python string, so it must not contain three
    // single quotes in a row.
    const std::string zip =
        Zip("app.zip", "z.writestr('app/setup.sh', '''" + setup + "\n''')\nz.writestr('app/data.txt', b'payload')");
    ArchiveScan scan;
    scan.result = kScanSetupExe;
    scan.installerEntryName = "app/setup.sh";
    hooks.open = {};  // the real shell
    EXPECT_EQ(RunWizardInstall(state, zip, scan, output, hooks), kWizardNext);
    const fs::path ins = dir / "run" / "ins";
    EXPECT_EQ(kx::test::ReadFileBytes(ins / "app" / "data.txt"), "payload");
    // The extracted files are still there when the job returns, since the setup program may be
    // using them. The folder is only listed for removal at exit.
    EXPECT_EQ(state.RemoveAtExitList, std::vector<std::string>{ins.string()});
    // The job's return does not mean that the script has finished, so the test waits for its
    // marker, and stops here if none appears rather than reading a file that does not exist.
    ASSERT_TRUE(kx::test::WaitForFile(marker)) << "setup.sh did not run";
    EXPECT_EQ(kx::test::ReadFileBytes(marker), ins.string() + "\n") << "it runs in the temporary folder";

    // A setup program that cannot start is an error.
    scan.installerEntryName = "app/missing";
    prompter.Then(PromptAnswer::Ok);
    EXPECT_EQ(RunWizardInstall(state, zip, scan, output, hooks), kWizardFailed);
    EXPECT_EQ(prompter.asked().back().text, "Error executing setup or install program.");
}
