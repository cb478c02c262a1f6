// Encrypted containers: password containers made and opened by Python's
// hashlib and `openssl enc -des-ede3-cbc` (so the Triple-DES mode is the
// standard one), round trips of both kinds, wrong keys, damaged files and
// abort, and the session key's draw from the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "crypto/container.h"
#include "crypto/signature_id.h"
#include "keys_testutil.h"

namespace kx::crypto {
namespace {

// Builds a password container outside our code: the key from hashlib, the
// blocks from openssl. argv: password, plain file, output, time.
const char kPythonEncrypt[] = R"(
import hashlib, struct, subprocess, sys
pw, src, dst, t = sys.argv[1].encode(), sys.argv[2], sys.argv[3], int(sys.argv[4])
h = hashlib.md5(pw).digest()
key = h + hashlib.md5(h + pw + pw).digest()[:8]
data = open(src, 'rb').read()
n = len(data)
plain = struct.pack('>II', n, t) + data + b'\0' * (-n % 8) + struct.pack('>II', n, t)
enc = subprocess.run(['openssl', 'enc', '-des-ede3-cbc', '-K', key.hex(), '-iv', '0' * 16, '-nopad'],
                     input=plain, capture_output=True, check=True).stdout
open(dst, 'wb').write(struct.pack('<II', 0x215D5773, 0x43C46FFF) + enc)
)";

// Opens one of ours the same way and prints length, time and whether the data matches.
const char kPythonDecrypt[] = R"(
import hashlib, struct, subprocess, sys
pw, src, plainfile = sys.argv[1].encode(), sys.argv[2], sys.argv[3]
h = hashlib.md5(pw).digest()
key = h + hashlib.md5(h + pw + pw).digest()[:8]
raw = open(src, 'rb').read()
assert struct.unpack('<II', raw[:8]) == (0x215D5773, 0x43C46FFF)
dec = subprocess.run(['openssl', 'enc', '-d', '-des-ede3-cbc', '-K', key.hex(), '-iv', '0' * 16, '-nopad'],
                     input=raw[8:], capture_output=True, check=True).stdout
n, t = struct.unpack('>II', dec[:8])
print(n, t, dec[8:8 + n] == open(plainfile, 'rb').read(), dec[-8:] == dec[:8], len(raw))
)";

// Byte i is i * 7 + 3 modulo 256, so Plain(3) is 03 0A 11. As 7 is odd, the pattern repeats only
// after 256 bytes, and neighbouring 8-byte blocks differ, which makes a lost or swapped block show
// up.
std::string Plain(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
    return s;
}

// Fills all 24 bytes. The Python scripts build the same key as the 16 bytes of MD5(pw) followed by
// the first 8 bytes of MD5(h + pw + pw), h being that first digest.
void Key(const char* password, uint8_t key[24]) { PasswordKey(password, key); }

TEST(ContainerPeer, OpensContainersMadeByHashlibAndOpenssl) {
    if (!test::HaveProgram("openssl")) GTEST_SKIP() << "openssl missing";
    test::TempDir dir;
    // The sizes straddle the 8-byte block: 0 has no data block, 1 and 9 need seven bytes of
    // padding, and 8 and 5000 need none.
    for (size_t n : {0, 1, 8, 9, 5000}) {
        test::WriteFileBytes(dir / "plain", Plain(n));
        auto made = test::RunPython(kPythonEncrypt, {"pässword", dir / "plain", dir / "c.kxe", "123456789"});
        ASSERT_EQ(made.exit_code, 0) << made.output;
        EXPECT_EQ(DetectEncryption(dir / "c.kxe").kind, Encryption::kPassword);
        uint8_t key[24];
        Key("pässword", key);
        uint32_t time = 0;
        // The 0 is the offset at which the container starts; the public-key test passes its header
        // size there instead.
        ASSERT_EQ(DecryptWithPassword(key, dir / "c.kxe", 0, dir / "out", {}, &time), 0) << n;
        EXPECT_EQ(test::ReadFileBytes(dir / "out"), Plain(n));
        EXPECT_EQ(time, 123456789u);
    }
}

