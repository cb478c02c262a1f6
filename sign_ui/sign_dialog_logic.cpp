/*
 * Lists the signatures in the folder, describes the selected one and unlocks its private key with
 * a pass phrase. Load fills the list and hands the default to Select, which replaces everything
 * shown about the previous signature; removing a corrupted one leads from Select back into Load.
 * Unlock works on the current selection, so Load must have succeeded first. The unlocked key stays
 * in the object until the next Unlock or the destructor wipes it.
 */
#include "sign_ui/sign_dialog_logic.h"

#include <cstdio>
#include <filesystem>

#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signer_info.h"
#include "crypto/time_text.h"
#include "crypto/wipe.h"
#include "platform/prompter.h"
#include "platform/visible_text.h"

namespace kx::sign_ui {

using namespace crypto;
using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

// Keeps a reference, so the settings must outlive this object; Select writes the chosen ID into
// them.
SignDialogLogic::SignDialogLogic(SignatureSettings& settings) : settings_(settings) {}

SignDialogLogic::~SignDialogLogic() { WipeKeyRecord(key_); }

bool SignDialogLogic::Load() {
    KeyList keys = ListKeys(settings_.sig_folder, settings_.def_key_id);
    ids_ = keys.ids;
    if (ids_.empty()) {
        platform::Ask("No signature found in the signature folder:\n" + settings_.sig_folder +
                          "\n\nIf the folder is on a floppy disk or other removable medium "
                          "and it is not properly inserted into the correct drive, please correct the problem and "
                          "try again.\n\n"
                          "If your signature files are in a different folder, please change the signature folder "
                          "using \"Options - File Locations..\" menu command.\n\n"
                          "If you have not generated a signature, you should generate one (using \"Signature - New "
                          "Signature\" menu command) before signing files.",
                      "Signature Not Found", PromptButtons::Ok, PromptIcon::Warning);
        return false;
    }
    // The result is Select's, which can be false if the user removes the last corrupted signature
    // there.
    return Select(keys.default_index);
}

bool SignDialogLogic::Select(int index) {
    selected_ = index;
    // This refers into ids_, which Load replaces, so it must not be used once Load has been called
    // below.
    const std::string& id = ids_.at(size_t(index));
    settings_.def_key_id = id;
    // Cleared before the file is read, so that the early returns below leave no certificates or
    // signer name of the previous selection and keep the signature unusable.
    certificates_.clear();
    signer_name_.clear();
    signer_other_.clear();
    usable_ = false;
    uint32_t n[32], t0 = 0, t1 = 0;
    int r = ReadPublicKeyOfId(settings_.sig_folder, id, n, &t0, &t1);
    if (r == -1) {
        info_ = "Cannot open this signature file.\n(May be locked by another program)\n";
        // True although the key is unusable: the selection stands and info_ tells why, while false
        // is kept for an empty list.
        return true;
    }
    if (r == kKeyFileReadError) {
        info_ = "Cannot read this signature file.\n(Read error)\n";
        return true;
    }
    // Any other nonzero code counts as corrupted data.
    if (r != 0) {
        // Yes deletes the private key: Enter must not.
        if (platform::Ask("Signature data is corrupted for:\n" + platform::VisibleText(id) + "\nDo you want to remove this signature?",
                          "Signature Data Corrupted", PromptButtons::YesNo, PromptIcon::Warning, PromptAnswer::No) ==
            PromptAnswer::Yes) {
            // With an error code, remove does not throw, for example when there is no .txt file
            // beside the key.
            std::error_code ec;
            std::filesystem::remove(SignatureFilePath(settings_.sig_folder, id, ".key"), ec);
            std::filesystem::remove(SignatureFilePath(settings_.sig_folder, id, ".txt"), ec);
            return Load();
        }
        info_ = "The signature file is corrupted.\nDo not use this signature.\n";
        return true;
    }
    usable_ = true;
    info_ = "ID=" + id + "\n" + GmtText(t0, "Valid From: %b %d, %Y %H:%M:%S GMT\n") +
            GmtText(t1, "            To: %b %d, %Y %H:%M:%S GMT");
    // Signer information is only the fallback when the certificate list does not load; clearing
    // first discards whatever a failed load left behind, so hasCertificates stays false.
    if (!LoadCertificateList(settings_.sig_folder, id, CurrentTime(), &certificates_)) {
        certificates_.clear();
        SignerInfoFields fields;
        if (ReadSignerInfoFile(settings_.sig_folder, id, &fields)) ComposeSignerInfo(fields, &signer_name_, &signer_other_);
    }
    return true;
}

int SignDialogLogic::Unlock(std::string* pass_phrase) {
    // Before a successful Load selected_ is -1, which becomes a huge index and makes at() throw.
    const std::string& id = this->id();
    uint8_t des_key[8];
    PassPhraseDesKey(*pass_phrase, des_key);
    // The caller's pass phrase is wiped whatever the outcome, so a retry after -3 needs it typed
    // again.
    SecureWipe(pass_phrase);
    // A key from an earlier Unlock is wiped before the record is filled again.
    WipeKeyRecord(key_);
    int r = ReadKeyFileOfId(settings_.sig_folder, id, des_key, &key_);
    // Wiped before the result is looked at, so no return path or message box leaves the derived
    // key on the stack.
    SecureWipe(des_key, sizeof des_key);
    if (r == 0) return 0;
    if (r == -1)
        platform::Ask("Cannot open signature file:\n" + platform::VisibleText(SignatureFilePath(settings_.sig_folder, id, ".key")) +
                          "\n\nFile does not exist or locked by another program. "
                          "\n\nIf the file is on a floppy disk or other removable medium, please make sure that it "
                          "is properly inserted into the correct drive and try again.",
                      "Error Opening Signature File", PromptButtons::Ok, PromptIcon::Error);
    else if (r == -3)
        platform::Ask("Pass phrase not correct. Please try again.", "Pass phrase not correct", PromptButtons::Ok,
                      PromptIcon::Warning);
    else
        platform::Ask("Error reading signature file!", "Signature file read error", PromptButtons::Ok,
                      PromptIcon::Error);
    return r;
}

}  // namespace kx::sign_ui
