// The main window's side of the signatures: verification on open (the
// pane's states, the progress bar, the Abort flag, the decryption
// questions) and the Trust menu and pane commands on the open document's
// signer.
#include <wx/gauge.h>
#include <wx/statusbr.h>

#include <chrono>

#include "app/window/command_table.h"
#include "app/web/download_dialog.h"
#include "app/window/main_frame.h"
#include "app/window/message_pump.h"
#include "crypto/trust.h"
#include "sign_ui/decrypt_dialog.h"
#include "sign_ui/new_signature.h"
#include "sign_ui/save_as.h"
#include "sign_ui/signature_views.h"
#include "sign_ui/verifier_pane.h"

namespace kx::app {

using namespace std::chrono;

// The recipient dialog's button that takes a signer's key from a signed web
// page; when pressed it works with the settings of the window it belongs to.
const bool kWebKeyButton = [] {
    sign_ui::AddRecipientButton("&Get the Public Key From\na Signed Web Page", [](wxWindow* dialog) {
        wxWindow* owner = dialog->GetParent() ? wxGetTopLevelParent(dialog->GetParent()) : nullptr;
        if (auto* frame = dynamic_cast<CMainFrame*>(owner))
            return GetPublicKeyFromWeb(dialog, frame->settings(), frame->runTempDir());
        return std::string();
    });
    return true;
}();

// ---------------------------------------------------------------------------
// Verification on open
// ---------------------------------------------------------------------------

void CMainFrame::ShowVerifying(const std::string& path) { pane_->ShowVerifying(path); }

void CMainFrame::ShowVerification(const crypto::VerifyOutcome* outcome) {
    if (outcome) pane_->ShowOutcome(*outcome);
    else pane_->Clear();
    RunIdlePass();
}

void CMainFrame::BeginSignatureWork(crypto::DigestProgress& progress) {
    signAbort_ = false;
    state_.busy = true;
    RunIdlePass();
    if (wxStatusBar* sb = GetStatusBar(); sb && !progress_) {
        progress_ = new wxGauge(sb, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
        progress_->SetName("progress");
        PlaceProgressBar();
    }
    progress.abort = &signAbort_;
    // The digest reports every few kilobytes; the window is pumped and the
    // bar moved at most every 20 ms, so Abort is seen at once and a large
    // file is checked at the speed of its reads.
    auto last = std::make_shared<steady_clock::time_point>(steady_clock::now());
    progress.report = [this, last](uint64_t done, uint64_t total) {
        const auto now = steady_clock::now();
        if (now - *last < milliseconds(20) && done != total) return;
        *last = now;
        if (progress_) progress_->SetValue(total ? int(done * 100 / total) : 100);
        PumpPendingMessages();
    };
}

void CMainFrame::EndSignatureWork() {
    if (progress_) {
        progress_->Destroy();
        progress_ = nullptr;
    }
    SetStatusPane(0, "");
    state_.busy = false;
    RunIdlePass();
}

void CMainFrame::BeginVerification(crypto::VerifyContext& context) {
    BeginSignatureWork(context.progress);
    context.status = [this](const std::string& text) { SetStatusPane(0, text); };
    context.ask_secret = [this](const crypto::SecretQuestion& q, std::string* secret) {
        return sign_ui::AskDecryptionSecret(this, q, secret);
    };
}

void CMainFrame::EndVerification() { EndSignatureWork(); }

// ---------------------------------------------------------------------------
// Save As
// ---------------------------------------------------------------------------

crypto::SignatureSettings CMainFrame::SignatureSettingsNow() const {
    const Settings& s = state_.settings;
    crypto::SignatureSettings sig;
    sig.user_data_dir = s.UserDataDir;
    sig.sig_folder = s.SigFolder;
    sig.encounter_file = s.EncounterRecFile;
    sig.def_key_id = s.DefKeyID;
    sig.text_mode_exts = s.DefTextModeExts;
    sig.owner_name = s.Defname;
    return sig;
}

void CMainFrame::KeepSignatureChoices(const crypto::SignatureSettings& sig) {
    state_.settings.DefKeyID = sig.def_key_id;
    state_.settings.DefTextModeExts = sig.text_mode_exts;
    state_.settings.Defname = sig.owner_name;  // a new key's owner, offered again by Submit to ID Server
}

void CMainFrame::SaveAs() {
    DocumentState& d = doc_.state();
    crypto::SignatureSettings sig = SignatureSettingsNow();
    sign_ui::SaveAsRequest r;
    r.document = d.listPath;
    r.shownPath = d.currentFilePath;
    r.zip = d.docFlags & kDocZip;
    if (d.verified && (d.docFlags & kDocSignedAttrs)) r.signedDocument = &d.verification;
    r.tempFolder = runTempDir();
    r.saveAsDir = &state_.settings.SaveAsDir;
    r.optionMask = &state_.settings.SaveAsOptionMask;
    r.signing = &sig;
    r.status = [this](const std::string& text) { SetStatusPane(0, text); };
    r.chooseTarget = chooseSaveAsTarget;
    // The dialogs come first; the busy state starts with the work. Each step
    // (signing, then encrypting) holds its own copy of this report, so the
    // flag and the window's report are shared by all copies.
    auto work = std::make_shared<bool>(false);
    auto progress = std::make_shared<crypto::DigestProgress>();
    r.progress.report = [this, work, progress](uint64_t done, uint64_t total) {
        if (!*work) {
            *work = true;
            BeginSignatureWork(*progress);
        }
        progress->report(done, total);
    };
    r.progress.abort = &signAbort_;
    signAbort_ = false;
    sign_ui::SaveAsResult saved = sign_ui::RunSaveAs(this, r);
    if (*work) EndSignatureWork();
    KeepSignatureChoices(sig);
    if (!saved.saved) return;
    d.unsavedChanges = false;
    if (saved.signedOrEncrypted) {
        AddRecentFile(saved.target);
        NotePendingZipFolder(d, saved.target);
    }
}

// ---------------------------------------------------------------------------
// Trust menu and pane commands
// ---------------------------------------------------------------------------

void CMainFrame::BindSignatureCommands() {
    for (int id : {ID_MARK_TRUSTED, ID_MARK_UNKNOWN, ID_MARK_DISTRUSTED, ID_LIST_SIGNATURE_IDS, ID_VIEW_CERTIFICATES,
                   ID_LOOKUP_ID, ID_SIGNATURE_DETAILS})
        Bind(wxEVT_MENU, &CMainFrame::OnSignatureCommand, this, id);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        RecomputeEnableState();
        if (IsEnabled(ID_FILE_SAVE_AS)) SaveAs();
    }, ID_FILE_SAVE_AS);
    doc_.saveAs = [this] { SaveAs(); };
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        RecomputeEnableState();
        if (IsEnabled(ID_NEW_SIGNATURE)) NewSignature();
    }, ID_NEW_SIGNATURE);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) {
        RecomputeEnableState();
        if (IsEnabled(ID_ADD_CERTIFICATE)) AddCertificate();
    }, ID_ADD_CERTIFICATE);
}

