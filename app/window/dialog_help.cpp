/*
 * Keeps the help file's path and opens topics in it; until SetHelpFile has been given a path,
 * requests do nothing.
 */
#include "app/window/dialog_help.h"

#include "platform/help.h"
#include "platform/prompter.h"
#include "platform/shell_open.h"
#include "platform/wx_dialog_help.h"

namespace kx::app {

static std::string g_helpFile;

void SetHelpFile(const std::string& path) { g_helpFile = path; }

void OpenHelpTopic(uint32_t context) {
    if (g_helpFile.empty()) return;
    // Any result but kShellNoAssociation ends the call here without a message.
    if (platform::OpenHelp(g_helpFile, context) != platform::kShellNoAssociation) return;
    // Without a browser the request would vanish without a trace.
    platform::Ask("No web browser was found to show the help.\nInstall one, or open this page in a browser:\n" +
                      platform::HelpPagePath(g_helpFile, context),
                  "Kestrix Help", platform::PromptButtons::Ok, platform::PromptIcon::Warning);
}

void BindHelpButton(wxWindow* dialog, int templateNumber) {
    // The number is captured by value because the handler runs after this function has returned.
    platform::BindDialogHelp(dialog, [templateNumber] { OpenHelpTopic(platform::kHelpDialogBase + uint32_t(templateNumber)); });
}

}  // namespace kx::app
