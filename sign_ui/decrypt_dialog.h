// "Enter Password For Decryption": the question of decryption on open, for
// a password container or for a file encrypted to one of the user's keys.
#pragma once
#include <string>

#include "crypto/verify_on_open.h"

class wxWindow;

namespace kx::sign_ui {

// The dialog's explanation for `question`.
std::string DecryptQuestionText(const crypto::SecretQuestion& question);

// Decrypt (with the entry in *secret), Load As Is or Cancel.
crypto::SecretAnswer AskDecryptionSecret(wxWindow* parent, const crypto::SecretQuestion& question, std::string* secret);

}  // namespace kx::sign_ui
