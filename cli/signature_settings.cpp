/*
 * Gives the command-line tool its signature settings by calling crypto::ReadSignatureSettings
 * afresh in each getter, so nothing is cached here, and ties the program's entropy pool to the
 * stored seed for the life of a PoolSession.
 */
#include "cli/signature_settings.h"

#include "crypto/entropy_pool.h"
#include "crypto/signature_settings.h"
#include "platform/profile.h"

namespace kx::cli {

std::string UserDataDir() { return crypto::ReadSignatureSettings().user_data_dir; }

std::string SigFolder() { return crypto::ReadSignatureSettings().sig_folder; }

std::string EncounterFile() { return crypto::ReadSignatureSettings().encounter_file; }

std::string DefKeyId() { return crypto::ReadSignatureSettings().def_key_id; }

bool SetDefKeyId(const std::string& id) {
    // The whole record is read first because WriteSigningChoices takes a full SignatureSettings;
    // the other fields go back as they were read.
    crypto::SignatureSettings s = crypto::ReadSignatureSettings();
    s.def_key_id = id;
    return crypto::WriteSigningChoices(s);
}

bool TakeSerialNumber(int32_t* serial) { return crypto::TakeSerialNumber(serial); }

std::string OwnerName() { return crypto::ReadSignatureSettings().owner_name; }

PoolSession::PoolSession() {
    crypto::ProgramPool().Seed(
        platform::ProfileGetString(crypto::setting::kSection, crypto::setting::kPoolSeed, crypto::EntropyPool::kDefaultSeed));
}

PoolSession::~PoolSession() {
    platform::ProfileWriteString(crypto::setting::kSection, crypto::setting::kPoolSeed, crypto::ProgramPool().Save());
}

}  // namespace kx::cli
