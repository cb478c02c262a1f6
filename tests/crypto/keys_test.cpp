// Key generation (the key's arithmetic checked by Python's integers, fresh
// system randomness per generation, abort), key files in both magic forms
// with their error codes, the public signature file, and the signature
// folder's listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "crypto/keyfile.h"
#include "crypto/keygen.h"
#include "crypto/secret_entry.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "keys_testutil.h"

namespace kx::crypto {
namespace {

using test::NewKey;

// Checks keys from generation to storage: their arithmetic, signing, abort handling, encrypted key
// files, pass phrase entry and the signature folder. Python and openssl act as independent peers,
// so an error shared by the writer and reader here would still show. Numbers are arrays of 32-bit
// words with the lowest word first, which Hex prints from the top down so that Python can parse
// them. The key file tests share one generated key and turn a pass phrase into a DES key before
// each read or write.
std::string Hex(const uint32_t* w, int n) {
    std::string s;
    char b[9];
    for (int i = n - 1; i >= 0; --i) {
        std::snprintf(b, sizeof b, "%08x", w[i]);
        s += b;
    }
    return s;
}

// Reports success with constant bytes, so a pool built on it depends on its seed alone and two
// such pools can be compared.
bool FixedSystemRandom(uint8_t* out, size_t size) {
    std::memset(out, 0x5A, size);
    return true;
}

TEST(KeyGenPeer, KeyArithmeticHoldsForPythonIntegers) {
    KeyRecord key = NewKey(100, 200);
    // The script tests p and q with Miller-Rabin over twelve small prime bases, then checks the
    // products and remainders. The modulus of 32 words is 1024 bits, while c_p and c_q are stored
    // in 34 words but must still be below n.
    test::CommandResult py = test::RunPython(R"(
import sys
p, q, cp, cq, n = (int(x, 16) for x in sys.argv[1:6])
def mr(m):
    d, s = m - 1, 0
    while d % 2 == 0: d //= 2; s += 1
    for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        x = pow(a, d, m)
        if x in (1, m - 1): continue
        for _ in range(s - 1):
            x = x * x % m
            if x == m - 1: break
        else: return False
    return True
print(p % 8, q % 8, mr(p), mr(q), n == p * q, n.bit_length(), p >> 510, q >> 510,
      cp % p, cp % q, cq % p, cq % q, cp < n, cq < n, (p >> 496) != (q >> 496))
)", {Hex(key.p, 16), Hex(key.q, 16), Hex(key.c_p, 34), Hex(key.c_q, 34), Hex(key.n, 32)});
    // In print order: p is 3 and q is 7 modulo 8, both pass as primes, and n = p * q has 1024
    // bits. The two 3s say that the top two bits of each prime are set, which guarantees the full
    // length, as 0.75 * 0.75 is above 0.5. Then 1 0 0 1 shows c_p as 1 mod p and 0 mod q, and c_q
    // the reverse. The last value says that the primes differ in their top 16 bits.
    EXPECT_EQ(py.output, "3 7 True True True 1024 3 3 1 0 0 1 True True True\n");
    EXPECT_EQ(key.creation_time, 1700000000u);

    uint32_t signature[32];
    ASSERT_EQ(SignText(key, "generated keys sign", 7, 9, signature), 0);
    uint32_t a = 0, b = 0;
    // The double space and the line break differ from the signed text, yet the signature still
    // verifies, so the kind and amount of white space do not count. The two numbers given to
    // SignText come back through a and b.
    EXPECT_EQ(VerifyText(key.n, key.t0, key.t1, signature, "generated  keys\r\nsign", &a, &b), 1);  // expired: T1 = 200
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 9u);
}

// The same saved seed and the same clock used to give the same key.
TEST(KeyGen, TwoGenerationsFromTheSameSeedAndClockDiffer) {
    EntropyPool a, b;
    a.Seed(EntropyPool::kDefaultSeed);
    b.Seed(EntropyPool::kDefaultSeed);
    KeyRecord ka = NewKey(1, 2, &a), kb = NewKey(1, 2, &b);
    // Seed and clock are equal for both keys, so the difference has to come from the system
    // randomness.
    EXPECT_NE(Hex(ka.n, 32), Hex(kb.n, 32));

    // Without fresh randomness the pool alone would repeat the key.
    EntropyPool c(FixedSystemRandom), d(FixedSystemRandom);
    c.Seed(EntropyPool::kDefaultSeed);
    d.Seed(EntropyPool::kDefaultSeed);
    EXPECT_EQ(Hex(NewKey(1, 2, &c).n, 32), Hex(NewKey(1, 2, &d).n, 32));
}

TEST(KeyGen, AbortStopsTheWorkerAndLeavesTheFlagFinished) {
    EntropyPool pool;
    pool.Seed("");
    KeyGenSeed seed;
    DrawKeyGenSeed(pool, &seed);
    KeyRecord start;
    std::memcpy(start.p, seed.p_start, sizeof start.p);
    std::memcpy(start.q, seed.q_start, sizeof start.q);
    // These are atomic because the callbacks may run on the worker's thread. Starting position at
    // -1 makes the later 99 proof that the callback ran.
    std::atomic<int> finished{0}, position{-1};
    KeyGenWorker::Events events;
    events.finished = [&] { ++finished; };
    events.position = [&](int p) { position = p; };
    KeyGenWorker worker(start, seed, events, 5);
    worker.RequestAbort();
    worker.Wait();
    EXPECT_EQ(worker.state(), kGenFinished);
    EXPECT_FALSE(worker.succeeded());
    // An aborted run ends in the finished state but does not call the finished event, so a caller
    // has to look at succeeded() as well.
    EXPECT_EQ(finished.load(), 0);
    EXPECT_EQ(position.load(), 99);

    // Calling GenerateKey directly with the abort already requested needs no thread or timing. It
    // leaves the flag at kGenAborted, whereas the worker above ends at kGenFinished.
    std::atomic<int> flag{kGenAbortRequested};
    KeyGenRandom random(seed.random_key);
    EXPECT_EQ(GenerateKey(&start, random, flag, nullptr, 5), kKeyGenAborted);
    EXPECT_EQ(flag.load(), kGenAborted);
}

// Holds one key for the whole suite, which tests must leave unchanged, and a separate folder for
// each test.
class KeyFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key_ = new KeyRecord(NewKey(0x10000000, 0x70000000)); }
    static void TearDownTestSuite() { delete key_; }
    static KeyRecord* key_;

    // The file name depends on the form alone, so a second call with the same form in one test
    // replaces the first file, even with another pass phrase.
    std::string Write(uint8_t form, const char* pass = "pass phrase") {
        uint8_t des[8];
        PassPhraseDesKey(pass, des);
        std::string path = dir_ / ("k" + std::to_string(form) + ".key");
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_EQ(WriteKeyFile(*key_, des, f, form), 0);
        std::fclose(f);
        return path;
    }
    // Returns ReadKeyFile's code unchecked, so the same helper serves tests that expect failure.
    int Read(const std::string& path, const char* pass, KeyRecord* out) {
        uint8_t des[8];
        PassPhraseDesKey(pass, des);
        FILE* f = std::fopen(path.c_str(), "rb");
        int r = ReadKeyFile(des, f, out);
        std::fclose(f);
        return r;
    }
    test::TempDir dir_;
};
KeyRecord* KeyFileTest::key_ = nullptr;