TEST(ContainerPeer, OpensslOpensOurContainers) {
    if (!test::HaveProgram("openssl")) GTEST_SKIP() << "openssl missing";
    test::TempDir dir;
    for (size_t n : {0, 8, 9, 70000}) {
        test::WriteFileBytes(dir / "plain", Plain(n));
        uint8_t key[24];
        Key("a rather long password for triple des", key);
        ASSERT_EQ(EncryptWithPassword(key, dir / "plain", dir / "c.kxe", false, 42), 0);
        auto r = test::RunPython(kPythonDecrypt, {"a rather long password for triple des", dir / "c.kxe", dir / "plain"});
        // Rounds up to whole blocks. The file then has 8 header bytes, a leading and a trailing
        // block of length and time, and the data: for n = 9 that is 8 + (2 + 2) * 8 = 40 bytes.
        size_t blocks = (n + 7) / 8;
        EXPECT_EQ(r.output, std::to_string(n) + " 42 True True " + std::to_string(8 + (blocks + 2) * 8) + "\n");
    }
}

TEST(Container, WrongPasswordAndDamageLeaveTheTargetAlone) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "plain", Plain(100));
    uint8_t key[24], wrong[24];
    Key("right", key);
    Key("Right", wrong);
    ASSERT_EQ(EncryptWithPassword(key, dir / "plain", dir / "c.kxe", false, 1), 0);
    std::string good = test::ReadFileBytes(dir / "c.kxe");
    std::string last_flipped = good;
    last_flipped.back() ^= 1;
    std::string data_flipped = good;
    // Ciphertext starts at byte 8 and data at byte 16, so byte 30 falls in the second data block.
    // CBC scrambles that block and flips one bit in the next, far from the trailer.
    data_flipped[30] ^= 1;  // garbles two data blocks but keeps the trailer
    struct Case { const char* name; std::string bytes; const uint8_t* key; int want; };
    // The intact file has 128 bytes: 8 of header, 13 data blocks for 100 bytes, and two blocks of
    // length and time. A size that does not fit gives 2, the same code as a wrong password, so
    // callers cannot tell these apart.
    const Case cases[] = {
        {"wrong password", good, wrong, 2},
        {"truncated", good.substr(0, good.size() - 8), key, 2},
        {"one block too many", good + std::string(8, 'x'), key, 2},
        {"trailer changed", last_flipped, key, 3},  // the key check passed: damaged, not a wrong password
        {"header only", good.substr(0, 8), key, 2},
        {"not a container", "plain text here", key, 1},
        {"empty", "", key, 1},
    };
    for (const Case& c : cases) {
        test::WriteFileBytes(dir / "case.kxe", c.bytes);
        // The target is filled beforehand, so a decryption that opened or emptied it before
        // failing would be noticed.
        test::WriteFileBytes(dir / "out", "previous contents");
        EXPECT_EQ(DecryptWithPassword(c.key, dir / "case.kxe", 0, dir / "out"), c.want) << c.name;
        EXPECT_EQ(test::ReadFileBytes(dir / "out"), "previous contents") << c.name;
    }
    // Data blocks are not checked on their own: CBC garbles them, the trailer still matches.
    test::WriteFileBytes(dir / "case.kxe", data_flipped);
    // Success here means only that length and time agree at both ends; the output itself is
    // damaged.
    EXPECT_EQ(DecryptWithPassword(key, dir / "case.kxe", 0, dir / "out"), 0);
    EXPECT_EQ(DecryptWithPassword(key, dir / "missing.kxe", 0, dir / "out"), -1);
    EXPECT_EQ(EncryptWithPassword(key, dir / "missing", dir / "x.kxe", false, 1), -1);
    // A source that cannot be read gives -1, a target that cannot be created gives -2.
    EXPECT_EQ(EncryptWithPassword(key, dir / "plain", dir / "no/such/x.kxe", false, 1), -2);
}

