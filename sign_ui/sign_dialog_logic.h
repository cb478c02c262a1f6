// The logic of the "Sign File:" dialog without its window: the user's
// signatures with the default selected, the information shown for the
// selected one (its validity, a key file that cannot be opened or is
// corrupted, its certificate list or signer information), the serial
// number, and unlocking the key with the pass phrase.
#pragma once
#include <string>
#include <vector>

#include "crypto/certificate.h"
#include "crypto/key_record.h"
#include "crypto/signature_settings.h"

namespace kx::sign_ui {

class SignDialogLogic {
public:
    explicit SignDialogLogic(crypto::SignatureSettings& settings);
    ~SignDialogLogic();

    // Lists the keys; false (after the "Signature Not Found" message) when
    // there are none and the dialog closes as cancelled.
    bool Load();
    const std::vector<std::string>& ids() const { return ids_; }
    int selected() const { return selected_; }
    // Selects a signature and stores it as "DefKeyID". A corrupted key file
    // asks whether to remove it; Yes lists again (false when none is left).
    bool Select(int index);
    const std::string& info() const { return info_; }
    bool usable() const { return usable_; }
    bool hasCertificates() const { return !certificates_.empty(); }
    const std::vector<crypto::Certificate>& certificates() const { return certificates_; }
    bool hasSignerInfo() const { return !signer_name_.empty(); }
    const std::string& signerName() const { return signer_name_; }
    const std::string& signerOther() const { return signer_other_; }

    // OK: 0 with the key; -3 the pass phrase is wrong (the message was
    // shown, the dialog stays open); another code after its message.
    int Unlock(std::string* pass_phrase);
    const crypto::KeyRecord& key() const { return key_; }
    const std::string& id() const { return ids_.at(size_t(selected_)); }

private:
    crypto::SignatureSettings& settings_;
    std::vector<std::string> ids_;
    int selected_ = -1;
    std::string info_;
    bool usable_ = false;
    std::vector<crypto::Certificate> certificates_;
    std::string signer_name_, signer_other_;
    crypto::KeyRecord key_{};
};

}  // namespace kx::sign_ui
