/*
 * Connects a dialog's Help button and the plain F1 key to one callback, passing other keys on for
 * normal handling.
 */
#include "platform/wx_dialog_help.h"

#include <wx/event.h>
#include <wx/window.h>

namespace kx::platform {

void BindDialogHelp(wxWindow* dialog, std::function<void()> open) {
    dialog->Bind(wxEVT_BUTTON, [open](wxCommandEvent&) { open(); }, wxID_HELP);
    dialog->Bind(wxEVT_CHAR_HOOK, [open](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_F1 && !e.HasAnyModifiers()) open();
        else e.Skip();
    });
}

}  // namespace kx::platform
