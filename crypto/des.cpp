// DES. The standard's tables are given as they stand; everything the rounds
// use is derived from them once, at compile time:
//
// - The S-boxes and the P permutation merge into eight 64-entry tables of
//   32-bit words (S-box output already permuted), so a round is eight
//   lookups and XORs.
// - Both halves are kept rotated left by one bit. Then every 6-bit group of
//   the expansion E sits at a byte-aligned position of either the half or
//   the half rotated right by four, and E costs one rotation instead of a
//   bit-by-bit permutation. The tables' outputs carry the same rotation.
// - The round key is split the same way into the four odd and the four even
//   6-bit groups, one word each.
// - The initial and final permutations are done as five masked swaps of bit
//   groups between the halves, which is what IP amounts to.
#include "crypto/des.h"

#include <array>
#include <cstring>

#include "crypto/wipe.h"

namespace kx::crypto {

namespace {

// ---------------------------------------------------------------------------
// The standard's tables (bit 1 is the most significant)
// ---------------------------------------------------------------------------

constexpr uint8_t kS[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                            2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18, 10, 2, 59, 51, 43,
                              35, 27, 19, 11, 3, 60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7, 62, 54,
                              46, 38, 30, 22, 14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};

constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4,
                              26, 8, 16, 7, 27, 20, 13, 2, 41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// ---------------------------------------------------------------------------
// Derived tables
// ---------------------------------------------------------------------------

constexpr uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> ((32 - s) & 31)); }

using SpTables = std::array<std::array<uint32_t, 64>, 8>;

// kSp[i][x]: S-box i+1 on the 6-bit group x (x's top bit is the group's
// first bit), placed at its four output bits, through P, rotated left by one.
constexpr SpTables MakeSp() {
    SpTables sp{};
    for (int i = 0; i < 8; ++i)
        for (int x = 0; x < 64; ++x) {
            int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
            uint32_t s = uint32_t(kS[i][row * 16 + col]) << (28 - 4 * i);
            uint32_t p = 0;
            for (int j = 0; j < 32; ++j)
                if ((s >> (32 - kP[j])) & 1) p |= 1u << (31 - j);
            sp[i][x] = Rotl(p, 1);
        }
    return sp;
}

constexpr SpTables kSp = MakeSp();

inline uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// ---------------------------------------------------------------------------
// Permutations and rounds
// ---------------------------------------------------------------------------

#define KX_DES_SWAP(a, b, shift, mask)          \
    do {                                        \
        uint32_t t = (((a) >> (shift)) ^ (b)) & (mask); \
        (b) ^= t;                               \
        (a) ^= t << (shift);                    \
    } while (0)

// IP, leaving both halves rotated left by one.
inline void InitialPermutation(uint32_t& l, uint32_t& r) {
    KX_DES_SWAP(l, r, 4, 0x0F0F0F0Fu);
    KX_DES_SWAP(l, r, 16, 0x0000FFFFu);
    KX_DES_SWAP(r, l, 2, 0x33333333u);
    KX_DES_SWAP(r, l, 8, 0x00FF00FFu);
    r = Rotl(r, 1);
    uint32_t t = (l ^ r) & 0xAAAAAAAAu;
    l ^= t;
    r ^= t;
    l = Rotl(l, 1);
}

// The inverse of InitialPermutation.
inline void FinalPermutation(uint32_t& l, uint32_t& r) {
    l = Rotl(l, 31);
    uint32_t t = (l ^ r) & 0xAAAAAAAAu;
    l ^= t;
    r ^= t;
    r = Rotl(r, 31);
    KX_DES_SWAP(r, l, 8, 0x00FF00FFu);
    KX_DES_SWAP(r, l, 2, 0x33333333u);
    KX_DES_SWAP(l, r, 16, 0x0000FFFFu);
    KX_DES_SWAP(l, r, 4, 0x0F0F0F0Fu);
}

#undef KX_DES_SWAP

inline uint32_t F(uint32_t r, const uint32_t* k) {
    uint32_t w = Rotl(r, 28) ^ k[0];
    uint32_t f = kSp[6][w & 63] | kSp[4][(w >> 8) & 63] | kSp[2][(w >> 16) & 63] | kSp[0][(w >> 24) & 63];
    w = r ^ k[1];
    f |= kSp[7][w & 63] | kSp[5][(w >> 8) & 63] | kSp[3][(w >> 16) & 63] | kSp[1][(w >> 24) & 63];
    return f;
}

// Sixteen rounds on the permuted halves; the result is swapped, as the
// standard's preoutput block R16 L16 is.
template <bool kDecrypt>
inline void Rounds(const DesKeySchedule& ks, uint32_t& l, uint32_t& r) {
    const uint32_t* k = ks.subkeys;
    for (int round = 0; round < 16; round += 2) {
        const int a = kDecrypt ? 30 - 2 * round : 2 * round;
        const int b = kDecrypt ? a - 2 : a + 2;
        l ^= F(r, k + a);
        r ^= F(l, k + b);
    }
    uint32_t t = l;
    l = r;
    r = t;
}

