// The Unzip Wizard without a window: the order of its pages and what each
// result leads to (RunWizardFlow), the texts of the finish page, and the
// jobs behind the Unzip, Install and documentation buttons. The window side
// (unzip_wizard_dialog.h) shows the pages on a wxWizard and calls in here.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "app/wizard/archive_scan.h"
#include "app/operation/last_output_logic.h"
#include "app/view/start_program.h"

namespace kx::app {

struct AppState;

// Page and wizard results.
enum WizardResult : int {
    kWizardNext = 1,             // a page is done; Next on the finish page
    kWizardBack = 3,
    kWizardNormalWindow = 4,
    kWizardClose = 1162,
    kWizardFailed = 5000,        // the unzip or install page met an engine error
    kWizardOpenInWindow = 17472, // open WizardFilePath in the normal window
    kWizardStay = 0,             // a job that leaves its page open
};

enum WizardMode : int { kWizardAtOpenPage = 1, kWizardWithFile = 2 };

// The radio choices of the open page ("WizardRadio").
enum WizardChoice : int { kChooseBrowse = 0, kChooseSmartSearch = 1, kChooseTyped = 2 };

// What the flow needs of the window: each call shows one page until it
// ends and gives the page's result.
class WizardPages {
public:
    virtual ~WizardPages() = default;
    // `path` is the page's file path (kept between showings); on
    // kWizardNext it holds the chosen file.
    virtual int ShowOpenPage(std::string& path) = 0;
    // The install page (the archive carries a setup program) or the unzip
    // page; `folder` receives the unzip page's target folder.
    virtual int ShowActionPage(bool install, const ArchiveScan& scan, const std::string& archive,
                               std::string& folder) = 0;
    virtual int ShowFinishPage(const std::string& title, const std::string& description) = 0;
};

using ArchiveScanner = std::function<ArchiveScan(const std::string& path)>;

// RunWizard's course through the pages; the messages go through the
// prompter. Adds the folder of every archive it goes on with to
// PendingZipFolders and sets WizardFilePath to the chosen file.
int RunWizardFlow(int mode, AppState& state, WizardPages& pages, const ArchiveScanner& scan = ScanArchiveContents);

struct FinishTexts {
    std::string title, description;
};
FinishTexts WizardFinishTexts(bool install, int pageResult, const std::string& archive, const std::string& folder);

// The unzip page's proposal: the archive's path with its last "." made "_"
// (or "_" appended), ending in "/".
std::string WizardUnzipFolder(const std::string& archive);
// The title and description lines of the action pages.
std::string InstallPageDescription(const std::string& setupEntry);
std::string DocumentationButtonLabel(const std::string& docEntry);
// Whether the scan found a documentation entry (the button is shown).
bool HasDocumentation(const ArchiveScan& scan);

// The open page's Next for a typed path: leading blanks dropped; an empty
// path asks for one ("You must enter a file name.") and gives false.
bool AcceptTypedPath(std::string& path);

// ---------------------------------------------------------------------------
// The jobs
// ---------------------------------------------------------------------------

// What a job needs of its page.
struct WizardJobHooks {
    // The extraction begins (true) or ends: the page disables Go to Normal
    // Window, its default button and Back, Close reads "Abort", the bar shows.
    std::function<void(bool running)> extracting;
    std::function<void(int percent)> progress;
    std::function<void(const std::string& crlfText)> showOutput;  // View Last Output
    // The overwrite question for one file (the engine's ConfirmOverwrite).
    std::function<int(const char* path, uint64_t existingSize, int64_t existingTime, uint32_t entrySize, int year,
                      int month, int day, int hour, int minute)>
        confirmOverwrite;
    // The password of encrypted entries (the engine's GetPassword).
    std::function<bool(const char* archive, const char* entry, bool afterWrong, std::string& password)> password;
    ShellOpener open;  // the shell's "open"; tests give their own
};

// The engine's print callback for the wizard's runs: messages go to the
// output of the running job with CR LF line ends.
int WizardPrint(void* handle, unsigned length, char* text);

// "&Unzip": kWizardStay (folder, size or abort: the page stays open),
// kWizardNext or kWizardFailed.
int RunWizardUnzip(AppState& state, const std::string& archive, const std::string& folder, bool overwrite,
                   bool explore, LastOutputText& output, const WizardJobHooks& hooks);
// "&Install": the same results.
int RunWizardInstall(AppState& state, const std::string& archive, const ArchiveScan& scan, LastOutputText& output,
                     const WizardJobHooks& hooks);
// The documentation button: extracts the entry into its own folder and
// opens it with its program (the default viewer as fall-back).
void ViewWizardDocumentation(AppState& state, const std::string& archive, const std::string& docEntry,
                             LastOutputText& output, const WizardJobHooks& hooks);

}  // namespace kx::app
