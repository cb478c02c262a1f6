#include "crypto/signature_id.h"

namespace kx::crypto {

namespace {
// Digits, then the letters without I, O, V and W.
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKLMNPQRSTUXYZ";

// 13 characters from the 5-bit groups of a 64-bit half, lowest bits first,
// with dashes after the 4th and 8th: "XXXX-XXXX-XXXXX".
std::string Half(uint64_t h) {
    std::string s;
    for (int k = 0; k < 13; ++k) {
        if (k == 4 || k == 8) s += '-';
        s += kAlphabet[(h >> (5 * k)) & 31];
    }
    return s;
}
}  // namespace

void SignatureIdDigest(const uint32_t n[kModulusWords], uint32_t t0, uint32_t t1, uint8_t digest[kMd5Size]) {
    uint8_t bytes[4 * kModulusWords + 8];
    for (int i = 0; i < kModulusWords; ++i)
        for (int k = 0; k < 4; ++k) bytes[4 * i + k] = uint8_t(n[i] >> (8 * k));
    for (int k = 0; k < 4; ++k) {
        bytes[128 + k] = uint8_t(t0 >> (8 * k));
        bytes[132 + k] = uint8_t(t1 >> (8 * k));
    }
    Md5(bytes, sizeof bytes, digest);
}

std::string SignatureIdFromDigest(const uint8_t digest[kMd5Size]) {
    uint64_t h1 = 0, h2 = 0;
    for (int i = 7; i >= 0; --i) {
        h1 = (h1 << 8) | digest[i];
        h2 = (h2 << 8) | digest[8 + i];
    }
    return Half(h1) + "--" + Half(h2);
}

std::string SignatureId(const uint32_t n[kModulusWords], uint32_t t0, uint32_t t1) {
    uint8_t digest[kMd5Size];
    SignatureIdDigest(n, t0, t1, digest);
    return SignatureIdFromDigest(digest);
}

}  // namespace kx::crypto
