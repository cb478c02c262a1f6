/*
 * Builds the Checkout and Install dialogs and carries values between their controls and the
 * caller. The Checkout dialog edits a CheckoutDialogLogic owned by its caller: a click on one of
 * the icon boxes goes to the logic's setter first, and Refresh then copies the resulting states
 * back to the boxes. OK runs Accept, which reads the controls, lets the logic check them and
 * closes the dialog only when nothing is wrong. The Install dialog just shows a text and reports
 * its one check box.
 */
#include "app/checkout/checkout_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/window/button_column.h"
#include "app/window/dialog_help.h"
#include "platform/prompter.h"
#include "platform/wx_visible_text.h"

namespace kx::app {

CheckoutDialog::CheckoutDialog(wxWindow* parent, CheckoutDialogLogic& logic)
    : wxDialog(parent, wxID_ANY, "Checkout"), logic_(logic) {
    SetName("CheckoutDialog");
    const int gap = FromDIP(6);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, wxID_ANY,
                               "All files will be extracted to the specified folder, and a program group will be built."),
              0, wxBOTTOM, gap * 2);
    auto* grid = new wxFlexGridSizer(2, gap, gap);
    grid->AddGrowableCol(1);
    // The folder and group go into their controls through shown_.Show and come back through
    // shown_.Read in FromControls. Any new code that sets or reads these two controls has to keep
    // that pairing.
    folder_ = new wxTextCtrl(this, IDC_CHECKOUT_FOLDER, shown_.Show(logic_.folder), wxDefaultPosition,
                             FromDIP(wxSize(320, -1)));
    group_ = new wxTextCtrl(this, IDC_CHECKOUT_GROUP, shown_.Show(logic_.group));
    maxIcons_ = new wxTextCtrl(this, IDC_CHECKOUT_MAX_ICONS, wxString::Format("%d", logic_.maxIcons));
    grid->Add(new wxStaticText(this, wxID_ANY, "Folder (full path):"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(folder_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Group Name:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(group_, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, "Maximum Number of Icons:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(maxIcons_, 0);
    left->Add(grid, 0, wxEXPAND);

    auto* icons = new wxStaticBoxSizer(wxVERTICAL, this, "Create Icons for Files:");
    // The three boxes are children of the static box, not of the dialog, which is the parent
    // wxWidgets recommends for controls inside a wxStaticBoxSizer.
    wxWindow* box = icons->GetStaticBox();
    selected_ = new wxCheckBox(box, IDC_CHECKOUT_SELECTED, "&Selected Files");
    all_ = new wxCheckBox(box, IDC_CHECKOUT_ALL, "&All Files");
    programs_ = new wxCheckBox(box, IDC_CHECKOUT_PROGRAMS,
                               "&Programs(.exe) , Documents(.txt) and Help files (.hlp and .html)");
    for (wxCheckBox* c : {selected_, all_, programs_}) icons->Add(c, 0, wxALL, gap / 2);
    left->Add(icons, 0, wxEXPAND | wxTOP, gap * 2);
    temporary_ = new wxCheckBox(this, IDC_CHECKOUT_TEMPORARY, "&Temporary Checkout.");
    left->Add(temporary_, 0, wxTOP, gap * 2);
    left->Add(new wxStaticText(this, wxID_ANY, "(Remove extracted files and the program group at exit.)"), 0,
              wxLEFT, FromDIP(24));

    FitBesideButtonColumn(this, left, gap);

    // With no selection the box is greyed out, and SetSelectedFiles would not turn it on either.
    selected_->Enable(logic_.hasSelection());
    Refresh();
    // A setter may also clear other boxes, so each handler has to call Refresh after it to keep
    // the screen in step with the logic.
    all_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { logic_.SetAllFiles(all_->GetValue()); Refresh(); });
    selected_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { logic_.SetSelectedFiles(selected_->GetValue()); Refresh(); });
    programs_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { logic_.SetPrograms(programs_->GetValue()); Refresh(); });
    // The event is not skipped, so wxDialog's own OK handling does not run and the dialog stays
    // open when Accept returns false.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (Accept()) EndModal(wxID_OK);
    }, wxID_OK);
    BindHelpButton(this, kCheckoutDialogTemplate);
    CentreOnParent();
}

