// The Rabin-Williams signature with message recovery (public exponent 2,
// 1024-bit modulus) over a 32-byte signed message, with the ISO/IEC 9796-1
// message representative, and the text signatures built on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/key_record.h"
#include "crypto/md5.h"

namespace kx::crypto {

constexpr size_t kSignedMessageSize = 32;
constexpr int kRepresentativeBytes = 128;

// The signed message: digest, T0, T1, then the caller's values A and B,
// the four numbers big-endian.
struct SignedMessage {
    uint8_t digest[kMd5Size];
    uint32_t t0, t1, a, b;
};
void EncodeSignedMessage(const SignedMessage& message, uint8_t out[kSignedMessageSize]);
SignedMessage DecodeSignedMessage(const uint8_t in[kSignedMessageSize]);

// The representative IR (32 words) of a message of `bits` bits (1 to 512),
// message byte 0 least significant.
void MessageRepresentative(const uint8_t* message, int bits, uint32_t ir[kModulusWords]);

// With the private key, plus = (s_p*c_p + s_q*c_q) mod n and minus =
// (s_p*c_p - s_q*c_q) mod n, where s_p = x^((p+1)/4) mod p and s_q likewise
// mod q: square roots of x (or of n - x) when x is a square modulo both
// primes or minus one. Either output may be null.
void CrtRoots(const KeyRecord& key, const uint32_t x[kModulusWords], uint32_t plus[kModulusWords],
              uint32_t minus[kModulusWords]);

// Signs a 32-byte message: 0, or kSignNotInvertible when the representative
// shares a factor with n.
constexpr int kSignNotInvertible = -1;
int SignMessage(const KeyRecord& key, const uint8_t message[kSignedMessageSize],
                uint32_t signature[kModulusWords]);

// Recovery errors.
constexpr int kRecoverBadSquare = 10;       // s^2 mod n is not 6, 3, 7 or 2 mod 8 (or s >= n)
constexpr int kRecoverBadForcing = 22;      // the low nibble of the representative is not 6
constexpr int kRecoverNoPadding = 23;       // no pair marks the message length
constexpr int kRecoverBadPadding = 24;      // padding indicator above 8
constexpr int kRecoverPaddingBitsSet = 25;  // padding bits of the top message byte are set
constexpr int kRecoverMismatch = 26;        // the representative does not re-encode

// The longest message the representative can carry: one byte per pair.
constexpr size_t kMaxRecoveredBytes = 64;

// Recovers the message from signature s with modulus n: 0 with the message
// bytes in `message` and its length in bits, or a recovery error.
int RecoverMessage(const uint32_t n[kModulusWords], const uint32_t signature[kModulusWords],
                   uint8_t message[kMaxRecoveredBytes], int* bits);

// Validity of a key at `now`: 0 current, 1 expired (now > T1), 2 not yet
// valid (now < T0, which is checked first).
int CheckValidity(uint32_t t0, uint32_t t1, uint32_t now);
uint32_t CurrentTime();  // seconds since 1970 GMT, 32 bits

// Signs the message of a digest, the key's T0 and T1, and A and B.
int SignDigest(const KeyRecord& key, const uint8_t digest[kMd5Size], uint32_t a, uint32_t b,
               uint32_t signature[kModulusWords]);

// Signs the normalised digest of a zero-terminated text with A and B.
int SignText(const KeyRecord& key, const char* text, uint32_t a, uint32_t b, uint32_t signature[kModulusWords]);

// Verify-text results besides CheckValidity's 0, 1 and 2.
constexpr int kVerifyRecoveryFailed = -1;
constexpr int kVerifyWrongLength = -2;
constexpr int kVerifyDigestDiffers = -3;
constexpr int kVerifyKeyDiffers = -4;  // T0 or T1 in the message differ from the key's

// Verifies a signature over a digest made with the key (n, T0, T1): the
// message must be 256 bits with that digest, T0 and T1; then the key's
// validity now. On 0, 1 or 2 also returns A and B (either may be null).
int VerifyDigest(const uint32_t n[kModulusWords], uint32_t t0, uint32_t t1, const uint32_t signature[kModulusWords],
                 const uint8_t digest[kMd5Size], uint32_t* a, uint32_t* b);

// Verifies a text signature made with the key (n, T0, T1); on 0, 1 or 2
// also returns A and B (either pointer may be null).
int VerifyText(const uint32_t n[kModulusWords], uint32_t t0, uint32_t t1, const uint32_t signature[kModulusWords],
               const char* text, uint32_t* a, uint32_t* b);

}  // namespace kx::crypto
