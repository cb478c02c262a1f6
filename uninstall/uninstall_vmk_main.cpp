// UninstallVMK: removes an installed product by following its uninstall
// script. It has no window of its own; its questions are message boxes when a
// display is available, and terminal questions when it is not.
#include <wx/app.h>
#include <wx/init.h>

#include <string>

#include "platform/program_info.h"
#include "platform/prompter.h"
#include "platform/registry.h"
#include "platform/terminal_prompter.h"
#include "platform/wx_prompter.h"
#include "setup/installation.h"
#include "uninstall/uninstaller.h"

namespace {

constexpr const char* kUsage =
    "usage: UninstallVMK [--] [SCRIPT]\n"
    "Removes an installed product by following its uninstall script SCRIPT\n"
    "(Deinst.lst in the current folder without one), after asking.\n"
    "\n"
    "The arguments after the program's name are the script's path as it stands,\n"
    "blanks included; \"--\" first lets the path begin with \"-\".\n"
    "Questions are message boxes with a display, terminal questions without one.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Exit status: always 0.\n";

// Only initialises the toolkit: the run happens in main, between
// wxEntryStart and wxEntryCleanup, and shows nothing but message boxes.
class UninstallApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

void Run(const std::string& argument_text, kx::platform::Prompter& prompter) {
    kx::platform::ScopedPrompter installed(prompter);
    kx::platform::SetRegistryDamageReporter([&prompter](const std::string& message) {
        prompter.Ask(kx::platform::Prompt{message, "Registry File Damaged", kx::platform::PromptButtons::Ok,
                                          kx::platform::PromptIcon::Warning});
    });
    kx::RunUninstaller(argument_text, prompter, kx::setup::HandOverSharedEntries);
}

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(UninstallApp);

int main(int argc, char** argv) {
    int status = 0;
    if (kx::platform::AnswerInfoOption(argc, argv, "UninstallVMK", kUsage, status)) return status;
    const std::string argument_text = kx::ArgumentText(argc, argv);
    // The toolkit sees only the program's name: the script path is not its business.
    int wx_argc = 1;
    if (kx::platform::HaveDisplay() && wxEntryStart(wx_argc, argv)) {
        kx::platform::WxPrompter prompter;
        Run(argument_text, prompter);
        wxEntryCleanup();
    } else {
        kx::platform::TerminalPrompter prompter;
        Run(argument_text, prompter);
    }
    return 0;
}
