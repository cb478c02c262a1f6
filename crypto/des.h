// DES (FIPS 46) on 8-byte blocks with 8-byte keys whose parity bits are
// ignored; CBC for the private key files; and the Triple-DES block cipher
// (EDE: encrypt with K1, decrypt with K2, encrypt with K3) of the
// encrypted containers. Blocks are 8-byte strings, first byte most
// significant, as in the standard's test vectors.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::crypto {

constexpr size_t kDesBlockSize = 8;

struct DesKeySchedule {
    uint32_t subkeys[32];  // two words per round, laid out for the S-box lookups
};

struct TripleDesKeySchedule {
    DesKeySchedule k1, k2, k3;
};

void DesSetKey(const uint8_t key[8], DesKeySchedule& schedule);
void DesEncryptBlock(const DesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8]);
void DesDecryptBlock(const DesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8]);

// CBC over whole blocks; `iv` is updated to chain further calls. in may equal out.
void DesCbcEncrypt(const DesKeySchedule& schedule, uint8_t iv[8], const uint8_t* in, uint8_t* out,
                   size_t blocks);
void DesCbcDecrypt(const DesKeySchedule& schedule, uint8_t iv[8], const uint8_t* in, uint8_t* out,
                   size_t blocks);

// Key bytes 0-7, 8-15 and 16-23 are K1, K2 and K3.
void TripleDesSetKey(const uint8_t key[24], TripleDesKeySchedule& schedule);
void TripleDesEncryptBlock(const TripleDesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8]);
void TripleDesDecryptBlock(const TripleDesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8]);

// Overwrites a schedule once it is no longer needed.
void DesWipe(DesKeySchedule& schedule);
void DesWipe(TripleDesKeySchedule& schedule);

}  // namespace kx::crypto
