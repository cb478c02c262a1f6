/*
 * Saves the open document under another name as a plain copy, signed, encrypted, or first signed
 * and then encrypted, and holds the dialogs these need. RunSaveAs settles the target and the
 * options, then runs the stages in order. When both are chosen, signing writes a work file in the
 * temporary folder, which encryption reads and which is removed afterwards. The options travel as
 * one bit mask between the caller, the panel in the file dialog and the stages. The dialogs
 * deliver keys and IDs through output parameters that count only when the function returns true.
 */
#include "sign_ui/save_as.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "crypto/container.h"
#include "crypto/entropy_pool.h"
#include "crypto/secret_entry.h"
#include "crypto/sign_document.h"
#include "crypto/signature.h"
#include "crypto/trust.h"
#include "crypto/unsign.h"
#include "crypto/wipe.h"
#include "platform/prompter.h"
#include "platform/visible_text.h"
#include "platform/wx_file_dialog.h"
#include "platform/wx_visible_text.h"
#include "sign_ui/save_as_logic.h"
#include "sign_ui/sign_dialog_logic.h"
#include "sign_ui/sign_help.h"
#include "sign_ui/signature_views.h"

namespace kx::sign_ui {

namespace fs = std::filesystem;
using namespace crypto;
using platform::VisibleLabel;
using platform::VisibleText;
using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

wxString U(const std::string& s) { return wxString::FromUTF8(s); }

// ---------------------------------------------------------------------------
// The file dialog with the kind options
// ---------------------------------------------------------------------------

class SaveOptionsPanel : public wxPanel {
public:
    // `extension` is the document's, which an encryption option turns into ".kxe".
    SaveOptionsPanel(wxWindow* parent, int32_t* mask, std::string extension)
        : wxPanel(parent), mask_(mask), extension_(std::move(extension)) {
        auto* col = new wxBoxSizer(wxVERTICAL);
        const struct {
            int32_t bit;
            const char* label;
        } options[] = {
            {kSaveNormal, "Save As Normal (neither signed nor encrypted)"},
            {kSaveSigned, "Save As Signed (by your Vellamark Digital Signature)"},
            {kSavePassword, "Save As Secret-Key Encrypted (by 168-bit Triple DES)"},
            {kSavePublicKey, "Save As Public-Key Encrypted (by 1024-bit Rabin + 168-bit Triple DES)"},
        };
        for (const auto& o : options) {
            auto* box = new wxCheckBox(this, wxID_ANY, o.label);
            const int32_t bit = o.bit;
            box->Bind(wxEVT_CHECKBOX, [this, bit](wxCommandEvent& e) {
                // Taken before the mask changes, so the code below can tell whether this click
                // turned encryption on or off.
                const bool wasEncrypted = Encrypts(*mask_);
                *mask_ = ToggleSaveOption(*mask_, bit, e.IsChecked());
                // One click may change more than its own bit, so the boxes are all set again from
                // the mask.
                Refresh();
                // The file dialog follows, filter and typed name: an encrypted file is a ".kxe".
                auto* dialog = dynamic_cast<wxFileDialog*>(GetParent());
                // The filter and the name follow only when encryption was switched on or off;
                // ticking the signed option alone leaves both as they are. The cast gives null if
                // the panel's parent is not a wxFileDialog.
                if (!dialog || Encrypts(*mask_) == wasEncrypted) return;
                // Index 1 is the filter for encrypted files and 0 the one for the document's own
                // kind; AskTarget sets the first filter by the same rule.
                dialog->SetFilterIndex(Encrypts(*mask_) ? 1 : 0);
                const std::string typed = platform::TypedFileName(dialog);
                const std::string switched = SwitchSaveExtension(typed, extension_, Encrypts(*mask_));
                if (switched != typed) platform::SetTypedFileName(dialog, switched);
            });
            boxes_.push_back({box, bit});
            col->Add(box, 0, wxALL, 2);
        }
        // The file dialog is the system's; its help sits with the options.
        auto* help = new wxButton(this, wxID_HELP, "&Help");
        help->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { OpenSignHelp(kSaveAsTemplate); });
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(col, 1);
        row->Add(help, 0, wxALIGN_BOTTOM | wxALL, 2);
        SetSizerAndFit(row);
        Refresh();
    }
    // Sets the boxes from the mask, which is the one place where the choice is kept. SetValue
    // raises no checkbox event, so the click handler is not entered again. The name hides
    // wxWindow::Refresh, which would repaint.
    void Refresh() {
        for (auto& [box, bit] : boxes_) box->SetValue(*mask_ & bit);
    }

private:
    // Points into the SaveOptionsState of AskTarget, so the choice can still be read after the
    // dialog has closed.
    int32_t* mask_;
    const std::string extension_;
    std::vector<std::pair<wxCheckBox*, int32_t>> boxes_;
};

