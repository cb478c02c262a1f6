// The two ways a ZIP entry is encrypted, for both sides: the traditional
// PKWARE stream cipher (keys updated with CRC-32 from every plain byte,
// a 12-byte header ending in a check byte), and WinZip AES (AE-1, AE-2):
// PBKDF2-HMAC-SHA1 with 1000 rounds gives the AES key, the HMAC key and
// a 2-byte password verifier; the data is AES in counter mode with a
// little-endian counter from 1, and a 10-byte HMAC-SHA1 over the encrypted
// data follows it. AES, SHA-1 and PBKDF2 come from libcrypto.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kx::zip {

// Overwrites a secret in memory so that it does not linger after use.
void WipeSecret(std::string& secret);

constexpr size_t kTraditionalHeaderSize = 12;

class TraditionalCipher {
public:
    explicit TraditionalCipher(const std::string& password);
    ~TraditionalCipher();
    void Decrypt(uint8_t* data, size_t length);
    void Encrypt(uint8_t* data, size_t length);

private:
    void Update(uint8_t plain);
    uint8_t KeyByte() const;
    uint32_t keys_[3];
};

constexpr size_t kAesVerifierSize = 2;
constexpr size_t kAesAuthCodeSize = 10;
// The salt's length for key strength 1, 2 or 3 (128, 192, 256 bits).
inline size_t AesSaltSize(int strength) { return 4 + 4 * static_cast<size_t>(strength); }
inline size_t AesKeySize(int strength) { return 8 + 8 * static_cast<size_t>(strength); }

class AesCipher {
public:
    AesCipher();
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;
    // Derives the keys from the password and salt; `verifier` receives the
    // two verifier bytes. False when libcrypto fails.
    bool Start(const std::string& password, const uint8_t* salt, int strength, uint8_t verifier[kAesVerifierSize]);
    // Counter-mode encryption and decryption are the same.
    void Crypt(uint8_t* data, size_t length);
    // The authentication code covers the encrypted bytes.
    void Authenticate(const uint8_t* data, size_t length);
    void AuthCode(uint8_t code[kAesAuthCodeSize]);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Fills `data` from the system's random source; false when it fails.
bool RandomBytes(uint8_t* data, size_t length);

}  // namespace kx::zip
