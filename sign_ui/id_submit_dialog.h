// The "Submit to ID Server" form window (template 109) over IdSubmitForm,
// and the agreement dialog (template 110) that takes the pass phrase.
#pragma once
#include <wx/dialog.h>

#include <functional>

#include "sign_ui/id_submit_logic.h"

class wxComboBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace kx::sign_ui {

// Control ids of the templates.
enum : int {
    IDC_ID_SIGNATURE = 1055, IDC_ID_DETAILS = 1042, IDC_ID_NAME = 1063, IDC_ID_ADDRESS = 1188,
    IDC_ID_PHONE = 1165, IDC_ID_FAX = 1185, IDC_ID_EMAIL = 1186, IDC_ID_WEB = 1187, IDC_ID_FILES = 1189,
    IDC_ID_ADD = 1200, IDC_ID_CONFIRM = 1201, IDC_ID_REVOKE = 1202, IDC_ID_ERASE = 1207, IDC_ID_CONF1 = 1206, IDC_ID_CONF2 = 1205,
    IDC_ID_CNAME = 1190, IDC_ID_CEMAIL = 1191, IDC_ID_CPHONE = 1192, IDC_ID_CFAX = 1193, IDC_ID_CADDRESS = 1197,
    IDC_ID_COMMENTS = 1194, IDC_ID_SUBMIT_NOW = 1126, IDC_ID_SAVE_FILE = 1127, IDC_ID_STATUS = 1203,
    IDC_PASS_PHRASE = 1081,
};
enum : int { kIdSubmitTemplate = 109, kAgreementTemplate = 110 };

class AgreementDialog : public wxDialog {
public:
    AgreementDialog(wxWindow* parent, const std::string& text);
    // The pass phrase typed; the field is wiped as it is read.
    std::string TakePassPhrase();

private:
    wxTextCtrl* passPhrase_;
};

class IdSubmitDialog : public wxDialog {
public:
    // `help` opens a help topic by its context number.
    IdSubmitDialog(wxWindow* parent, IdSubmitForm& form, std::function<void(uint32_t)> help);

    // The OK step: true when the form ends.
    bool Accept();
    // What the form asks of the window (the agreement, the save dialog, ...).
    IdFormHost& host() { return host_; }

private:
    void ToControls();
    void FromControls();
    void EnableControls(bool enable);
    void OnSignature(wxCommandEvent&);
    void OnAction(wxCommandEvent&);
    void OnOk(wxCommandEvent&);

    IdSubmitForm& form_;
    IdFormHost host_;
    wxComboBox* signature_;
    wxStaticText* details_;
    wxStaticText* status_;
    wxRadioButton* actions_[4];  // in the order of net::IdAction
    wxRadioButton* delivery_[2];
    wxTextCtrl* conf1_;
    wxTextCtrl* conf2_;
};

}  // namespace kx::sign_ui
