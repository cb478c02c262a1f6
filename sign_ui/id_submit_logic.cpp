/*
 * Carries a signature submission from choosing the key to delivering the request, with no window
 * code of its own. Open lists the signatures and Select loads one, which must happen before Submit
 * can do anything. Submit keeps the typed fields, checks them, unlocks the private key with the
 * pass phrase, builds the request text and hands it to Deliver, which posts it or lets Save write
 * it to a file. The selected index, the fields and the caller's settings are shared by these
 * steps. The unlocked key exists only inside Submit and is wiped on each path once it has been
 * read.
 */
#include "sign_ui/id_submit_logic.h"

#include <cstdio>
#include <filesystem>

#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/time_text.h"
#include "crypto/wipe.h"
#include "net/id_submission.h"
#include "platform/prompter.h"
#include "platform/visible_text.h"

namespace kx::sign_ui {
namespace {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

constexpr char kRemovableMedia[] =
    "\n\nIf the file is on a floppy disk or other removable medium that is not properly inserted into the correct "
    "drive, please correct the problem and try again.";

// For messages with nothing to decide; the answer is ignored.
void Say(const net::IdMessage& m) { platform::Ask(m.text, m.title); }

}  // namespace

const char kFormCaption[] = "Submit Your Signature to ID Server - Please enter information to be submitted.";
const char kFormStatus[] =
    "Except for the items marked \"required\", all other items are optional and you may leave them blank.";

IdSubmitForm::IdSubmitForm(std::string sigFolder, std::string encounterFile, IdFormSettings& settings)
    : sigFolder_(std::move(sigFolder)), encounterFile_(std::move(encounterFile)), settings_(settings) {}

// On false the selection is left alone, so on a new form it stays at -1 and id() is empty.
bool IdSubmitForm::Open() {
    crypto::KeyList keys = crypto::ListKeys(sigFolder_, settings_.defKeyId);
    ids_ = keys.ids;
    if (ids_.empty()) {
        platform::Ask("No signature found in the signature folder:\n" + sigFolder_ +
                          "\n\nIf the folder is on a floppy disk or other removable medium and it is not properly "
                          "inserted into the correct drive, please correct the problem and try again.\n\n"
                          "If your signature files are in a different folder, please change the signature folder "
                          "using \"Options - File Locations..\" menu command.\n\n"
                          "If you have not generated a signature, you should generate one (using \"Signature - New "
                          "Signature\" menu command) before you can submit it to the ID Server.",
                      "Signature Not Found");
        return false;
    }
    Select(keys.default_index);
    return true;
}

// The index must be a position in ids_, because id() guards only against negative values. The
// action, the confirmation numbers and the delivery choice are not touched.
void IdSubmitForm::Select(int index) {
    selected_ = index;
    const std::string sel = id();
    // Written at once, so the choice remains the default even if the form is cancelled later.
    settings_.defKeyId = sel;
    uint32_t n[crypto::kModulusWords], t0 = 0, t1 = 0;
    int r = crypto::ReadPublicKeyOfId(sigFolder_, sel, n, &t0, &t1);
    // Only these two results lead to the offer to delete. A file that cannot be opened or read may
    // just be locked or on an absent medium, so those cases are merely reported in the details.
    if (r == crypto::kKeyFileNotKeyFile || r == crypto::kKeyIdMismatch) {
        // Yes deletes the private key: Enter must not.
        PromptAnswer a = platform::Ask("Signature data is corrupted for:\n" + platform::VisibleText(sel) + "\n" +
                                           "Do you want to remove this signature?",
                                       "Signature Data Corrupted", PromptButtons::YesNo, PromptIcon::Warning,
                                       PromptAnswer::No);
        if (a == PromptAnswer::Yes) {
            std::remove(crypto::SignatureFilePath(sigFolder_, sel, ".key").c_str());
            std::remove(crypto::SignatureFilePath(sigFolder_, sel, ".txt").c_str());
        }
    }
    details_ = "ID=" + sel + "\n";
    if (r == 0) {
        details_ += "Valid From: " + crypto::GmtText(t0) + "\n" + "            To: " + crypto::GmtText(t1);
    } else if (r == crypto::kKeyFileCannotOpen) {
        details_ += "Cannot open this signature file.\n(May be locked by another program)\n";
    } else if (r == crypto::kKeyFileReadError) {
        // Any result not named above ends in the next branch and is reported as corrupted.
        details_ += "Cannot read this signature file.\n(Read error)\n";
    } else {
        details_ += "The signature file is corrupted.\nDo not use this signature.\n";
    }
    // Replaces the whole structure, so anything typed for the previous signature is gone from
    // fields unless the caller saved it.
    fields = net::PrefillIdEntry(sigFolder_, sel, settings_.remembered);
}

bool IdSubmitForm::Submit(IdFormHost& host) {
    const std::string sel = id();
    if (sel.empty()) return false;
    // Kept before any check, so a refused submission still has the typed data next time.
    net::StripIdEntryFields(fields);
    settings_.remembered = fields;
    // Comments are cleared only in the remembered copy; KeepIdEntry still receives them with the
    // other fields.
    settings_.remembered.comments.clear();
    net::KeepIdEntry(sigFolder_, sel, fields);

    if (auto m = net::CheckIdSubmission(action, conf1, conf2, fields)) {
        Say(*m);
        return false;
    }
    const std::string keyPath = crypto::SignatureFilePath(sigFolder_, sel, ".key");
    // A trial open, so that the user is not asked for a pass phrase when the key file cannot be
    // opened at all.
    if (FILE* f = std::fopen(keyPath.c_str(), "rb")) {
        std::fclose(f);
    } else {
        platform::Ask("ERROR - Cannot open signature file:\n" + platform::VisibleText(keyPath) + kRemovableMedia, "Signature file open error");
        return false;
    }

    // The agreement, until the pass phrase opens the key or the user cancels.
    crypto::KeyRecord key;
    // Only -3 counts as a wrong pass phrase and asks again, with no limit on tries. Success leaves
    // the loop, while Cancel and any other read error end the submission.
    for (;;) {
        std::optional<std::string> pass = host.askPassPhrase(net::AgreementText(sel));
        if (!pass) {
            platform::Ask("Operation Canceled. Signature not submitted.", "Operation Canceled");
            return false;
        }
        uint8_t desKey[8];
        crypto::PassPhraseDesKey(*pass, desKey);
        // The phrase is wiped as soon as the DES key is derived, and that key right after the read
        // and before r is examined, so no exit from the loop leaves either behind.
        crypto::SecureWipe(&*pass);
        int r = crypto::ReadKeyFileOfId(sigFolder_, sel, desKey, &key);
        crypto::SecureWipe(desKey, sizeof desKey);
        if (r == 0) break;
        if (r != -3) {
            platform::Ask("ERROR - Cannot read signature file:\n" + platform::VisibleText(keyPath) + kRemovableMedia,
                          "Signature file read error");
            return false;
        }
        platform::Ask("Pass phrase not correct. Please try again.", "Pass phrase not correct");
    }
    // Read once, after the dialog has closed, so that the expiry check and the request use the
    // same time however long the user took.
    const uint32_t now = crypto::CurrentTime();
    if (auto m = net::ExpiredKeyMessage(sel, key, now)) {
        // Wiped before the message, which can stay on screen for a long time.
        crypto::WipeKeyRecord(key);
        Say(*m);
        return false;
    }
    std::string text;
    int built = net::PrepareIdRequest(key, action, conf1, conf2, fields, net::ReadIdServerSettings(), encounterFile_,
                                      now, &text);
    // The request text is all that delivery needs, so the private key is gone before the result is
    // tested and before any network wait.
    crypto::WipeKeyRecord(key);
    if (built != 0) return false;
    // A failed or cancelled delivery stops here, so a signature is never moved to the revoked
    // folder without a posted or saved request.
    if (!Deliver(host, text)) return false;

    if (action == net::IdAction::kRevoke || action == net::IdAction::kErase) {
        net::IdMessage m;
        if (net::MoveToRevoked(sigFolder_, sel, &m) == -2) Say(m);
        // With ids_ {A, B, C} and selected_ 1, the list becomes {A, C} and Select(0) makes A the
        // default and reloads the fields. The index is stale after the erase, so it has to be set
        // again in both branches.
        ids_.erase(ids_.begin() + selected_);
        if (!ids_.empty()) {
            Select(0);
        } else {
            selected_ = -1;
            settings_.defKeyId.clear();  // no signature is left to be the default
        }
    }
    return true;
}

bool IdSubmitForm::Deliver(IdFormHost& host, const std::string& text) {
    if (saveToFile) return Save(host, text) == 0;
    // Read once here, so the address used for the post and the settings named in a failure message
    // agree.
    const net::IdServerSettings server = net::ReadIdServerSettings();
    host.showProgress("Submit Signature to ID Server - Submitting... Please wait....",
                      "Submitting signature to ID Server. Please wait....");
    net::HttpHooks hooks;
    // The window's event pump is passed on to the post, so the form can repaint while it waits.
    hooks.pump = host.pump;
    hooks.sent = [&] {
        host.showProgress("Submit Signature to ID Server - Data sent. Waiting for reply....",
                          "Signature submitted. Waiting for the server reply...");
    };
    net::PostResult posted = net::PostIdRequest(server.server, action, text, hooks);
    switch (posted.outcome) {
    case net::PostOutcome::kSuccess:
        host.showProgress("Submit Signature to ID Server - Success.",
                          "Your signature has been successfully submitted to the ID Server.");
        platform::Ask(platform::VisibleLines(posted.replyBody), "Signature ID Successfully Submitted");  // the server's words
        return true;
    // Ends without offering a file, unlike the other failures below.
    case net::PostOutcome::kTooMuchData: Say(net::TooMuchDataMessage()); return false;
    default: break;
    }
    net::IdMessage m = net::UnableToSubmitMessage(posted.outcome, server);
    if (platform::Ask(m.text, m.title, PromptButtons::YesNo, PromptIcon::Warning) != PromptAnswer::Yes) return false;
    // Saving after a failed post counts as delivery, so Submit goes on to succeed and a revocation
    // or erasure still moves the signature.
    return Save(host, text) == 0;
}

int IdSubmitForm::Save(IdFormHost& host, const std::string& text) {
    std::optional<std::string> path = host.askSavePath(id() + ".ent", settings_.saveEntryDir);
    if (!path) return 1;
    // Stored before the write, so the folder is proposed next time even if writing fails. For
    // "/home/u/k.ent" it is "/home/u"; a cancelled dialog leaves the old folder.
    settings_.saveEntryDir = std::filesystem::path(*path).parent_path().string();
    int r = net::WriteIdEntryFile(*path, text);
    // Shown for success and failure alike, with r choosing the message.
    Say(net::SavedEntryMessage(r, *path, net::ReadIdServerSettings()));
    return r;
}

}  // namespace kx::sign_ui
