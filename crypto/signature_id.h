// Signature IDs: the 32-character name "XXXX-XXXX-XXXXX--XXXX-XXXX-XXXXX"
// of one public key (modulus and validity period), formed from an MD5 digest.
#pragma once
#include <cstdint>
#include <string>

#include "crypto/key_record.h"
#include "crypto/md5.h"

namespace kx::crypto {

constexpr size_t kSignatureIdLength = 32;

// MD5 of the modulus words (each little-endian, least significant first)
// followed by T0 and T1 little-endian: the digest an ID is formed from.
void SignatureIdDigest(const uint32_t n[kModulusWords], uint32_t t0, uint32_t t1, uint8_t digest[kMd5Size]);
// The ID of a digest already at hand.
std::string SignatureIdFromDigest(const uint8_t digest[kMd5Size]);
std::string SignatureId(const uint32_t n[kModulusWords], uint32_t t0, uint32_t t1);

}  // namespace kx::crypto
