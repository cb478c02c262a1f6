// The "loong" routines: unsigned multi-precision integers as arrays of
// 32-bit words, least significant word first, with the word count passed to
// every call. No sign, no length header, no normalised form; results go to
// caller-owned arrays. In-place use (result equal to an operand) is allowed
// for loongadd, loongsub, the shifts and the modular routines.
//
// The interface and its results are fixed; the arithmetic behind it is not
// schoolbook: modular exponentiation uses Montgomery multiplication on 64-bit
// limbs with a dedicated squaring and a fixed window, and division is Knuth's
// algorithm D on 64-bit limbs. Every result is the same number.
#pragma once
#include <cstdint>

namespace kx::crypto {

// r = a + b over n words; returns the carry out of the top word (1 also
// writes a diagnostic line to standard error; the truncated sum stands).
uint32_t loongadd(int n, const uint32_t* a, const uint32_t* b, uint32_t* r);
// r = a - b over n words; returns the final borrow (diagnosed like loongadd).
uint32_t loongsub(int n, const uint32_t* a, const uint32_t* b, uint32_t* r);
// Adds the 64-bit v at word k of r (low half to r[k], high half plus carry to
// r[k+1]) and ripples the carry upward; the caller guarantees room. Returns
// the last 64-bit carry state (0 once the ripple ends).
uint64_t loongaddword(uint64_t v, int k, uint32_t* r);
// r (2n words, r distinct from a and b) = a * b.
void loongmul(int n, const uint32_t* a, const uint32_t* b, uint32_t* r);
// 1 if a > b, -1 if a < b, 0 if equal; missing high words of the shorter read as zero.
int loongcmp(int na, const uint32_t* a, int nb, const uint32_t* b);
bool loongless(int n, const uint32_t* a, const uint32_t* b);

// Copy a into r, clear a, exchange a and b.
void loongcopy(int n, const uint32_t* a, uint32_t* r);
void loongzero(int n, uint32_t* a);
void loongswap(int n, uint32_t* a, uint32_t* b);

bool loongeqzero(int n, const uint32_t* a);
bool loongeqone(int n, const uint32_t* a);
bool loongodd(int n, const uint32_t* a);

// One-bit shifts in place; the bit shifted out is lost.
void loonghalve(int n, uint32_t* a);
void loongdouble(int n, uint32_t* a);
// Shifts by k bits in place; vacated words and bits become zero.
void loongshl(int n, uint32_t* a, int k);
void loongshr(int n, uint32_t* a, int k);
// Returned by loongnormalize and loongstriptwos for zero, and by loonginvmod
// when gcd(a, m) is not 1.
constexpr int kLoongNone = -1;

// kLoongNone for zero (left unchanged); otherwise shifts a left until bit
// 32n-1 is set and returns the shift count.
int loongnormalize(int n, uint32_t* a);
// kLoongNone for zero (left unchanged); otherwise removes the trailing zero
// bits and returns their count.
int loongstriptwos(int n, uint32_t* a);

// r = r mod d in place; d (nd words) must have the top bit of its top word set.
void loongrem(int nd, const uint32_t* d, int nr, uint32_t* r);
// r = r mod d in place for any d; a zero d leaves r unchanged.
void loongmod(int nd, const uint32_t* d, int nr, uint32_t* r);

// Modular routines over n-word numbers with modulus m (any non-zero m;
// callers pass normalised moduli). r may equal a or b.
// loongmulmod forms the product in `product`, caller-owned scratch of 2n
// words distinct from a, b and r.
void loongmulmod(int n, const uint32_t* m, const uint32_t* a, const uint32_t* b, uint32_t* r, uint32_t* product);
void loongaddmod(int n, const uint32_t* m, const uint32_t* a, const uint32_t* b, uint32_t* r);
// r = (a - b) mod m for a, b < m.
void loongsubmod(int n, const uint32_t* m, const uint32_t* a, const uint32_t* b, uint32_t* r);
// r = x^e mod m, the exponent e having ne words; an all-zero exponent gives 1.
void loongexpmod(int n, const uint32_t* m, const uint32_t* x, int ne, const uint32_t* e, uint32_t* r);
// a mod w for a non-zero 32-bit w.
uint32_t loongmodword(int n, const uint32_t* a, uint32_t w);

// g = gcd(x, y) with Bezout coefficients in non-negative form:
// u*x = g (mod y) with u < y, and v*y = g (mod x) with v < x
// (for coprime x, y: u = x^-1 mod y, v = y^-1 mod x). All arrays n words.
void loongxgcd(int n, const uint32_t* x, const uint32_t* y, uint32_t* g, uint32_t* u, uint32_t* v);
// r = a^-1 mod m; returns 0, or kLoongNone (r cleared) when gcd(a, m) is not 1.
int loonginvmod(int n, const uint32_t* a, const uint32_t* m, uint32_t* r);

// The Jacobi symbol (a/m) for odd m: -1, 0 or 1.
int loongjacobi(int n, const uint32_t* a, const uint32_t* m);

// A 32-bit pseudo-random word from two 15-bit draws of the linear
// congruential generator state*214013 + 2531011 (output bits 16-30), as
// (first << 16) | second: bits 15 and 31 are always zero.
uint32_t loongrandword();
// One 15-bit draw of that generator, and its seed (key generation seeds it
// with the current time). The state is process-wide and unsynchronised.
uint32_t loongrand15();
void loongseed(uint32_t seed);

}  // namespace kx::crypto
