#include "app/operation/password_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "zip/entry_crypto.h"

namespace kx::app {

bool ArchivePasswords::Recall(const std::string& archive, std::string& password) const {
    if (archive_.empty() || archive != archive_) return false;
    password = password_;
    return true;
}

void ArchivePasswords::Remember(const std::string& archive, const std::string& password) {
    Forget();
    archive_ = archive;
    password_ = password;
}

void ArchivePasswords::Forget() {
    zip::WipeSecret(password_);
    archive_.clear();
}

namespace {

// A masked field and a plain one in the same place; "Show password" shows
// the plain one with the same text (a field's masking cannot change).
class PasswordDialog : public wxDialog {
public:
    PasswordDialog(wxWindow* parent, const wxString& prompt) : wxDialog(parent, wxID_ANY, "Password") {
        auto* column = new wxBoxSizer(wxVERTICAL);
        column->Add(new wxStaticText(this, wxID_ANY, prompt), 0, wxALL, 10);
        masked_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(320, -1), wxTE_PASSWORD,
                                 wxDefaultValidator, "password");
        plain_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(320, -1), 0, wxDefaultValidator,
                                "shown password");
        plain_->Hide();
        column->Add(masked_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
        column->Add(plain_, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
        auto* show = new wxCheckBox(this, wxID_ANY, "&Show password");
        column->Add(show, 0, wxALL, 10);
        column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
        show->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
            wxTextCtrl* from = e.IsChecked() ? masked_ : plain_;
            wxTextCtrl* to = e.IsChecked() ? plain_ : masked_;
            to->ChangeValue(from->GetValue());
            from->ChangeValue("");
            from->Hide();
            to->Show();
            to->SetFocus();
            Layout();
        });
        SetSizerAndFit(column);
        masked_->SetFocus();
    }
    std::string Password() const { return (masked_->IsShown() ? masked_ : plain_)->GetValue().utf8_string(); }
    void Clear() {
        masked_->ChangeValue("");
        plain_->ChangeValue("");
    }

private:
    wxTextCtrl* masked_;
    wxTextCtrl* plain_;
};

}  // namespace

bool AskArchivePassword(wxWindow* parent, ArchivePasswords& passwords, const char* archive, const char* entry,
                        bool after_wrong, std::string& password) {
    if (!after_wrong && passwords.Recall(archive, password)) return true;
    wxString prompt = wxString::FromUTF8(std::string(after_wrong ? "The password was not right.\n" : "") +
                                         "\"" + entry + "\" in " + std::filesystem::path(archive).filename().string() +
                                         " is encrypted.\nPassword:");
    PasswordDialog dialog(parent, prompt);
    const bool given = dialog.ShowModal() == wxID_OK;
    if (given) password = dialog.Password();
    dialog.Clear();
    if (!given || password.empty()) return false;
    passwords.Remember(archive, password);
    return true;
}

}  // namespace kx::app