// What the extra panel edits and follows; the toolkit makes the panel
// through a plain function, so it is found here.
struct SaveOptionsState {
    int32_t mask;
    std::string extension;
};
// Set only while AskTarget has its dialog open, which means that one such dialog can be open at a
// time.
SaveOptionsState* g_saveOptions = nullptr;

std::optional<SaveAsChoice> AskTarget(wxWindow* parent, const std::string& dir, const std::string& wildcard,
                                      const std::string& extension, int32_t mask) {
    // The toolkit is not asked to warn about overwriting: the name may still get another
    // extension, so RunSaveAs asks once the final name is known.
    wxFileDialog dlg(parent, "Save As", U(dir), "", U(wildcard), wxFD_SAVE);
    dlg.SetFilterIndex(Encrypts(mask) ? 1 : 0);
    SaveOptionsState options{mask, extension};
    // Must be set before the creator is installed, as the creator reads it when the toolkit makes
    // the panel. It is cleared after ShowModal because it points to a local variable.
    g_saveOptions = &options;
    dlg.SetExtraControlCreator([](wxWindow* p) -> wxWindow* {
        return new SaveOptionsPanel(p, &g_saveOptions->mask, g_saveOptions->extension);
    });
    const int answer = dlg.ShowModal();
    g_saveOptions = nullptr;
    if (answer != wxID_OK) return std::nullopt;
    // The mask comes from options and not from the parameter, since the panel has been changing
    // the former.
    return SaveAsChoice{dlg.GetPath().utf8_string(), dlg.GetFilterIndex(), options.mask};
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

// The target is written through a copy beside it that replaces it only when
// complete, so a failed save leaves nothing half-written to delete.
void ReportSaveFailure(const std::string& target, bool aborted) {
    if (aborted)
        platform::Ask("File Save Operation Aborted.\nFile: " + VisibleText(target), "Operation Aborted", PromptButtons::Ok,
                      PromptIcon::Warning);
    else
        platform::Ask("Error saving file: " + VisibleText(target) + ".", "Error Saving File", PromptButtons::Ok, PromptIcon::Error);
}

// Encrypts `source` into a work file beside `target` and moves it into place.
int EncryptInto(const std::string& target, const std::function<int(const std::string& work)>& encrypt) {
    // The work file lies beside the target so that both are on the same file system, where rename
    // can replace the target in one step. mkstemp writes the unique name over the six X characters
    // in this string.
    std::string work = target + ".kxcryptXXXXXX";
    int fd = ::mkstemp(work.data());
    // The file now exists and reserves its name; the encryption gets the path, not the descriptor.
    if (fd < 0) return -2;
    ::close(fd);
    int r = encrypt(work);
    // An existing target is touched only here, after the encryption has succeeded. On any failure
    // the work file is removed and the old target stays as it was. The result is the encryption's
    // own code, or -2 or -4 for a failure in this function.
    if (r == 0 && ::rename(work.c_str(), target.c_str()) != 0) r = -4;
    if (r != 0) std::remove(work.c_str());
    return r;
}

bool SaveEncrypted(wxWindow* parent, const SaveAsRequest& r, const std::string& source, const std::string& target,
                   bool publicKey) {
    const uint32_t now = CurrentTime();
    int rc;
    if (!publicKey) {
        // Room for the three 8-byte keys of Triple DES. It is wiped below before the result is
        // looked at, so success and failure both clear it.
        uint8_t key[24];
        if (!AskEncryptionPassword(parent, target, key)) return false;
        if (r.status) r.status("Encrypting...");
        rc = EncryptInto(target, [&](const std::string& work) {
            return EncryptWithPassword(key, source, work, false, now, r.progress);
        });
        SecureWipe(key, sizeof key);
    } else {
        std::string id;
        if (!ChooseRecipient(parent, r.signing->encounter_file, &id)) return false;
        TrustRecord rec;
        // A trust record alone is not enough: one whose n consists of zero words holds no usable
        // public key and is treated like a missing record.
        if (ReadTrustRecord(id, &rec) == kNoTrustRecord ||
            std::all_of(rec.n.begin(), rec.n.end(), [](uint32_t w) { return w == 0; })) {
            platform::Ask("Public key associated with signature:\n" + VisibleText(id) + "\nis not found.", "Public Key Not Found",
                          PromptButtons::Ok, PromptIcon::Error);
            return false;
        }
        if (r.status) r.status("Encrypting...");
        rc = EncryptInto(target, [&](const std::string& work) {
            return EncryptWithPublicKey(rec.n.data(), rec.t0, rec.t1, now, source, work, ProgramPool(), r.progress);
        });
        // Noted only after the encrypted file is in place, so a failed or aborted save leaves no
        // encounter.
        if (rc == 0) RecordEncounter(r.signing->encounter_file, id, {-1, now, kEncounterEncrypt, "File: " + target}, false);
    }
    if (r.status) r.status("");
    if (rc != 0) {
        // The code -5 is reported as an abort and the others as errors. The status line is cleared
        // first, so it does not say "Encrypting..." behind the message.
        ReportSaveFailure(target, rc == -5);
        return false;
    }
    return true;
}

}  // namespace

