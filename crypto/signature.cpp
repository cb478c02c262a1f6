// Rabin-Williams signing and recovery with the ISO/IEC 9796-1 representative.
//
// Why the four cases of recovery: p = 3 and q = 7 (mod 8) make n = 5 (mod 8),
// (2/n) = -1 and -1 a non-residue modulo both primes. Signing halves IR when
// (IR/n) = -1, so the value it takes the root of always has Jacobi symbol 1
// and is a square modulo both primes or minus one. The square of the
// signature is then IR, n - IR, IR/2 or n - IR/2, which are 6, 7, 3 and 2
// (mod 8) because IR = 6 (mod 16).
#include "crypto/signature.h"

#include <cstring>
#include <ctime>

#include "crypto/loong.h"
#include "crypto/wipe.h"

namespace kx::crypto {

// ---------------------------------------------------------------------------
// Signed message
// ---------------------------------------------------------------------------

namespace {

void PutBE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
uint32_t GetBE(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace

// The offsets assume a 16-byte digest, so the four numbers fill bytes 16 to 31 exactly.
// DecodeSignedMessage must mirror this layout, or signatures that recover correctly would still
// fail on the digest or the key's times.
void EncodeSignedMessage(const SignedMessage& message, uint8_t out[kSignedMessageSize]) {
    std::memcpy(out, message.digest, kMd5Size);
    PutBE(out + 16, message.t0);
    PutBE(out + 20, message.t1);
    PutBE(out + 24, message.a);
    PutBE(out + 28, message.b);
}

SignedMessage DecodeSignedMessage(const uint8_t in[kSignedMessageSize]) {
    SignedMessage m;
    std::memcpy(m.digest, in, kMd5Size);
    m.t0 = GetBE(in + 16);
    m.t1 = GetBE(in + 20);
    m.a = GetBE(in + 24);
    m.b = GetBE(in + 28);
    return m;
}

// ---------------------------------------------------------------------------
// Representative (k_s = 1023 bits: 64 extension bytes, 128 redundancy bytes)
// ---------------------------------------------------------------------------

namespace {

constexpr int kExtensionBytes = 64;
constexpr uint8_t kPi[16] = {0xE, 0x3, 0x5, 0x8, 0x9, 0x4, 0x2, 0xF, 0x0, 0xD, 0xB, 0x6, 0x7, 0xA, 0xC, 0x1};

// The table holds each value from 0 to 15 once, so the search finds an index for every nibble; the
// final return is reached only by an argument above 15.
constexpr uint8_t PiInverse(uint8_t nibble) {
    for (uint8_t i = 0; i < 16; ++i)
        if (kPi[i] == nibble) return i;
    return 0;
}

// Both nibbles are substituted separately: 0x12 becomes 0x35, from entries 1 and 2 of the table.
// RecoverMessage relies on this to restore one nibble without knowing the other.
inline uint8_t Shadow(uint8_t b) { return uint8_t(kPi[b >> 4] << 4 | kPi[b & 15]); }

// Needs 1 to 512 bits, since m holds 64 bytes. 256 bits give z = 32 and r = 1; 250 bits give z =
// 32 and r = 7, and the mask 0xFF >> 6 keeps the two bits used in the last byte.
void RepresentativeBytes(const uint8_t* message, int bits, uint8_t out[kRepresentativeBytes]) {
    const int z = (bits + 7) / 8;
    const int r = 8 * z - bits + 1;  // padding indicator
    uint8_t m[kMaxRecoveredBytes];
    std::memcpy(m, message, z);
    m[z - 1] &= uint8_t(0xFF >> (r - 1));
    // Each pair is a message byte followed by its shadow, and the message repeats until 64 pairs
    // are full; 32 bytes go in twice.
    for (int j = 0; j < kExtensionBytes; ++j) {
        uint8_t e = m[j % z];
        out[2 * j] = e;
        out[2 * j + 1] = Shadow(e);
    }
    // r is never zero, so this shadow no longer fits its data byte. That first misfit is how
    // recovery learns the length: for a 256-bit message it is byte 63, changed by 1.
    out[2 * z - 1] ^= uint8_t(r);
    out[127] = uint8_t((out[127] & 0x3F) | 0x40);  // bit 1022 set, bit 1023 clear
    // The low nibble moves up to make room for the 6, so 0xA7 is stored as 0x76. The lost A
    // survives in out[1], whose high nibble r cannot alter because r is at most 8.
    out[0] = uint8_t((m[0] & 15) << 4 | 6);
}

void BytesToWords(const uint8_t* bytes, uint32_t* words, int n) {
    for (int i = 0; i < n; ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24;
}

void WordsToBytes(const uint32_t* words, int n, uint8_t* bytes) {
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) bytes[4 * i + k] = uint8_t(words[i] >> (8 * k));
}

}  // namespace

void MessageRepresentative(const uint8_t* message, int bits, uint32_t ir[kModulusWords]) {
    uint8_t bytes[kRepresentativeBytes];
    RepresentativeBytes(message, bits, bytes);
    BytesToWords(bytes, ir, kModulusWords);
}

// ---------------------------------------------------------------------------
// Signing
// ---------------------------------------------------------------------------

namespace {

// root = (x mod prime)^((prime+1)/4) mod prime. The exponent gives the
// prime away, so it is as secret as the prime.
void RootModPrime(const uint32_t prime[kPrimeWords], const uint32_t x[kModulusWords], uint32_t root[kPrimeWords]) {
    SecretWords<kPrimeWords + 1> e;
    loongcopy(kPrimeWords, prime, e);
    loongaddword(1, 0, e);
    loongshr(kPrimeWords + 1, e, 2);
    SecretWords<kModulusWords> reduced;
    loongcopy(kModulusWords, x, reduced);
    loongmod(kPrimeWords, prime, kModulusWords, reduced);
    loongexpmod(kPrimeWords, prime, reduced, kPrimeWords, e, root);
}

}  // namespace

void CrtRoots(const KeyRecord& key, const uint32_t x[kModulusWords], uint32_t plus[kModulusWords],
              uint32_t minus[kModulusWords]) {
    const StackBurnGuard burn;
    // The products are taken over the 34-word coefficient fields.
    constexpr int kW = kCoefficientWords;
    SecretWords<kW> sp, sq;
    SecretWords<2 * kW> a, b;
    RootModPrime(key.p, x, sp);
    RootModPrime(key.q, x, sq);
    loongmul(kW, sp, key.c_p, a);
    loongmul(kW, sq, key.c_q, b);
    loongmod(kModulusWords, key.n, 2 * kW, a);
    loongmod(kModulusWords, key.n, 2 * kW, b);
    if (plus) loongaddmod(kModulusWords, key.n, a, b, plus);
    if (minus) loongsubmod(kModulusWords, key.n, a, b, minus);
}

int SignMessage(const KeyRecord& key, const uint8_t message[kSignedMessageSize], uint32_t signature[kModulusWords]) {
    SecretWords<kModulusWords> ir;
    MessageRepresentative(message, 8 * kSignedMessageSize, ir);
    int jacobi = loongjacobi(kModulusWords, ir, key.n);
    if (jacobi == 0) return kSignNotInvertible;
    if (jacobi < 0) loonghalve(kModulusWords, ir);
    // The root is used as computed, not replaced by n - s.
    CrtRoots(key, ir, signature, nullptr);
    return 0;
}

// ---------------------------------------------------------------------------
// Recovery
// ---------------------------------------------------------------------------

int RecoverMessage(const uint32_t n[kModulusWords], const uint32_t signature[kModulusWords],
                   uint8_t message[kMaxRecoveredBytes], int* bits) {
    constexpr int kN = kModulusWords;
    // A signature is a number below n; anything else (a zero or tiny modulus
    // included) is not one.
    if (loongcmp(kN, signature, kN, n) >= 0) return kRecoverBadSquare;

    // The square needs twice the modulus width; after the reduction the remainder is in the low kN
    // words, so v[0] & 7 is its value modulo 8.
    uint32_t v[2 * kN];
    loongmul(kN, signature, signature, v);
    loongmod(kN, n, 2 * kN, v);

    uint32_t ir[kN + 1] = {};
    // With n = 5 (mod 8) every accepted case ends at 6: for 7, 5 - 7 = 6 (mod 8); for 2, 5 - 2 =
    // 3, doubled to 6. The extra word of ir catches the carry of a doubling.
    switch (v[0] & 7) {
        case 6: loongcopy(kN, v, ir); break;
        case 3:
            loongcopy(kN, v, ir);
            loongdouble(kN + 1, ir);
            break;
        case 7: loongsub(kN, n, v, ir); break;
        case 2:
            loongsub(kN, n, v, ir);
            loongdouble(kN + 1, ir);
            break;
        default: return kRecoverBadSquare;
    }
    if (ir[kN]) return kRecoverMismatch;  // beyond 1024 bits: cannot re-encode

    uint8_t bytes[kRepresentativeBytes];
    WordsToBytes(ir, kN, bytes);
    // The switch settles the value only modulo 8, so a low nibble of 14 can still get here and is
    // rejected.
    if ((bytes[0] & 15) != 6) return kRecoverBadForcing;

    // The first byte's high nibble was replaced by the forcing nibble; its
    // shadow in byte 1 still holds it.
    const uint8_t m1 = uint8_t(PiInverse(bytes[1] >> 4) << 4 | bytes[0] >> 4);
    int z = 0, r = 0;
    // Looks for the first pair whose shadow does not fit. Pair 0 is tested with the rebuilt m1,
    // since bytes[0] carries the forced nibble and would look like a misfit.
    for (int j = 0; j < kExtensionBytes; ++j) {
        uint8_t data = j == 0 ? m1 : bytes[2 * j];
        uint8_t diff = bytes[2 * j + 1] ^ Shadow(data);
        if (diff) {
            z = j + 1;
            r = diff;
            break;
        }
    }
    if (z == 0) return kRecoverNoPadding;
    // Keeps the shift r - 1 below within 0 to 7 and the length at 1 bit or more.
    if (r > 8) return kRecoverBadPadding;

    uint8_t m[kMaxRecoveredBytes] = {};
    m[0] = m1;
    for (int j = 1; j < z; ++j) m[j] = bytes[2 * j];
    if (m[z - 1] & ~uint8_t(0xFF >> (r - 1))) return kRecoverPaddingBitsSet;
    const int length = 8 * z - r + 1;

    // Encoding the result again checks what the search skipped: the pairs after the first misfit
    // and the forced top bits. Without it, many different squares would pass for one message.
    uint8_t again[kRepresentativeBytes];
    RepresentativeBytes(m, length, again);
    if (std::memcmp(again, bytes, kRepresentativeBytes) != 0) return kRecoverMismatch;
    // Output is written only on success, and only z bytes of it; the rest of the caller's buffer
    // stays as it was.
    std::memcpy(message, m, z);
    *bits = length;
    return 0;
}

// ---------------------------------------------------------------------------
// Verification
// ---------------------------------------------------------------------------

int CheckValidity(uint32_t t0, uint32_t t1, uint32_t now) {
    // Both ends are inclusive: a key is current at exactly t0 and at exactly t1.
    if (now < t0) return 2;
    if (now > t1) return 1;
    return 0;
}

// The unsigned 32-bit count lasts until 2106, then starts again from zero.
uint32_t CurrentTime() { return uint32_t(std::time(nullptr)); }

int VerifyDigest(const uint32_t n[kModulusWords], uint32_t t0, uint32_t t1, const uint32_t signature[kModulusWords],
                 const uint8_t digest[kMd5Size], uint32_t* a, uint32_t* b) {
    uint8_t recovered[kMaxRecoveredBytes];
    int bits = 0;
    if (RecoverMessage(n, signature, recovered, &bits) != 0) return kVerifyRecoveryFailed;
    // Must come before decoding, which reads 32 bytes: a shorter message would leave part of the
    // buffer unset.
    if (bits != 8 * int(kSignedMessageSize)) return kVerifyWrongLength;
    SignedMessage m = DecodeSignedMessage(recovered);
    if (std::memcmp(m.digest, digest, kMd5Size) != 0) return kVerifyDigestDiffers;
    // The validity period is inside the signed message, so changing the dates stored beside a
    // modulus makes verification fail.
    if (m.t0 != t0 || m.t1 != t1) return kVerifyKeyDiffers;
    if (a) *a = m.a;
    if (b) *b = m.b;
    // Validity is judged by the clock now, not by a time held in A. An expired key gives 1 with A
    // and B already set, so callers can tell it from a failed signature by the sign.
    return CheckValidity(t0, t1, CurrentTime());
}

int SignDigest(const KeyRecord& key, const uint8_t digest[kMd5Size], uint32_t a, uint32_t b,
               uint32_t signature[kModulusWords]) {
    SignedMessage m;
    std::memcpy(m.digest, digest, kMd5Size);
    // The times come from the key itself, as VerifyDigest compares them with those of the public
    // key. SignFile passes the signing time as A and the serial number as B.
    m.t0 = key.t0;
    m.t1 = key.t1;
    m.a = a;
    m.b = b;
    uint8_t bytes[kSignedMessageSize];
    EncodeSignedMessage(m, bytes);
    return SignMessage(key, bytes, signature);
}

int SignText(const KeyRecord& key, const char* text, uint32_t a, uint32_t b, uint32_t signature[kModulusWords]) {
    uint8_t digest[kMd5Size];
    // VerifyText must digest through the same function, or no text signature would match.
    Md5Text(text, digest);
    return SignDigest(key, digest, a, b, signature);
}

int VerifyText(const uint32_t n[kModulusWords], uint32_t t0, uint32_t t1, const uint32_t signature[kModulusWords],
               const char* text, uint32_t* a, uint32_t* b) {
    uint8_t digest[kMd5Size];
    Md5Text(text, digest);
    return VerifyDigest(n, t0, t1, signature, digest, a, b);
}

}  // namespace kx::crypto
