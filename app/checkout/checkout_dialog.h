// The Checkout dialog (folder, program group, icons) and the Install
// dialog, over their logic (checkout_logic.h).
#pragma once
#include <wx/dialog.h>

#include "app/checkout/checkout_logic.h"
#include "app/window/shown_names.h"

class wxCheckBox;
class wxTextCtrl;

namespace kx::app {

enum : int {
    IDC_CHECKOUT_FOLDER = 1054,
    IDC_CHECKOUT_GROUP = 1055,
    IDC_CHECKOUT_PROGRAMS = 1056,
    IDC_CHECKOUT_MAX_ICONS = 1057,
    IDC_CHECKOUT_SELECTED = 1058,
    IDC_CHECKOUT_ALL = 1059,
    IDC_CHECKOUT_TEMPORARY = 1060,
    IDC_INSTALL_TEXT = 1067,
    IDC_INSTALL_MINIMIZE = 1068,
};
enum : int { kCheckoutDialogTemplate = 151, kInstallDialogTemplate = 155 };

class CheckoutDialog : public wxDialog {
public:
    CheckoutDialog(wxWindow* parent, CheckoutDialogLogic& logic);
    CheckoutDialogLogic& logic() { return logic_; }
    // The OK step: false (after the warning) keeps the dialog open.
    bool Accept();

private:
    void FromControls();
    void Refresh();
    CheckoutDialogLogic& logic_;
    wxTextCtrl *folder_, *group_, *maxIcons_;
    ShownNames shown_;  // the folder and group are named after the archive
    wxCheckBox *selected_, *all_, *temporary_, *programs_;
};

class InstallDialog : public wxDialog {
public:
    InstallDialog(wxWindow* parent, const std::string& setupProgram);
    bool minimize() const;

private:
    wxCheckBox* minimize_;
};

}  // namespace kx::app