// Wipes the private key wherever a choice goes out of scope, so the early returns in RunSaveAs
// need no wiping of their own.
SignChoice::~SignChoice() { WipeKeyRecord(key); }

// ---------------------------------------------------------------------------
// Save As
// ---------------------------------------------------------------------------

SaveAsResult RunSaveAs(wxWindow* parent, const SaveAsRequest& r) {
    SaveAsResult result;
    const std::string originalName = r.signedDocument ? r.signedDocument->info.original_name : std::string();
    const std::string ext = DocumentExtension(r.zip, originalName, r.shownPath);
    const std::string wildcard = SaveAsWildcard(ext);
    // The remembered mask is normalised here and the chosen one again below, so the stages work
    // with a mask that has passed ValidSaveMask.
    int32_t mask = ValidSaveMask(*r.optionMask);
    std::string target;
    // Repeats until the user picks a target or cancels. The mask is kept across rounds, so
    // refusing to overwrite a file does not lose the ticked options.
    for (;;) {
        std::optional<SaveAsChoice> choice =
            r.chooseTarget ? r.chooseTarget(wildcard, mask) : AskTarget(parent, *r.saveAsDir, wildcard, ext, mask);
        if (!choice) return result;
        mask = ValidSaveMask(choice->mask);
        *r.optionMask = mask;
        // The name is completed before the existence test, so the question is about the file that
        // will really be written and not about the name as typed.
        target = WithSaveExtension(choice->path, choice->filter, ext, Encrypts(mask));
        if (fs::exists(target) &&
            platform::Ask(VisibleText(target) + "\nFile already exists. Do you want to overwrite it?", "File Already Exists",
                          PromptButtons::YesNo, PromptIcon::Warning, PromptAnswer::No) != PromptAnswer::Yes)
            continue;
        break;
    }
    *r.saveAsDir = fs::path(target).parent_path().string();
    result.target = target;

    // The plain copy excludes the other kinds, so it is compared as a whole value; signing and
    // encryption are tested as bits because they can be combined.
    if (mask == kSaveNormal) {
        if (r.status) r.status("Copying....");
        int rc = CopyDocument(r.document, target, r.progress);
        if (r.status) r.status("");
        if (rc != 0) {
            ReportSaveFailure(target, rc == kUnsignAborted);
            return result;
        }
        result.saved = true;
        return result;
    }

    // The input of the next stage: the document at first, and the signed file once signing has
    // run.
    std::string source = r.document;
    if (mask & kSaveSigned) {
        // With encryption to follow, the signed file is only an intermediate step and goes to the
        // temporary folder. For signing alone it is written to the target directly.
        const std::string signTarget = Encrypts(mask) ? (fs::path(r.tempFolder) / "sgnd.tmp").string() : target;
        SignChoice sign;
        if (!RunSignDialog(parent, r.shownPath, TextModePreset(r.signing->text_mode_exts, target), *r.signing, &sign))
            return result;
        SignRequest req;
        // The request borrows the key, so sign has to live until SignDocument has returned.
        req.key = &sign.key;
        req.key_id = sign.id;
        req.source = r.document;
        req.target = signTarget;
        req.text_mode = sign.textMode;
        req.temp_folder = r.tempFolder;
        req.progress = r.progress;
        // Declared outside the branch because the request keeps a pointer to it, which must still
        // be valid when SignDocument runs.
        OriginalStamp stamp;
        // A document that was signed before keeps its recorded name and stamp when it is signed
        // again. Otherwise the name comes from the path shown to the user, since the file actually
        // read may have another one.
        if (r.signedDocument) {
            req.original_name = originalName;
            stamp = StampOf(r.signedDocument->info);
            req.stamp = &stamp;
        } else {
            req.original_name = fs::path(r.shownPath).filename().string();
        }
        if (r.status) r.status("Signing...");
        int rc = SignDocument(req, *r.signing, nullptr);
        if (r.status) r.status("");
        if (rc != 0) {
            ReportSaveFailure(target, rc == kSignedAborted);
            return result;
        }
        // The Sign encounter names the file the user gets.
        source = signTarget;
    }
    if (Encrypts(mask)) {
        const bool ok = SaveEncrypted(parent, r, source, target, mask & kSavePublicKey);
        // The two differ only if signing produced the work file, so the test keeps the user's own
        // document from being deleted. It runs before the result is checked, which removes the
        // work file after a failure too.
        if (source != r.document) std::remove(source.c_str());
        if (!ok) return result;
    }
    result.saved = result.signedOrEncrypted = true;
    return result;
}