TEST_F(KeyFileTest, BothMagicFormsReadBack) {
    std::string current = Write(kKeyFileCurrent), older = Write(kKeyFileOlder);
    // The current form is 8 magic bytes, a 4-byte word, 536 encrypted bytes, 128 for the plain
    // modulus and 8 for the validity, 684 in all. The older form is 8 bytes shorter.
    EXPECT_EQ(test::ReadFileBytes(current).size(), 684u);
    EXPECT_EQ(test::ReadFileBytes(older).size(), 676u);
    KeyRecord back;
    ASSERT_EQ(Read(current, "pass phrase", &back), 0);
    EXPECT_EQ(std::memcmp(&back, key_, sizeof back), 0);
    ASSERT_EQ(Read(older, "pass phrase", &back), 0);
    // The previous read left a creation time in this record, so 0 shows that reading the older
    // form clears it.
    EXPECT_EQ(back.creation_time, 0u);
    EXPECT_EQ(Hex(back.c_q, 34), Hex(key_->c_q, 34));
    EXPECT_EQ(back.t1, key_->t1);

    // Any other last magic byte is the current body.
    std::string bytes = test::ReadFileBytes(current);
    bytes[7] = '\x00';
    test::WriteFileBytes(current, bytes);
    EXPECT_EQ(Read(current, "pass phrase", &back), 0);

    uint32_t n[32], t0, t1;
    FILE* f = std::fopen(older.c_str(), "rb");
    // No pass phrase is needed, as modulus and validity are stored in plain after the body. Using
    // the older file also checks that the shorter body is skipped correctly.
    EXPECT_EQ(ReadPublicKey(f, n, &t0, &t1), 0);
    std::fclose(f);
    EXPECT_EQ(Hex(n, 32), Hex(key_->n, 32));
    EXPECT_EQ(t0, 0x10000000u);
}

