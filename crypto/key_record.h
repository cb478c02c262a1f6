// The key record: one Rabin-Williams signing key in memory. Key generation
// and the key files fill it; signing, the session-key unwrapping and the
// public signature file read it. Numbers use the loong layout (32-bit
// words, least significant first).
#pragma once
#include <cstdint>

namespace kx::crypto {

constexpr int kPrimeWords = 16;        // 512-bit primes
constexpr int kModulusWords = 32;      // 1024-bit modulus
constexpr int kCoefficientWords = 34;  // stored CRT coefficient fields

struct KeyRecord {
    uint32_t word_count = kModulusWords;  // always 32, the length of n
    uint32_t p[kPrimeWords] = {};         // p = 3 (mod 8)
    uint32_t q[kPrimeWords] = {};         // q = 7 (mod 8)
    uint32_t c_p[kCoefficientWords] = {};  // = 1 (mod p), = 0 (mod q); below n
    uint32_t c_q[kCoefficientWords] = {};  // = 0 (mod p), = 1 (mod q); below n
    uint32_t n[kModulusWords] = {};        // p*q, top bit set
    uint32_t t0 = 0;                       // valid from, seconds since 1970 GMT
    uint32_t t1 = 0;                       // valid to
    uint32_t creation_time = 0;
    uint32_t reserved = 0;
};

// Overwrites the whole record (private words included) once it is no longer needed.
void WipeKeyRecord(KeyRecord& key);

}  // namespace kx::crypto