// ---------------------------------------------------------------------------
// "Sign File:"
// ---------------------------------------------------------------------------

bool RunSignDialog(wxWindow* parent, const std::string& path, bool textMode, SignatureSettings& settings,
                   SignChoice* choice) {
    SignDialogLogic logic(settings);
    // If the signatures cannot be loaded there is nothing to choose from, and the function returns
    // before any dialog appears.
    if (!logic.Load()) return false;
    wxDialog dlg(parent, wxID_ANY, VisibleLabel("Sign File:" + path));
    dlg.SetName("SignDialog");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(&dlg, wxID_ANY, "Signature:"), 0, wxLEFT | wxTOP, 8);
    auto* ids = new wxChoice(&dlg, wxID_ANY);
    ids->SetName("ids");
    top->Add(ids, 0, wxEXPAND | wxALL, 8);
    auto* info = new wxStaticText(&dlg, wxID_ANY, "", wxDefaultPosition, dlg.FromDIP(wxSize(380, 60)));
    info->SetName("info");
    top->Add(info, 0, wxLEFT | wxRIGHT, 8);
    auto* views = new wxBoxSizer(wxHORIZONTAL);
    auto* certs = new wxButton(&dlg, wxID_ANY, "View Digital Certificates");
    certs->SetName("ViewDigitalCertificates");
    auto* uncert = new wxButton(&dlg, wxID_ANY, "View Uncertified Information");
    uncert->SetName("ViewUncertifiedInformation");
    views->Add(certs);
    views->Add(uncert, 0, wxLEFT, 6);
    top->Add(views, 0, wxALL, 8);
    auto* serialRow = new wxBoxSizer(wxHORIZONTAL);
    serialRow->Add(new wxStaticText(&dlg, wxID_ANY, "Serial Number:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* serial = new wxStaticText(&dlg, wxID_ANY, std::to_string(ReadSerialNumber()));
    serial->SetName("serial");
    serialRow->Add(serial, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
    auto* set = new wxButton(&dlg, wxID_ANY, "Set");
    set->SetName("Set");
    serialRow->Add(set, 0, wxLEFT, 8);
    top->Add(serialRow, 0, wxALL, 8);
    auto* text = new wxCheckBox(&dlg, wxID_ANY, "Sign in Text Mode");
    text->SetName("textMode");
    text->SetValue(textMode);
    top->Add(text, 0, wxALL, 8);
    top->Add(new wxStaticText(&dlg, wxID_ANY, "Pass phrase:"), 0, wxLEFT, 8);
    auto* pass = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
    pass->SetName("passPhrase");
    top->Add(pass, 0, wxEXPAND | wxALL, 8);
    auto* ok = AddOkCancelHelp(&dlg, top, kSignTemplate);

    // Rebuilds the controls from the logic object, which holds the real selection. Setting the
    // choice's selection raises no event, so calling this from the choice handler does not loop.
    auto show = [&] {
        ids->Clear();
        for (const std::string& id : logic.ids()) ids->Append(VisibleLabel(id));
        ids->SetSelection(logic.selected());
        info->SetLabelText(platform::VisibleLabelLines(logic.info()));
        certs->Enable(logic.hasCertificates());
        // The uncertified details are offered only for a signature without certificates, so at
        // most one of the two view buttons is enabled.
        uncert->Enable(!logic.hasCertificates() && logic.hasSignerInfo());
        ok->Enable(logic.usable());
    };
    ids->Bind(wxEVT_CHOICE, [&](wxCommandEvent&) {
        // A selection that the logic refuses ends the whole dialog as a cancel, because there
        // would be no valid signature to show.
        if (!logic.Select(ids->GetSelection())) dlg.EndModal(wxID_CANCEL);
        else show();
    });
    certs->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        ShowCertificates(&dlg, logic.certificates(), settings.encounter_file, nullptr);
    });
    uncert->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        platform::Ask("Name: " + VisibleText(logic.signerName()) + "\n" + platform::VisibleLines(logic.signerOther()), "Uncertified Information",
                      PromptButtons::Ok, PromptIcon::Information);
    });
    set->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        wxTextEntryDialog number(&dlg, "Serial number of the next signed file:", "Enter New Seiral Number",
                                 std::to_string(ReadSerialNumber()));
        if (number.ShowModal() != wxID_OK) return;
        long value = 0;
        // ToLong wants the whole text to be a number, so "12a" changes nothing. The label below
        // shows the value after the cast to 32 bits, which is the one stored.
        if (!number.GetValue().ToLong(&value)) return;
        WriteSerialNumber(int32_t(value));
        serial->SetLabel(std::to_string(int32_t(value)));
    });
    show();
    dlg.SetSizerAndFit(top);
    // OK unlocks the key; a wrong pass phrase keeps the dialog open.
    for (;;) {
        if (dlg.ShowModal() != wxID_OK) return false;
        std::string phrase = pass->GetValue().utf8_string();
        // Emptied before the attempt, so the phrase does not stay in the control, and a second try
        // starts fresh.
        pass->Clear();
        int rc = logic.Unlock(&phrase);
        // Zero means that the key is unlocked and -3 asks again in the same dialog; any other code
        // gives up, as a new pass phrase would not help.
        if (rc == 0) break;
        if (rc != -3) return false;
    }
    // The choice is filled only after a successful unlock. Its destructor wipes the key, so the
    // caller has nothing more to do.
    choice->id = logic.id();
    choice->key = logic.key();
    choice->textMode = text->GetValue();
    return true;
}