inline void Load(const uint8_t* in, uint32_t& l, uint32_t& r) {
    l = Load32(in);
    r = Load32(in + 4);
}
inline void Store(uint8_t* out, uint32_t l, uint32_t r) {
    Store32(out, l);
    Store32(out + 4, r);
}

template <bool kDecrypt>
inline void Crypt(const DesKeySchedule& ks, uint32_t& l, uint32_t& r) {
    InitialPermutation(l, r);
    Rounds<kDecrypt>(ks, l, r);
    FinalPermutation(l, r);
}

}  // namespace

// ---------------------------------------------------------------------------
// Key schedule
// ---------------------------------------------------------------------------

void DesSetKey(const uint8_t key[8], DesKeySchedule& schedule) {
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) k = (k << 8) | key[i];
    // PC1 into the 28-bit halves C and D.
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = (c << 1) | uint32_t((k >> (64 - kPC1[i])) & 1);
        d = (d << 1) | uint32_t((k >> (64 - kPC1[i + 28])) & 1);
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        const uint64_t cd = (uint64_t(c) << 28) | d;
        uint64_t sub = 0;  // the 48-bit round key
        for (int i = 0; i < 48; ++i) sub = (sub << 1) | ((cd >> (56 - kPC2[i])) & 1);
        uint32_t odd = 0, even = 0;  // groups 1,3,5,7 and 2,4,6,8
        for (int g = 0; g < 8; ++g) {
            uint32_t group = uint32_t(sub >> (42 - 6 * g)) & 63;
            uint32_t& word = g % 2 == 0 ? odd : even;
            word |= group << (24 - 8 * (g / 2));
        }
        schedule.subkeys[2 * round] = odd;
        schedule.subkeys[2 * round + 1] = even;
    }
    SecureWipe(&k, sizeof k);
}

void DesEncryptBlock(const DesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8]) {
    uint32_t l, r;
    Load(in, l, r);
    Crypt<false>(schedule, l, r);
    Store(out, l, r);
}

void DesDecryptBlock(const DesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8]) {
    uint32_t l, r;
    Load(in, l, r);
    Crypt<true>(schedule, l, r);
    Store(out, l, r);
}

void DesCbcEncrypt(const DesKeySchedule& schedule, uint8_t iv[8], const uint8_t* in, uint8_t* out,
                   size_t blocks) {
    uint32_t cl, cr;
    Load(iv, cl, cr);
    for (size_t i = 0; i < blocks; ++i, in += 8, out += 8) {
        uint32_t l, r;
        Load(in, l, r);
        l ^= cl;
        r ^= cr;
        Crypt<false>(schedule, l, r);
        Store(out, l, r);
        cl = l;
        cr = r;
    }
    Store(iv, cl, cr);
}

void DesCbcDecrypt(const DesKeySchedule& schedule, uint8_t iv[8], const uint8_t* in, uint8_t* out,
                   size_t blocks) {
    uint32_t cl, cr;
    Load(iv, cl, cr);
    for (size_t i = 0; i < blocks; ++i, in += 8, out += 8) {
        uint32_t l, r, nl, nr;
        Load(in, nl, nr);
        l = nl;
        r = nr;
        Crypt<true>(schedule, l, r);
        Store(out, l ^ cl, r ^ cr);
        cl = nl;
        cr = nr;
    }
    Store(iv, cl, cr);
}

// ---------------------------------------------------------------------------
// Triple-DES: one IP and one FP around the three passes, since the FP of
// one pass and the IP of the next cancel.
// ---------------------------------------------------------------------------

void TripleDesSetKey(const uint8_t key[24], TripleDesKeySchedule& schedule) {
    DesSetKey(key, schedule.k1);
    DesSetKey(key + 8, schedule.k2);
    DesSetKey(key + 16, schedule.k3);
}

void TripleDesEncryptBlock(const TripleDesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8]) {
    uint32_t l, r;
    Load(in, l, r);
    InitialPermutation(l, r);
    Rounds<false>(schedule.k1, l, r);
    Rounds<true>(schedule.k2, l, r);
    Rounds<false>(schedule.k3, l, r);
    FinalPermutation(l, r);
    Store(out, l, r);
}

void TripleDesDecryptBlock(const TripleDesKeySchedule& schedule, const uint8_t in[8], uint8_t out[8]) {
    uint32_t l, r;
    Load(in, l, r);
    InitialPermutation(l, r);
    Rounds<true>(schedule.k3, l, r);
    Rounds<false>(schedule.k2, l, r);
    Rounds<true>(schedule.k1, l, r);
    FinalPermutation(l, r);
    Store(out, l, r);
}

void DesWipe(DesKeySchedule& schedule) { SecureWipe(&schedule, sizeof schedule); }

void DesWipe(TripleDesKeySchedule& schedule) {
    DesWipe(schedule.k1);
    DesWipe(schedule.k2);
    DesWipe(schedule.k3);
}

}  // namespace kx::crypto
