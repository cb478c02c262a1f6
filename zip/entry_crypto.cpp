/*
 * Holds the ciphers that unlock and lock ZIP entries, with helpers to wipe passwords and draw
 * random bytes. Both ciphers carry running state, so an entry's bytes must pass through in order,
 * though the pieces may have any length. The traditional cipher is ready once constructed; the AES
 * one needs a successful Start before Crypt, Authenticate or AuthCode. Crypt and Authenticate do
 * not call each other: the caller feeds the encrypted bytes to Authenticate itself and takes
 * AuthCode once, at the end.
 */
#include "zip/entry_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>

#include <cstring>

namespace kx::zip {
namespace {

// The CRC-32 table without the checksum's pre- and post-inversion, as the
// traditional cipher's key schedule uses it.
struct CrcTable {
    uint32_t t[256];
    CrcTable() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
    }
};
const CrcTable kCrc;

inline uint32_t CrcByte(uint32_t crc, uint8_t b) { return kCrc.t[(crc ^ b) & 0xff] ^ (crc >> 8); }

constexpr int kPbkdf2Rounds = 1000;
constexpr size_t kBlock = 16;
constexpr size_t kStreamBlocks = 512;  // keystream made per cipher call

}  // namespace

void WipeSecret(std::string& secret) {
    // clear() only resets the length, so the characters are overwritten first, with a call the
    // compiler may not drop as a dead store.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// ---- traditional ------------------------------------------------------------

TraditionalCipher::TraditionalCipher(const std::string& password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    // The password goes through the same key update as data, so an empty one leaves the starting
    // keys. A new attempt needs a new object, because the keys cannot be wound back.
    for (unsigned char c : password) Update(c);
}

TraditionalCipher::~TraditionalCipher() { OPENSSL_cleanse(keys_, sizeof keys_); }

void TraditionalCipher::Update(uint8_t plain) {
    keys_[0] = CrcByte(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813u + 1;
    keys_[2] = CrcByte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

uint8_t TraditionalCipher::KeyByte() const {
    // Setting bit 1 keeps t at 2 or more, and the 16-bit mask keeps the product within 32 bits.
    // With keys_[2] at 0x34567890, t is 0x7892, t * (t ^ 1) is 952740822, and bits 8 to 15 give
    // 0xAB.
    uint32_t t = (keys_[2] | 2) & 0xffff;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

void TraditionalCipher::Decrypt(uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        data[i] ^= KeyByte();
        // The keys advance on the plain byte, which exists only after the XOR.
        Update(data[i]);
    }
}

void TraditionalCipher::Encrypt(uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // Taken before Update, since the reader must form the same key byte without knowing this
        // plain byte yet.
        uint8_t k = KeyByte();
        Update(data[i]);
        data[i] ^= k;
    }
}

// ---- AES --------------------------------------------------------------------

struct AesCipher::State {
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* hmac = nullptr;
    uint64_t counter = 0;               // of the last block made
    uint8_t counters[kBlock * kStreamBlocks];
    uint8_t stream[kBlock * kStreamBlocks];
    // Starting at the full size marks the stream as spent, so the first Crypt fills it.
    size_t used = sizeof stream;        // keystream bytes already spent
    ~State() {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MAC_CTX_free(hmac);
        EVP_MAC_free(mac);
        OPENSSL_cleanse(stream, sizeof stream);
    }
};

AesCipher::AesCipher() : state_(std::make_unique<State>()) {}
AesCipher::~AesCipher() = default;

bool AesCipher::Start(const std::string& password, const uint8_t* salt, int strength,
                      uint8_t verifier[kAesVerifierSize]) {
    // For strength 3 the key is 32 bytes and 66 are derived: 0 to 31 the AES key, 32 to 63 the
    // HMAC key, 64 and 65 the verifier. That fills the buffer, so strength must stay within 1 to
    // 3.
    const size_t key = AesKeySize(strength);
    uint8_t derived[2 * 32 + kAesVerifierSize];
    const size_t derived_size = 2 * key + kAesVerifierSize;
    State& s = *state_;
    bool ok = PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt,
                                     static_cast<int>(AesSaltSize(strength)), kPbkdf2Rounds,
                                     static_cast<int>(derived_size), derived) == 1;
    const EVP_CIPHER* kind = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    if (ok) {
        s.cipher = EVP_CIPHER_CTX_new();
        // ECB without padding encrypts each counter block on its own, which yields the keystream;
        // libcrypto's own counter mode counts big-endian and would not match.
        ok = s.cipher && EVP_EncryptInit_ex(s.cipher, kind, nullptr, derived, nullptr) == 1 &&
             EVP_CIPHER_CTX_set_padding(s.cipher, 0) == 1;
    }
    if (ok) {
        s.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        s.hmac = s.mac ? EVP_MAC_CTX_new(s.mac) : nullptr;
        char digest[] = "SHA1";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        ok = s.hmac && EVP_MAC_init(s.hmac, derived + key, key, params) == 1;
    }
    if (ok) std::memcpy(verifier, derived + 2 * key, kAesVerifierSize);
    OPENSSL_cleanse(derived, sizeof derived);
    return ok;
}

void AesCipher::Crypt(uint8_t* data, size_t length) {
    State& s = *state_;
    while (length) {
        if (s.used == sizeof s.stream) {
            std::memset(s.counters, 0, sizeof s.counters);
            for (size_t b = 0; b < kStreamBlocks; ++b) {
                uint64_t c = ++s.counter;
                // Low byte first: counter 256 is stored as 00 01, and the block's upper eight
                // bytes stay zero.
                for (int i = 0; i < 8; ++i) s.counters[b * kBlock + i] = static_cast<uint8_t>(c >> (8 * i));
            }
            int n = 0;
            EVP_EncryptUpdate(s.cipher, s.stream, &n, s.counters, sizeof s.counters);
            s.used = 0;
        }
        // Leftover keystream carries over: after a first call of 100 bytes, the next one starts at
        // byte 100 of the 8192.
        size_t k = std::min(length, sizeof s.stream - s.used);
        const uint8_t* ks = s.stream + s.used;
        for (size_t i = 0; i < k; ++i) data[i] ^= ks[i];
        s.used += k;
        data += k;
        length -= k;
    }
}

void AesCipher::Authenticate(const uint8_t* data, size_t length) { EVP_MAC_update(state_->hmac, data, length); }

void AesCipher::AuthCode(uint8_t code[kAesAuthCodeSize]) {
    uint8_t full[EVP_MAX_MD_SIZE];
    size_t n = 0;
    EVP_MAC_final(state_->hmac, full, &n, sizeof full);
    // Only the first 10 of the 20 SHA-1 bytes are kept.
    std::memcpy(code, full, kAesAuthCodeSize);
}

bool RandomBytes(uint8_t* data, size_t length) {
    while (length) {
        // May deliver fewer bytes than asked or be interrupted by a signal, hence the loop; on
        // false the buffer may be partly filled.
        ssize_t n = getrandom(data, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace kx::zip
