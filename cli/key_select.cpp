#include "cli/key_select.h"

#include <strings.h>

#include "cli/signature_settings.h"
#include "crypto/keyfile.h"
#include "crypto/wipe.h"

namespace kx::cli {

std::string KeyFileError(int code, const std::string& folder, const std::string& id) {
    std::string path = crypto::SignatureFilePath(folder, id, ".key");
    switch (code) {
        case -1: return "Cannot open signature file:\n" + path + "\n\nFile does not exist or locked by another program.";
        case -3: return "Pass phrase not correct.";
        case crypto::kKeyIdMismatch:
        case -2:
        case -4: return "Signature data is corrupted for:\n" + id + "\nThe signature file is corrupted.\nDo not use this signature.";
        default: return "Error reading signature file!";
    }
}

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
        for (const std::string& k : keys.ids)
            if (strcasecmp(k.c_str(), wanted.c_str()) == 0) *id = k;
        if (id->empty()) {
            *error = "No key " + wanted + " in the signature folder:\n" + folder;
            return false;
        }
    }
    uint32_t n[32], t0, t1;
    int r = crypto::ReadPublicKeyOfId(folder, *id, n, &t0, &t1);
    if (r != 0) {
        *error = KeyFileError(r, folder, *id);
        return false;
    }
    std::string pass_phrase;
    if (!ReadSecret(source, ("Pass phrase for " + *id + ":").c_str(), &pass_phrase, error)) return false;
    uint8_t des_key[8];
    crypto::PassPhraseDesKey(pass_phrase, des_key);
    crypto::SecureWipe(&pass_phrase);
    r = crypto::ReadKeyFileOfId(folder, *id, des_key, key);
    crypto::SecureWipe(des_key, sizeof des_key);
    if (r != 0) {
        *error = KeyFileError(r, folder, *id);
        return false;
    }
    return true;
}

}  // namespace kx::cli
