// setup: installs Kestrix from the files beside it ("data2.kxp" and
// "UninstallVMK"). With a display its pages are dialogs; without one it asks
// on the terminal; "setup --folder DIR --yes" installs without questions.
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/terminal_prompter.h"
#include "platform/wx_prompter.h"
#include "setup/installation.h"
#include "setup/setup_pages.h"
#include "setup/terminal_pages.h"
#include "setup/wx_pages.h"

namespace {

namespace pf = kx::platform;
using namespace kx::setup;

// Chooses how the user is asked and runs one installation with that choice. main reads the
// arguments, picks unattended, dialog or terminal pages, and passes the resulting options with a
// matching prompter and progress display to Install, which calls RunInstallation. The exit status
// is 0 when installed, 1 when cancelled or failed, and 2 for wrong arguments.
class SetupApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

constexpr const char* kUsage =
    "usage: setup [--folder DIR] [--yes]\n"
    "Installs Kestrix for the current user from the files beside this program\n"
    "(data2.kxp and UninstallVMK): pages as dialogs with a display, questions on\n"
    "the terminal without one.\n"
    "\n"
    "  --folder DIR  install into DIR (default ~/.local/opt/kestrix/)\n"
    "  --yes         install without questions, with the desktop shortcut and menu entry\n"
    "  --help        show this help and end\n"
    "  --version     show the version and end\n"
    "\n"
    "Installing again into the same folder repairs or upgrades that installation;\n"
    "another folder makes a second installation beside the first.\n"
    "Exit status: 0 installed, 1 cancelled or failed, 2 usage error.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Install(const std::optional<SetupOptions>& options, pf::Prompter& prompter, PayloadProgress& progress) {
    if (!options) return 1;  // Cancel: nothing was changed
    pf::ScopedPrompter installed(prompter);
    pf::SetRegistryDamageReporter([&prompter](const std::string& message) {
        prompter.Ask(pf::Prompt{message, "Registry File Damaged", pf::PromptButtons::Ok, pf::PromptIcon::Warning});
    });
    // The source folder comes from the program's own path, so the payload is found whatever the
    // current directory is.
    const InstallResult r =
        RunInstallation(SourceFolder(pf::ProgramFilePath()), *options, prompter, progress,
                        [](const std::vector<std::string>& argv) { pf::SpawnDetached(argv); });
    return r.installed ? 0 : 1;
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(SetupApp);

int main(int argc, char** argv) {
    int info_status = 0;
    if (pf::AnswerInfoOption(argc, argv, "setup", kUsage, info_status)) return info_status;
    std::string folder_text;
    bool yes = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--yes") == 0) yes = true;
        else if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc) folder_text = argv[++i];
        else return Usage();
    }
    const std::string default_folder = folder_text.empty() ? DefaultInstallFolder() : InstallFolderFromText(folder_text);

    if (yes) {
        YesPrompter prompter;
        TerminalProgress progress;
        return Install(SetupOptions{default_folder, true, true}, prompter, progress);
    }
    int wx_argc = 1;
    if (pf::HaveDisplay() && wxEntryStart(wx_argc, argv)) {
        int status;
        {
            WxPages pages;
            const std::optional<SetupOptions> options = RunSetupPages(pages, default_folder);
            pf::WxPrompter prompter;
            WxProgress progress;
            status = Install(options, prompter, progress);
        }
        wxEntryCleanup();
        return status;
    }
    TerminalPages pages;
    const std::optional<SetupOptions> options = RunSetupPages(pages, default_folder);
    pf::TerminalPrompter prompter;
    TerminalProgress progress;
    return Install(options, prompter, progress);
}
