// CRC-32 in two forms:
// - Carry-less multiplication (x86-64 with PCLMULQDQ, chosen at run time):
//   four 16-byte lanes are folded forward by 64 bytes at a time, then into
//   one lane. Folding keeps the lane congruent to the data it replaces, so
//   the CRC of the final 16-byte lane, taken from state 0 with the tables,
//   is the CRC of everything folded. The constants are x^n mod P,
//   bit-reflected and shifted left by one, for n = 4*128 +- 32 and 128 +- 32.
// - Slicing by eight everywhere else and for short pieces: eight table
//   lookups per 8 input bytes, so the loop-carried dependency is one table
//   step per word instead of per byte. The tables are built at compile time.
#include "zip/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kx::zip {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected 0x04C11DB7

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
    return t;
}

constexpr Tables kTables = MakeTables();

// The table CRC on a state that is already inverted.
uint32_t SliceBy8(uint32_t c, const uint8_t* p, size_t length) {
    while (length && (reinterpret_cast<uintptr_t>(p) & 7)) {
        c = kTables[0][(c ^ *p++) & 0xff] ^ (c >> 8);
        --length;
    }
    while (length >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;  // little-endian hosts only, as everywhere in this engine
        c = kTables[7][lo & 0xff] ^ kTables[6][(lo >> 8) & 0xff] ^ kTables[5][(lo >> 16) & 0xff] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xff] ^ kTables[2][(hi >> 8) & 0xff] ^
            kTables[1][(hi >> 16) & 0xff] ^ kTables[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length--) c = kTables[0][(c ^ *p++) & 0xff] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Folds whole 16-byte blocks (length >= 64); returns the inverted state and advances p.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldBlocks(uint32_t c, const uint8_t*& p, size_t& length) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    length -= 64;
    while (length >= 64) {
        x0 = _mm_xor_si128(Fold(x0, k1k2), load(p));
        x1 = _mm_xor_si128(Fold(x1, k1k2), load(p + 16));
        x2 = _mm_xor_si128(Fold(x2, k1k2), load(p + 32));
        x3 = _mm_xor_si128(Fold(x3, k1k2), load(p + 48));
        p += 64;
        length -= 64;
    }
    __m128i x = _mm_xor_si128(Fold(x0, k3k4), x1);
    x = _mm_xor_si128(Fold(x, k3k4), x2);
    x = _mm_xor_si128(Fold(x, k3k4), x3);
    while (length >= 16) {
        x = _mm_xor_si128(Fold(x, k3k4), load(p));
        p += 16;
        length -= 16;
    }
    uint8_t lane[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
    return SliceBy8(0, lane, 16);
}

const bool kHavePclmul = [] {
    __builtin_cpu_init();  // needed in a static initialiser
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();
#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
#if defined(__x86_64__)
    if (length >= 64 && kHavePclmul) c = FoldBlocks(c, p, length);
#endif
    return ~SliceBy8(c, p, length);
}

}  // namespace kx::zip
