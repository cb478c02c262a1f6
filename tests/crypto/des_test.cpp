// DES and Triple-DES against published known answers and against
// `openssl enc` (legacy provider for single DES) on random keys and data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "support/testsupport.h"

namespace kx::crypto {
namespace {

using Bytes = std::vector<uint8_t>;

// Each pair of digits becomes one byte, so "85e8" gives 0x85, 0xe8. The bound i + 1 < size drops
// an odd last digit, and std::stoul throws when a pair does not start with a hex digit.
Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// High half first and in lower case, as the expected strings in the tables are written: 0x85
// becomes digits[8], then digits[5]. Comparing hex rather than bytes keeps a failed EXPECT_EQ
// readable.
std::string ToHex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Each 8-byte block goes through the cipher on its own. The input length must be a multiple of 8,
// since a shorter last block would still be read and written as 8 bytes, past the end of both
// buffers. The key is passed as a bare pointer, so it must hold 8 bytes.
Bytes Ecb(const Bytes& key, const Bytes& in, bool decrypt) {
    DesKeySchedule ks;
    DesSetKey(key.data(), ks);
    Bytes out(in.size());
    for (size_t i = 0; i < in.size(); i += 8)
        (decrypt ? DesDecryptBlock : DesEncryptBlock)(ks, in.data() + i, out.data() + i);
    return out;
}

// The same block walk as Ecb, but the key must hold 24 bytes: three DES keys back to back.
Bytes Ede3(const Bytes& key, const Bytes& in, bool decrypt) {
    TripleDesKeySchedule ks;
    TripleDesSetKey(key.data(), ks);
    Bytes out(in.size());
    for (size_t i = 0; i < in.size(); i += 8)
        (decrypt ? TripleDesDecryptBlock : TripleDesEncryptBlock)(ks, in.data() + i, out.data() + i);
    return out;
}

TEST(Des, KnownAnswers) {
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        // Variable plaintext and variable key rows of the NIST validation tables.
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
        {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
        {"0101010101010102", "0000000000000000", "869efd7f9f265a09"},
        // Parity bits are ignored: 0000... and 0101... are the same key.
        {"0000000000000000", "8000000000000000", "95f8a5e5dd31d900"},
    };
    // Each row is checked in both directions, so a fault that encryption and decryption share
    // cannot cancel out as it could in a round trip. The key is printed to identify the failing
    // row.
    for (const Case& c : cases) {
        EXPECT_EQ(ToHex(Ecb(FromHex(c.key), FromHex(c.plain), false)), c.cipher) << c.key;
        EXPECT_EQ(ToHex(Ecb(FromHex(c.key), FromHex(c.cipher), true)), c.plain) << c.key;
    }
}

TEST(Des, CbcChainsBlocksAndUpdatesTheVector) {
    // The classic three-block example: "Now is the time for all ".
    Bytes key = FromHex("0123456789abcdef"), iv = FromHex("1234567890abcdef");
    // Exactly 24 characters including the trailing space, so three whole blocks and no padding.
    std::string text = "Now is the time for all ";
    Bytes plain(text.begin(), text.end()), cipher(plain.size()), back(plain.size());
    DesKeySchedule ks;
    DesSetKey(key.data(), ks);
    // The CBC calls write to the vector they are given, so they work on a copy and iv keeps the
    // starting value for the later passes.
    Bytes v = iv;
    DesCbcEncrypt(ks, v.data(), plain.data(), cipher.data(), 1);
    // The last argument counts blocks, not bytes. After the first call v must hold the first
    // cipher block; if it still held iv, the last two blocks of the expected value would come out
    // differently.
    DesCbcEncrypt(ks, v.data(), plain.data() + 8, cipher.data() + 8, 2);  // chained across calls
    EXPECT_EQ(ToHex(cipher), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
    // Decryption has to start from the original vector, while v now carries the chaining state
    // left by encryption.
    v = iv;
    DesCbcDecrypt(ks, v.data(), cipher.data(), back.data(), 3);
    EXPECT_EQ(back, plain);
    v = iv;
    // Block i needs cipher block i - 1 after decryption has already overwritten it, so this passes
    // only if each cipher block is kept aside before its plaintext is stored.
    DesCbcDecrypt(ks, v.data(), cipher.data(), cipher.data(), 3);  // in place
    EXPECT_EQ(cipher, plain);
}

TEST(Des, TripleDesWithOneKeyThriceIsSingleDes) {
    // Triple-DES encrypts, decrypts and encrypts again. With three equal keys the first two steps
    // cancel, leaving one DES encryption, so the first row of KnownAnswers gives the expected
    // value.
    Bytes k = FromHex("133457799bbcdff1"), key;
    for (int i = 0; i < 3; ++i) key.insert(key.end(), k.begin(), k.end());
    EXPECT_EQ(ToHex(Ede3(key, FromHex("0123456789abcdef"), false)), "85e813540f0ab405");
}

// Random keys and data through `openssl enc`: DES-ECB, DES-CBC with a zero
// vector (as key files use it) and three-key Triple-DES in ECB.
TEST(DesPeer, AgreesWithOpensslEnc) {
    if (!test::HaveProgram("openssl")) GTEST_SKIP() << "openssl not installed";
    // The constant seed makes each run draw the same keys and data, so a failure can be repeated.
    std::mt19937 rng(46);
    test::TempDir dir;
    for (int round = 0; round < 12; ++round) {
        // Between 1 and 70 whole blocks, or 8 to 560 bytes. Whole blocks are needed by Ecb and
        // Ede3, and by openssl when padding is off.
        Bytes key(24), plain(8 * (1 + rng() % 70));
        for (auto& b : key) b = uint8_t(rng());
        for (auto& b : plain) b = uint8_t(rng());
        test::WriteFileBytes(dir / "p", std::string(plain.begin(), plain.end()));
        // Runs one openssl command on the given bytes and returns its output file. The exit code
        // is checked with EXPECT_EQ because the ASSERT macros cannot be used in a function that
        // returns a value.
        auto openssl = [&](const std::string& cipher, size_t key_bytes, bool decrypt, const Bytes& in) {
            test::WriteFileBytes(dir / "in", std::string(in.begin(), in.end()));
            // Only the first key_bytes of the 24-byte key are passed: 8 for single DES, 24 for
            // Triple-DES. Without -nopad openssl would append a padding block and the lengths
            // would differ.
            std::vector<std::string> argv = {"openssl", "enc", "-" + cipher, "-nopad", "-K",
                                             ToHex(Bytes(key.begin(), key.begin() + key_bytes)),
                                             "-in", (dir / "in").string(), "-out", (dir / "out").string(),
                                             "-provider", "legacy", "-provider", "default"};
            // Only CBC takes a vector; the 16 zero digits are the same 8 zero bytes as iv below.
            if (cipher == "des-cbc") argv.insert(argv.end(), {"-iv", "0000000000000000"});
            if (decrypt) argv.push_back("-d");
            auto r = test::RunCommand(argv);
            EXPECT_EQ(r.exit_code, 0) << r.output;
            std::string out = test::ReadFileBytes(dir / "out");
            return Bytes(out.begin(), out.end());
        };
        Bytes k8(key.begin(), key.begin() + 8);
        EXPECT_EQ(ToHex(Ecb(k8, plain, false)), ToHex(openssl("des-ecb", 8, false, plain)));
        Bytes random_cipher = plain;  // any block decrypts
        EXPECT_EQ(ToHex(Ecb(k8, random_cipher, true)), ToHex(openssl("des-ecb", 8, true, random_cipher)));

        DesKeySchedule ks;
        DesSetKey(k8.data(), ks);
        Bytes cbc(plain.size()), iv(8, 0);
        DesCbcEncrypt(ks, iv.data(), plain.data(), cbc.data(), plain.size() / 8);
        EXPECT_EQ(ToHex(cbc), ToHex(openssl("des-cbc", 8, false, plain)));

        EXPECT_EQ(ToHex(Ede3(key, plain, false)), ToHex(openssl("des-ede3", 24, false, plain)));
        EXPECT_EQ(ToHex(Ede3(key, plain, true)), ToHex(openssl("des-ede3", 24, true, plain)));
        EXPECT_EQ(Ede3(key, Ede3(key, plain, false), true), plain);
        // Stops at the first round that fails, so its messages are not buried under those of later
        // rounds.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace kx::crypto
