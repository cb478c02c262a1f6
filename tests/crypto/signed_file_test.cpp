// The signed-file trailer: round trips of every kind, the layout of the
// bytes, twice-signed files, line-end conversion of text kinds, tampering,
// and hostile trailers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "crypto/signature.h"
#include "crypto/signed_file.h"
#include "signed_file_testutil.h"

namespace kx::crypto {
namespace {

// Sends originals through SignFile and ReadSignedFile, then edits the signed bytes by hand to see
// which result code each change gives. Sign writes and signs original.bin in the test's folder,
// and Read verifies a path and hands back the split-off original and certificate on request. One
// key serves the suite; tests that need another key or validity period work on a separate record.
// Many edits land at fixed distances from markers such as ==SigBlock==, so a change to the
// trailer's layout means recounting those offsets.
class SignedFileTest : public testing::Test {
protected:
    static void SetUpTestSuite() { key_ = new KeyRecord(test::CurrentTestKey(7)); }
    static void TearDownTestSuite() { delete key_; }

    // Old outputs are removed first, so a file left by an earlier call cannot pass for this one's
    // result. A null pointer becomes an empty path, which asks for no such output. If an output is
    // not written, the caller's string keeps what it held before.
    int Read(const std::string& path, SignatureInfo& info, std::string* original = nullptr,
             std::string* cert = nullptr) {
        std::string orig_out = (dir_ / "orig.tmp").string(), cert_out = (dir_ / "cert.tmp").string();
        std::filesystem::remove(orig_out);
        std::filesystem::remove(cert_out);
        int rc = ReadSignedFile(path, original ? orig_out : "", cert ? cert_out : "", info);
        if (original && std::filesystem::exists(orig_out)) *original = test::ReadFileBytes(orig_out);
        if (cert && std::filesystem::exists(cert_out)) *cert = test::ReadFileBytes(cert_out);
        return rc;
    }
    // The file name is the same on every call, so a second call overwrites the first signed file
    // and an older path then leads to the new content.
    std::string Sign(const std::string& original, unsigned flags = 0, const std::string& cert = "",
                     bool has_cert = false) {
        return test::SignedCopy(dir_, *key_, original, flags, cert, has_cert);
    }