void CMainFrame::NewSignature() {
    crypto::SignatureSettings sig = SignatureSettingsNow();
    sign_ui::NewSignatureContext c;
    c.settings = &sig;
    c.sigFolderSetting = &state_.settings.SigFolder;
    c.submitCommand = ID_SUBMIT_ID;
    c.commandTarget = this;
    if (sign_ui::RunNewSignature(this, c)) KeepSignatureChoices(sig);
    RunIdlePass();
}

void CMainFrame::AddCertificate() {
    crypto::SignatureSettings sig = SignatureSettingsNow();
    sign_ui::AddCertificateContext c;
    c.settings = &sig;
    c.addNotaryDir = &state_.settings.AddNotaryDir;
    c.chooseFile = chooseCertificateFile;
    sign_ui::RunAddCertificate(this, c);
}

void CMainFrame::OnSignatureCommand(wxCommandEvent& e) {
    RecomputeEnableState();
    if (!IsEnabled(e.GetId())) return;
    const crypto::VerifyOutcome& v = doc_.state().verification;
    const std::string& encounters = state_.settings.EncounterRecFile;
    switch (e.GetId()) {
    case ID_MARK_TRUSTED: MarkCurrentSigner(crypto::kTrusted); break;
    case ID_MARK_UNKNOWN: MarkCurrentSigner(crypto::kUnknown); break;
    case ID_MARK_DISTRUSTED: MarkCurrentSigner(crypto::kDistrusted); break;
    case ID_LIST_SIGNATURE_IDS:
        sign_ui::ShowTrustList(this, encounters, [](const std::string& id) { sign_ui::OpenLookup(id); },
                               [this] { RefreshVerification(); });
        break;
    case ID_VIEW_CERTIFICATES: ShowCurrentCertificates(); break;
    case ID_LOOKUP_ID: sign_ui::OpenLookup(v.id, static_cast<int32_t>(v.info.serial)); break;
    case ID_SIGNATURE_DETAILS:
        if (sign_ui::ShowSignatureDetails(this, v, encounters)) ShowCurrentCertificates();
        break;
    default: break;
    }
}

void CMainFrame::MarkCurrentSigner(int32_t status) {
    const crypto::VerifyOutcome& v = doc_.state().verification;
    const crypto::SignerEvidence& e = v.evidence;
    // The document's signer with its name; a file without signer
    // information keeps the name stored.
    std::string name = e.has_signer_info ? e.signer_name : e.owner_name;
    crypto::TrustRecord rec;
    if (name == crypto::kOwnerNotAvailable && crypto::ReadTrustRecord(v.id, &rec) != crypto::kNoTrustRecord &&
        !rec.name.empty())
        name = rec.name;
    crypto::WriteTrustRecord(status, name, v.info.modulus, v.info.t0, v.info.t1);
    RefreshVerification();
}

void CMainFrame::ShowCurrentCertificates() {
    sign_ui::ShowCertificates(this, doc_.state().verification.evidence.certificates,
                              state_.settings.EncounterRecFile, [this] { RefreshVerification(); });
}

void CMainFrame::RefreshVerification() {
    DocumentState& d = doc_.state();
    if (!d.verified) return;
    crypto::RefreshTrust(&d.verification);
    pane_->ShowOutcome(d.verification);
    RunIdlePass();
}

}  // namespace kx::app