// SetValue on a wxCheckBox sends no wxEVT_CHECKBOX, so this can be called from the handlers
// without setting them off again.
void CheckoutDialog::Refresh() {
    selected_->SetValue(logic_.selectedFiles());
    all_->SetValue(logic_.allFiles());
    programs_->SetValue(logic_.programs());
}

void CheckoutDialog::FromControls() {
    logic_.folder = shown_.Read(folder_->GetValue());
    logic_.group = shown_.Read(group_->GetValue());
    long n = 0;
    // Text that is not a whole number and negative numbers both become 0, which means no
    // launchers: "12" gives 12, while "abc" and "-3" give 0.
    logic_.maxIcons = maxIcons_->GetValue().ToLong(&n) && n >= 0 ? int(n) : 0;
    logic_.temporary = temporary_->GetValue();
    // The boxes keep their rules; their state is the logic's already, unless set directly.
    if (all_->GetValue() != logic_.allFiles()) logic_.SetAllFiles(all_->GetValue());
    // Each comparison sees what the setters before it left behind, so the later box wins. If All
    // Files and Programs are both set directly, SetAllFiles clears programs, then SetPrograms
    // turns it on again and All Files off.
    if (selected_->GetValue() != logic_.selectedFiles()) logic_.SetSelectedFiles(selected_->GetValue());
    if (programs_->GetValue() != logic_.programs()) logic_.SetPrograms(programs_->GetValue());
}

bool CheckoutDialog::Accept() {
    FromControls();
    if (std::optional<DialogError> e = logic_.Check()) {
        platform::Ask(e->text, e->title, platform::PromptButtons::Ok, platform::PromptIcon::Warning);
        return false;
    }
    // Check has trimmed both texts in the logic, so the controls are brought in line with it.
    // ChangeValue, unlike SetValue, sends no text event.
    folder_->ChangeValue(shown_.Show(logic_.folder));
    group_->ChangeValue(shown_.Show(logic_.group));
    return true;
}

InstallDialog::InstallDialog(wxWindow* parent, const std::string& setupProgram)
    : wxDialog(parent, wxID_ANY, "Install") {
    SetName("InstallDialog");
    const int gap = FromDIP(6);
    auto* all = new wxBoxSizer(wxVERTICAL);
    // Tall enough for the whole text at this width, so that nobody has to scroll it.
    const wxString shown = platform::VisibleLabelLines(InstallDialogText(setupProgram));
    const int width = FromDIP(420), usable = width - FromDIP(24);
    int lines = 0;
    // Each paragraph needs its width divided by the usable width, rounded up, and an empty one
    // still takes a line. With 396 usable pixels, a paragraph of 900 gives (900 + 395) / 396 = 3
    // lines. The '\0' switches off wxSplit's escape character, so a backslash in the program name
    // is kept.
    for (const wxString& paragraph : wxSplit(shown, '\n', '\0'))
        lines += std::max(1, (GetTextExtent(paragraph).x + usable - 1) / usable);
    // One line is added to the count because wrapping at word ends can need more room than the
    // plain division gives.
    const int height = std::max(FromDIP(130), (lines + 1) * GetCharHeight() + FromDIP(16));
    auto* text = new wxTextCtrl(this, IDC_INSTALL_TEXT, shown, wxDefaultPosition, wxSize(width, height),
                                wxTE_MULTILINE | wxTE_READONLY);
    all->Add(text, 1, wxEXPAND | wxALL, FromDIP(12));
    minimize_ = new wxCheckBox(this, IDC_INSTALL_MINIMIZE, "Minimize During Installation");
    minimize_->SetValue(true);
    all->Add(minimize_, 0, wxLEFT | wxRIGHT, FromDIP(12));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    buttons->Add(ok, 0);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxLEFT, gap);
    buttons->Add(new wxButton(this, wxID_HELP, "&Help"), 0, wxLEFT, gap);
    all->Add(buttons, 0, wxALIGN_RIGHT | wxALL, FromDIP(12));
    SetSizerAndFit(all);
    BindHelpButton(this, kInstallDialogTemplate);
    CentreOnParent();
}

bool InstallDialog::minimize() const { return minimize_->GetValue(); }

}  // namespace kx::app
