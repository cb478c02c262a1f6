// Start-up and exit of the main program, the parts that need no window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shell/app_state.h"
#include "app/shell/app_title.h"

namespace kx::app {

inline constexpr const char* kHelpFileName = "pellam.hlp";
inline constexpr uint32_t kSetupHelpTopic = 131306;

// Runs start-up up to the point where windows come in: folders, settings,
// the run's temporary folder, the recent files, "-setup" and the command
// line. `args` excludes the program name. False ends the program (exit
// still runs); the failure messages have been shown.
bool StartBeforeWindows(AppState& state, const std::vector<std::string>& args);

// Start-up's Unzip Wizard step, after StartBeforeWindows: when the user
// starts with the wizard ("g_bStartWithWizard") and the command line allows
// it, runs `runWizard(mode)`, again with mode 1 while it returns 1. False
// ends start-up (the user closed the wizard and was asked about next
// time); a result of 17472 turns the command into opening WizardFilePath;
// any other result goes on to the normal window.
bool RunStartupWizard(AppState& state, const std::function<int(int mode)>& runWizard);

// Exit: writes the settings back, removes the folders made during the run
// and the run's temporary folder, saves the recent files; says so when the
// settings could not be saved. Copes with a start-up that ended early.
void RunExit(AppState& state);

// From start-up on, a settings write that fails is noted in the state; the
// window shows it when its event loop is next idle, so that the failures of
// one operation come as one message.
void ShowStoreFailure(AppState& state);

}  // namespace kx::app
