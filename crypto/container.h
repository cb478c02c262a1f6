// Encrypted files (".kxe"). A password container holds the file's length
// and time in a first block, the file's bytes in 8-byte blocks and the
// length and time again in a trailer block, all Triple-DES (EDE, CBC, zero
// IV, one chain from the first block to the trailer) under a 24-byte key
// derived from the password. A public-key container puts in front of one
// the recipient's key digest and a session block squared modulo the
// recipient's modulus; the session key it carries protects the container.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/entropy_pool.h"
#include "crypto/key_record.h"
#include "crypto/md5.h"

namespace kx::crypto {

constexpr uint32_t kPasswordMagic = 0x215D5773;
constexpr uint32_t kPublicKeyMagic = 0x215D5772;
constexpr uint32_t kContainerMagic2 = 0x43C46FFF;
constexpr long kPublicKeyHeaderSize = 152;  // where the nested password container starts

enum class Encryption { kNone, kPassword, kPublicKey };

struct EncryptionInfo {
    Encryption kind = Encryption::kNone;
    std::string recipient_id;  // public-key containers: the recipient's Signature ID
};
EncryptionInfo DetectEncryption(const std::string& path);

// K = MD5(P) || bytes 0-7 of MD5(MD5(P) || P || P).
void PasswordKey(std::string_view password, uint8_t key[24]);

// Results of the container functions.
enum ContainerResult {
    kContainerOk = 0,
    kNotContainer = 1,           // not a container of the kind asked for
    kContainerWrongKey = 2,      // the key check failed: wrong password; UnwrapSessionKey: not for this key
    kContainerDamaged = 3,       // the key check passed but the container does not end as it must
    kContainerCannotOpen = -1,   // the source
    kContainerCannotCreate = -2, // the target
    kContainerReadError = -3,
    kContainerWriteError = -4,
    kContainerAborted = -5,
};

// 0 or a negative ContainerResult. `append` adds the container to an existing target.
int EncryptWithPassword(const uint8_t key[24], const std::string& source, const std::string& target, bool append,
                        uint32_t time, const DigestProgress& progress = {});
// A ContainerResult. The key check is the first block's length against the
// file's size; with it passed, a trailer that does not match is damage. The target is written through a temporary file and only replaced
// when the whole container checked out, so a wrong password leaves it as it was.
int DecryptWithPassword(const uint8_t key[24], const std::string& source, long start_offset,
                        const std::string& target, const DigestProgress& progress = {}, uint32_t* time = nullptr);

// Draws the session block from `pool` (after mixing in fresh system
// randomness), writes the public-key header and appends a password
// container under the session key. Codes as EncryptWithPassword.
int EncryptWithPublicKey(const uint32_t n[32], uint32_t t0, uint32_t t1, uint32_t time, const std::string& source,
                         const std::string& target, EntropyPool& pool, const DigestProgress& progress = {});

// The session block m (32 words) and key (24 bytes) drawn from the pool;
// the pool bytes they came from are rehashed at once.
void DrawSessionBlock(EntropyPool& pool, uint32_t time, uint32_t m[32], uint8_t session_key[24]);

// 0 with the session key and encryption time; kNotContainer (not a public-key
// container), kContainerWrongKey (not encrypted for this key), or
// kContainerCannotOpen, kContainerReadError.
int UnwrapSessionKey(const KeyRecord& key, const std::string& path, uint8_t session_key[24], uint32_t* time);

}  // namespace kx::crypto
