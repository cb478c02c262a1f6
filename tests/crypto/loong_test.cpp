// The loong routines against Python's integers on random cases (the cases
// come from loong_cases.py at test time), plus the edge cases of the
// word-level routines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "crypto/loong.h"
#include "loong_testutil.h"
#include "support/testsupport.h"

namespace kx::crypto {
namespace {

using test::HexFromWords;
using test::WordsFromHex;
using Words = std::vector<uint32_t>;

// Checks the word-array arithmetic in two ways. The peer test runs a Python script that prints one
// case per line, with an operation name, word counts, operands and, for most operations, the
// expected result, and picks the routine by that name. The other tests use hand-worked values for
// carries, borrows, full-width shifts, zero operands and operands of different lengths. Numbers
// are vectors with the least significant word first, and the caller sizes them for the routine.
std::vector<std::string> GeneratedCases(int seed, int count) {
    auto script = test::SourceDir() / "tests/crypto/loong_cases.py";
    auto result = test::RunCommand({"python3", script.string(), std::to_string(seed), std::to_string(count)});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    EXPECT_EQ(int(lines.size()), count);
    return lines;
}

TEST(LoongPeer, AgreesWithPythonIntegersOnRandomCases) {
    int checked = 0;
    for (const std::string& line : GeneratedCases(20261224, 8000)) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        // The operands can be long, so the trace shows just the start of the line, enough to tell
        // the operation and its sizes.
        SCOPED_TRACE(line.substr(0, 200));
        if (op == "expmod") {
            int n, ne;
            std::string m, x, e, want;
            in >> n >> ne >> m >> x >> e >> want;
            Words r(n), xs = WordsFromHex(x, n);
            // The vectors built inside the call live until the whole call has finished, so their
            // data pointers stay valid throughout it.
            loongexpmod(n, WordsFromHex(m, n).data(), xs.data(), ne, WordsFromHex(e, ne).data(), r.data());
            EXPECT_EQ(HexFromWords(r), want);
            // The base is also the output here, so the routine may not read the base again after
            // it begins to write the result.
            loongexpmod(n, WordsFromHex(m, n).data(), xs.data(), ne, WordsFromHex(e, ne).data(), xs.data());
            EXPECT_EQ(HexFromWords(xs), want) << "in place";
        } else if (op == "mulmod") {
            int n;
            std::string m, a, b, want;
            in >> n >> m >> a >> b >> want;
            Words as = WordsFromHex(a, n);
            // The full product of two n-word factors can take 2n words, so the scratch array is
            // twice as long as the operands.
            Words product(2 * n);
            loongmulmod(n, WordsFromHex(m, n).data(), as.data(), WordsFromHex(b, n).data(), as.data(), product.data());
            EXPECT_EQ(HexFromWords(as), want);
        } else if (op == "mod") {
            int nd, nr;
            std::string d, r, want;
            in >> nd >> nr >> d >> r >> want;
            Words rs = WordsFromHex(r, nr);
            // The remainder replaces the dividend and keeps its nr words; the comparison still
            // works because HexFromWords drops leading zeros.
            loongmod(nd, WordsFromHex(d, nd).data(), nr, rs.data());
            EXPECT_EQ(HexFromWords(rs), want);
        } else if (op == "jacobi") {
            int n, want;
            std::string a, m;
            in >> n >> a >> m >> want;
            EXPECT_EQ(loongjacobi(n, WordsFromHex(a, n).data(), WordsFromHex(m, n).data()), want);
        } else if (op == "invmod") {
            int n;
            std::string a, m, want;
            in >> n >> a >> m >> want;
            Words r(n);
            int rc = loonginvmod(n, WordsFromHex(a, n).data(), WordsFromHex(m, n).data(), r.data());
            // The script writes "none" where no inverse exists. The routine must then return -1,
            // and the contents of r are not looked at.
            EXPECT_EQ(rc, want == "none" ? -1 : 0);
            if (want != "none") {
                EXPECT_EQ(HexFromWords(r), want);
            }
        } else if (op == "gcd") {
            int n;
            std::string x, y;
            in >> n >> x >> y;
            Words xs = WordsFromHex(x, n), ys = WordsFromHex(y, n), g(n), u(n), v(n), t(n), gm(n);
            loongxgcd(n, xs.data(), ys.data(), g.data(), u.data(), v.data());
            // g divides both, and u*x = g (mod y), v*y = g (mod x).
            Words xr = xs, yr = ys;
            // A remainder of zero shows that g divides the number. A zero g cannot pass for
            // nonzero inputs, since reduction by zero leaves the number as it was.
            loongmod(n, g.data(), n, xr.data());
            loongmod(n, g.data(), n, yr.data());
            EXPECT_TRUE(loongeqzero(n, xr.data()) && loongeqzero(n, yr.data()));
            // Both coefficients are residues, not the signed pair of the usual identity. For x = 3
            // and y = 5, u = 2 gives 6 = 1 (mod 5) and v = 2 gives 10 = 1 (mod 3).
            EXPECT_LT(loongcmp(n, u.data(), n, ys.data()), 0);
            EXPECT_LT(loongcmp(n, v.data(), n, xs.data()), 0);
            Words product(2 * n);
            loongmulmod(n, ys.data(), u.data(), xs.data(), t.data(), product.data());
            // g can equal the modulus, so it is reduced before the comparison. With x = 6 and y =
            // 3, g is 3, while u*x (mod 3) is 0.
            gm = g;
            loongmod(n, ys.data(), n, gm.data());
            EXPECT_EQ(HexFromWords(t), HexFromWords(gm));
            loongmulmod(n, xs.data(), v.data(), ys.data(), t.data(), product.data());
            gm = g;
            loongmod(n, xs.data(), n, gm.data());
            EXPECT_EQ(HexFromWords(t), HexFromWords(gm));
        } else if (op == "mul") {
            int n;
            std::string a, b, want;
            in >> n >> a >> b >> want;
            Words r(2 * n);
            loongmul(n, WordsFromHex(a, n).data(), WordsFromHex(b, n).data(), r.data());
            EXPECT_EQ(HexFromWords(r), want);
        } else if (op == "addsubmod") {
            int n;
            std::string m, a, b, sum, diff;
            in >> n >> m >> a >> b >> sum >> diff;
            Words ms = WordsFromHex(m, n), as = WordsFromHex(a, n), bs = WordsFromHex(b, n), r(n);
            loongaddmod(n, ms.data(), as.data(), bs.data(), r.data());
            EXPECT_EQ(HexFromWords(r), sum);
            loongsubmod(n, ms.data(), as.data(), bs.data(), r.data());
            EXPECT_EQ(HexFromWords(r), diff);
        } else {
            ADD_FAILURE() << "unknown case " << op;
        }
        ++checked;
        // HasFailure covers the whole test, so a failure while the cases were being generated also
        // ends the loop after its first line.
        if (HasFailure()) break;
    }
    EXPECT_EQ(checked, 8000);
}

TEST(Loong, CompareReadsMissingHighWordsAsZero) {
    Words a = {5, 0, 0}, b = {5};
    EXPECT_EQ(loongcmp(3, a.data(), 1, b.data()), 0);
    a[2] = 1;
    EXPECT_EQ(loongcmp(3, a.data(), 1, b.data()), 1);
    EXPECT_EQ(loongcmp(1, b.data(), 3, a.data()), -1);
    // a + 2 points at the single word 1, so this asks whether 5 is less than 1.
    EXPECT_TRUE(loongless(1, b.data(), a.data() + 2) == false);
}

TEST(Loong, NormalizeAndStripTwosOfZeroReturnMinusOne) {
    Words z(4);
    EXPECT_EQ(loongnormalize(4, z.data()), -1);
    EXPECT_EQ(loongstriptwos(4, z.data()), -1);
    EXPECT_TRUE(loongeqzero(4, z.data()));

    Words a = {0, 0x00010000, 0, 0};
    // The number is 2^48. Moving its top bit from 48 to 127 takes 79 places, two whole words and
    // 15 bits; stripping the twos afterwards takes 127 and leaves 1.
    EXPECT_EQ(loongnormalize(4, a.data()), 2 * 32 + 15);
    EXPECT_EQ(a, (Words{0, 0, 0, 0x80000000}));
    EXPECT_EQ(loongstriptwos(4, a.data()), 127);
    EXPECT_TRUE(loongeqone(4, a.data()));
}

TEST(Loong, ShiftsMoveWholeWordsThenBits) {
    Words a = {0x89ABCDEF, 0x01234567, 0};
    // 36 is one word and 4 bits. The 8 at the top of the low word crosses into the next one, and
    // the four bits pushed out at the top are zero, so the shift back restores the number.
    loongshl(3, a.data(), 36);
    EXPECT_EQ(a, (Words{0, 0x9ABCDEF0, 0x12345678}));
    loongshr(3, a.data(), 36);
    EXPECT_EQ(a, (Words{0x89ABCDEF, 0x01234567, 0}));
    // 96 is the full width of three words, so no bit remains.
    loongshl(3, a.data(), 96);
    EXPECT_TRUE(loongeqzero(3, a.data()));
    Words b = {0x80000001, 0x80000000};
    loongdouble(2, b.data());  // the top bit is lost
    EXPECT_EQ(b, (Words{2, 1}));
    loonghalve(2, b.data());
    EXPECT_EQ(b, (Words{0x80000001, 0}));
}

TEST(Loong, AddOverflowKeepsLowWordsAndSubtractReportsBorrow) {
    Words a = {0xFFFFFFFF, 0xFFFFFFFF}, one = {1, 0}, r(2);
    testing::internal::CaptureStderr();
    // 2^64 - 1 plus 1 wraps to zero with a carry of 1. The carry is both returned and reported on
    // stderr, where the text must match exactly.
    EXPECT_EQ(loongadd(2, a.data(), one.data(), r.data()), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Overflow occured in loongadd\n");
    EXPECT_TRUE(loongeqzero(2, r.data()));
    testing::internal::CaptureStderr();
    // 1 - (2^64 - 1) wraps to 2 with a borrow of 1.
    EXPECT_EQ(loongsub(2, one.data(), a.data(), one.data()), 1u);  // in place
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Subtraction underflow in loongsub\n");
    EXPECT_EQ(one, (Words{2, 0}));
}

TEST(Loong, AddWordRipplesTheCarryUpward) {
    Words r = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0};
    // Adding 2^32 + 1 to 2^96 - 1 gives 2^96 + 2^32. No length is passed for r, so its zero top
    // word is there to take the last carry.
    EXPECT_EQ(loongaddword(0x100000001ull, 0, r.data()), 0u);
    EXPECT_EQ(r, (Words{0, 1, 0, 1}));
}

TEST(Loong, ModLeavesSmallerOrShorterDividendUnchanged) {
    // d and r differ only in their lowest word, so the comparison has to go all the way down to
    // find r smaller.
    Words d = {7, 9, 1}, r = {5, 9, 1}, shorter = {0xFFFFFFFF};
    loongmod(3, d.data(), 3, r.data());
    EXPECT_EQ(r, (Words{5, 9, 1}));
    loongmod(3, d.data(), 1, shorter.data());
    EXPECT_EQ(shorter[0], 0xFFFFFFFFu);
    Words zero(3);
    loongmod(3, zero.data(), 3, r.data());  // a zero divisor changes nothing
    EXPECT_EQ(r, (Words{5, 9, 1}));
}

TEST(Loong, ExpModWithZeroExponentIsOne) {
    Words m = {0x12345679, 0x80000000}, x = {3, 4}, e(3), r(2);
    loongexpmod(2, m.data(), x.data(), 3, e.data(), r.data());
    EXPECT_EQ(r, (Words{1, 0}));
}

TEST(Loong, JacobiEdgeValues) {
    const uint32_t ms[] = {3, 5, 7, 9, 11, 13, 15, 17, 0xFFFFFFFB, 0xFFFFFFFF};
    for (uint32_t mw : ms) {
        Words m = {mw, 0}, zero = {0, 0}, one = {1, 0}, two = {2, 0};
        EXPECT_EQ(loongjacobi(2, zero.data(), m.data()), 0);
        EXPECT_EQ(loongjacobi(2, one.data(), m.data()), 1);
        // The symbol of 2 is -1 exactly when the modulus is 3 or 5 (mod 8): 11 gives -1 and 17
        // gives 1. This also holds for composite moduli such as 15.
        bool minus = mw % 8 == 3 || mw % 8 == 5;
        EXPECT_EQ(loongjacobi(2, two.data(), m.data()), minus ? -1 : 1) << mw;
    }
}

TEST(Loong, ModWordAndRandomWords) {
    Words a = {0, 0, 1};  // 2^64
    // 2^64 does not fit in 64 bits, so the expected value squares 2^32 (mod p). Both factors are
    // below 2^30, which keeps their product within range.
    EXPECT_EQ(loongmodword(3, a.data(), 1000000007u), uint32_t((1ull << 32) % 1000000007u * ((1ull << 32) % 1000000007u) % 1000000007u));
    loongseed(1);
    // The generator's first draws from seed 1 are 41 and 18467.
    EXPECT_EQ(loongrandword(), (41u << 16) | 18467u);
    // A word is two 15-bit draws, one in each half, so bits 15 and 31 stay clear.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(loongrandword() & 0x80008000u, 0u);
}

}  // namespace
}  // namespace kx::crypto