    static KeyRecord* key_;
    test::TempDir dir_;
};
KeyRecord* SignedFileTest::key_ = nullptr;

TEST_F(SignedFileTest, RoundTripsEveryKindOfOriginalAndCertificate) {
    std::string binary;
    // Because 251 is prime and does not divide 7919, the values run through all of 0 to 250 before
    // repeating: 0, 138, 25 and so on. That scatters zero bytes, lone CRs and lone LFs through the
    // data.
    for (int i = 0; i < 12345; ++i) binary += char(i * 7919 % 251);
    // The set covers an empty file, text with and without a final line end, binary data, and a run
    // of bare line feeds.
    const std::string originals[] = {"", "hello\r\n", "a\r\nb\r\n\r\n", "no line end", binary + "\r\n",
                                     std::string(6000, '\n')};
    // The letter depends on both fields: no certificate gives N, a certificate with kSignNotarized
    // gives C, and a certificate without that flag gives U.
    struct Cert {
        bool present;
        unsigned flag;
        char letter;
    } certs[] = {{false, 0, 'N'}, {true, kSignNotarized, 'C'}, {true, 0, 'U'}};
    for (unsigned kind : {0u, kSignTextDigest}) {
        for (const Cert& c : certs) {
            for (const std::string& original : originals) {
                SCOPED_TRACE("kind " + std::to_string(kind) + " cert " + c.letter + " length " +
                             std::to_string(original.size()));
                std::string cert = c.present ? "CERTIFICATE\r\nline two\r\n" : "";
                std::string path = Sign(original, kind | c.flag, cert, c.present);
                SignatureInfo info;
                std::string back, cert_back;
                ASSERT_EQ(Read(path, info, &back, &cert_back), kSignedValid);
                EXPECT_EQ(back, original);
                EXPECT_EQ(info.original_length, original.size());
                EXPECT_EQ(info.original_name, "original.bin");
                EXPECT_EQ(info.version, 0x100u);
                EXPECT_EQ(info.version2, 0x100u);
                // The span counts the certificate and the fixed row ==SC:xxxxx with its line end,
                // which is 10 + 2 = 12 bytes. The 23-byte certificate here gives 35, and no
                // certificate gives 12.
                EXPECT_EQ(info.cert_span, cert.size() + 12);
                EXPECT_EQ(info.signing_time, 0x5F000000u);
                EXPECT_EQ(info.serial, 77u);
                EXPECT_EQ(info.t0, key_->t0);
                EXPECT_EQ(info.t1, key_->t1);
                // The modulus in the trailer is the signer's, so a reader can check the signature
                // without being given the key.
                EXPECT_EQ(std::memcmp(info.modulus, key_->n, sizeof key_->n), 0);
                EXPECT_EQ(bool(info.kind_flags & kKindTextDigest), bool(kind));
                EXPECT_EQ(bool(info.kind_flags & kKindNotarized), c.letter == 'C');
                EXPECT_EQ(bool(info.status_flags & kStatusNoCertificate), !c.present);
                EXPECT_TRUE(info.status_flags & kStatusOriginalWritten);
                if (c.present) {
                    EXPECT_EQ(cert_back, cert + "==SC:xxxxx\r\n");  // ends with row 8
                }
                EXPECT_NE(info.attributes & 0x20, 0u);                         // archive
                EXPECT_NE(info.write_high, 0u);
            }
        }
    }
}

TEST_F(SignedFileTest, TrailerBytesFollowTheFormat) {
    std::string path = Sign("", 0);
    std::string s = test::ReadFileBytes(path);
    // The original is empty, so the trailer starts at byte 0, and its first two bytes are the line
    // end that separates it from the content.
    ASSERT_EQ(s.rfind("\r\n<!-- FNAT==* original.bin\r\n", 0), 0u) << s.substr(0, 40);
    // Searching from 2 skips that leading line end and finds the one after the name, so attrs is
    // the start of the row with the attributes and times.
    size_t attrs = s.find("\r\n", 2) + 2;
    EXPECT_EQ(s.substr(attrs + 8, 1), " ");
    // The row holds seven words of eight digits with six separators between them, 56 + 6 = 62
    // characters, so cert_row points at its line end.
    size_t cert_row = attrs + 7 * 8 + 6;
    // The 44 characters are 2 for the line end, 16 for the CertBlock row, 12 for the ==SC: row and
    // 14 for ==SigBlock==B with its space. The next 21 hold the two versions, the span of 12 as
    // 0000000C, and the line end.
    EXPECT_EQ(s.substr(cert_row, 44), "\r\n==CertBlock==N\r\n==SC:xxxxx\r\n==SigBlock==B ");
    EXPECT_EQ(s.substr(cert_row + 44, 21), "0100 0100 0000000C \r\n");
    // Four lines of eight words for each number, then T0 T1 and the comment's end.
    std::string rows = s.substr(cert_row + 65);
    for (int line = 0; line < 8; ++line) {
        // A line is eight words of nine characters, separator included, plus the line end: 72 + 2
        // = 74. Each number therefore takes 4 * 8 words of 32 bits, or 1024 bits.
        std::string l = rows.substr(line * 74, 74);
        for (int w = 0; w < 8; ++w) {
            EXPECT_EQ(l[w * 9 + 8], ' ');
            EXPECT_EQ(l.substr(w * 9, 8).find_first_not_of("0123456789ABCDEF"), std::string::npos) << l;
        }
        EXPECT_EQ(l.substr(72), "\r\n");
    }
    char validity[40];
    std::snprintf(validity, sizeof validity, "%08X %08X\r\n-->\r\n", key_->t0, key_->t1);
    // The comparison runs to the end of the string, so it also proves that nothing follows the
    // closing comment mark.
    EXPECT_EQ(rows.substr(8 * 74), validity);
}

TEST_F(SignedFileTest, SecondSignatureWrapsTheFirstAndUnsignsToIt) {
    std::string inner = Sign("payload\r\n", 0);
    std::string once = test::ReadFileBytes(inner);
    // A second key makes the two signatures tell apart by modulus, so the check below shows that
    // the outer one is read first.
    KeyRecord other = test::CurrentTestKey(8);
    // The file is signed in place, so its whole content, first trailer included, becomes the
    // original of the second signature.
    ASSERT_EQ(SignFile(other, inner, "", "again.bin", 1, 2, kSignTextDigest), 0);
    SignatureInfo info;
    std::string back;
    ASSERT_EQ(Read(inner, info, &back), kSignedValid);
    EXPECT_EQ(info.original_name, "again.bin");
    EXPECT_EQ(std::memcmp(info.modulus, other.n, sizeof other.n), 0);
    // The outer signature is of the text kind, yet the inner file comes back byte for byte. Its
    // own binary signature would not verify below otherwise.
    EXPECT_EQ(back, once);
    test::WriteFileBytes(dir_ / "inner", back);
    ASSERT_EQ(Read((dir_ / "inner").string(), info, &back), kSignedValid);
    EXPECT_EQ(back, "payload\r\n");
}

TEST_F(SignedFileTest, TextKindSurvivesLineEndConversion) {
    std::string cert = "NOTARY\r\nSECOND LINE\r\n";
    std::string path = Sign("first\r\nsecond\r\n", kSignTextDigest | kSignNotarized, cert, true);
    std::string s = test::ReadFileBytes(path), lf;
    // Dropping every CR turns the line ends of the content, the certificate and the trailer rows
    // into bare LFs.
    for (char ch : s)
        if (ch != '\r') lf += ch;
    test::WriteFileBytes(path, lf);
    SignatureInfo info;
    std::string back, cert_back;
    ASSERT_EQ(Read(path, info, &back, &cert_back), kSignedValid);
    // Verification accepts the converted file but does not restore it: the original and the
    // certificate come back with the line ends found in the file.
    EXPECT_EQ(back, "first\nsecond\n");
    EXPECT_TRUE(info.kind_flags & kKindNotarized);
    EXPECT_EQ(cert_back, "NOTARY\nSECOND LINE\n==SC:xxxxx\n");

    // A binary kind does not survive the same conversion.
    std::string bin = Sign("first\r\nsecond\r\n", 0);
    s = test::ReadFileBytes(bin);
    lf.clear();
    for (char ch : s)
        if (ch != '\r') lf += ch;
    test::WriteFileBytes(bin, lf);
    // The result is a mismatch and not kNotSignedFile, so the trailer is still recognised with
    // bare LFs and it is the digest that differs.
    EXPECT_EQ(Read(bin, info), kSignedMismatch);
}

TEST_F(SignedFileTest, AnyChangedByteOfTheSignedRowsIsAMismatch) {
    std::string path = Sign("some content here", 0, "cert", true);
    const std::string good = test::ReadFileBytes(path);
    const size_t sig = good.rfind("==SigBlock==");
    // These positions fall in the parts covered by the digest. The signature words and the modulus
    // are left out.
    const size_t positions[] = {
        0, 5,                           // content
        good.find("original.bin") + 3,  // name
        good.find("original.bin") + 20, // attributes
        good.find("==CertBlock==") + 17 + 2,  // certificate
        sig - 5,                        // the fixed row 8
        sig + 19,                       // second version field
        sig + 31,                       // certificate span
    };
    for (size_t pos : positions) {
        std::string bad = good;
        // A 1 becomes 2 and anything else becomes 1, so the byte is sure to change. Both are
        // hexadecimal digits, so an edited number still parses and the failure comes from the
        // signature check.
        bad[pos] = bad[pos] == '1' ? '2' : '1';
        test::WriteFileBytes(path, bad);
        SignatureInfo info;
        EXPECT_EQ(Read(path, info), kSignedMismatch) << "byte " << pos << " '" << good[pos] << "'";
    }
}

TEST_F(SignedFileTest, ValidityPeriodDecidesExpiredAndNotYetValid) {
    const uint32_t now = CurrentTime();
    // The periods end 10 seconds ago or begin 1000 seconds ahead, so a slow run cannot carry the
    // clock into either one.
    struct Case {
        uint32_t t0, t1;
        int want;
    } cases[] = {{now - 1000, now - 10, kSignedExpired}, {now + 1000, now + 2000, kSignedNotYetValid}};
    for (const Case& c : cases) {
        // The copy leaves the shared key alone. Signing with the changed dates makes them part of
        // a proper signature, so the result is about the period and not a mismatch.
        KeyRecord key = *key_;
        key.t0 = c.t0;
        key.t1 = c.t1;
        std::string path = test::SignedCopy(dir_, key, "x");
        SignatureInfo info;
        std::string back;
        EXPECT_EQ(Read(path, info, &back), c.want);
        EXPECT_EQ(back, "x");  // the original is still written
    }
}

TEST_F(SignedFileTest, WhatMayFollowTheSignature) {
    std::string path = Sign("abc");
    const std::string good = test::ReadFileBytes(path);
    // From the start of the T0 T1 line the trailer has 17 + 2 + 3 + 2 = 24 characters, at offsets
    // 0 to 23. After the suffix ab the last character is at offset 25, and after abc at 26, which
    // is one too many. Blanks and line ends at the end do not count.
    struct Case {
        std::string suffix;
        int want;
    } cases[] = {
        {" \r\n\t\r\n   ", kSignedValid},
        {"abc", kNotSignedFile},   // last non-blank 26 characters after the T0 T1 line start
        {"ab", kSignedValid},      // 25
    };
    for (const Case& c : cases) {
        test::WriteFileBytes(path, good + c.suffix);
        SignatureInfo info;
        EXPECT_EQ(Read(path, info), c.want) << c.suffix;
    }
}

TEST_F(SignedFileTest, NewerFormatIsRefusedBeforeAnyDigest) {
    std::string path = Sign("abc");
    std::string s = test::ReadFileBytes(path);
    size_t at = s.rfind("==SigBlock==B 0100");
    // The first version field starts 14 characters after the marker, past ==SigBlock==B and its
    // space. It becomes 0x101, one above the 0x100 that SignFile writes.
    s.replace(at + 14, 4, "0101");
    test::WriteFileBytes(path, s);
    SignatureInfo info;
    int reports = 0;
    DigestProgress progress;
    progress.report = [&](uint64_t, uint64_t) { ++reports; };
    EXPECT_EQ(ReadSignedFile(path, "", "", info, progress), kSignedNewerFormat);
    // No progress report means no content was digested. The edit also spoils the signed data, so
    // without the early refusal the answer would be a mismatch.
    EXPECT_EQ(reports, 0);
}

TEST_F(SignedFileTest, AbortWhileReadingOrSigningReturns600) {
    std::string big(100000, 'z');
    std::string path = Sign(big);
    std::atomic<bool> abort{true};
    DigestProgress progress;
    progress.abort = &abort;
    SignatureInfo info;
    EXPECT_EQ(ReadSignedFile(path, "", "", info, progress), kSignedAborted);
    // SignFile works in place here, so it gets an unsigned file of its own. Reading and signing
    // report an abort with the same code.
    test::WriteFileBytes(dir_ / "plain", big);
    EXPECT_EQ(SignFile(*key_, (dir_ / "plain").string(), "", "plain", 0, 0, 0, progress), kSignedAborted);
}

// Row 5's times are the copy's own and the signature follows from them:
// blanked, two signings of one original compare equal.
std::string WithoutTimesAndSignature(std::string s) {
    // The attributes take eight digits and a separator, hence the 9. Six times follow as 6 * 9 - 1
    // = 53 characters, without the last separator. rfind picks the last trailer in the file.
    size_t row5 = s.find("\r\n", s.rfind("<!-- FNAT==* ")) + 2 + 9;  // after the attributes
    s.replace(row5, 6 * 9 - 1, 6 * 9 - 1, '.');
    size_t row12 = s.find("\r\n", s.rfind("==SigBlock==")) + 2;
    // The signature fills four lines of 74 characters. The modulus after it stays, so it is still
    // compared. Both replacements keep the length, so no later offset moves.
    s.replace(row12, 4 * (8 * 9 + 2), 4 * (8 * 9 + 2), '.');
    return s;
}

TEST_F(SignedFileTest, SigningFromASourceMatchesSigningACopy) {
    std::string original;
    // Every seventh byte is a line feed with binary values between them, so the text and binary
    // digests both get something to work on.
    for (int i = 0; i < 150001; ++i) original += char(i % 7 ? i * 31 % 256 : '\n');  // several blocks, a short last step
    const std::string source = (dir_ / "source.bin").string(), cert = (dir_ / "cert").string();
    test::WriteFileBytes(source, original);
    test::WriteFileBytes(cert, "SIGNER\r\n");
    using Calls = std::vector<std::pair<uint64_t, uint64_t>>;
    for (unsigned kind : {0u, kSignTextDigest}) {
        for (const std::string& cert_path : {std::string(), cert}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + (cert_path.empty() ? " no cert" : " cert"));
            Calls calls[2];
            std::string out[2];
            // The first round signs a copy of the original in place. The second names the original
            // as source and starts from a target with other contents, which must be gone
            // afterwards.
            for (int one_pass = 0; one_pass < 2; ++one_pass) {
                DigestProgress progress;
                progress.report = [&](uint64_t done, uint64_t total) { calls[one_pass].push_back({done, total}); };
                const std::string path = (dir_ / ("signed" + std::to_string(one_pass))).string();
                test::WriteFileBytes(path, one_pass ? "old contents" : original);
                ASSERT_EQ(SignFile(*key_, path, cert_path, "source.bin", 1, 2, kind, progress, one_pass ? source : ""), 0);
                SignatureInfo info;
                std::string back;
                EXPECT_EQ(Read(path, info, &back), kSignedValid);
                EXPECT_EQ(back, original);
                out[one_pass] = WithoutTimesAndSignature(test::ReadFileBytes(path));
            }
            // With times and signature blanked, both ways must give the same bytes: content, name,
            // certificate, span and modulus.
            EXPECT_EQ(out[1], out[0]);
            EXPECT_EQ(calls[1], calls[0]);  // same steps against the same total
        }
    }
    // The source was read by four signings, two kinds with and without a certificate, and none may
    // have written to it.
    EXPECT_EQ(test::ReadFileBytes(source), original);
}

TEST_F(SignedFileTest, SigningFromASourceFailsOnWhatItCannotReadAndStopsOnAbort) {
    const std::string path = (dir_ / "out").string(), source = (dir_ / "source").string();
    // The source must be long enough for at least three progress reports, or the abort below would
    // never be raised.
    test::WriteFileBytes(source, std::string(100000, 's'));
    EXPECT_EQ(SignFile(*key_, path, "", "n", 0, 0, 0, {}, (dir_ / "missing").string()), -11);
    EXPECT_EQ(SignFile(*key_, path, "", "n", 0, 0, 0, {}, dir_.path().string()), -11);  // a folder
    std::atomic<bool> abort{false};
    int calls = 0;
    DigestProgress progress;
    progress.abort = &abort;
    // The flag receives the result of the comparison: false after reports 1 and 2, true after
    // report 3. The count of 3 below then shows that no step was reported after the abort.
    progress.report = [&](uint64_t, uint64_t) { abort = ++calls == 3; };
    EXPECT_EQ(SignFile(*key_, path, "", "n", 0, 0, 0, progress, source), kSignedAborted);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(test::ReadFileBytes(source), std::string(100000, 's'));
}

TEST_F(SignedFileTest, SignFileRefusesWhatItCannotWrite) {
    std::string plain = (dir_ / "plain").string();
    test::WriteFileBytes(plain, "data");
    EXPECT_EQ(SignFile(*key_, "", "", "n", 0, 0, 0), -11);
    EXPECT_EQ(SignFile(*key_, (dir_ / "missing").string(), "", "n", 0, 0, 0), -11);
    // The limit for the name is 260 characters: 261 is refused here, and 260 is signed and read
    // back below.
    EXPECT_EQ(SignFile(*key_, plain, "", std::string(261, 'n'), 0, 0, 0), -11);
    // The name stands on a row of its own, so a line break inside it would split that row.
    EXPECT_EQ(SignFile(*key_, plain, "", "two\nlines", 0, 0, 0), -11);
    EXPECT_EQ(SignFile(*key_, plain, "", "", 0, 0, 0), -11);
    // The refusals with -11 come before anything is written, so the file still holds its four
    // bytes.
    EXPECT_EQ(test::ReadFileBytes(plain), "data");
    // A missing certificate is noticed only after writing has begun. Signing in place can
    // therefore fail with the file already changed, unlike the refusals above.
    EXPECT_EQ(SignFile(*key_, plain, (dir_ / "no-cert").string(), "n", 0, 0, 0), -3);
    std::string name260(260, 'n');
    test::WriteFileBytes(plain, "data");  // the failed attempt left its partial trailer
    ASSERT_EQ(SignFile(*key_, plain, "", name260, 0, 0, 0), 0);
    SignatureInfo info;
    std::string back;
    EXPECT_EQ(Read(plain, info, &back), kSignedValid);
    EXPECT_EQ(back, "data");
    EXPECT_EQ(info.original_name, name260);
}

TEST_F(SignedFileTest, MissingFilesGiveFileErrors) {
    SignatureInfo info;
    std::string path = Sign("x");
    // Neither output can be created, but the signature is still checked and found valid; the lost
    // original shows only in the status flags. An input that cannot be opened, as in the last
    // check, is an error of its own.
    EXPECT_EQ(ReadSignedFile(path, (dir_ / "no/such/folder").string(), (dir_ / "no/such").string(), info),
              kSignedValid);
    EXPECT_TRUE(info.status_flags & kStatusOriginalOutputFailed);
    EXPECT_FALSE(info.status_flags & kStatusOriginalWritten);
    EXPECT_EQ(ReadSignedFile((dir_ / "absent").string(), "", "", info), -1);
}

// Files that are not signed files, or whose trailers are damaged: each gives
// its code, never a crash or a hang.
TEST_F(SignedFileTest, HostileTrailersGiveTheirCodes) {
    const std::string good = test::ReadFileBytes(Sign("the original"));
    const size_t sig = good.rfind("==SigBlock==");
    // rows is the first signature word. The modulus starts four lines of 74 characters later.
    const size_t rows = good.find("\r\n", sig) + 2;
    const size_t name = good.find("original.bin");
    // Each edit starts from a fresh copy of the good file, so the cases do not build on one
    // another. The replacement may differ in length, which shifts whatever follows it.
    auto replace = [&](size_t pos, size_t len, const std::string& with) {
        std::string s = good;
        s.replace(pos, len, with);
        return s;
    };
    std::string zero_modulus = good, one_modulus = good, big_signature = good;
    for (int w = 0; w < 32; ++w) {
        size_t at = rows + 4 * 74 + (w / 8) * 74 + (w % 8) * 9;
        zero_modulus.replace(at, 8, "00000000");
        // The first word is 1 and the other 31 are 0, which is the number one when the least
        // significant word comes first.
        one_modulus.replace(at, 8, w ? "00000000" : "00000001");
        // All 32 words at FFFFFFFF make the largest 1024-bit number, so the signature cannot be
        // below any modulus that fits the field.
        big_signature.replace(rows + (w / 8) * 74 + (w % 8) * 9, 8, "FFFFFFFF");
    }
    // Damage to the layout gives kNotSignedFile, while rows that parse but hold impossible numbers
    // give kSignedMismatch. The cut of 15 characters, for instance, leaves 24 - 15 = 9 of the
    // closing part, the first validity value and its space. The empty file has a code of its own.
    struct Case {
        const char* what;
        std::string data;
        int want;
    } cases[] = {
        {"unsigned file", std::string(10000, 'u'), kNotSignedFile},
        {"empty file", "", -4},
        {"marker in the tail of an unsigned file", std::string(3000, 'u') + "==SigBlock==B 0100 0100 0000000C \r\n" +
                                                       std::string(1000, 'v'),
         kNotSignedFile},
        {"marker at the very end", "abc==SigBlock==", kNotSignedFile},
        {"missing word", replace(rows + 9 * 5, 9, ""), kNotSignedFile},
        {"missing separator", replace(rows + 8, 1, ""), kNotSignedFile},
        {"huge number", replace(rows, 8, "123456789ABCDEF012"), kSignedMismatch},
        {"only one validity value", good.substr(0, good.size() - 15) + "\r\n-->\r\n", kNotSignedFile},
        {"truncated rows", good.substr(0, rows + 300), kNotSignedFile},
        {"modulus zero", zero_modulus, kSignedMismatch},
        {"modulus one", one_modulus, kSignedMismatch},
        {"signature not below n", big_signature, kSignedMismatch},
        {"CR line ends in the rows", replace(rows + 72, 2, "\r\r"), kNotSignedFile},
        {"name over 260 characters", replace(name, 12, std::string(261, 'n')), kNotSignedFile},
        {"no name marker", replace(name - 13, 5, "<!-x "), kNotSignedFile},
        {"attributes cut", replace(name + 14, 62, "zz"), kNotSignedFile},
        {"span before the file start", replace(sig + 23, 8, "7FFFFFFF"), kNotSignedFile},
        {"span of 0xFFFFFFFF", replace(sig + 23, 8, "FFFFFFFF"), kNotSignedFile},
        {"no version numbers", replace(sig + 14, 19, "x"), kNotSignedFile},
    };
    for (const Case& c : cases) {
        std::string path = (dir_ / "hostile").string();
        test::WriteFileBytes(path, c.data);
        SignatureInfo info;
        std::string back, cert;
        EXPECT_EQ(Read(path, info, &back, &cert), c.want) << c.what;
    }
}

}  // namespace
}  // namespace kx::crypto
