// Choosing and unlocking one of the user's keys for a signing command: the
// signing dialog's checks without the dialog.
#pragma once
#include <string>

#include "cli/secret_input.h"
#include "crypto/key_record.h"

namespace kx::cli {

// The key `wanted` (empty: the default of the signature folder), unlocked
// with a pass phrase from `source`. False with a message in *error.
bool UnlockKey(const std::string& wanted, const SecretSource& source, crypto::KeyRecord* key, std::string* id,
               std::string* error);

}  // namespace kx::cli
