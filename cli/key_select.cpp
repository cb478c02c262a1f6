/*
 * Picks a key from the signature folder, reads its public part, asks for the pass phrase and reads
 * the key file with the DES key derived from it. Each step returns early on failure, so later
 * steps can rely on the earlier ones.
 */
#include "cli/key_select.h"

#include <strings.h>

#include "cli/crypto_messages.h"
#include "cli/signature_settings.h"
#include "crypto/keyfile.h"
#include "crypto/wipe.h"

namespace kx::cli {

bool UnlockKey(const std::string& wanted, const SecretSource& source, crypto::KeyRecord* key, std::string* id,
               std::string* error) {
    std::string folder = SigFolder();
    crypto::KeyList keys = crypto::ListKeys(folder, DefKeyId());
    if (keys.ids.empty()) {
        *error = "No signature found in the signature folder:\n" + folder +
                 "\n\nIf you have not generated a signature, generate one with 'kestrix keygen'.";
        return false;
    }
    *id = keys.ids[keys.default_index];
    if (!wanted.empty()) {
        id->clear();
        // *id takes the spelling found in the folder, not the one typed. If two names differ only
        // in case, the last one listed wins.
        for (const std::string& k : keys.ids)
            if (strcasecmp(k.c_str(), wanted.c_str()) == 0) *id = k;
        if (id->empty()) {
            *error = "No key " + wanted + " in the signature folder:\n" + folder;
            return false;
        }
    }
    uint32_t n[32], t0, t1;
    // Done before the prompt, so that an unreadable key fails before the user types anything; only
    // the result code is used.
    int r = crypto::ReadPublicKeyOfId(folder, *id, n, &t0, &t1);
    if (r != crypto::kKeyFileOk) {
        *error = KeyFileError(r, folder, *id);
        return false;
    }
    std::string pass_phrase;
    if (!ReadSecret(source, ("Pass phrase for " + *id + ":").c_str(), &pass_phrase, error)) return false;
    uint8_t des_key[8];
    crypto::PassPhraseDesKey(pass_phrase, des_key);
    crypto::SecureWipe(&pass_phrase);
    r = crypto::ReadKeyFileOfId(folder, *id, des_key, key);
    // Wiped before `r` is tested, so that the failure return passes through the wipe as well.
    crypto::SecureWipe(des_key, sizeof des_key);
    if (r != crypto::kKeyFileOk) {
        *error = KeyFileError(r, folder, *id);
        return false;
    }
    return true;
}

}  // namespace kx::cli
