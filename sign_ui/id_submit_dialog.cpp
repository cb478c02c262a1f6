/*
 * Builds the form window for submitting a signature and passes each step of OK to an IdSubmitForm
 * held by reference. The controls and the form's members are two copies of the same state:
 * ToControls writes the form into the window, and FromControls reads the window back before the
 * form acts. OK runs Accept, which calls the form's Submit; Submit calls back through host_ for
 * the pass phrase, the save path, progress texts and event pumping. The form must outlive the
 * dialog, and its list of ids must be filled before the dialog is constructed.
 */
#include "sign_ui/id_submit_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "crypto/wipe.h"
#include "platform/help.h"
#include "platform/wx_dialog_help.h"
#include "platform/wx_visible_text.h"

namespace kx::sign_ui {
namespace {

// The form's strings are UTF-8, so text going to the controls is converted here and comes back
// through utf8_string(). Bytes that are not valid UTF-8 give an empty wxString.
wxString U(const std::string& s) { return wxString::FromUTF8(s); }

// Line ends of a several-line field: CR LF in the request and the files, "\n" in the control.
std::string FromControlText(const wxString& s) {
    std::string in = s.utf8_string(), out;
    for (char c : in) {
        // "a\nb" becomes "a\r\nb". A lone "\n" is expected from the control; an existing CR would
        // be kept and doubled.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

wxString ToControlText(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Every CR is dropped, not just one before a line feed, so "a\r\nb" becomes "a\nb" and a
        // stray CR disappears.
        if (c != '\r') out += c;
    }
    return U(out);
}

// The text fields in the template's order: id, label, member, several lines.
struct TextField {
    int id;
    const char* label;
    std::string net::IdEntryFields::*member;
    bool multiline;
};
// This table drives the layout, ToControls and FromControls alike, so a new text field needs a row
// here and an unused control id. The order of rows is the order on screen, and the IDC_ID_CNAME
// row also marks where the action buttons go.
const TextField kFields[] = {
    {IDC_ID_NAME, "b) Name of the signature owner (required):", &net::IdEntryFields::name, false},
    {IDC_ID_ADDRESS, "c) Address:", &net::IdEntryFields::address, true},
    {IDC_ID_PHONE, "d) Phone:", &net::IdEntryFields::phone, false},
    {IDC_ID_FAX, "e) Fax:", &net::IdEntryFields::fax, false},
    {IDC_ID_EMAIL, "f) Email:", &net::IdEntryFields::email, false},
    {IDC_ID_WEB, "g) Web:", &net::IdEntryFields::web, false},
    {IDC_ID_FILES,
     "h) List signed files downloadable from the Internet:\n(One line for each URL starting with http:// or ftp://)",
     &net::IdEntryFields::signedFiles, true},
    {IDC_ID_CNAME, "i) Contact Name:", &net::IdEntryFields::contactName, false},
    {IDC_ID_CEMAIL, "j) Email (required):", &net::IdEntryFields::contactEmail, false},
    {IDC_ID_CPHONE, "k) Phone:", &net::IdEntryFields::contactPhone, false},
    {IDC_ID_CFAX, "l) Fax:", &net::IdEntryFields::contactFax, false},
    {IDC_ID_CADDRESS, "m) Address:", &net::IdEntryFields::contactAddress, true},
    {IDC_ID_COMMENTS, "n) Comments:", &net::IdEntryFields::comments, true},
};

}  // namespace

// ---- The agreement ----

AgreementDialog::AgreementDialog(wxWindow* parent, const std::string& text)
    : wxDialog(parent, wxID_ANY, "Please read carefully before continue.") {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* body = new wxStaticText(this, wxID_ANY, platform::VisibleLabelLines(text));
    // Wrapped before the final fit, so the dialog gets its height from the wrapped text and not
    // from one very wide line.
    body->Wrap(560);
    top->Add(body, 0, wxALL, 10);
    passPhrase_ = new wxTextCtrl(this, IDC_PASS_PHRASE, "", wxDefaultPosition, wxSize(400, -1), wxTE_PASSWORD);
    top->Add(passPhrase_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
    SetSizerAndFit(top);
    passPhrase_->SetFocus();
}

// Returns a plain copy that the caller has to wipe. The control is first overwritten with as many
// spaces as it held characters, then emptied; ChangeValue does this without sending a text event.
std::string AgreementDialog::TakePassPhrase() {
    std::string pass = passPhrase_->GetValue().utf8_string();
    passPhrase_->ChangeValue(wxString(' ', passPhrase_->GetValue().length()));
    passPhrase_->Clear();
    return pass;
}

// ---- The form ----

IdSubmitDialog::IdSubmitDialog(wxWindow* parent, IdSubmitForm& form, std::function<void(uint32_t)> help)
    : wxDialog(parent, wxID_ANY, kFormCaption, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      form_(form) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 4, 8);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "a) Select Signature to Submit:"), 0, wxALIGN_CENTER_VERTICAL);
    signature_ = new wxComboBox(this, IDC_ID_SIGNATURE, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY);
    grid->Add(signature_, 1, wxEXPAND);
    // The grid has two columns, so an empty cell stands in the label column to keep the details
    // under the combo box.
    grid->AddSpacer(0);
    details_ = new wxStaticText(this, IDC_ID_DETAILS, "");
    grid->Add(details_, 1, wxEXPAND);
    for (const TextField& f : kFields) {
        if (f.id == IDC_ID_CNAME) {
            // The action with its confirmation numbers sits between the identity and the contact.
            auto* row = new wxBoxSizer(wxHORIZONTAL);
            // wxRB_GROUP starts a new radio group; the three buttons after it join that group. The
            // first delivery button does the same, so choosing a delivery does not clear the
            // action.
            actions_[0] = new wxRadioButton(this, IDC_ID_ADD, "Add/Update", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
            actions_[1] = new wxRadioButton(this, IDC_ID_CONFIRM, "Confirm --------->");
            actions_[2] = new wxRadioButton(this, IDC_ID_REVOKE, "Revoke");
            actions_[3] = new wxRadioButton(this, IDC_ID_ERASE, "Erase");
            for (wxRadioButton* r : actions_) {
                row->Add(r, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 8);
                r->Bind(wxEVT_RADIOBUTTON, &IdSubmitDialog::OnAction, this);
            }
            row->Add(new wxStaticText(this, wxID_ANY, "Conf. #1"), 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 4);
            conf1_ = new wxTextCtrl(this, IDC_ID_CONF1, "", wxDefaultPosition, wxSize(100, -1));
            row->Add(conf1_, 0, wxRIGHT, 8);
            row->Add(new wxStaticText(this, wxID_ANY, "Conf. #2"), 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 4);
            conf2_ = new wxTextCtrl(this, IDC_ID_CONF2, "", wxDefaultPosition, wxSize(100, -1));
            row->Add(conf2_);
            grid->AddSpacer(0);
            grid->Add(row);
        }
        grid->Add(new wxStaticText(this, wxID_ANY, f.label), 0, f.multiline ? wxALIGN_TOP : wxALIGN_CENTER_VERTICAL);
        // No pointer to the text control is kept. ToControls and FromControls find it again by
        // f.id and cast it to wxTextCtrl, so each id in kFields must be unique in the dialog and
        // belong to a text control.
        auto* text = new wxTextCtrl(this, f.id, "", wxDefaultPosition, wxSize(420, f.multiline ? 48 : -1),
                                    f.multiline ? wxTE_MULTILINE : 0);
        grid->Add(text, 1, wxEXPAND);
    }
    top->Add(grid, 1, wxALL | wxEXPAND, 10);

    auto* delivery = new wxBoxSizer(wxHORIZONTAL);
    delivery_[0] = new wxRadioButton(this, IDC_ID_SUBMIT_NOW, "Submit Now.", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    delivery_[1] = new wxRadioButton(this, IDC_ID_SAVE_FILE, "Save to a File.");
    delivery->Add(delivery_[0], 0, wxRIGHT, 12);
    delivery->Add(delivery_[1], 0, wxRIGHT, 4);
    delivery->Add(new wxStaticText(this, wxID_ANY, "(to submit later using Email.)"));
    top->Add(delivery, 0, wxLEFT | wxRIGHT, 10);
    status_ = new wxStaticText(this, IDC_ID_STATUS, kFormStatus);
    top->Add(status_, 0, wxALL | wxEXPAND, 10);
    auto* buttons = new wxStdDialogButtonSizer;
    auto* ok = new wxButton(this, wxID_OK, "Submit");
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
    buttons->AddButton(new wxButton(this, wxID_HELP, "&Help"));
    buttons->Realize();
    top->Add(buttons, 0, wxALL | wxEXPAND, 10);
    SetSizerAndFit(top);

    // Entries are added in the order of ids(), so an index from the combo box can be passed to
    // Select() unchanged. Sorting the combo box would break that.
    for (const std::string& id : form_.ids()) signature_->Append(platform::VisibleLabel(id));
    signature_->Bind(wxEVT_COMBOBOX, &IdSubmitDialog::OnSignature, this);
    // OnOk does not skip the event, so the dialog's default OK handling does not close the window
    // when a submission is refused.
    ok->Bind(wxEVT_BUTTON, &IdSubmitDialog::OnOk, this);
    platform::BindDialogHelp(this, [help] { if (help) help(platform::kHelpDialogBase + kIdSubmitTemplate); });

    // These callbacks capture the dialog, and host_ is a member of it, so they must not be copied
    // to anything that outlives the window.
    host_.askPassPhrase = [this](const std::string& text) -> std::optional<std::string> {
        AgreementDialog dlg(this, text);
        const bool ok = dlg.ShowModal() == wxID_OK;
        // Taken on Cancel too, because taking it is what clears the text control; the copy is then
        // wiped instead of returned.
        std::string pass = dlg.TakePassPhrase();
        if (ok) return pass;
        crypto::SecureWipe(&pass);
        return std::nullopt;
    };
    host_.askSavePath = [this](const std::string& proposed, const std::string& folder) -> std::optional<std::string> {
        wxFileDialog dlg(this, "Save data to file...", U(folder), U(proposed),
                         "ID entry data file (*.ent)|*.ent|All Files (*.*)|*", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dlg.ShowModal() != wxID_OK) return std::nullopt;
        std::string path = dlg.GetPath().utf8_string();
        if (path.empty()) return std::nullopt;
        // Only the "*.ent" filter adds the extension, and only to a name without one: "mykey"
        // becomes "mykey.ent", while "mykey.txt" stays. With "All Files" the name is used as
        // typed.
        if (dlg.GetFilterIndex() == 0 && std::filesystem::path(path).extension().empty()) path += ".ent";
        return path;
    };
    host_.showProgress = [this](const std::string& caption, const std::string& status) {
        SetTitle(U(caption));
        status_->SetLabel(U(status));
    };
    // The argument true makes a nested Yield return quietly instead of raising an assertion.
    // Events do run here during the post, which is why Accept disables the controls first.
    host_.pump = [] { wxTheApp->Yield(true); };
    ToControls();
}

void IdSubmitDialog::ToControls() {
    signature_->SetSelection(form_.selected());
    details_->SetLabel(platform::VisibleLabelLines(form_.details()));
    for (const TextField& f : kFields) {
        if (f.id == IDC_ID_COMMENTS) continue;  // comments stay as typed
        static_cast<wxTextCtrl*>(FindWindow(f.id))->ChangeValue(ToControlText(form_.fields.*f.member));
    }
    // The enum value is used as the index, so the creation order of actions_ must match
    // net::IdAction.
    actions_[static_cast<int>(form_.action)]->SetValue(true);
    delivery_[form_.saveToFile ? 1 : 0]->SetValue(true);
    conf1_->Enable(form_.action == net::IdAction::kConfirm);
    conf2_->Enable(form_.action == net::IdAction::kConfirm);
    // The details text varies in length and line count between signatures, so the sizers have to
    // place everything again.
    Layout();
}

// Comments are read here although ToControls does not write them, so the control holds the lasting
// copy of them.
void IdSubmitDialog::FromControls() {
    for (const TextField& f : kFields)
        form_.fields.*f.member = FromControlText(static_cast<wxTextCtrl*>(FindWindow(f.id))->GetValue());
    form_.action = net::IdAction::kAdd;
    for (int i = 0; i < 4; ++i) {
        if (actions_[i]->GetValue()) form_.action = static_cast<net::IdAction>(i);
    }
    form_.conf1 = conf1_->GetValue().utf8_string();
    form_.conf2 = conf2_->GetValue().utf8_string();
    form_.saveToFile = delivery_[1]->GetValue();
}

void IdSubmitDialog::EnableControls(bool enable) {
    for (wxWindow* child : GetChildren()) child->Enable(enable);
    if (enable) {
        // The loop has just enabled every child, including the confirmation boxes, so their own
        // rule is applied again. It relies on form_.action being current, which Accept ensures by
        // calling FromControls first.
        conf1_->Enable(form_.action == net::IdAction::kConfirm);
        conf2_->Enable(form_.action == net::IdAction::kConfirm);
    }
}

void IdSubmitDialog::OnSignature(wxCommandEvent&) {
    // Stores the chosen action and delivery before ToControls writes them back; otherwise the
    // buttons would jump to the form's older values. The text fields read here are then replaced
    // by Select with those of the new signature.
    FromControls();
    form_.Select(signature_->GetSelection());
    ToControls();
}

// Changes the boxes only; the form learns of the new action at the next FromControls.
void IdSubmitDialog::OnAction(wxCommandEvent&) {
    const bool confirm = actions_[1]->GetValue();
    conf1_->Enable(confirm);
    conf2_->Enable(confirm);
}

// On success the controls stay disabled, since OnOk then closes the window. On refusal they are
// enabled again, and the caption and status that showProgress may have changed are restored.
bool IdSubmitDialog::Accept() {
    FromControls();
    EnableControls(false);
    const bool done = form_.Submit(host_);
    if (done) return true;
    EnableControls(true);
    SetTitle(kFormCaption);
    status_->SetLabel(kFormStatus);
    // The form's numbers come back stripped and upper-cased, as they were checked.
    conf1_->ChangeValue(U(form_.conf1));
    conf2_->ChangeValue(U(form_.conf2));
    return false;
}

void IdSubmitDialog::OnOk(wxCommandEvent&) {
    if (Accept()) EndModal(wxID_OK);
}

}  // namespace kx::sign_ui
