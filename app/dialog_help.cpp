/*
 * Ties a dialog's Help button to its topic in the stored help file: the context is kHelpDialogBase
 * plus the template number. While no file is set, the button does nothing.
 */
#include "app/dialog_help.h"

#include <wx/window.h>

#include "platform/help.h"

namespace kx::app {

static std::string g_helpFile;

void SetHelpFile(const std::string& path) { g_helpFile = path; }

void OpenHelpTopic(uint32_t context) {
    if (!g_helpFile.empty()) platform::OpenHelp(g_helpFile, context);
}

void BindHelpButton(wxWindow* dialog, int templateNumber) {
    dialog->Bind(wxEVT_BUTTON, [templateNumber](wxCommandEvent&) {
        OpenHelpTopic(platform::kHelpDialogBase + uint32_t(templateNumber));
    }, wxID_HELP);
}

}  // namespace kx::app
