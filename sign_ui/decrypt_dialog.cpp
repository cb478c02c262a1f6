/*
 * Puts one modal question to the user when an encrypted file is opened and turns the button
 * pressed into a SecretAnswer. DecryptQuestionText supplies the wording, for a password or for a
 * signature's pass phrase. The typed secret moves from the entry to *secret and outlives the call
 * only with kDecrypt; for the other two answers it is wiped before the return.
 */
#include "sign_ui/decrypt_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "crypto/wipe.h"
#include "platform/visible_text.h"
#include "platform/wx_visible_text.h"
#include "sign_ui/sign_help.h"

namespace kx::sign_ui {

std::string DecryptQuestionText(const crypto::SecretQuestion& q) {
    if (!q.public_key)
        return "seems to be a secret key encrypted file (TrippleDes). "
               "If you want to decrypt it before loading it into this "
               "program, please enter the encryption password below "
               "and click \"Decrypt\" button. "
               "If you would rather load the file without decryption, "
               "click \"Load As Is\" button. You may click \"Cancel\" button to abort.";
    return "seems to be a file encrypted by the public key of your signature:\n" + platform::VisibleText(q.recipient_id) +
           "\nIf you want to decrypt it before loading it into this "
           "program, please enter the pass phrase for the above signature "
           "and click the \"Decrypt\" button. "
           "If you would rather load the file without decryption, "
           "click the \"Load As Is\" button. You may click the \"Cancel\" button to abort.";
}

crypto::SecretAnswer AskDecryptionSecret(wxWindow* parent, const crypto::SecretQuestion& q, std::string* secret) {
    wxDialog dlg(parent, wxID_ANY, "Enter Password For Decryption");
    dlg.SetName("DecryptDialog");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* file = new wxStaticText(&dlg, wxID_ANY, "");
    // SetLabelText shows an & as a plain character, where SetLabel would take it as a mnemonic
    // mark.
    file->SetLabelText(platform::VisibleLabel("Decrypting: " + q.path));
    top->Add(file, 0, wxALL, 8);
    auto* text = new wxStaticText(&dlg, wxID_ANY, "");
    text->SetLabelText(wxString::FromUTF8(DecryptQuestionText(q)));
    // Wrap breaks the text the label holds now, so it follows SetLabelText and precedes the
    // sizer's fit.
    text->Wrap(dlg.FromDIP(420));
    top->Add(text, 0, wxLEFT | wxRIGHT, 8);
    auto* entry = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, dlg.FromDIP(wxSize(420, -1)),
                                 wxTE_PASSWORD | wxTE_PROCESS_ENTER);
    entry->SetName("secret");
    top->Add(entry, 0, wxEXPAND | wxALL, 8);
    // Above wxID_HIGHEST, so it can't equal wxID_OK or wxID_CANCEL, which ShowModal also returns.
    constexpr int kLoadAsIs = wxID_HIGHEST + 2;
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* decrypt = new wxButton(&dlg, wxID_OK, "Decrypt");
    decrypt->SetDefault();
    buttons->Add(decrypt);
    auto* asIs = new wxButton(&dlg, kLoadAsIs, "Load As Is");
    // wxDialog closes itself for its OK and Cancel ids only; this id needs its own EndModal.
    asIs->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dlg.EndModal(kLoadAsIs); });
    buttons->Add(asIs, 0, wxLEFT, 6);
    buttons->Add(new wxButton(&dlg, wxID_CANCEL, "Cancel"), 0, wxLEFT, 6);
    buttons->Add(new wxButton(&dlg, wxID_HELP, "&Help"), 0, wxLEFT, 6);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    // With wxTE_PROCESS_ENTER the entry receives Enter itself and the default button doesn't, so
    // Enter is mapped to the Decrypt answer here.
    entry->Bind(wxEVT_TEXT_ENTER, [&](wxCommandEvent&) { dlg.EndModal(wxID_OK); });
    BindSignHelp(&dlg, kDecryptTemplate);
    dlg.SetSizerAndFit(top);
    entry->SetFocus();
    const int answer = dlg.ShowModal();
    // Read for every answer, so that the entry is cleared after Cancel and Load As Is too.
    wxString typed = entry->GetValue();
    *secret = typed.utf8_string();
    // The control's own copy is cleared; the caller wipes *secret once used.
    entry->ChangeValue(wxString(' ', typed.length()));
    entry->Clear();
    if (answer == wxID_OK) return crypto::SecretAnswer::kDecrypt;
    crypto::SecureWipe(secret);
    return answer == kLoadAsIs ? crypto::SecretAnswer::kLoadAsIs : crypto::SecretAnswer::kCancel;
}

}  // namespace kx::sign_ui
