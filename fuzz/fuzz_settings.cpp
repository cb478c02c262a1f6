// The settings readers on any hive file: the main program's settings and
// wizard settings, the signature settings, and the trust records with the
// encounter chains they point to. Reading never crashes, and the values read
// are the ones the program can use.
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/shell/settings.h"
#include "crypto/signature_settings.h"
#include "crypto/trust.h"
#include "fuzz_support.h"
#include "platform/registry.h"

namespace pf = kx::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path dir = kx::fuzz::PrivateDir();
    std::filesystem::create_directories(dir / "registry");
    kx::fuzz::WriteInput(pf::HiveFilePath(pf::Hive::CurrentUser), data, size);
    pf::SetRegistryDamageReporter([](const std::string&) {});
    pf::ResetRegistryCache();

    // Reading the settings moves to the stored input folder: come back.
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    kx::app::RunFolders folders;
    folders.UserDataDir = (dir / "user").string() + "/";
    kx::app::Settings s = kx::app::DefaultSettings(folders);
    kx::app::ReadSettings(s);
    kx::app::ReadWizardSettings(s);
    if (chdir(cwd) != 0) std::abort();

    kx::crypto::SignatureSettings sig = kx::crypto::ReadSignatureSettings();
    if (sig.user_data_dir.empty() || sig.user_data_dir.back() != '/') std::abort();
    for (char c : sig.text_mode_exts)
        if (c >= 'A' && c <= 'Z') std::abort();  // kept in lower case

    std::vector<std::string> ids;
    kx::crypto::ListTrustIds(&ids);
    for (const std::string& id : ids) {
        kx::crypto::TrustRecord rec;
        kx::crypto::ReadTrustRecord(id, &rec);
        const int32_t state = kx::crypto::TrustState(rec.n.data(), rec.t0, rec.t1);
        if (state != kx::crypto::kTrusted && state != kx::crypto::kDistrusted && state != kx::crypto::kUnknown)
            std::abort();
        kx::crypto::IsOwnSignature(id);
        kx::crypto::ReadEncounters((dir / "ENCOUNT.DAT").string(), id);
    }
    return 0;
}
