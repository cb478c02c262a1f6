/*
 * Turns a template number into a help context for one shared opener, and ties that to a dialog's
 * Help button, alone or together with the OK and Cancel row.
 */
#include "sign_ui/sign_help.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "platform/help.h"
#include "platform/wx_dialog_help.h"

namespace kx::sign_ui {

// Built on first use, so an opener can be installed even while other statics are still being
// constructed.
static std::function<void(uint32_t)>& Opener() {
    static std::function<void(uint32_t)> opener;
    return opener;
}

void SetHelpOpener(std::function<void(uint32_t context)> opener) { Opener() = std::move(opener); }

void OpenSignHelp(int templateNumber) {
    // With no opener installed the request is dropped, since calling an empty std::function
    // throws.
    if (Opener()) Opener()(platform::kHelpDialogBase + uint32_t(templateNumber));
}

void BindSignHelp(wxWindow* dialog, int templateNumber) {
    platform::BindDialogHelp(dialog, [templateNumber] { OpenSignHelp(templateNumber); });
}

wxButton* AddOkCancelHelp(wxWindow* dialog, wxSizer* top, int templateNumber) {
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(dialog, wxID_OK, "OK");
    ok->SetDefault();
    buttons->Add(ok);
    buttons->Add(new wxButton(dialog, wxID_CANCEL, "Cancel"), 0, wxLEFT, 6);
    buttons->Add(new wxButton(dialog, wxID_HELP, "&Help"), 0, wxLEFT, 6);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    BindSignHelp(dialog, templateNumber);
    return ok;
}

}  // namespace kx::sign_ui