TEST_F(KeyFileTest, DamagedFilesAndWrongPassPhrasesGiveTheirCodes) {
    std::string good = test::ReadFileBytes(Write(kKeyFileCurrent));
    struct Case { const char* name; std::string bytes; const char* pass; int want; };
    std::string bad_magic = good;
    bad_magic[2] = 'x';
    // The cuts follow the layout: 300 falls in the encrypted body (bytes 12 to 547), 600 in the
    // plain modulus (548 to 675), and 676 is just where the validity would begin. All of them,
    // like the empty file, give -2. The wrong pass phrase differs in one letter's case.
    const Case cases[] = {
        {"wrong pass phrase", good, "Pass phrase", -3},
        {"bad magic", bad_magic, "pass phrase", -4},
        {"empty", "", "pass phrase", -2},
        {"cut in the body", good.substr(0, 300), "pass phrase", -2},
        {"cut in the plain modulus", good.substr(0, 600), "pass phrase", -2},
        {"no validity", good.substr(0, 676), "pass phrase", -2},
    };
    for (const Case& c : cases) {
        std::string path = dir_ / "case.key";
        test::WriteFileBytes(path, c.bytes);
        KeyRecord back;
        EXPECT_EQ(Read(path, c.pass, &back), c.want) << c.name;
    }
}

// Key files as an outside writer would make them: the layout from Python,
// the body encrypted by `openssl enc -des-cbc`; and ours opened the same way.
TEST_F(KeyFileTest, KeyFilesAgreeWithPythonAndOpenssl) {
    if (!test::HaveProgram("openssl")) GTEST_SKIP() << "openssl missing";
    // Gives the words in decimal and in stored order, which the script splits at the commas and
    // packs again.
    auto words = [](const uint32_t* w, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(w[i]);
        return s;
    };
    // The body is 134 little-endian words, or 536 bytes, while the modulus and validity after it
    // are big-endian. As 536 is a multiple of DES's 8-byte block, -nopad keeps openssl from adding
    // a block that would shift the tail. Single DES is in openssl's legacy provider, and once a
    // provider is named, the default one must be named too.
    const char kScript[] = R"(
import hashlib, struct, subprocess, sys
mode, path, p, q, cp, cq, n, t0, t1, created = sys.argv[1:]
ints = lambda s: [int(x) for x in s.split(',')]
key = hashlib.md5(b'peer phrase'.ljust(256, b'\0')).digest()[:8].hex()
des = ['openssl', 'enc', '-des-cbc', '-K', key, '-iv', '0' * 16, '-nopad', '-provider', 'legacy', '-provider', 'default']
if mode == 'write':
    body = b''.join(struct.pack('<I', w) for w in ints(p) + ints(q) + ints(cp) + ints(cq) + ints(n) + [int(created), 0])
    enc = subprocess.run(des, input=body, capture_output=True, check=True).stdout
    tail = b''.join(struct.pack('>I', w) for w in ints(n) + [int(t0), int(t1)])
    open(path, 'wb').write(bytes.fromhex('A7F70D8BA2A933BA') + struct.pack('>I', 32) + enc + tail)
else:
    raw = open(path, 'rb').read()
    body = subprocess.run(des[:2] + ['-d'] + des[2:], input=raw[12:548], capture_output=True, check=True).stdout
    w = struct.unpack('<134I', body)
    print(list(w[:16]) == ints(p), list(w[100:132]) == ints(n), w[132] == int(created), raw[548:676] == b''.join(struct.pack('>I', x) for x in ints(n)))
)";
    // The order must match the unpacking of sys.argv in the script. The empty first entry is the
    // mode, set before each run.
    std::vector<std::string> args = {"", dir_ / "peer.key", words(key_->p, 16), words(key_->q, 16), words(key_->c_p, 34),
                                     words(key_->c_q, 34), words(key_->n, 32), std::to_string(key_->t0),
                                     std::to_string(key_->t1), std::to_string(key_->creation_time)};
    args[0] = "write";
    test::CommandResult made = test::RunPython(kScript, args);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    KeyRecord back;
    ASSERT_EQ(Read(dir_ / "peer.key", "peer phrase", &back), 0);
    EXPECT_EQ(std::memcmp(&back, key_, sizeof back), 0);

    args[0] = "read";
    // The phrase is also written into the script, so the two must be changed together.
    args[1] = Write(kKeyFileCurrent, "peer phrase");
    test::CommandResult read = test::RunPython(kScript, args);
    EXPECT_EQ(read.output, "True True True True\n") << read.output;
}

