#include "cli/signature_settings.h"

#include "crypto/entropy_pool.h"
#include "platform/folders.h"
#include "platform/profile.h"

namespace kx::cli {
namespace {

constexpr char kSettings[] = "Settings";

}  // namespace

std::string UserDataDir() {
    return platform::WithSlash(platform::ProfileGetString(kSettings, "UserDataDir", platform::DefaultUserDataDir()));
}

std::string SigFolder() { return platform::ProfileGetString(kSettings, "SigFolder", UserDataDir() + "sig/"); }

std::string EncounterFile() {
    return platform::ProfileGetString(kSettings, "EncounterRecFile", UserDataDir() + "ENCOUNT.DAT");
}

std::string DefKeyId() { return platform::ProfileGetString(kSettings, "DefKeyID", ""); }

void SetDefKeyId(const std::string& id) { platform::ProfileWriteString(kSettings, "DefKeyID", id); }

int32_t NextSerialNumber() { return platform::ProfileGetInt(kSettings, "MySerialNum", 0); }

void SetNextSerialNumber(int32_t serial) { platform::ProfileWriteInt(kSettings, "MySerialNum", serial); }

std::string OwnerName() { return platform::ProfileGetString(kSettings, "Defname", ""); }

PoolSession::PoolSession() {
    crypto::ProgramPool().Seed(platform::ProfileGetString(kSettings, "bigrandstr", crypto::EntropyPool::kDefaultSeed));
}

PoolSession::~PoolSession() { platform::ProfileWriteString(kSettings, "bigrandstr", crypto::ProgramPool().Save()); }

}  // namespace kx::cli
