// Key files in the signature folder. Per key, named by its Signature ID:
// ".key" the private key file (the private words DES-encrypted under the
// pass phrase, the modulus and validity in the clear), ".txt" the readable
// public signature file, and optionally ".cel" and ".nci".
#pragma once
#include <cstdint>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/key_record.h"

namespace kx::crypto {

constexpr uint8_t kKeyFileCurrent = 0xBA;  // last magic byte of the current form
constexpr uint8_t kKeyFileOlder = 0xBB;    // older form: no creation time, no reserved word

// folder + "/" (when missing) + id + ext.
// "SigFolder"'s default: the signature folder inside the user-data folder
// (which ends in "/").
std::string DefaultSigFolder(const std::string& user_data_dir);

std::string SignatureFilePath(const std::string& folder, const std::string& id, const char* ext);

// The DES key: MD5 of the pass phrase (cut to 256 characters) padded with
// zero bytes to 256, bytes 0-7.
void PassPhraseDesKey(std::string_view pass_phrase, uint8_t des_key[8]);

// Results of the key-file readers and writer.
enum KeyFileResult {
    kKeyFileOk = 0,
    kKeyFileShortWrite = -1,
    kKeyFileCannotOpen = -1,
    kKeyFileReadError = -2,
    kKeyFileWrongPassPhrase = -3,
    kKeyFileNotKeyFile = -4,
    kKeyIdMismatch = -5,  // the public part does not have the ID the file is named by (copied under another name)
};

// 0 or kKeyFileShortWrite. `form` is the last magic byte (0xBA or 0xBB).
int WriteKeyFile(const KeyRecord& key, const uint8_t des_key[8], FILE* file, uint8_t form = kKeyFileCurrent);
// 0, kKeyFileReadError, kKeyFileNotKeyFile or kKeyFileWrongPassPhrase.
int ReadKeyFile(const uint8_t des_key[8], FILE* file, KeyRecord* key);
// The modulus and validity without the pass phrase: 0, kKeyFileReadError or
// kKeyFileNotKeyFile.
int ReadPublicKey(FILE* file, uint32_t n[32], uint32_t* t0, uint32_t* t1);

// The key file of `id` in `folder`, checked the way signing checks it: 0 with
// the public part, kKeyFileCannotOpen, kKeyFileReadError or kKeyIdMismatch.
int ReadPublicKeyOfId(const std::string& folder, const std::string& id, uint32_t n[32], uint32_t* t0, uint32_t* t1);
// Then the private part with `des_key`: those results or ReadKeyFile's.
int ReadKeyFileOfId(const std::string& folder, const std::string& id, const uint8_t des_key[8], KeyRecord* key);

// Creates (or empties) `path` with exactly `mode`, whatever the umask, open
// for reading and writing as `stdio_mode` says.
FILE* CreateFileWithMode(const std::string& path, mode_t mode, const char* stdio_mode = "wb");
// Opens `path` for writing readable by its owner only.
FILE* CreatePrivateFile(const std::string& path);

// The public signature file's text (CR LF line ends), and reading one back:
// true with n, T0, T1 when it holds a public key whose ID matches its
// "Signature ID:" line.
std::string PublicSignatureText(const uint32_t n[32], uint32_t t0, uint32_t t1);
bool ReadPublicSignatureText(const std::string& text, uint32_t n[32], uint32_t* t0, uint32_t* t1);

// True for a Signature ID followed by ".key" whose file starts with the magic.
bool IsKeyFileName(const std::string& path);
// 32 letters and digits with dashes at the ID's positions 5, 10, 16, 17, 22 and 27.
bool IsSignatureIdText(std::string_view text);

struct KeyList {
    std::vector<std::string> ids;
    int default_index = -1;  // -1 when there are none
};
// The valid key files of `folder`; the default is the one equal to
// `def_key_id` (first 32 characters, any case), else the newest key file.
KeyList ListKeys(const std::string& folder, const std::string& def_key_id);

// 1 exists, 2 created, 0 failed; with `show_errors` a failure is reported.
int EnsureFolder(const std::string& path, bool show_errors);

// Saving a new key: the steps after generation, minus the dialogs.
enum SaveKeyResult {
    kSaveKeyOk = 0,
    kSaveKeyNoFolder = 1,     // "Cannot find or create the Signature Folder"
    kSaveKeyCannotOpen = 2,   // the ".key" file cannot be created
    kSaveKeyWriteFailed = 3,  // writing the ".key" file failed
    kSaveKeyReadBack = 4,     // reading it back with the same DES key failed
    kSaveKeyPublicOpen = 5,   // the ".txt" file cannot be created
    kSaveKeyPublicWrite = 6,  // writing the ".txt" file failed
};
// Writes the key's ".key" and ".txt" files in `folder` and returns the ID in
// `*id`: both are written beside their names and renamed into place only
// when complete, so a failure leaves neither. The trust record and
// "DefKeyID" are the caller's.
int SaveKeyFiles(const std::string& folder, const KeyRecord& key, const uint8_t des_key[8], std::string* id);
// Removes the two files of a key whose trust record could not be stored.
void RemoveKeyFiles(const std::string& folder, const std::string& id);

// Writes `data` to a temporary file beside `path` and renames it over `path`.
bool WriteFileAtomically(const std::string& path, const std::string& data);

}  // namespace kx::crypto