TEST(PassPhrase, DesKeyUsesTheFirst256CharactersAndMatchesPython) {
    uint8_t a[8], b[8];
    // The tails start at character 257, so equal keys show that they are ignored.
    PassPhraseDesKey(std::string(256, 'x') + "tail one", a);
    PassPhraseDesKey(std::string(256, 'x') + "another", b);
    EXPECT_EQ(std::memcmp(a, b, 8), 0);
    PassPhraseDesKey("my pass phrase", a);
    char hex[17];
    // Each call writes two digits and a terminator that the next call overwrites. The last
    // terminator lands in hex[16], hence the 17 characters.
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", a[i]);
    test::CommandResult py = test::RunPython(
        "import hashlib; print(hashlib.md5(b'my pass phrase'.ljust(256, b'\\0')).hexdigest()[:16])");
    EXPECT_EQ(py.output, std::string(hex) + "\n");
}

TEST(PassPhrase, ConfirmationMustMatchExactly) {
    SecretEntry entry(SecretEntry::kPassPhrase);
    EXPECT_STREQ(entry.prompt(), "Please enter a pass phrase:");
    std::string first = "Open Sesame", second = "open sesame";
    EXPECT_EQ(entry.Submit(&first), SecretEntry::Outcome::kConfirm);
    // Submit empties the caller's string, which is why the phrases are filled in again further
    // down.
    EXPECT_TRUE(first.empty());
    EXPECT_STREQ(entry.prompt(), "Please enter your pass phrase again for verification:");
    // A difference in case is enough to fail, and a mismatch discards the first entry too, so both
    // have to be submitted again.
    EXPECT_EQ(entry.Submit(&second), SecretEntry::Outcome::kMismatch);
    EXPECT_STREQ(entry.prompt(), "Please enter your pass phrase:");
    first = second = "Open Sesame";
    entry.Submit(&first);
    EXPECT_EQ(entry.Submit(&second), SecretEntry::Outcome::kAccepted);
    uint8_t got[8], want[8];
    entry.TakeDesKey(got);
    PassPhraseDesKey("Open Sesame", want);
    EXPECT_EQ(std::memcmp(got, want, 8), 0);
}

// Tries both orders, since the user and the generation can finish in either one; the dialog may
// close after the second event, not the first.
TEST(KeyGenDialog, WhicheverCompletionComesSecondCloses) {
    KeyGenDialogState a;
    a.PassPhraseAccepted();
    EXPECT_FALSE(a.ShouldClose());
    EXPECT_EQ(a.text(), "Pass phrase OK. Please wait for signature generation to complete.");
    a.GenerationFinished();
    EXPECT_TRUE(a.ShouldClose());
    KeyGenDialogState b;
    b.GenerationFinished();
    EXPECT_STREQ(b.status(), "Signature Generation Status: Finished.");
    EXPECT_STREQ(b.title(), "Signature Generation Finished. Please enter a pass phrase.");
    EXPECT_FALSE(b.ShouldClose());
}

