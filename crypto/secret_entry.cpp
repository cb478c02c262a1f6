/*
 * Runs the double entry of a secret and supplies the messages shown while a signature is
 * generated. The first Submit stores the entry in first_ and switches the prompt to confirmation;
 * the second compares and either accepts or discards the stored text and starts over with the
 * retry prompt. After acceptance, one of the Take methods turns first_ into a key and wipes it.
 * The key generation state only selects its texts from two flags, for a finished generation and an
 * entered pass phrase.
 */
#include "crypto/secret_entry.h"

#include "crypto/container.h"
#include "crypto/keyfile.h"
#include "crypto/wipe.h"

namespace kx::crypto {

const SecretEntry::Texts SecretEntry::kPassPhrase = {
    "Please enter a pass phrase:",
    "Please enter your pass phrase again for verification:",
    "Please enter your pass phrase:",
    "Pass phrase verification error! Please try again.",
    "",
};

const SecretEntry::Texts SecretEntry::kPassword = {
    "Please enter an encryption password. To obtain the full strength of Ttriple-DES, we recommend that you use a "
    "password at least 30 characters long.",
    "Please enter password again for confirmation.",
    "Please enter an encryption password. To obtain the full strength of Ttriple-DES, we recommend that you use a "
    "password at least 30 characters long.",
    "Password confirmation error. Please try again.",
    "Password Error",
};

SecretEntry::~SecretEntry() { SecureWipe(&first_); }

const char* SecretEntry::prompt() const {
    if (confirming_) return texts_.confirm_prompt;
    return retried_ ? texts_.retry_prompt : texts_.first_prompt;
}

// The caller's string is wiped on both submissions, so it must not be used afterwards. On a match
// first_ is kept, because the Take methods still need it.
SecretEntry::Outcome SecretEntry::Submit(std::string* entry) {
    if (!confirming_) {
        SecureWipe(&first_);
        first_.swap(*entry);
        SecureWipe(entry);
        confirming_ = true;
        return Outcome::kConfirm;
    }
    bool same = *entry == first_;
    SecureWipe(entry);
    confirming_ = false;
    if (!same) {
        SecureWipe(&first_);
        retried_ = true;
        return Outcome::kMismatch;
    }
    accepted_ = true;
    return Outcome::kAccepted;
}

// Works once per accepted entry, since first_ is wiped after the key is derived; the same holds
// for TakePasswordKey.
void SecretEntry::TakeDesKey(uint8_t des_key[8]) {
    PassPhraseDesKey(first_, des_key);
    SecureWipe(&first_);
}

void SecretEntry::TakePasswordKey(uint8_t key[24]) {
    PasswordKey(first_, key);
    SecureWipe(&first_);
}

const char* KeyGenDialogState::status() const {
    return generated_ ? "Signature Generation Status: Finished."
                      : "Signature Generation Status: Working.... Please wait...";
}

std::string KeyGenDialogState::text() const {
    // The pass phrase may be entered before generation ends, so this waiting message applies only
    // until generated_ is set.
    if (pass_phrase_ && !generated_) return "Pass phrase OK. Please wait for signature generation to complete.";
    if (generated_)
        return "Signature generation is completed. Please enter a pass phrase bellow\n"
               "to protect your signature file. A pass phrase is similar to a password,\n"
               "except it may contain several words. Using a long pass phrase is more\n"
               "secure than using a short password.";
    return "Digital signature generation requires a large amount of computation.\n"
           "Depending on the speed of your computer, it may take 15 to 30 minutes.\n";
}

const char* KeyGenDialogState::title() const {
    return generated_ ? "Signature Generation Finished. Please enter a pass phrase." : "";
}

}  // namespace kx::crypto