TEST(Container, EmptyFileIs24BytesAndAbortStopsWithMinus5) {
    test::TempDir dir;
    uint8_t key[24];
    Key("k", key);
    test::WriteFileBytes(dir / "empty", "");
    ASSERT_EQ(EncryptWithPassword(key, dir / "empty", dir / "e.kxe", false, 1), 0);
    // No data blocks, just the 8-byte header plus the leading and trailing blocks.
    EXPECT_EQ(test::ReadFileBytes(dir / "e.kxe").size(), 24u);
    ASSERT_EQ(DecryptWithPassword(key, dir / "e.kxe", 0, dir / "out"), 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "out"), "");

    test::WriteFileBytes(dir / "big", Plain(256 * 8 * 3));
    std::atomic<bool> abort{false};
    int reports = 0;
    // Sets the flag during the second report. The later check for exactly two reports shows that
    // the flag is looked at before a third is made. The total is the plain size, 6144, when
    // decrypting too, not the container's 6168.
    DigestProgress progress{[&](uint64_t done, uint64_t total) {
                                EXPECT_EQ(total, 256u * 8 * 3);
                                if (++reports == 2) abort = true;
                            },
                            &abort};
    EXPECT_EQ(EncryptWithPassword(key, dir / "big", dir / "b.kxe", false, 1, progress), -5);
    EXPECT_EQ(reports, 2);
    // The callback holds references to both variables, so they must be reset before progress is
    // used again. The encryption in between runs without it to produce a complete b.kxe.
    abort = false;
    reports = 0;
    ASSERT_EQ(EncryptWithPassword(key, dir / "big", dir / "b.kxe", false, 1, {}), 0);
    EXPECT_EQ(DecryptWithPassword(key, dir / "b.kxe", 0, dir / "aborted", progress), -5);
    // The five entries are empty, e.kxe, out, big and b.kxe; a temporary file left by either
    // aborted run would make six.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5) << "no partial output left";
    EXPECT_FALSE(std::filesystem::exists(dir / "aborted"));
}

TEST(Container, PublicKeyContainerOpensOnlyWithTheRightKey) {
    test::TempDir dir;
    KeyRecord mine = test::NewKey(1000, 2000), other = test::NewKey(1000, 2000);
    test::WriteFileBytes(dir / "plain", Plain(1234));
    EntropyPool pool;
    pool.Seed("");
    ASSERT_EQ(EncryptWithPublicKey(mine.n, mine.t0, mine.t1, 777, dir / "plain", dir / "p.kxe", pool), 0);

    EncryptionInfo info = DetectEncryption(dir / "p.kxe");
    EXPECT_EQ(info.kind, Encryption::kPublicKey);
    // The recipient can be named from the file alone, before any private key is at hand.
    EXPECT_EQ(info.recipient_id, SignatureId(mine.n, mine.t0, mine.t1));

    uint8_t session[24];
    uint32_t time = 0;
    EXPECT_EQ(UnwrapSessionKey(other, dir / "p.kxe", session, &time), 2);
    ASSERT_EQ(UnwrapSessionKey(mine, dir / "p.kxe", session, &time), 0);
    EXPECT_EQ(time, 777u);
    // The unwrapped session key serves as the 24-byte key of an ordinary password container that
    // begins right after the public-key header.
    ASSERT_EQ(DecryptWithPassword(session, dir / "p.kxe", kPublicKeyHeaderSize, dir / "out"), 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "out"), Plain(1234));

    EXPECT_EQ(UnwrapSessionKey(mine, dir / "plain", session, &time), 1);
    std::string cut = test::ReadFileBytes(dir / "p.kxe").substr(0, 100);
    test::WriteFileBytes(dir / "cut.kxe", cut);
    // A file cut to 100 bytes gives -3 here, unlike the 1 for a file that is no container, while
    // DetectEncryption reports it as not encrypted at all.
    EXPECT_EQ(UnwrapSessionKey(mine, dir / "cut.kxe", session, &time), -3);
    EXPECT_EQ(DetectEncryption(dir / "cut.kxe").kind, Encryption::kNone);
}

TEST(Container, SessionKeysAreNeverDrawnTwice) {
    // Even with no system randomness the pool bytes are rehashed after each draw.
    EntropyPool pool([](uint8_t* out, size_t size) { std::memset(out, 0, size); return true; });
    pool.Seed("");
    uint32_t m1[32], m2[32];
    uint8_t k1[24], k2[24];
    // Both draws use the same time, and the system source yields only zeros, so any difference
    // between the keys must come from the pool's own state.
    DrawSessionBlock(pool, 99, m1, k1);
    DrawSessionBlock(pool, 99, m2, k2);
    EXPECT_NE(std::memcmp(k1, k2, 24), 0);
    EXPECT_EQ(m1[14], 99u);
    // Only bit 8 and bits 16 to 30 may be set in this word; the low byte, bits 9 to 15 and the top
    // bit must be zero.
    EXPECT_EQ(m1[15] & ~0x7FFF0100u, 0u);
    // The second 16 words repeat the first 16, and the session key is the block's first 24 bytes,
    // that is words 0 to 5, so time and flag words stay outside it.
    EXPECT_EQ(std::memcmp(m1, m1 + 16, 64), 0);
    EXPECT_EQ(std::memcmp(k1, m1, 24), 0);
    EXPECT_TRUE(pool.ready());
}

}  // namespace
}  // namespace kx::crypto
