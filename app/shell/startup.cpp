// The start-up steps run top-down in their fixed order; the Unzip Wizard
// joins this sequence where it is named below.
#include "app/shell/startup.h"

#include <csignal>

#include "app/checkout/empty_folder.h"
#include "app/shell/registration.h"
#include "crypto/entropy_pool.h"
#include "crypto/keyfile.h"
#include "crypto/signature_settings.h"
#include "crypto/trust.h"
#include "platform/desktop_integration.h"
#include "platform/folders.h"
#include "platform/help.h"
#include "platform/profile.h"
#include "platform/prompter.h"
#include "platform/registry.h"

namespace kx::app {

namespace pf = kx::platform;

namespace {

// A damaged settings file is reported in a message box, once.
void ReportRegistryDamage(const std::string& message) {
    pf::Ask(message, kAppTitle, pf::PromptButtons::Ok, pf::PromptIcon::Warning);
}

void ShowStoreMessage(const std::string& message) {
    pf::Ask(message, kAppTitle, pf::PromptButtons::Ok, pf::PromptIcon::Error);
}

void LocateFolders(AppState& state) {
    RunFolders located = LocateProgram();
    state.folders.StartDir = located.StartDir;
    state.folders.ProgramDir = located.ProgramDir;
    state.folders.ProgramFile = located.ProgramFile;
    WriteProgramFile(state.folders.ProgramFile);

    std::string data_dir = SettleUserDataDir(ReadUserDataDir(pf::DefaultUserDataDir()), state.folders.ProgramDir);
    state.folders.UserDataDir = pf::WithSlash(data_dir);
    state.settings = DefaultSettings(state.folders);
    state.settings.UserDataDir = data_dir;
    state.settings_ready = true;
}

bool MakeRunTempDir(AppState& state) {
    state.folders.RunTempDir = CreateRunTempDir();
    if (!state.folders.RunTempDir.empty()) return true;
    pf::Prompt p;
    p.text = "Error opening temporary directory.\nProgram cannot run.";
    p.title = "Temporary Directory Error";
    p.icon = pf::PromptIcon::Error;
    p.task_modal = true;
    pf::CurrentPrompter().Ask(p);
    return false;
}

}  // namespace

bool StartBeforeWindows(AppState& state, const std::vector<std::string>& args) {
    state.idle_count = 0;
    state.busy = false;
    pf::SetRegistryDamageReporter(ReportRegistryDamage);
    pf::SetRegistryWriteFailureReporter([&state](const std::string& message) {
        if (state.store_failure.empty()) state.store_failure = message;
    });

    LocateFolders(state);
    crypto::ProgramPool().Seed(pf::ProfileGetString(kSettingsSection, crypto::setting::kPoolSeed, crypto::EntropyPool::kDefaultSeed));
    ReadSettings(state.settings);
    // No default signature yet: the first one in the signature folder.
    if (state.settings.DefKeyID.empty()) {
        crypto::KeyList keys = crypto::ListKeys(state.settings.SigFolder, "");
        if (!keys.ids.empty()) state.settings.DefKeyID = keys.ids.front();
    }
    crypto::InstallBuiltInTrustRecords();
    if (!MakeRunTempDir(state)) return false;
    // Sockets need no start-up here, but a write to a closed connection must
    // come back as an error instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    state.recent_files.Load();
    // Every start repairs the registration, so a moved program is found again.
    RegisterFileTypes(state.folders.ProgramFile, state.folders.ProgramDir);
    pf::IntegrateWithDesktop(state.folders.ProgramDir);

    state.command_line = ParseCommandLine(args);
    // Settings moved the process into the last session's folder; a relative
    // name means the folder the user started from.
    state.command_line.file = FileFromStartFolder(state.command_line.file, state.folders.StartDir);
    if (state.command_line.setup) {
        pf::OpenHelp(state.folders.ProgramDir + kHelpFileName, kSetupHelpTopic);
        return false;
    }
    state.WizardFilePath = ResolveFileArgument(state.command_line.file);
    state.start_mode = StartMode(state.command_line, state.WizardFilePath);
    state.ExitChosenInWizard = false;
    ReadWizardSettings(state.settings);
    return true;
}

bool RunStartupWizard(AppState& state, const std::function<int(int mode)>& runWizard) {
    state.StartedWithWizard = state.settings.g_bStartWithWizard != 0 && state.start_mode != 0;
    if (!state.StartedWithWizard) return true;
    int result = runWizard(state.start_mode);
    while (result == 1) result = runWizard(1);
    if (result == 1162) {
        pf::Prompt p;
        p.text = "The Unzip Wizard provides an easy way to quickly unzip a file or install a program. However, it "
                 "does not include the major functions of Kestrix. Do you still want to start Kestrix with the "
                 "Unzip Wizard next time?";
        p.title = "Start With Unzip Wizard Next Time?";
        p.buttons = pf::PromptButtons::YesNo;
        p.icon = pf::PromptIcon::Question;
        p.task_modal = true;
        if (pf::CurrentPrompter().Ask(p) != pf::PromptAnswer::Yes) {
            state.settings.g_bStartWithWizard = 0;
            WriteStartWithWizard(0);
        }
        return false;
    }
    // Open in the normal window, or Go to Normal Window with an archive chosen:
    // the window opens with it.
    if (result == 17472 || (result == 4 && !state.WizardFilePath.empty())) {
        state.command_line.command = ShellCommand::OpenFile;
        state.command_line.file = state.WizardFilePath;
    }
    return true;
}

void RunExit(AppState& state) {
    // The pool, stirred once more with the event ring; a start-up that ended
    // before seeding still writes a full seed.
    crypto::EntropyPool& pool = crypto::ProgramPool();
    if (!pool.ready()) pool.Seed(crypto::EntropyPool::kDefaultSeed);
    ShowStoreFailure(state);  // an operation's failure, before exit's own
    pf::ProfileWriteString(kSettingsSection, crypto::setting::kPoolSeed, pool.Save());
    if (state.settings_ready) WriteSettingsAtExit(state.settings);
    for (const std::string& folder : state.RemoveAtExitList) EmptyAndRemoveFolder(folder);
    RemoveRunTempDir(state.folders.RunTempDir);
    state.folders.RunTempDir.clear();
    state.recent_files.Save();
    pf::SetRegistryWriteFailureReporter({});
    if (!state.store_failure.empty()) {
        ShowStoreMessage("The settings could not be saved at exit.\n" + state.store_failure);
        state.store_failure.clear();
    }
}

void ShowStoreFailure(AppState& state) {
    if (state.store_failure.empty()) return;
    std::string message = std::move(state.store_failure);
    state.store_failure.clear();
    ShowStoreMessage(message);
}

}  // namespace kx::app
