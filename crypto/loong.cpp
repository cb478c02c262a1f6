// The loong routines. The public interface speaks 32-bit words; the heavy
// paths (division, modular exponentiation, the Jacobi symbol) convert to
// 64-bit limbs, because a 64x64->128 multiply does four times the work of a
// 32x32->64 one for about the same cost on x86_64.
//
// Stages: word-level helpers; limb conversion; division (Knuth D on limbs);
// Montgomery arithmetic with a dedicated squaring; exponentiation with a
// fixed 5-bit window; Jacobi symbol (binary form on limbs); extended gcd;
// the pseudo-random generator.
#include "crypto/loong.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "crypto/wipe.h"

namespace kx::crypto {

using u64 = uint64_t;
using u128 = unsigned __int128;

// ---------------------------------------------------------------------------
// Word-level routines
// ---------------------------------------------------------------------------

uint32_t loongadd(int n, const uint32_t* a, const uint32_t* b, uint32_t* r) {
    u64 carry = 0;
    for (int i = 0; i < n; ++i) {
        u64 s = u64(a[i]) + b[i] + carry;
        r[i] = uint32_t(s);
        carry = s >> 32;
    }
    if (carry) std::fputs("Overflow occured in loongadd\n", stderr);
    return uint32_t(carry);
}

uint32_t loongsub(int n, const uint32_t* a, const uint32_t* b, uint32_t* r) {
    u64 borrow = 0;
    for (int i = 0; i < n; ++i) {
        u64 d = u64(a[i]) - b[i] - borrow;
        r[i] = uint32_t(d);
        borrow = (d >> 32) & 1;
    }
    if (borrow) std::fputs("Subtraction underflow in loongsub\n", stderr);
    return uint32_t(borrow);
}

uint64_t loongaddword(uint64_t v, int k, uint32_t* r) {
    u64 s = u64(r[k]) + (v & 0xFFFFFFFFu);
    r[k] = uint32_t(s);
    u64 carry = (s >> 32) + (v >> 32);
    while (carry) {
        ++k;
        s = u64(r[k]) + carry;
        r[k] = uint32_t(s);
        carry = s >> 32;
    }
    return carry;
}

void loongmul(int n, const uint32_t* a, const uint32_t* b, uint32_t* r) {
    std::memset(r, 0, sizeof(uint32_t) * 2 * size_t(n));
    for (int i = 0; i < n; ++i) {
        u64 carry = 0;
        const u64 ai = a[i];
        for (int j = 0; j < n; ++j) {
            u64 t = ai * b[j] + r[i + j] + carry;
            r[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        r[i + n] = uint32_t(carry);
    }
}

int loongcmp(int na, const uint32_t* a, int nb, const uint32_t* b) {
    for (int i = std::max(na, nb) - 1; i >= 0; --i) {
        uint32_t x = i < na ? a[i] : 0, y = i < nb ? b[i] : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

bool loongless(int n, const uint32_t* a, const uint32_t* b) { return loongcmp(n, a, n, b) < 0; }

void loongcopy(int n, const uint32_t* a, uint32_t* r) {
    if (a != r) std::memmove(r, a, sizeof(uint32_t) * size_t(n));
}
void loongzero(int n, uint32_t* a) { std::memset(a, 0, sizeof(uint32_t) * size_t(n)); }
void loongswap(int n, uint32_t* a, uint32_t* b) {
    for (int i = 0; i < n; ++i) std::swap(a[i], b[i]);
}

bool loongeqzero(int n, const uint32_t* a) {
    for (int i = 0; i < n; ++i)
        if (a[i]) return false;
    return true;
}
bool loongeqone(int n, const uint32_t* a) { return n > 0 && a[0] == 1 && loongeqzero(n - 1, a + 1); }
bool loongodd(int n, const uint32_t* a) { return n > 0 && (a[0] & 1); }

void loonghalve(int n, uint32_t* a) { loongshr(n, a, 1); }
void loongdouble(int n, uint32_t* a) { loongshl(n, a, 1); }

void loongshl(int n, uint32_t* a, int k) {
    if (k <= 0 || n <= 0) return;
    int words = k / 32, bits = k % 32;
    if (words >= n) return loongzero(n, a);
    for (int i = n - 1; i >= 0; --i) a[i] = i >= words ? a[i - words] : 0;
    if (bits)
        for (int i = n - 1; i >= 0; --i) a[i] = (a[i] << bits) | (i > 0 ? a[i - 1] >> (32 - bits) : 0);
}

void loongshr(int n, uint32_t* a, int k) {
    if (k <= 0 || n <= 0) return;
    int words = k / 32, bits = k % 32;
    if (words >= n) return loongzero(n, a);
    for (int i = 0; i < n; ++i) a[i] = i + words < n ? a[i + words] : 0;
    if (bits)
        for (int i = 0; i < n; ++i) a[i] = (a[i] >> bits) | (i + 1 < n ? a[i + 1] << (32 - bits) : 0);
}

int loongnormalize(int n, uint32_t* a) {
    int top = n - 1;
    while (top >= 0 && a[top] == 0) --top;
    if (top < 0) return kLoongNone;
    int shift = (n - 1 - top) * 32 + __builtin_clz(a[top]);
    loongshl(n, a, shift);
    return shift;
}

int loongstriptwos(int n, uint32_t* a) {
    int low = 0;
    while (low < n && a[low] == 0) ++low;
    if (low == n) return kLoongNone;
    int shift = low * 32 + __builtin_ctz(a[low]);
    loongshr(n, a, shift);
    return shift;
}

uint32_t loongmodword(int n, const uint32_t* a, uint32_t w) {
    u64 rem = 0;
    for (int i = n - 1; i >= 0; --i) rem = ((rem << 32) | a[i]) % w;
    return uint32_t(rem);
}

// ---------------------------------------------------------------------------
// Limbs: 64-bit little-endian limbs built from the 32-bit words
// ---------------------------------------------------------------------------

namespace {

// Scratch numbers, zeroed: on the stack for the sizes in use (up to
// 2048-bit products), on the heap beyond. While signing they hold primes,
// exponents and roots: what went to the heap is wiped when it goes, what
// stayed on the stack by the BurnStack of the routine that holds the key
// (wiping every number here would slow the public paths by a tenth).
template <typename T, size_t kInline>
class Scratch {
public:
    explicit Scratch(size_t n) : n_(n) {
        if (n > kInline) heap_.resize(n);
        std::fill(data(), data() + n, 0);
    }
    ~Scratch() {
        if (n_ > kInline) Wipe();
    }
    void Wipe() { SecureWipe(data(), n_ * sizeof(T)); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    T* data() { return n_ > kInline ? heap_.data() : inline_.data(); }
    T& operator[](size_t i) { return data()[i]; }
    size_t size() const { return n_; }
private:
    size_t n_;
    std::array<T, kInline> inline_;
    std::vector<T> heap_;
};
using Limbs = Scratch<u64, 72>;
using Words = Scratch<uint32_t, 144>;

int LimbCount(int words) { return (words + 1) / 2; }

void ToLimbs(int n, const uint32_t* a, u64* out) {
    for (int i = 0; i < n; ++i) out[i / 2] |= u64(a[i]) << (32 * (i & 1));
}

void FromLimbs(const u64* in, int n, uint32_t* a) {
    for (int i = 0; i < n; ++i) a[i] = uint32_t(in[i / 2] >> (32 * (i & 1)));
}

int SignificantLimbs(const u64* a, int n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}

// (hi:lo) / d with hi < d.
inline u64 Div128(u64 hi, u64 lo, u64 d, u64* rem) {
#if defined(__x86_64__)
    u64 q, r;
    __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
    *rem = r;
    return q;
#else
    u128 x = (u128(hi) << 64) | lo;
    *rem = u64(x % d);
    return u64(x / d);
#endif
}

int CmpLimbs(const u64* a, const u64* b, int n) {
    for (int i = n - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;
    return 0;
}

// a -= b over n limbs; returns the borrow.
u64 SubLimbs(u64* a, const u64* b, int n) {
    u64 borrow = 0;
    for (int i = 0; i < n; ++i) {
        u128 d = u128(a[i]) - b[i] - borrow;
        a[i] = u64(d);
        borrow = u64(d >> 64) & 1;
    }
    return borrow;
}

// ---------------------------------------------------------------------------
// Division: u (nu limbs) mod v (nv significant limbs), Knuth algorithm D.
// The remainder replaces u's low nv limbs; the rest of u is cleared. When q
// is given, it receives the nu - nv + 1 quotient limbs.
// ---------------------------------------------------------------------------

void DivModLimbs(u64* u, int nu, const u64* v_in, int nv, u64* q) {
    if (q) std::fill(q, q + std::max(nu - nv + 1, 1), 0);
    nu = SignificantLimbs(u, nu);
    if (nu < nv || (nu == nv && CmpLimbs(u, v_in, nv) < 0)) return;
    if (nv == 1) {
        u64 rem = 0, d = v_in[0];
        for (int i = nu - 1; i >= 0; --i) {
            u64 qi = Div128(rem, u[i], d, &rem);
            if (q) q[i] = qi;
            u[i] = 0;
        }
        u[0] = rem;
        return;
    }
    // Normalise so the divisor's top limb has its top bit set.
    int s = __builtin_clzll(v_in[nv - 1]);
    Limbs v(nv), w(nu + 1);
    for (int i = nv - 1; i >= 0; --i)
        v[i] = (v_in[i] << s) | (s && i > 0 ? v_in[i - 1] >> (64 - s) : 0);
    w[nu] = s ? u[nu - 1] >> (64 - s) : 0;
    for (int i = nu - 1; i >= 0; --i) w[i] = (u[i] << s) | (s && i > 0 ? u[i - 1] >> (64 - s) : 0);

    const u64 vtop = v[nv - 1], vnext = v[nv - 2];
    for (int j = nu - nv; j >= 0; --j) {
        // Estimate the quotient limb from the top two limbs, then refine it
        // with the next divisor limb; it is then at most one too large.
        u64 qhat, rhat;
        bool refine = true;
        if (w[j + nv] >= vtop) {
            qhat = ~u64(0);
            u128 r = (u128(w[j + nv]) << 64 | w[j + nv - 1]) - u128(qhat) * vtop;
            rhat = u64(r);
            refine = (r >> 64) == 0;
        } else {
            qhat = Div128(w[j + nv], w[j + nv - 1], vtop, &rhat);
        }
        while (refine && u128(qhat) * vnext > ((u128(rhat) << 64) | w[j + nv - 2])) {
            --qhat;
            u64 old = rhat;
            rhat += vtop;
            refine = rhat >= old;  // once rhat passes 2^64 the test cannot hold
        }
        // w[j .. j+nv] -= qhat * v
        u64 borrow = 0, carry = 0;
        for (int i = 0; i < nv; ++i) {
            u128 p = u128(qhat) * v[i] + carry;
            carry = u64(p >> 64);
            u128 d = u128(w[j + i]) - u64(p) - borrow;
            w[j + i] = u64(d);
            borrow = u64(d >> 64) & 1;
        }
        u128 d = u128(w[j + nv]) - carry - borrow;
        w[j + nv] = u64(d);
        if (d >> 64) {
            // The estimate was one too large: add the divisor back.
            --qhat;
            u64 c = 0;
            for (int i = 0; i < nv; ++i) {
                u128 t = u128(w[j + i]) + v[i] + c;
                w[j + i] = u64(t);
                c = u64(t >> 64);
            }
            w[j + nv] += c;
        }
        if (q) q[j] = qhat;
    }
    for (int i = 0; i < nu; ++i) u[i] = 0;
    for (int i = 0; i < nv; ++i) u[i] = (w[i] >> s) | (s ? w[i + 1] << (64 - s) : 0);
}

// r (nr words) mod d (nd words) through limbs.
void ModWords(int nd, const uint32_t* d, int nr, uint32_t* r) {
    int dl = LimbCount(nd), rl = LimbCount(nr);
    Limbs dv(dl), rv(rl);
    ToLimbs(nd, d, dv.data());
    ToLimbs(nr, r, rv.data());
    int nv = SignificantLimbs(dv.data(), dl);
    if (nv == 0) return;
    DivModLimbs(rv.data(), rl, dv.data(), nv, nullptr);
    FromLimbs(rv.data(), nr, r);
}

}  // namespace

void loongrem(int nd, const uint32_t* d, int nr, uint32_t* r) { ModWords(nd, d, nr, r); }
void loongmod(int nd, const uint32_t* d, int nr, uint32_t* r) { ModWords(nd, d, nr, r); }

void loongmulmod(int n, const uint32_t* m, const uint32_t* a, const uint32_t* b, uint32_t* r, uint32_t* product) {
    loongmul(n, a, b, product);
    loongmod(n, m, 2 * n, product);
    loongcopy(n, product, r);
}

void loongaddmod(int n, const uint32_t* m, const uint32_t* a, const uint32_t* b, uint32_t* r) {
    Words sum(size_t(n) + 1);
    u64 carry = 0;
    for (int i = 0; i < n; ++i) {
        u64 s = u64(a[i]) + b[i] + carry;
        sum[i] = uint32_t(s);
        carry = s >> 32;
    }
    sum[n] = uint32_t(carry);
    loongmod(n, m, n + 1, sum.data());
    loongcopy(n, sum.data(), r);
}

void loongsubmod(int n, const uint32_t* m, const uint32_t* a, const uint32_t* b, uint32_t* r) {
    // For a < b the answer is a + m - b, which fits in n words since a, b < m.
    Words t(size_t(n) + 1);
    u64 carry = 0;
    bool wrap = loongless(n, a, b);
    for (int i = 0; i < n; ++i) {
        u64 s = u64(a[i]) + (wrap ? m[i] : 0) + carry;
        t[i] = uint32_t(s);
        carry = s >> 32;
    }
    t[n] = uint32_t(carry);
    u64 borrow = 0;
    for (int i = 0; i <= n; ++i) {
        u64 d = u64(t[i]) - (i < n ? b[i] : 0) - borrow;
        t[i] = uint32_t(d);
        borrow = (d >> 32) & 1;
    }
    loongcopy(n, t.data(), r);
}

// ---------------------------------------------------------------------------
// Montgomery arithmetic modulo an odd m of N limbs, R = 2^(64N)
// ---------------------------------------------------------------------------

namespace {

// (c2:c1:c0) += a*b, and += 2*a*b.
inline void MulAcc(u64& c0, u64& c1, u64& c2, u64 a, u64 b) {
    u128 p = u128(a) * b;
#if defined(__x86_64__)
    __asm__("addq %3, %0\n\tadcq %4, %1\n\tadcq $0, %2"
            : "+r"(c0), "+r"(c1), "+r"(c2)
            : "r"(u64(p)), "r"(u64(p >> 64))
            : "cc");
#else
    u128 s = u128(c0) + u64(p);
    c0 = u64(s);
    s = u128(c1) + u64(p >> 64) + u64(s >> 64);
    c1 = u64(s);
    c2 += u64(s >> 64);
#endif
}

inline void MulAcc2(u64& c0, u64& c1, u64& c2, u64 a, u64 b) {
    u128 p = u128(a) * b;
#if defined(__x86_64__)
    __asm__("addq %3, %0\n\tadcq %4, %1\n\tadcq $0, %2\n\t"
            "addq %3, %0\n\tadcq %4, %1\n\tadcq $0, %2"
            : "+r"(c0), "+r"(c1), "+r"(c2)
            : "r"(u64(p)), "r"(u64(p >> 64))
            : "cc");
#else
    MulAcc(c0, c1, c2, a, b);
    MulAcc(c0, c1, c2, a, b);
#endif
}

template <int N>
struct Montgomery {
    u64 m[N];
    u64 minv;  // -m^-1 mod 2^64

    explicit Montgomery(const u64* mod) {
        std::copy(mod, mod + N, m);
        u64 inv = m[0];  // correct to 3 bits for odd m; Newton doubles that
        for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;
        minv = ~inv + 1;
    }
    ~Montgomery() { SecureWipe(m, sizeof m); }  // a prime, when signing

    // out = t mod m for t < 2m held in N limbs plus a carry limb.
    void FinalSubtract(u64* out, const u64* t, u64 top) const {
        u64 d[N];
        u64 borrow = 0;
        for (int i = 0; i < N; ++i) {
            u128 x = u128(t[i]) - m[i] - borrow;
            d[i] = u64(x);
            borrow = u64(x >> 64) & 1;
        }
        // Whether the subtraction was needed follows from the secrets when
        // signing: chosen by a mask, not a branch.
        u64 keep = u64(0) - u64(top < borrow);  // all ones for t < m
        __asm__("" : "+r"(keep));
        for (int i = 0; i < N; ++i) out[i] = d[i] ^ ((t[i] ^ d[i]) & keep);
    }

    // Product scanning (the finely integrated form): column by column, the
    // products of the operands and of the reduction multiples u[j]*m[i-j]
    // go into one three-limb accumulator. Every product is a multiply and
    // an add-with-carry triple with no carry chain across the row, which is
    // what makes it faster than row-by-row forms in portable C.
    // out = a*b / R mod m; out may alias a or b.
    // Mul and Sqr are called rather than inlined: copied into every use,
    // the 1024-bit exponentiation outgrew the instruction cache.
    __attribute__((noinline)) void Mul(u64* out, const u64* a, const u64* b) const {
        u64 u[N], r[N];
        u64 c0 = 0, c1 = 0, c2 = 0;
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < i; ++j) {
                MulAcc(c0, c1, c2, a[j], b[i - j]);
                MulAcc(c0, c1, c2, u[j], m[i - j]);
            }
            MulAcc(c0, c1, c2, a[i], b[0]);
            u[i] = c0 * minv;
            MulAcc(c0, c1, c2, u[i], m[0]);
            c0 = c1, c1 = c2, c2 = 0;
        }
        for (int i = N; i < 2 * N; ++i) {
            for (int j = i - N + 1; j < N; ++j) {
                MulAcc(c0, c1, c2, a[j], b[i - j]);
                MulAcc(c0, c1, c2, u[j], m[i - j]);
            }
            r[i - N] = c0;
            c0 = c1, c1 = c2, c2 = 0;
        }
        FinalSubtract(out, r, c0);
    }

    // out = a^2 / R mod m: the same columns with each cross product taken
    // once and added twice.
    __attribute__((noinline)) void Sqr(u64* out, const u64* a) const {
        u64 u[N], r[N];
        u64 c0 = 0, c1 = 0, c2 = 0;
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < i - j; ++j) MulAcc2(c0, c1, c2, a[j], a[i - j]);
            if (i % 2 == 0) MulAcc(c0, c1, c2, a[i / 2], a[i / 2]);
            for (int j = 0; j < i; ++j) MulAcc(c0, c1, c2, u[j], m[i - j]);
            u[i] = c0 * minv;
            MulAcc(c0, c1, c2, u[i], m[0]);
            c0 = c1, c1 = c2, c2 = 0;
        }
        for (int i = N; i < 2 * N; ++i) {
            for (int j = i - N + 1; j < i - j; ++j) MulAcc2(c0, c1, c2, a[j], a[i - j]);
            if (i % 2 == 0) MulAcc(c0, c1, c2, a[i / 2], a[i / 2]);
            for (int j = i - N + 1; j < N; ++j) MulAcc(c0, c1, c2, u[j], m[i - j]);
            r[i - N] = c0;
            c0 = c1, c1 = c2, c2 = 0;
        }
        FinalSubtract(out, r, c0);
    }
};

// out = table[w] without an address taken from w, which comes from a
// secret exponent: every entry is read, and the wanted one kept by a mask,
// two limbs to a vector register.
template <int N, int K>
void ReadEntry(const u64 (&table)[K][N], unsigned w, u64* out) {
    typedef u64 Pair __attribute__((vector_size(16)));
    static_assert(N % 2 == 0);
    Pair picked[N / 2] = {};
    for (unsigned i = 0; i < K; ++i) {
        u64 bits = u64(0) - u64(((i ^ w) - 1u) >> 31);  // all ones for i == w
        __asm__("" : "+r"(bits));  // keeps the compiler from branching on it
        const Pair mask = {bits, bits};
        for (int k = 0; k < N / 2; ++k) {
            Pair limbs;
            std::memcpy(&limbs, &table[i][2 * k], sizeof limbs);
            picked[k] |= limbs & mask;
        }
    }
    for (int k = 0; k < N / 2; ++k) {
        const Pair limbs = picked[k];
        std::memcpy(out + 2 * k, &limbs, sizeof limbs);
    }
}

// x^e mod m with m odd, N limbs; x < m. Fixed 5-bit windows from the top
// significant window down: every window costs five squarings, one read of
// the whole table and one multiplication, whatever its value.
template <int N>
void ExpModOdd(const u64* mod, const u64* x, const u64* e, int ne_limbs, u64* out) {
    constexpr int kWindow = 5;
    constexpr int kEntries = 1 << kWindow;
    const Montgomery<N> mont(mod);

    // R mod m and R^2 mod m through one division each.
    Limbs big(2 * N + 1);
    big[2 * N] = 1;
    DivModLimbs(big.data(), 2 * N + 1, mod, N, nullptr);
    u64 r2[N];
    std::copy(big.data(), big.data() + N, r2);

    u64 table[kEntries][N];
    u64 one[N] = {1};
    mont.Mul(table[0], one, r2);  // R mod m: Montgomery one
    mont.Mul(table[1], x, r2);
    for (int i = 2; i < kEntries; ++i) {
        if (i % 2 == 0)
            mont.Sqr(table[i], table[i / 2]);
        else
            mont.Mul(table[i], table[i - 1], table[1]);
    }

    int bits = ne_limbs * 64;
    while (bits > 0 && !((e[(bits - 1) / 64] >> ((bits - 1) % 64)) & 1)) --bits;
    u64 acc[N], entry[N];
    auto bit = [&](int i) -> unsigned { return i < bits ? unsigned(e[i / 64] >> (i % 64)) & 1 : 0; };
    int top = ((bits + kWindow - 1) / kWindow) * kWindow;
    for (int pos = top - kWindow; pos >= 0; pos -= kWindow) {
        unsigned w = 0;
        for (int k = kWindow - 1; k >= 0; --k) w = (w << 1) | bit(pos + k);
        ReadEntry(table, w, entry);
        if (pos == top - kWindow) {  // the top window: acc is one, so the entry stands
            std::copy(entry, entry + N, acc);
            continue;
        }
        for (int k = 0; k < kWindow; ++k) mont.Sqr(acc, acc);
        mont.Mul(acc, acc, entry);
    }
    u64 unit[N] = {1};
    mont.Mul(out, acc, unit);  // out of Montgomery form
    SecureWipe(table, sizeof table);
    SecureWipe(acc, sizeof acc);
    SecureWipe(entry, sizeof entry);
    SecureWipe(r2, sizeof r2);
}

// The Montgomery path is instantiated for the sizes in use: 512-bit primes
// (signing, key generation) and 1024-bit moduli. Other odd moduli take the
// plain path below; their results are the same numbers, only slower.
using ExpFn = void (*)(const u64*, const u64*, const u64*, int, u64*);
ExpFn MontgomeryExp(int limbs) {
    switch (limbs) {
        case 8: return &ExpModOdd<8>;
        case 16: return &ExpModOdd<16>;
        default: return nullptr;
    }
}

}  // namespace

void loongexpmod(int n, const uint32_t* m, const uint32_t* x, int ne, const uint32_t* e, uint32_t* r) {
    Limbs mv(LimbCount(n)), xv(LimbCount(n)), ev(LimbCount(ne) + 1);
    ToLimbs(n, m, mv.data());
    ToLimbs(n, x, xv.data());
    ToLimbs(ne, e, ev.data());
    const int ml = SignificantLimbs(mv.data(), LimbCount(n));
    if (loongeqzero(ne, e) || ml == 0) {
        // x^0 is 1 (and a zero modulus reduces nothing).
        loongzero(n, r);
        if (n > 0) r[0] = 1;
        return;
    }
    DivModLimbs(xv.data(), LimbCount(n), mv.data(), ml, nullptr);
    ExpFn fast = (mv[0] & 1) ? MontgomeryExp(ml) : nullptr;
    if (fast) {
        Limbs out(LimbCount(n));
        fast(mv.data(), xv.data(), ev.data(), LimbCount(ne), out.data());
        FromLimbs(out.data(), n, r);
        // The exponent and the modulus of a signature are the key.
        for (Limbs* secret : {&mv, &xv, &ev, &out}) secret->Wipe();
        return;
    }
    // Even moduli and other sizes: right-to-left square and multiply.
    Words acc(n), base(n), product(2 * size_t(n));
    acc[0] = 1;
    FromLimbs(xv.data(), n, base.data());
    for (int i = 0; i < ne; ++i)
        for (int b = 0; b < 32; ++b) {
            if ((e[i] >> b) & 1) loongmulmod(n, m, acc.data(), base.data(), acc.data(), product.data());
            loongmulmod(n, m, base.data(), base.data(), base.data(), product.data());
        }
    loongcopy(n, acc.data(), r);
    for (Limbs* secret : {&mv, &xv, &ev}) secret->Wipe();
    for (Words* secret : {&acc, &base, &product}) secret->Wipe();
}

// ---------------------------------------------------------------------------
// Jacobi symbol: reduce a mod m once, then the binary algorithm on limbs
// (subtract the smaller odd number from the larger, strip the twos, apply
// reciprocity on every swap); a single-limb loop finishes.
// ---------------------------------------------------------------------------

namespace {

int JacobiSmall(u64 a, u64 m, int t) {
    while (a) {
        int z = __builtin_ctzll(a);
        a >>= z;
        if ((z & 1) && ((m & 7) == 3 || (m & 7) == 5)) t = -t;
        if ((a & 3) == 3 && (m & 3) == 3) t = -t;
        std::swap(a, m);
        a %= m;
    }
    return m == 1 ? t : 0;
}

void ShiftRightLimbs(u64* a, int n, int k) {
    int words = k / 64, bits = k % 64;
    if (words) {
        for (int i = 0; i < n; ++i) a[i] = i + words < n ? a[i + words] : 0;
    }
    if (bits)
        for (int i = 0; i < n; ++i) a[i] = (a[i] >> bits) | (i + 1 < n ? a[i + 1] << (64 - bits) : 0);
}

int StripTwosLimbs(u64* a, int n) {
    int low = 0;
    while (a[low] == 0) ++low;
    int k = low * 64 + __builtin_ctzll(a[low]);
    ShiftRightLimbs(a, n, k);
    return k;
}

// x = (x + y) / 2^k or (x - y) / 2^k for odd x > y, returning k: the sum
// or difference and the shift in one pass. Of x + y and x - y one is a
// multiple of four, and that one is taken, so every step strips at least
// two twos; (x + y) / 4 < x, so the result still fits.
template <bool kAdd>
int StepLimbs(u64* x, const u64* y, int n, u128 first) {
    u64 prev = u64(first);
    const int k = __builtin_ctzll(prev);
    u64 carry = u64(first >> 64) & 1;  // the carry of a sum, the borrow of a difference
    for (int i = 1; i < n; ++i) {
        const u128 d = kAdd ? u128(x[i]) + y[i] + carry : u128(x[i]) - y[i] - carry;
        const u64 cur = u64(d);
        carry = u64(d >> 64) & 1;
        x[i - 1] = (prev >> k) | (cur << (64 - k));
        prev = cur;
    }
    x[n - 1] = (prev >> k) | (kAdd ? carry << (64 - k) : 0);
    return k;
}

int StripStepLimbs(u64* x, const u64* y, int n) {
    const u128 sum = u128(x[0]) + y[0];
    if ((u64(sum) & 3) == 0 && u64(sum) != 0) return StepLimbs<true>(x, y, n, sum);
    const u128 difference = u128(x[0]) - y[0];
    if (u64(difference) != 0) return StepLimbs<false>(x, y, n, difference);
    SubLimbs(x, y, n);  // a whole zero limb at the bottom: rare, done in two passes
    return StripTwosLimbs(x, n);
}

// The factor (2/y)^k of the twos stripped from the numerator.
int TwosSign(int k, u64 y, int t) { return (k & 1) && ((y & 7) == 3 || (y & 7) == 5) ? -t : t; }

}  // namespace

int loongjacobi(int n, const uint32_t* a, const uint32_t* m) {
    if (loongeqzero(n, a)) return 0;
    int nl = LimbCount(n);
    Limbs av(nl), mv(nl);
    ToLimbs(n, a, av.data());
    ToLimbs(n, m, mv.data());
    int ml = SignificantLimbs(mv.data(), nl);
    if (ml == 0 || !(mv[0] & 1)) return 0;  // defined for odd m only
    DivModLimbs(av.data(), nl, mv.data(), ml, nullptr);
    u64* x = av.data();
    u64* y = mv.data();
    int len = ml;
    if (SignificantLimbs(x, len) == 0) return len == 1 && y[0] == 1 ? 1 : 0;  // gcd is y
    int t = TwosSign(StripTwosLimbs(x, len), y[0], 1);
    for (;;) {
        len = std::max(SignificantLimbs(x, len), SignificantLimbs(y, len));
        if (len <= 1) return JacobiSmall(x[0], y[0], t);
        // Both odd now; keep x > y by swapping (reciprocity), then step.
        const int order = CmpLimbs(x, y, len);
        if (order == 0) return 0;  // gcd is y, above one
        if (order < 0) {
            if ((x[0] & 3) == 3 && (y[0] & 3) == 3) t = -t;
            std::swap(x, y);
        }
        t = TwosSign(StripStepLimbs(x, y, len), y[0], t);
    }
}

// ---------------------------------------------------------------------------
// Extended gcd: Euclid with full quotients, tracking the coefficient of x
// modulo y in magnitude with alternating sign.
// ---------------------------------------------------------------------------

namespace {

// g = gcd(x, y) and u < y with u*x = g (mod y). Remainders r_k and
// coefficients t_k with t_k*x = r_k (mod y); the signs of t_k alternate, so
// only magnitudes are kept (|t_k+1| = |t_k-1| + q*|t_k|) and one sign bit.
void Coefficient(int nl, const u64* x, const u64* y, u64* g, u64* u) {
    int ylen = SignificantLimbs(y, nl);
    if (ylen == 0) {  // gcd(x, 0) = x with u = 1
        std::copy(x, x + nl, g);
        std::fill(u, u + nl, 0);
        u[0] = 1;
        return;
    }
    // Six numbers of nl + 1 limbs, made once; the loop rotates them.
    Limbs store(6 * size_t(nl + 1));
    u64* rp = store.data();
    u64* r = rp + (nl + 1);
    u64* tp = r + (nl + 1);
    u64* t = tp + (nl + 1);
    u64* q = t + (nl + 1);
    u64* rem = q + (nl + 1);
    std::copy(y, y + nl, rp);
    std::copy(x, x + nl, r);
    DivModLimbs(r, nl, y, ylen, nullptr);
    t[0] = 1;
    bool tneg = false, tpneg = false;
    while (int rl = SignificantLimbs(r, nl)) {
        std::copy(rp, rp + nl, rem);
        DivModLimbs(rem, nl, r, rl, q);
        for (int i = 0; i <= nl - rl; ++i) {  // tp += q*t, which stays below y: the next t
            u64 c = 0;
            for (int j = 0; i + j <= nl; ++j) {
                u128 s = u128(q[i]) * t[j] + tp[i + j] + c;
                tp[i + j] = u64(s);
                c = u64(s >> 64);
            }
        }
        // (rp, r) becomes (r, rem), and (tp, t) becomes (t, tp + q*t).
        std::swap(rp, r);
        std::swap(r, rem);
        std::swap(tp, t);
        tpneg = tneg;
        tneg = !tneg;
    }
    std::copy(rp, rp + nl, g);
    u64* mag = q;  // free once the loop is done
    std::copy(tp, tp + nl, mag);
    DivModLimbs(mag, nl, y, ylen, nullptr);
    if (tpneg && SignificantLimbs(mag, nl)) {
        std::copy(y, y + nl, rem);
        SubLimbs(rem, mag, nl);
        mag = rem;
    }
    std::copy(mag, mag + nl, u);
}

}  // namespace

void loongxgcd(int n, const uint32_t* x, const uint32_t* y, uint32_t* g, uint32_t* u, uint32_t* v) {
    int nl = LimbCount(n);
    Limbs xv(nl), yv(nl), gv(nl), uv(nl), vv(nl);
    ToLimbs(n, x, xv.data());
    ToLimbs(n, y, yv.data());
    Coefficient(nl, yv.data(), xv.data(), gv.data(), vv.data());
    Coefficient(nl, xv.data(), yv.data(), gv.data(), uv.data());
    FromLimbs(gv.data(), n, g);
    FromLimbs(uv.data(), n, u);
    FromLimbs(vv.data(), n, v);
}

int loonginvmod(int n, const uint32_t* a, const uint32_t* m, uint32_t* r) {
    Words g(n), u(n), v(n);
    loongxgcd(n, a, m, g.data(), u.data(), v.data());
    if (!loongeqone(n, g.data())) {
        loongzero(n, r);
        return kLoongNone;
    }
    loongcopy(n, u.data(), r);
    return 0;
}

// ---------------------------------------------------------------------------
// Pseudo-random words
// ---------------------------------------------------------------------------

namespace {
uint32_t g_rand_state = 1;
}

void loongseed(uint32_t seed) { g_rand_state = seed; }

uint32_t loongrand15() {
    g_rand_state = g_rand_state * 214013u + 2531011u;
    return (g_rand_state >> 16) & 0x7FFF;
}

uint32_t loongrandword() {
    uint32_t first = loongrand15();
    return (first << 16) | loongrand15();
}

}  // namespace kx::crypto