// ---------------------------------------------------------------------------
// Password for encryption
// ---------------------------------------------------------------------------

bool AskEncryptionPassword(wxWindow* parent, const std::string& target, uint8_t key[24]) {
    SecretEntry entry(SecretEntry::kPassword);
    wxDialog dlg(parent, wxID_ANY, VisibleLabel("Encrypting: " + target));
    dlg.SetName("EncryptPassword");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(&dlg, wxID_ANY, "Enter Password for Triple-DES Encryption"), 0, wxALL, 8);
    auto* prompt = new wxStaticText(&dlg, wxID_ANY, "");
    prompt->SetName("prompt");
    top->Add(prompt, 0, wxLEFT | wxRIGHT, 8);
    auto* field = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, dlg.FromDIP(wxSize(400, -1)), wxTE_PASSWORD);
    field->SetName("password");
    top->Add(field, 0, wxEXPAND | wxALL, 8);
    AddOkCancelHelp(&dlg, top, kPasswordTemplate);
    // The text has to be set before it is wrapped, because Wrap breaks the lines of the label it
    // finds; Layout then makes room for the result.
    auto showPrompt = [&] {
        prompt->SetLabelText(entry.prompt());
        prompt->Wrap(dlg.FromDIP(400));
        dlg.Layout();
    };
    showPrompt();
    dlg.SetSizerAndFit(top);
    field->SetFocus();
    // Each OK takes one entry: the first, its confirmation, or a new start after a mismatch.
    while (!entry.accepted()) {
        if (dlg.ShowModal() != wxID_OK) return false;
        std::string typed = field->GetValue().utf8_string();
        // Cleared each time, so that the confirmation has to be typed again and is not just the
        // first entry repeated.
        field->Clear();
        if (entry.Submit(&typed) == SecretEntry::Outcome::kMismatch)
            platform::Ask(entry.texts().mismatch_message, entry.texts().mismatch_title, PromptButtons::Ok,
                          PromptIcon::Warning);
        showPrompt();
    }
    // Reached only with an accepted password; after a cancel the caller's buffer has not been
    // written.
    entry.TakePasswordKey(key);
    return true;
}

