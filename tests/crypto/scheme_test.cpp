// The signature scheme: sign-then-recover on random keys and messages
// through all four square classes, the recovery errors, text signatures
// and Signature IDs (checked against hashlib).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "crypto/loong.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "scheme_testkeys.h"

namespace kx::crypto {
namespace {

using Words = std::vector<uint32_t>;

// Signs messages with test keys and recovers them from the signature and the modulus alone. This
// helper squares a signature modulo n, and the low three bits of the result give the class that
// the tests use to tell which squares recovery accepts. Above that layer, the tests sign and
// verify text, where the signature also binds the key's dates and two caller-supplied words. The
// last test rebuilds a Signature ID in Python from the modulus and the dates. Moduli and
// signatures are arrays of kModulusWords words.
Words Square(const uint32_t* n, const uint32_t* s) {
    Words v(2 * kModulusWords);
    loongmul(kModulusWords, s, s, v.data());
    loongmod(kModulusWords, n, 2 * kModulusWords, v.data());
    v.resize(kModulusWords);
    return v;
}

TEST(Scheme, SignThenRecoverGivesBackTheMessageInEverySquareClass) {
    std::mt19937 rng(3);
    std::set<uint32_t> classes;
    for (const KeyRecord& key : test::TestKeys(11, 6, 1000, 2000)) {
        for (int i = 0; i < 40; ++i) {
            uint8_t msg[kSignedMessageSize];
            for (uint8_t& b : msg) b = uint8_t(rng());
            if (i == 0) std::memset(msg, 0, sizeof msg);
            if (i == 1) std::memset(msg, 0xFF, sizeof msg);
            uint32_t s[kModulusWords];
            ASSERT_EQ(SignMessage(key, msg, s), 0);
            EXPECT_LT(loongcmp(kModulusWords, s, kModulusWords, key.n), 0);
            // The classes are gathered over all keys and messages, so the check after the loops
            // fails if one of the four never occurs or another one turns up.
            classes.insert(Square(key.n, s)[0] & 7);

            uint8_t back[kMaxRecoveredBytes];
            int bits = 0;
            ASSERT_EQ(RecoverMessage(key.n, s, back, &bits), 0);
            EXPECT_EQ(bits, 256);
            EXPECT_EQ(std::memcmp(back, msg, sizeof msg), 0);

            // n - s has the same square, so it recovers the same message.
            uint32_t neg[kModulusWords];
            // (n - s)^2 = n^2 - 2ns + s^2, and the first two terms vanish modulo n.
            loongsub(kModulusWords, key.n, s, neg);
            ASSERT_EQ(RecoverMessage(key.n, neg, back, &bits), 0);
            EXPECT_EQ(std::memcmp(back, msg, sizeof msg), 0);
        }
    }
    EXPECT_EQ(classes, (std::set<uint32_t>{2, 3, 6, 7}));
}

TEST(Scheme, RecoveryRejectsSquaresOutsideTheFourClassesAndDamagedSignatures) {
    KeyRecord key = test::CurrentTestKey(2);
    std::mt19937 rng(9);
    std::set<uint32_t> seen;
    while (seen.size() < 4) {
        uint32_t s[kModulusWords];
        for (uint32_t& w : s) w = rng();
        s[kModulusWords - 1] &= 0x7FFFFFFF;  // below n
        uint32_t cls = Square(key.n, s)[0] & 7;
        // Squares in the other four classes are skipped, since they could pass this check and fail
        // later with a different code.
        if (cls != 0 && cls != 1 && cls != 4 && cls != 5) continue;
        uint8_t back[kMaxRecoveredBytes];
        int bits;
        EXPECT_EQ(RecoverMessage(key.n, s, back, &bits), kRecoverBadSquare) << cls;
        seen.insert(cls);
    }

    uint8_t msg[kSignedMessageSize] = {1, 2, 3};
    uint32_t s[kModulusWords];
    ASSERT_EQ(SignMessage(key, msg, s), 0);
    uint8_t back[kMaxRecoveredBytes];
    int bits;
    for (int bit : {0, 1, 77, 500, 1000}) {
        uint32_t t[kModulusWords];
        std::memcpy(t, s, sizeof t);
        t[bit / 32] ^= 1u << (bit % 32);
        int rc = RecoverMessage(key.n, t, back, &bits);
        // Flipping a bit changes the square unpredictably, so the test asks for some error and not
        // for a particular one.
        EXPECT_NE(rc, 0) << bit;
    }
    // A signature not below n is not a signature, even when s - n is one.
    bool tried = false;
    // s + n fits in the array only if s is small enough, so the message is varied until one
    // signature allows it. The flag makes sure that the check really ran.
    for (uint8_t i = 0; i < 100 && !tried; ++i) {
        msg[5] = i;
        ASSERT_EQ(SignMessage(key, msg, s), 0);
        uint32_t big[kModulusWords];
        uint64_t carry = 0;
        for (int w = 0; w < kModulusWords; ++w) {
            // Two 32-bit words and a carry of 1 come to at most 2^33 - 1, so the 64-bit sum cannot
            // overflow.
            carry += uint64_t(s[w]) + key.n[w];
            big[w] = uint32_t(carry);
            carry >>= 32;
        }
        if (carry) continue;  // s + n needs a 33rd word
        tried = true;
        // s + n has the same square as s modulo n, so a comparison with n is what has to refuse
        // it.
        EXPECT_EQ(RecoverMessage(key.n, big, back, &bits), kRecoverBadSquare);
    }
    EXPECT_TRUE(tried);
    // Moduli of zero and one.
    uint32_t tiny[kModulusWords] = {};
    // No number is below 0, and 1 is not below 1, so neither call passes a signature within range.
    EXPECT_EQ(RecoverMessage(tiny, s, back, &bits), kRecoverBadSquare);
    tiny[0] = 1;
    EXPECT_EQ(RecoverMessage(tiny, tiny, back, &bits), kRecoverBadSquare);
}

TEST(Scheme, SigningFailsWhenTheRepresentativeSharesAFactorWithTheModulus) {
    uint8_t msg[kSignedMessageSize] = {9};
    uint32_t ir[kModulusWords], three[kModulusWords] = {3};
    MessageRepresentative(msg, 256, ir);
    loonghalve(kModulusWords, ir);  // odd
    KeyRecord key;
    uint32_t n[2 * kModulusWords];
    // With h = IR/2, the representative is 2h and the modulus 3h. Their common factor h makes the
    // Jacobi symbol 0, which is neither of the values that signing can use.
    loongmul(kModulusWords, ir, three, n);  // 3 * IR/2 shares IR/2 with IR
    std::memcpy(key.n, n, sizeof key.n);
    uint32_t s[kModulusWords];
    EXPECT_EQ(SignMessage(key, msg, s), -1);
}

TEST(Scheme, TextSignaturesSurviveWhitespaceChangesAndReportValidity) {
    std::vector<KeyRecord> keys = test::TestKeys(21, 1, 0, 0);
    KeyRecord key = keys[0];
    const uint32_t now = CurrentTime();
    struct Case {
        uint32_t t0, t1;
        int want;
    } windows[] = {{now - 100, now + 100, 0}, {now - 200, now - 100, 1}, {now + 100, now + 200, 2}};
    for (const Case& c : windows) {
        // The dates are not part of the modulus, so one key serves all three windows. They are
        // covered by the signature, though, so they must be set before signing.
        key.t0 = c.t0;
        key.t1 = c.t1;
        uint32_t s[kModulusWords];
        ASSERT_EQ(SignText(key, "Pay Bob\r\n  ten  coins.\r\n", 0x12345678, 0xCAFEF00D, s), 0);
        uint32_t a = 0, b = 0;
        // 0 means within the period, 1 expired and 2 not yet valid. The two words come back in
        // each case, and the margin of 100 seconds keeps the result steady while the test runs.
        EXPECT_EQ(VerifyText(key.n, key.t0, key.t1, s, "Pay Bob\nten\tcoins.", &a, &b), c.want);
        EXPECT_EQ(a, 0x12345678u);
        EXPECT_EQ(b, 0xCAFEF00Du);
        // A different text or key takes precedence over the dates: these codes are expected in the
        // expired and future windows too.
        EXPECT_EQ(VerifyText(key.n, key.t0, key.t1, s, "Pay Bob eleven coins.", nullptr, nullptr),
                  kVerifyDigestDiffers);
        EXPECT_EQ(VerifyText(key.n, key.t0 + 1, key.t1, s, "Pay Bob ten coins.", nullptr, nullptr),
                  kVerifyKeyDiffers);
        s[3] ^= 0x100;
        EXPECT_EQ(VerifyText(key.n, key.t0, key.t1, s, "Pay Bob ten coins.", nullptr, nullptr),
                  kVerifyRecoveryFailed);
    }
}

TEST(Scheme, ShorterRecoveredMessagesAreNotSignatures) {
    // A 200-bit message recovers as 200 bits; verification wants 256.
    KeyRecord key = test::CurrentTestKey(3);
    uint8_t msg[kMaxRecoveredBytes] = {0x55, 0x66};
    msg[24] = 0xFF;  // all of the 25th byte is message: 200 = 8*25
    uint32_t ir[kModulusWords];
    MessageRepresentative(msg, 200, ir);
    int jacobi = loongjacobi(kModulusWords, ir, key.n);
    ASSERT_NE(jacobi, 0);
    // The roots are taken of a number whose symbol is 1. Halving turns -1 into 1 when the symbol
    // of 2 is -1 for this modulus.
    if (jacobi < 0) loonghalve(kModulusWords, ir);
    uint32_t a[kModulusWords];
    CrtRoots(key, ir, a, nullptr);

    uint8_t back[kMaxRecoveredBytes];
    int bits = 0;
    ASSERT_EQ(RecoverMessage(key.n, a, back, &bits), 0);
    EXPECT_EQ(bits, 200);
    EXPECT_EQ(std::memcmp(back, msg, 25), 0);
    // The digest repeats the first 16 bytes of the message, so a difference there cannot be the
    // cause of the refusal.
    uint8_t digest[kMd5Size] = {0x55, 0x66};
    EXPECT_EQ(VerifyDigest(key.n, key.t0, key.t1, a, digest, nullptr, nullptr), kVerifyWrongLength);
}

TEST(SignatureId, MatchesHashlibAndChangesWithEveryKeyBit) {
    KeyRecord key = test::CurrentTestKey(4);
    std::string id = SignatureId(key.n, key.t0, key.t1);
    ASSERT_EQ(id.size(), kSignatureIdLength);
    // Each half writes 64 bits as 13 characters of 5 bits, lowest first, with the last one holding
    // 4 bits. Two dashes make that 15 characters, and 15 + 2 + 15 = 32, which puts the dashes at
    // these places.
    for (size_t i : {4u, 9u, 15u, 16u, 21u, 26u}) EXPECT_EQ(id[i], '-') << id;

    std::string n_hex = test::HexFromWords(key.n, kModulusWords);
    auto py = test::RunPython(
        "import hashlib,sys\n"
        "n=int(sys.argv[1],16); t0=int(sys.argv[2]); t1=int(sys.argv[3])\n"
        "d=hashlib.md5(n.to_bytes(128,'little')+t0.to_bytes(4,'little')+t1.to_bytes(4,'little')).digest()\n"
        "abc='0123456789ABCDEFGHJKLMNPQRSTUXYZ'\n"
        "def half(h):\n"
        "    s=''.join(abc[(h>>(5*k))&31] for k in range(13))\n"
        "    return s[:4]+'-'+s[4:8]+'-'+s[8:]\n"
        "print(half(int.from_bytes(d[:8],'little'))+'--'+half(int.from_bytes(d[8:],'little')))\n",
        {n_hex, std::to_string(key.t0), std::to_string(key.t1)});
    ASSERT_EQ(py.exit_code, 0) << py.output;
    EXPECT_EQ(id + "\n", py.output);

    uint8_t digest[kMd5Size];
    SignatureIdDigest(key.n, key.t0, key.t1, digest);
    EXPECT_EQ(SignatureIdFromDigest(digest), id);

    std::set<std::string> ids = {id};
    for (int bit : {0, 31, 32, 511, 1023}) {
        KeyRecord k = key;
        k.n[bit / 32] ^= 1u << (bit % 32);
        ids.insert(SignatureId(k.n, k.t0, k.t1));
    }
    ids.insert(SignatureId(key.n, key.t0 ^ 1, key.t1));
    ids.insert(SignatureId(key.n, key.t0, key.t1 ^ 0x80000000));
    // The original, five changed modulus bits and two changed dates make eight IDs. Bits 31 and 32
    // lie on either side of a word boundary.
    EXPECT_EQ(ids.size(), 8u);
}

}  // namespace
}  // namespace kx::crypto