TEST_F(KeyFileTest, SavedKeysAreListedCheckedAndPrivate) {
    // Neither level exists yet, so saving has to create the nested folder itself.
    std::string folder = dir_ / "sig/deeper";
    uint8_t des[8];
    PassPhraseDesKey("pp", des);
    std::string id;
    ASSERT_EQ(SaveKeyFiles(folder, *key_, des, &id), kSaveKeyOk);
    EXPECT_EQ(id, SignatureId(key_->n, key_->t0, key_->t1));
    struct stat st;
    ASSERT_EQ(stat(SignatureFilePath(folder, id, ".key").c_str(), &st), 0);
    // The mask drops the file type bits; 0600 lets just the owner read or write the private key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string text = test::ReadFileBytes(SignatureFilePath(folder, id, ".txt"));
    // Searching with rfind from position 0 tests whether the text starts this way. The date is T0
    // as seconds since 1970: 0x10000000 is 268435456.
    EXPECT_EQ(text.rfind("Signature ID:\r\n" + id + "\r\nValid from: Jul 04, 1978 21:24:16 GMT\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("Validity Raw Data: 10000000 70000000\r\n"), std::string::npos);
    uint32_t n[32], t0, t1;
    ASSERT_TRUE(ReadPublicSignatureText(text, n, &t0, &t1));
    EXPECT_EQ(Hex(n, 32), Hex(key_->n, 32));
    // Changes the first digit of T0, from 10000000 to 20000000. The ID is derived from the modulus
    // and both times, so the one in the text no longer fits.
    text.replace(text.find("Validity Raw Data: 1"), 20, "Validity Raw Data: 2");
    EXPECT_FALSE(ReadPublicSignatureText(text, n, &t0, &t1));

    // A key file copied under another ID's name is listed but fails the ID check.
    std::string other = "ABCD-EFGH-JKLMN--PQRS-TUXY-Z0123";
    test::WriteFileBytes(SignatureFilePath(folder, other, ".key"),
                         test::ReadFileBytes(SignatureFilePath(folder, id, ".key")));
    test::WriteFileBytes(SignatureFilePath(folder, "ABCD-EFGH-JKLMN--PQRS-TUXY-Z0124", ".key"), "not a key file");
    test::WriteFileBytes(SignatureFilePath(folder, "ABCDEFGHIJKLMNOPQRSTUXYZ01234567", ".key"),
                         test::ReadFileBytes(SignatureFilePath(folder, id, ".key")));
    KeyList keys = ListKeys(folder, "");
    // Four .key files exist, but the one with foreign content and the one whose name lacks the
    // hyphens are left out.
    ASSERT_EQ(keys.ids.size(), 2u);
    EXPECT_EQ(keys.ids[keys.default_index], other) << "the newest file is the default";
    std::string lower = id;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    // The wanted ID is matched without regard to case or to text after it, and it takes precedence
    // over the newest file.
    keys = ListKeys(folder, lower + " trailing text");
    EXPECT_EQ(keys.ids[keys.default_index], id);
    EXPECT_EQ(ReadPublicKeyOfId(folder, other, n, &t0, &t1), kKeyIdMismatch);
    // A cut file is damaged; only a failing read (here of a folder) is a read error.
    const std::string whole = test::ReadFileBytes(SignatureFilePath(folder, id, ".key"));
    // The cuts fall inside the magic, right before the encrypted body, and one byte before the end
    // of the validity.
    for (size_t cut : {size_t(5), size_t(12), whole.size() - 1}) {
        test::WriteFileBytes(SignatureFilePath(folder, other, ".key"), whole.substr(0, cut));
        EXPECT_EQ(ReadPublicKeyOfId(folder, other, n, &t0, &t1), kKeyFileNotKeyFile) << cut;
    }
    // A folder can be opened for reading on Linux, but reading from it fails, which gives a real
    // read error without special hardware.
    std::filesystem::create_directory(SignatureFilePath(folder, "ABCD-EFGH-JKLMN--PQRS-TUXY-Z0125", ".key"));
    EXPECT_EQ(ReadPublicKeyOfId(folder, "ABCD-EFGH-JKLMN--PQRS-TUXY-Z0125", n, &t0, &t1), kKeyFileReadError);
    KeyRecord back;
    EXPECT_EQ(ReadKeyFileOfId(folder, id, des, &back), 0);
}

TEST(EnsureFolder, ReportsExistingCreatedAndImpossibleFolders) {
    test::TempDir dir;
    std::string deep = dir / "a/b/c";
    // The codes are 2 for a folder just created, 1 for one already there and 0 for failure, so the
    // repeated call depends on the first.
    EXPECT_EQ(EnsureFolder(deep, false), 2);
    EXPECT_EQ(EnsureFolder(deep, false), 1);
    test::WriteFileBytes(dir / "file", "x");
    // A regular file cannot contain a folder, so creation fails whatever the user's permissions
    // are.
    EXPECT_EQ(EnsureFolder(dir / "file/sub", false), 0);
}

}  // namespace
}  // namespace kx::crypto
