#include "app/wizard/unzip_wizard_logic.h"

#include <sys/stat.h>

#include "app/shell/app_state.h"
#include "app/checkout/empty_folder.h"
#include "app/extract/extract_logic.h"
#include "app/window/message_pump.h"
#include "app/window/paced_updates.h"
#include "app/checkout/setup_program.h"
#include "app/operation/engine_call.h"
#include "crypto/keyfile.h"
#include "platform/folders.h"
#include "platform/prompter.h"
#include "platform/shell_open.h"
#include "platform/text.h"
#include "platform/visible_text.h"
#include "zip/reader.h"

namespace kx::app {

namespace pf = kx::platform;
using pf::PromptAnswer;
using pf::PromptButtons;
using pf::PromptIcon;

// ---------------------------------------------------------------------------
// The course through the pages
// ---------------------------------------------------------------------------

namespace {

void ReportCannotOpen(const std::string& path) {
    pf::Ask("Error opening: " + pf::VisibleText(path) + "\nThe file does not exist or may be locked by another program.",
            "Error Opening ZIP File", PromptButtons::Ok, PromptIcon::Warning);
}

// Yes: the file goes to the normal window instead.
bool AskOpenInNormalWindow(const std::string& path, bool atStart) {
    std::string text = "The Unzip Wizard cannot open file:\n" + pf::VisibleText(path) +
                       "\nThe file does not seem to be a valid ZIP archive.\n"
                       "If the file is a Kestrix Encrypted file (.kxe), you may try to open it with the Kestrix "
                       "normal window instead of the Unzip Wizard.\n\n"
                       "Do you want to open the file with the Kestrix normal window now?";
    if (atStart) text += " (If you answer \"No\", the Unzip Wizard will let you specify another file to open.)";
    return pf::Ask(text, "Not a ZIP File", PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes;
}

}  // namespace

int RunWizardFlow(int mode, AppState& state, WizardPages& pages, const ArchiveScanner& scan) {
    std::string path;  // the open page's file path
    ArchiveScan found;
    bool haveFile = false;
    if (mode == kWizardWithFile) {
        path = state.WizardFilePath;
        found = scan(path);
        if (found.result == -1) {
            ReportCannotOpen(path);
            path.clear();
        } else if (found.result == -2) {
            if (AskOpenInNormalWindow(path, true)) return kWizardOpenInWindow;
            path.clear();
        } else {
            haveFile = true;
        }
    }

    for (;;) {
        while (!haveFile) {
            const int r = pages.ShowOpenPage(path);
            if (r != kWizardNext) return r;
            found = scan(path);
            if (found.result == -1) {
                ReportCannotOpen(path);
            } else if (found.result == -2) {
                if (AskOpenInNormalWindow(path, false)) {
                    state.WizardFilePath = path;
                    return kWizardOpenInWindow;
                }
                path.clear();
            } else {
                state.WizardFilePath = path;
                haveFile = true;
            }
        }

        const std::string archive = state.WizardFilePath;
        const bool install = (found.result & (kScanSetupExe | kScanInstallExe)) != 0;
        if (pf::EndsWithNoCase(archive, ".zip") || pf::EndsWithNoCase(archive, ".kxe"))
            state.AddPendingZipFolder(archive);

        std::string folder;
        const int r = pages.ShowActionPage(install, found, archive, folder);
        if (r == kWizardBack) {
            haveFile = false;
            path = archive;
            continue;
        }
        if (r != kWizardNext && r != kWizardFailed) return r;
        const FinishTexts texts = WizardFinishTexts(install, r, archive, folder);
        return pages.ShowFinishPage(texts.title, texts.description);
    }
}

FinishTexts WizardFinishTexts(bool install, int pageResult, const std::string& archive, const std::string& folder) {
    const bool ok = pageResult == kWizardNext;
    if (!install && ok)
        return {archive + " Successfully Unzipped",
                "Unzip Wizard has successfully extracted all the files in the zip archive into folder " + folder +
                    ".\n\n\nYou may click the \"Next\" button to process another zip file or the \"Close\" button "
                    "to exit the Unzip Wizard."};
    if (!install)
        return {"Some error has occured.",
                "Unzip Wizard has encountered some error while extracting files."
                "You may click the \"Close\" button to exit or the \"Next\" button to process another zip file."};
    if (ok)
        return {"Please finish the intallation program before continue.",
                "Unzip Wizard has successfully extracted all the files in the zip archive into a temporary folder "
                "and has started the installation program. You should first complete the installation procedure "
                "before continuing with the Unzip Wizard. When the installation program finish, you may click the "
                "\"Close\" button to exit or the \"Next\" button to process another zip file. The files in the "
                "temporary folder will be removed when the Unzip Wizard exits."};
    return {"Some error has occured.",
            "Unzip Wizard has encountered some errors while extracting files and running the installation program. "
            "You may click the \"Close\" button to exit or the \"Next\" button to process another zip file."};
}

std::string WizardUnzipFolder(const std::string& archive) { return DefaultExtractFolder(archive); }

std::string InstallPageDescription(const std::string& setupEntry) {
    return "Unzip Wizard is going to extract all files in the archive into a temporary folder and then run " +
           setupEntry + ".\n";
}

std::string DocumentationButtonLabel(const std::string& docEntry) {
    return "&View ZIP File Documentation (" + docEntry + ")";
}

bool HasDocumentation(const ArchiveScan& scan) {
    return scan.result > 0 && (scan.result & (kScanReadmeTxt | kScanReadmeDot | kScanReadme | kScanReadDotMe)) &&
           !scan.docEntryName.empty();
}

bool AcceptTypedPath(std::string& path) {
    const size_t start = path.find_first_not_of(" \t\r\n");
    path = start == std::string::npos ? std::string() : path.substr(start);
    if (!path.empty()) return true;
    pf::Ask("You must enter a file name.", "ZIP File Name Missing", PromptButtons::Ok, PromptIcon::Warning);
    return false;
}

// ---------------------------------------------------------------------------
// The jobs
// ---------------------------------------------------------------------------

namespace {

LastOutputText* g_output = nullptr;  // the output of the running job
PacedProgress* g_paced = nullptr;    // its window updates, paced

// WizardPrint's target for the length of one job.
class OutputScope {
public:
    explicit OutputScope(LastOutputText& output) : previous_(g_output) { g_output = &output; }
    ~OutputScope() { g_output = previous_; }
    OutputScope(const OutputScope&) = delete;
    OutputScope& operator=(const OutputScope&) = delete;

private:
    LastOutputText* previous_;
};

struct EngineRun {
    int result = 0;
    bool aborted = false, writeFailed = false;
    bool failed() const { return !aborted && (result != 0 || writeFailed); }
};

// One RunUnzip of the wizard: all `patterns` into the current folder with
// folder names, the messages into `output`.
EngineRun RunEngine(AppState& state, const std::string& archive, const std::string& pattern, bool overwriteAll,
                    uint64_t progressTotal, LastOutputText& output, const WizardJobHooks& hooks) {
    // The engine calls back per entry and per buffer: the page is drawn and
    // Close (Abort) handled at the paced interval only.
    PacedProgress paced({nullptr, hooks.progress, PumpPendingMessages});
    paced.Start();
    PacedProgress* previousPaced = g_paced;
    g_paced = &paced;
    zip::HostServices host;
    if (hooks.confirmOverwrite) host.ConfirmOverwrite = hooks.confirmOverwrite;
    if (hooks.password) host.GetPassword = hooks.password;
    host.ReportUnzipProgress = [&](uint64_t bytes) {
        const uint64_t percent = progressTotal == 0 ? 100 : std::min<uint64_t>(100, bytes * 100 / progressTotal);
        paced.NotePercent(int(percent));
        paced.Tick();
    };
    UnzipCall call(state.folders.RunTempDir, archive, {pattern}, WizardPrint, &host);
    call.options.keep_folders = true;
    call.options.overwrite_all = overwriteAll;
    call.options.prompt_overwrite = !overwriteAll;
    OutputScope scope(output);
    zip::PrintWriteFailed = false;
    EngineRun run;
    run.result = call.Run();
    run.aborted = zip::UnzipAbortFlag;
    run.writeFailed = zip::PrintWriteFailed;
    paced.Flush();
    g_paced = previousPaced;
    return run;
}

// Steps shared by Unzip and Install: the size as the progress total, the
// extraction with the page in its running state, the closing line.
bool ExtractAll(AppState& state, const std::string& archive, const std::string& folder, bool overwriteAll,
                LastOutputText& output, const WizardJobHooks& hooks, EngineRun& run) {
    struct stat st;
    if (stat(archive.c_str(), &st) != 0) {
        pf::Ask("Error reading ZIP file:\n" + pf::VisibleText(archive), "Error Reading ZIP File", PromptButtons::Ok, PromptIcon::Error);
        return false;
    }
    output.Clear();
    OutputScope scope(output);
    if (hooks.extracting) hooks.extracting(true);
    state.busy = true;
    zip::UnzipAbortFlag = false;
    zip::UnzipProgressEnabled = true;
    zip::UnzipProgressCount = 0;
    if (hooks.progress) hooks.progress(0);

    // The engine extracts into the current folder.
    pf::SetCurrentFolder(folder);
    run = RunEngine(state, archive, "*", overwriteAll, uint64_t(st.st_size), output, hooks);
    if (hooks.progress) hooks.progress(100);
    zip::UnzipProgressEnabled = false;

    std::string closing = run.result == 0 && !run.aborted && !run.writeFailed
                              ? "Files successfully extracted to the temporary directory.\n"
                          : run.aborted     ? "Operation aborted by  user."
                          : run.writeFailed ? "Write Error. Disk full?"
                                            : "Some error has occurred.\n";
    WizardPrint(nullptr, unsigned(closing.size()), closing.data());
    state.busy = false;
    if (hooks.extracting) hooks.extracting(false);
    return true;
}

void ReportAborted() {
    pf::Ask("Operation aborted by the user.", "Operation Aborted", PromptButtons::Ok, PromptIcon::Warning);
}

bool AskViewOutput(const std::string& text, const std::string& title) {
    return pf::Ask(text, title, PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes;
}

std::string OrNull(const std::string& s) { return s.empty() ? std::string("(NULL)") : s; }

}  // namespace

int WizardPrint(void*, unsigned length, char* text) {
    if (g_paced) g_paced->Tick();
    if (g_output) g_output->Append(std::string_view(text, length));
    return 0;
}

int RunWizardUnzip(AppState& state, const std::string& archive, const std::string& folder, bool overwrite,
                   bool explore, LastOutputText& output, const WizardJobHooks& hooks) {
    if (folder.empty() || crypto::EnsureFolder(folder, false) == 0) {
        pf::Ask("Folder: " + OrNull(pf::VisibleText(folder)) + "\nDoes not exist and cannot be created.", "Error Creating Folder",
                PromptButtons::Ok, PromptIcon::Error);
        return kWizardStay;
    }
    const std::string previous = pf::CurrentFolder();
    EngineRun run;
    if (!ExtractAll(state, archive, folder, overwrite, output, hooks, run)) return kWizardStay;
    if (run.aborted) {
        ReportAborted();
        pf::SetCurrentFolder(previous);
        return kWizardStay;
    }
    if (run.failed()) {
        if (AskViewOutput("The some error has occurred while unzipping the file:\n" + pf::VisibleText(archive) +
                              "\nDo you want to view the output messages?",
                          "Error Unzipping File") &&
            hooks.showOutput)
            hooks.showOutput(output.text());
        pf::SetCurrentFolder(previous);
        return kWizardFailed;
    }
    if (explore) (hooks.open ? hooks.open : ShellOpener(pf::ShellOpen))("open", folder, "", "");
    return kWizardNext;  // the target folder stays the current folder
}

int RunWizardInstall(AppState& state, const std::string& archive, const ArchiveScan& scan, LastOutputText& output,
                     const WizardJobHooks& hooks) {
    const std::string temp = pf::WithSlash(state.folders.RunTempDir) + "ins";
    if (state.folders.RunTempDir.empty() || crypto::EnsureFolder(temp, false) == 0) {
        pf::Ask("Cannot create temporary directory:\n" + OrNull(state.folders.RunTempDir.empty() ? "" : temp),
                "Error Creating Temporary Directory", PromptButtons::Ok, PromptIcon::Error);
        return kWizardStay;
    }
    const std::string previous = pf::CurrentFolder();
    EngineRun run;
    if (!ExtractAll(state, archive, temp, true, output, hooks, run)) return kWizardStay;
    if (run.aborted) {
        ReportAborted();
        EmptyAndRemoveFolder(temp);
        pf::SetCurrentFolder(previous);
        return kWizardStay;
    }
    if (run.failed()) {
        if (AskViewOutput("The installation has encountered some errors.\nDo you want to view the output messages?",
                          "Error or Warnings") &&
            hooks.showOutput)
            hooks.showOutput(output.text());
        EmptyAndRemoveFolder(temp);
        pf::SetCurrentFolder(previous);
        return kWizardFailed;
    }
    state.AddRemoveAtExit(temp);
    const int started = StartSetupProgram(temp + "/" + scan.installerEntryName, temp, hooks.open);
    pf::SetCurrentFolder(previous);
    if (started > 32) return kWizardNext;
    pf::Ask("Error executing setup or install program.", "Kestrix", PromptButtons::Ok, PromptIcon::Warning);
    return kWizardFailed;
}

void ViewWizardDocumentation(AppState& state, const std::string& archive, const std::string& docEntry,
                             LastOutputText& output, const WizardJobHooks& hooks) {
    const std::string folder = pf::WithSlash(state.folders.RunTempDir) + "VIE";
    if (state.folders.RunTempDir.empty() || crypto::EnsureFolder(folder, false) == 0) {
        pf::Prompt p;
        p.text = "Cannot create temporary directory:\n" + OrNull(state.folders.RunTempDir.empty() ? "" : folder);
        p.title = "Error Creating Temporary Directory";
        p.icon = PromptIcon::Error;
        p.task_modal = true;
        pf::CurrentPrompter().Ask(p);
        return;
    }
    const std::string previous = pf::CurrentFolder();
    pf::SetCurrentFolder(folder);
    std::string pattern = docEntry;
    for (char& c : pattern)
        if (c == '\\') c = '/';
    zip::UnzipAbortFlag = false;
    WizardJobHooks quiet = hooks;
    quiet.progress = nullptr;
    const EngineRun run = RunEngine(state, archive, pattern, true, 0, output, quiet);
    if (run.result != 0 || run.writeFailed) {
        pf::Prompt p;
        p.text = "Some errors has occured while extracting the ZIP documentation.";
        p.title = "Error or Warnings";
        p.icon = PromptIcon::Warning;
        p.task_modal = true;
        pf::CurrentPrompter().Ask(p);
        pf::SetCurrentFolder(previous);
        EmptyAndRemoveFolder(folder);
        return;
    }
    state.AddRemoveAtExit(folder);
    StartProgram(folder + "/" + pattern, folder, state.settings.g_defviewer, kStartWithAssociation, true, hooks.open);
    pf::SetCurrentFolder(previous);
}

}  // namespace kx::app
