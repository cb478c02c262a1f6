/*
 * Asks for archive passwords and remembers the last one given. AskArchivePassword first tries the
 * remembered password and opens the dialog only if none fits or the last try was wrong, then
 * stores what the user enters. AskNewArchivePassword asks for the password twice, loops until both
 * entries match, and stores nothing in ArchivePasswords. Both run PasswordDialog, whose fields
 * swap between a masked and a plain control.
 */
#include "app/operation/password_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <vector>

#include "zip/entry_crypto.h"

namespace kx::app {

bool ArchivePasswords::Recall(const std::string& archive, std::string& password) const {
    // An empty archive_ means nothing is remembered, so an empty path cannot match it; on false,
    // password is left as it was.
    if (archive_.empty() || archive != archive_) return false;
    password = password_;
    return true;
}

void ArchivePasswords::Remember(const std::string& archive, const std::string& password) {
    // The old password is wiped before the new one is assigned over it.
    Forget();
    archive_ = archive;
    password_ = password;
}

void ArchivePasswords::Forget() {
    zip::WipeSecret(password_);
    archive_.clear();
}

namespace {

// A password field: masked, and a plain one in its place while "Show
// password" is checked (a field's masking cannot change).
class PasswordField {
public:
    PasswordField(wxWindow* parent, wxSizer* column, const char* name) {
        masked_ = new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxSize(320, -1), wxTE_PASSWORD,
                                 wxDefaultValidator, name);
        plain_ = new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxSize(320, -1), 0, wxDefaultValidator,
                                std::string("shown ") + name);
        // Both controls sit in the column, and the sizer gives a hidden one no space, so they look
        // like one field.
        plain_->Hide();
        column->Add(masked_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
        column->Add(plain_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    }
    void Show(bool plain) {
        wxTextCtrl* from = plain ? masked_ : plain_;
        wxTextCtrl* to = plain ? plain_ : masked_;
        // Already in the wanted state: going on would copy the emptied control over the one in
        // use.
        if (!from->IsShown()) return;
        to->ChangeValue(from->GetValue());
        from->ChangeValue("");
        from->Hide();
        to->Show();
    }
    std::string Value() const { return (masked_->IsShown() ? masked_ : plain_)->GetValue().utf8_string(); }
    void Clear() {
        masked_->ChangeValue("");
        plain_->ChangeValue("");
    }
    void Focus() { (masked_->IsShown() ? masked_ : plain_)->SetFocus(); }

private:
    wxTextCtrl* masked_;
    wxTextCtrl* plain_;
};

// One field to enter a password, or two to enter a new one twice.
class PasswordDialog : public wxDialog {
public:
    PasswordDialog(wxWindow* parent, const wxString& prompt, bool twice) : wxDialog(parent, wxID_ANY, "Password") {
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(new wxStaticText(this, wxID_ANY, prompt), 0, wxALL, 10);
        // The dialog owns the controls as child windows; PasswordField holds bare pointers, so the
        // vector may move its elements freely.
        fields_.emplace_back(this, column, "password");
        if (twice) {
            column->Add(new wxStaticText(this, wxID_ANY, "The password again:"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
            fields_.emplace_back(this, column, "password again");
        }
        auto* show = new wxCheckBox(this, wxID_ANY, "&Show password");
        column->Add(show, 0, wxALL, 10);
        column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
        show->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
            for (PasswordField& f : fields_) f.Show(e.IsChecked());
            // The control that had the focus may just have been hidden.
            fields_.front().Focus();
            Layout();
        });
        SetSizerAndFit(column);
        fields_.front().Focus();
    }
    // This body runs before the wxDialog base destroys the child controls, so the pointers in the
    // fields still hold.
    ~PasswordDialog() override {
        for (PasswordField& f : fields_) f.Clear();
    }
    std::string Password(size_t field = 0) const { return fields_[field].Value(); }

private:
    std::vector<PasswordField> fields_;
};

}  // namespace

bool AskArchivePassword(wxWindow* parent, ArchivePasswords& passwords, const char* archive, const char* entry,
                        bool after_wrong, std::string& password) {
    // After a wrong try the remembered password is passed over, or the same one would be handed
    // back again.
    if (!after_wrong && passwords.Recall(archive, password)) return true;
    wxString prompt = wxString::FromUTF8(std::string(after_wrong ? "The password was not right.\n" : "") +
                                         "\"" + entry + "\" in " + std::filesystem::path(archive).filename().string() +
                                         " is encrypted.\nPassword:");
    PasswordDialog dialog(parent, prompt, false);
    const bool given = dialog.ShowModal() == wxID_OK;
    if (given) password = dialog.Password();
    // An empty entry counts as Cancel and is not remembered.
    if (!given || password.empty()) return false;
    passwords.Remember(archive, password);
    return true;
}

bool AskNewArchivePassword(wxWindow* parent, std::string& password) {
    wxString prompt = "The new entries are encrypted (AES-256) with this password:";
    for (;;) {
        PasswordDialog dialog(parent, prompt, true);
        if (dialog.ShowModal() != wxID_OK) return false;
        password = dialog.Password(0);
        std::string again = dialog.Password(1);
        const bool same = password == again && !password.empty();
        // The comparison is done, so the second copy is wiped whether or not it matched.
        zip::WipeSecret(again);
        if (same) return true;
        zip::WipeSecret(password);
        prompt = "The two entries were empty or not the same. Please enter the password twice:";
    }
}

}  // namespace kx::app
