/*
 * Shows the choices held in a ViewFileDialogLogic and carries the user's answers back into it. The
 * constructor fills the controls from the logic; after that a radio click stores the choice and
 * Refresh enables or greys the program row to match. Accept reads the controls once more and
 * returns the viewer list, so it has to be called while the dialog object still exists. The logic
 * is held by reference and must outlive the dialog.
 */
#include "app/view/view_dialog.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/window/button_column.h"
#include "app/window/dialog_help.h"
#include "platform/folders.h"
#include "platform/wx_visible_text.h"

namespace kx::app {

ViewFileDialog::ViewFileDialog(wxWindow* parent, ViewFileDialogLogic& logic)
    : wxDialog(parent, wxID_ANY, "View File"), logic_(logic) {
    SetName("ViewFileDialog");
    const int gap = FromDIP(6);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, wxID_ANY, "File to View or Run:"), 0);
    left->Add(new wxStaticText(this, IDC_VIEW_FILE_NAME, platform::VisibleLabel(logic_.fileName())), 0,
              wxLEFT | wxTOP, gap);
    associated_ = new wxRadioButton(this, IDC_VIEW_ASSOCIATED, platform::VisibleLabel(logic_.associatedLabel()),
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    specified_ = new wxRadioButton(this, IDC_VIEW_SPECIFIED, "View with the &Specified Program:");
    left->Add(associated_, 0, wxTOP, gap * 2);
    left->Add(specified_, 0, wxTOP, gap);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    program_ = new wxComboBox(this, IDC_VIEW_PROGRAM, wxString::FromUTF8(logic_.program), wxDefaultPosition,
                              FromDIP(wxSize(320, -1)));
    // Item n of the box is viewers()[n]; Accept depends on this when it passes the selection on as
    // an index.
    for (const std::string& v : logic_.viewers()) program_->Append(wxString::FromUTF8(v));
    program_->SetValue(wxString::FromUTF8(logic_.program));
    row->Add(program_, 1, wxEXPAND);
    // The toolkit's own size: a fixed narrow one leaves no room for the label.
    row->Add(new wxButton(this, IDC_VIEW_BROWSE, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT), 0, wxLEFT, gap);
    left->Add(row, 0, wxEXPAND | wxLEFT | wxTOP, gap);

    FitBesideButtonColumn(this, left, gap);

    (logic_.choice == 1 ? specified_ : associated_)->SetValue(true);
    // Setting a radio button from code sends no event, so the program row's first state is set
    // here.
    Refresh();
    auto choose = [this](wxCommandEvent&) {
        logic_.choice = specified_->GetValue() ? 1 : 0;
        Refresh();
    };
    associated_->Bind(wxEVT_RADIOBUTTON, choose);
    specified_->Bind(wxEVT_RADIOBUTTON, choose);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        wxFileDialog dlg(this, "Open", wxString::FromUTF8(platform::WindowsFolder()), "",
                         "Program Files (*.exe,*.com,*.bat)|*.exe;*.com;*.bat|All Files (*.*)|*", wxFD_OPEN);
        if (dlg.ShowModal() != wxID_OK) return;
        logic_.Browsed(dlg.GetPath().utf8_string());
        // Browsed put the path at the front of its list, so it goes to position 0 here too and the
        // indexes stay equal.
        program_->Insert(dlg.GetPath(), 0);
        program_->SetValue(dlg.GetPath());
    }, IDC_VIEW_BROWSE);
    // Only ends the modal loop; reading the controls is left to Accept.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, wxID_OK);
    BindHelpButton(this, kViewFileDialogTemplate);
    CentreOnParent();
}

// An unqualified Refresh() in this class is this method, not wxWindow's repaint.
void ViewFileDialog::Refresh() {
    program_->Enable(logic_.programEnabled());
    FindWindow(IDC_VIEW_BROWSE)->Enable(logic_.programEnabled());
}

std::vector<std::string> ViewFileDialog::Accept() {
    logic_.choice = specified_->GetValue() ? 1 : 0;
    logic_.program = program_->GetValue().utf8_string();
    // The selection is -1 when no item is selected, and the logic then moves nothing.
    return logic_.Accept(program_->GetSelection());
}

}  // namespace kx::app