// ---------------------------------------------------------------------------
// Recipient
// ---------------------------------------------------------------------------

namespace {
// A button added to the recipient dialog by other code. The action gets the dialog as its parent
// window and returns the ID of the key it added, or an empty string for none.
struct ExtraButton {
    std::string label;
    std::function<std::string(wxWindow*)> action;
};
// The list is made at the first call, so buttons can be registered during static initialisation,
// whatever the order in which the program's files are initialised.
std::vector<ExtraButton>& ExtraButtons() {
    static std::vector<ExtraButton> buttons;
    return buttons;
}
}  // namespace

// Registered buttons stay for the life of the program and appear, in the order of registration, in
// every recipient dialog opened afterwards. Registering the same one twice would show it twice.
void AddRecipientButton(const std::string& label, std::function<std::string(wxWindow* dialog)> action) {
    ExtraButtons().push_back({label, std::move(action)});
}

bool ChooseRecipient(wxWindow* parent, const std::string& encounter_file, std::string* id) {
    wxDialog dlg(parent, wxID_ANY, "Save File As Public-Key Encrypted ", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    dlg.SetName("Recipient");
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* list = new TrustListCtrl(&dlg);
    top->Add(list, 1, wxEXPAND | wxALL, 6);
    auto* side = new wxBoxSizer(wxVERTICAL);
    auto add = [&](const std::string& label, const char* name, int winId = wxID_ANY) {
        auto* b = new wxButton(&dlg, winId, U(label));
        b->SetName(name);
        side->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
        return b;
    };
    wxButton* ok = add("OK", "OK", wxID_OK);
    add("Cancel", "Cancel", wxID_CANCEL);
    wxButton* record = add("Encounter Record", "EncounterRecord");
    wxButton* lookup = add("Lookup in ID Server", "Lookup");
    for (const ExtraButton& extra : ExtraButtons()) {
        wxButton* b = add(extra.label, "extra");
        // Copied, because the handler runs long after this pass of the loop has ended.
        auto action = extra.action;
        b->Bind(wxEVT_BUTTON, [&, action](wxCommandEvent&) {
            const std::string added = action(&dlg);
            // The list must be read again before the search, or the new key would have no row to
            // find.
            list->Reload();
            // The key just added is the one the user wants: selected, OK on.
            const long row = added.empty() ? -1 : list->FindItem(-1, VisibleLabel(added));
            // The value is -1 when nothing was added or no row matches, and the selection then
            // stays as the reload left it.
            if (row >= 0) {
                list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
                list->EnsureVisible(row);
            }
        });
    }
    side->Add(new wxButton(&dlg, wxID_HELP, "&Help"), 0, wxEXPAND);
    top->Add(side, 0, wxEXPAND | wxALL, 6);
    BindSignHelp(&dlg, kRecipientTemplate);
    // Gives the ID of the first selected row, or an empty string; if several rows are selected the
    // others are ignored.
    auto first = [list]() -> std::string {
        std::vector<TrustRow> s = list->Selected();
        return s.empty() ? std::string() : s.front().id;
    };
    // These three buttons work on a selected signature, so they are enabled only while there is
    // one. It is also called once before the dialog is shown, to set their first state.
    auto refresh = [=] {
        const bool any = list->GetSelectedItemCount() > 0;
        for (wxButton* b : {ok, record, lookup}) b->Enable(any);
    };
    // Skipping the event lets the list carry on with its own handling of the selection.
    list->Bind(wxEVT_LIST_ITEM_SELECTED, [=](wxListEvent& e) { refresh(); e.Skip(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [=](wxListEvent& e) { refresh(); e.Skip(); });
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [&](wxListEvent&) { dlg.EndModal(wxID_OK); });
    record->Bind(wxEVT_BUTTON, [&, first](wxCommandEvent&) { ShowEncounterRecord(&dlg, first(), encounter_file); });
    lookup->Bind(wxEVT_BUTTON, [first](wxCommandEvent&) { OpenLookup(first()); });
    refresh();
    dlg.SetSizerAndFit(top);
    if (dlg.ShowModal() != wxID_OK) return false;
    *id = first();
    // Accepting the dialog without a selected row gives an empty ID, which counts as no recipient.
    return !id->empty();
}

}  // namespace kx::sign_ui
