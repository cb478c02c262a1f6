// The settings signing, verification and the key commands share between the
// window program and `kestrix`: their stored names and defaults, written
// here once. The window program keeps them in memory for the run and writes
// them at exit; the command-line tool reads and writes them at once.
#pragma once
#include <cstdint>
#include <string>

namespace kx::crypto {

namespace setting {
inline constexpr const char* kSection = "Settings";
inline constexpr const char* kUserDataDir = "UserDataDir";
inline constexpr const char* kSigFolder = "SigFolder";
inline constexpr const char* kEncounterRecFile = "EncounterRecFile";
inline constexpr const char* kDefKeyId = "DefKeyID";
inline constexpr const char* kMySerialNum = "MySerialNum";
inline constexpr const char* kDefTextModeExts = "DefTextModeExts";
inline constexpr const char* kOwnerName = "Defname";
inline constexpr const char* kPoolSeed = "bigrandstr";
}  // namespace setting

inline constexpr const char* kDefaultTextModeExts = ".txt;.htm;.html;";
inline constexpr size_t kMaxTextModeExts = 500;  // the list grows only below this length

struct SignatureSettings {
    std::string user_data_dir;   // ends in "/"
    std::string sig_folder;
    std::string encounter_file;
    std::string def_key_id;
    std::string text_mode_exts = kDefaultTextModeExts;  // lower case, each extension followed by ";"
    std::string owner_name;
};

// Every value from the store, with the defaults (the signature folder and
// the encounter file inside the user-data folder).
SignatureSettings ReadSignatureSettings();
// The two a signing may change: "DefKeyID" and "DefTextModeExts". False
// when they could not be stored.
bool WriteSigningChoices(const SignatureSettings& s);

// "MySerialNum" is read when signing and written after each signing.
int32_t ReadSerialNumber();
bool WriteSerialNumber(int32_t serial);
// The serial number of a document about to be signed, taken: read and
// moved on by one under the store's lock, so that runs signing at once get
// distinct, consecutive numbers. False when the new value was not stored.
bool TakeSerialNumber(int32_t* serial);
// A taken number whose signing failed: given back when no later one has
// been taken since, so a failure uses up no number.
void ReturnSerialNumber(int32_t serial);

// Whether `target`'s extension is in the text-mode list (case ignored).
bool TextModePreset(const std::string& exts, const std::string& target);
// After text mode was chosen: adds the target's extension when it is not
// listed and the list is shorter than 500 characters.
void RememberTextModeExt(std::string* exts, const std::string& target);

}  // namespace kx::crypto
