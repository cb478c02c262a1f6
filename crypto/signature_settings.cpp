/*
 * Loads the signing settings from the profile store, writes back the two that signing changes, and
 * hands out serial numbers. Settings travel in a struct that callers may alter in memory until
 * WriteSigningChoices stores its key ID and extension list. The serial number bypasses that struct
 * and is read from the profile at each use.
 */
#include "crypto/signature_settings.h"

#include <filesystem>

#include "crypto/encounter.h"
#include "crypto/keyfile.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace kx::crypto {

namespace pf = kx::platform;

SignatureSettings ReadSignatureSettings() {
    SignatureSettings s;
    // Must come first, since the default signature folder and encounter file are derived from it.
    s.user_data_dir =
        pf::WithSlash(pf::ProfileGetString(setting::kSection, setting::kUserDataDir, pf::DefaultUserDataDir()));
    s.sig_folder = pf::ProfileGetString(setting::kSection, setting::kSigFolder, DefaultSigFolder(s.user_data_dir));
    s.encounter_file =
        pf::ProfileGetString(setting::kSection, setting::kEncounterRecFile, DefaultEncounterFile(s.user_data_dir));
    s.def_key_id = pf::ProfileGetString(setting::kSection, setting::kDefKeyId, "");
    s.text_mode_exts = pf::AsciiLower(pf::ProfileGetString(setting::kSection, setting::kDefTextModeExts, kDefaultTextModeExts));
    s.owner_name = pf::ProfileGetString(setting::kSection, setting::kOwnerName, "");
    return s;
}

bool WriteSigningChoices(const SignatureSettings& s) {
    pf::RegistryBatch batch(pf::Hive::CurrentUser);
    pf::ProfileWriteString(setting::kSection, setting::kDefKeyId, s.def_key_id);
    pf::ProfileWriteString(setting::kSection, setting::kDefTextModeExts, pf::AsciiLower(s.text_mode_exts));
    return batch.Finish();
}

int32_t ReadSerialNumber() { return pf::ProfileGetInt(setting::kSection, setting::kMySerialNum, 0); }

bool WriteSerialNumber(int32_t serial) { return pf::ProfileWriteInt(setting::kSection, setting::kMySerialNum, serial); }

bool TakeSerialNumber(int32_t* serial) {
    pf::RegistryBatch batch(pf::Hive::CurrentUser);
    *serial = ReadSerialNumber();
    // The stored value is the next number to hand out: with 7 stored, the caller gets 7 and 8
    // remains.
    WriteSerialNumber(*serial + 1);
    return batch.Finish();
}

void ReturnSerialNumber(int32_t serial) {
    pf::RegistryBatch batch(pf::Hive::CurrentUser);
    // Steps back only if no later number was taken. After 7 is taken, a stored 8 returns to 7, but
    // a stored 9 stays, leaving a gap instead of issuing 8 twice.
    if (ReadSerialNumber() == serial + 1) WriteSerialNumber(serial);
    batch.Finish();
}

static std::string ExtensionOf(const std::string& target) {
    return pf::AsciiLower(std::filesystem::path(target).extension().string());
}

bool TextModePreset(const std::string& exts, const std::string& target) {
    std::string ext = ExtensionOf(target);
    // The extension's dot and the added semicolon delimit the match, so ".c" does not match
    // ".cpp;".
    return !ext.empty() && pf::AsciiLower(exts).find(ext + ";") != std::string::npos;
}

void RememberTextModeExt(std::string* exts, const std::string& target) {
    std::string ext = ExtensionOf(target);
    // A non-empty list must already end in a semicolon, or the appended extension would fuse with
    // the last entry.
    if (ext.empty() || TextModePreset(*exts, target) || exts->size() >= kMaxTextModeExts) return;
    *exts = pf::AsciiLower(*exts) + ext + ";";
}

}  // namespace kx::crypto
