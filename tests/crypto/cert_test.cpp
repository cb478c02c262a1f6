// Notary certificates: issuing and parsing (fields, placeholders, version 0),
// tampering and malformed texts with their codes, reading certificate texts
// out of files, the certificate list's replacement rules, and the signer
// information block and file.
#include <gtest/gtest.h>

#include <cstdio>

#include "crypto/certificate.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/signer_info.h"
#include "keys_testutil.h"
#include "platform/prompter.h"

namespace kx::crypto {
namespace {

using platform::PromptAnswer;

// Lies inside all three periods used below: notary keys 1700000000 to 1900000000, subject keys
// 1750000000 to 1850000000, and certificates 1760000000 to 1840000000.
constexpr uint32_t kNow = 1800000000;

// Fixture for the certificate tests: the four keys are made once and shared, while dir_ is new for
// each test because the framework builds a fresh fixture object every time. Two notaries and two
// subjects allow certificates that differ in issuer, in subject or only in serial.
class CertTest : public ::testing::Test {
protected:
    // The notary period encloses the subject period on both sides, so a test can pick a time at
    // which the certificate has lapsed but its notary key has not.
    static void SetUpTestSuite() {
        notary_ = new KeyRecord(test::NewKey(1700000000, 1900000000));
        other_notary_ = new KeyRecord(test::NewKey(1700000000, 1900000000));
        subject_ = new KeyRecord(test::NewKey(1750000000, 1850000000));
        other_subject_ = new KeyRecord(test::NewKey(1750000000, 1850000000));
    }
    static void TearDownTestSuite() {
        delete notary_;
        delete other_notary_;
        delete subject_;
        delete other_subject_;
    }

    // The default statement carries placeholders that stay in the signed text and are filled in
    // only by ExpandStatement. Its line ends are bare LF on purpose, as the parse test expects CR
    // LF back.
    static std::string Issue(const KeyRecord& notary, const KeyRecord& subject, uint32_t serial = 17,
                             const std::string& statement = "This key belongs to <SIGNATUREID>.\nSerial <SERIALNUM>, issued <ISSUEDATE>.") {
        CertificateRequest req;
        req.issuer_name = "Notary Service";
        req.subject_name = "Alice Example";
        req.statement = statement;
        std::copy(subject.n, subject.n + 32, req.certified_n.begin());
        req.certified_t0 = subject.t0;
        req.certified_t1 = subject.t1;
        req.valid_from = 1760000000;
        req.valid_to = 1840000000;
        req.serial = serial;
        // Ties the date to the serial, so serial 17 gives 1760000017 and certificates with
        // different serials also differ in date.
        req.issue_date = 1760000000 + serial;
        std::string text;
        EXPECT_TRUE(IssueCertificate(req, notary, &text));
        return text;
    }
    static KeyRecord *notary_, *other_notary_, *subject_, *other_subject_;
    test::TempDir dir_;
};
KeyRecord* CertTest::notary_ = nullptr;
KeyRecord* CertTest::other_notary_ = nullptr;
KeyRecord* CertTest::subject_ = nullptr;
KeyRecord* CertTest::other_subject_ = nullptr;

TEST_F(CertTest, IssuedCertificateParsesWithEveryField) {
    std::string text = Issue(*notary_, *subject_);
    Certificate cert;
    ASSERT_EQ(ParseCertificate(text, kNow, &cert), kCertValid) << text;
    EXPECT_EQ(cert.version, 1);
    EXPECT_EQ(cert.issuer_name, "Notary Service");
    EXPECT_EQ(cert.subject_name, "Alice Example");
    EXPECT_EQ(cert.certified_id, SignatureId(subject_->n, subject_->t0, subject_->t1));
    EXPECT_EQ(cert.notary_id, SignatureId(notary_->n, notary_->t0, notary_->t1));
    EXPECT_EQ(cert.serial, 17u);
    EXPECT_EQ(cert.issue_date, 1760000017u);
    EXPECT_EQ(cert.valid_from, 1760000000u);
    EXPECT_EQ(cert.validity_status, 0);
    // The placeholders become the subject's signature id, the serial and the date in GMT:
    // 1760000017 is 08:53:37 on that day. The LF turns into CR LF, and the last line gains a line
    // end it was issued without.
    EXPECT_EQ(ExpandStatement(cert), "This key belongs to " + cert.certified_id +
                                         ".\r\nSerial 17, issued Oct 09, 2025 08:53:37 GMT.\r\n");
    // 1850000000 is past the certificate's end at 1840000000 but before the notary key's end at
    // 1900000000. The return code stays valid and only validity_status tells of the lapse.
    EXPECT_EQ(ParseCertificate(text, 1850000000, &cert), kCertValid);
    EXPECT_EQ(cert.validity_status, 1);
    EXPECT_EQ(ParseCertificate(text, 1950000000, &cert), kCertNotaryExpired);
    // 1600000000 precedes both periods. The notary's code is returned, yet validity_status is
    // filled in as well, so callers can read it after this error.
    EXPECT_EQ(ParseCertificate(text, 1600000000, &cert), kCertNotaryNotYetValid);
    EXPECT_EQ(cert.validity_status, 2);
}

TEST_F(CertTest, EditedStatementsFailButLineEndsAndBlanksDoNot) {
    std::string text = Issue(*notary_, *subject_);
    Certificate cert;
    std::string edited = text;
    // The replacements in this test rely on the phrase being found: find would otherwise return
    // npos and replace would throw.
    edited.replace(edited.find("belongs"), 7, "Belongs");
    EXPECT_EQ(ParseCertificate(edited, kNow, &cert), kCertBadSignature);
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    EXPECT_EQ(ParseCertificate(lf, kNow, &cert), kCertValid);
    std::string spaced = text;
    // A run of spaces and tabs counts like the single space that was signed, so the signature must
    // cover a normalised form of the text, not its raw bytes.
    spaced.replace(spaced.find("belongs to"), 10, "belongs \t   to");
    EXPECT_EQ(ParseCertificate(spaced, kNow, &cert), kCertValid);
    std::string renamed = text;
    // The subject's name lies outside the statement but is signed too; the same length keeps
    // everything else in place.
    renamed.replace(renamed.find("Alice"), 5, "Alica");
    EXPECT_EQ(ParseCertificate(renamed, kNow, &cert), kCertBadSignature);
}

TEST_F(CertTest, MalformedTextsGiveTheirCodes) {
    std::string text = Issue(*notary_, *subject_);
    // Removes the first occurrence only and leaves the rest of the line, so each case lacks
    // exactly one label or marker.
    auto without = [&](const std::string& part) {
        std::string t = text;
        t.erase(t.find(part), part.size());
        return t;
    };
    auto cut_after = [&](const std::string& part) { return text.substr(0, text.find(part) + part.size()); };
    // The marker has 30 characters and its CR LF two more, so adding 32 lands on the first digit
    // of the first number.
    size_t words = text.find("-----Public Key Notarized-----\r\n") + 32;
    std::string bad_word = text;
    bad_word[words + 3] = 'G';
    std::string long_word = text;
    // Makes the first number one digit too long, which must be refused rather than cut short or
    // split.
    long_word.insert(words, "1");
    // Each row pairs a damaged text with the code for the first thing the parser misses. The
    // header cut right after its version has no line end. The last row has two short groups where
    // the signature should be, and these get their own code instead of the one for bad numbers in
    // the keys.
    const std::pair<std::string, int> cases[] = {
        {"no certificate here", kCertNoHeader},
        {cut_after("-----Vellamark: Digital Certificate-----V.1.0"), kCertNoLineEnd},
        {without("Issued by:"), kCertNoIssuer},
        {without("Issued to:"), kCertNoIssuer},
        {without("-----End Certificate Text-----"), kCertNoMarker},
        {bad_word, kCertBadNumber},
        {long_word, kCertBadNumber},
        {without("-----Notary Public Key-----"), kCertNoMarker},
        {without("-----Signed Above-----"), kCertNoMarker},
        {cut_after("-----Signed Above-----\r\n") + "0123 4567", kCertBadSignatureWord},
    };
    for (const auto& [t, want] : cases) {
        Certificate cert;
        EXPECT_EQ(ParseCertificate(t, kNow, &cert), want) << t.substr(0, 300);
    }
}

TEST_F(CertTest, VersionZeroIsValidForItsKeysPeriod) {
    // A version-0 text: no "V." suffix, no statement end marker, T0 T1 only.
    std::string t = "-----Vellamark: Digital Certificate-----\r\nIssued by:Old Notary\r\nIssued to:Bob\r\n"
                    "An old statement.\r\n-----Public Key Notarized-----\r\n";
    char buf[32];
    // Writes the 32 words in four rows of eight: indexes 7, 15, 23 and 31 end a row with CR LF,
    // the others with a space. The longest piece is ten characters plus the terminator, which fits
    // buf.
    for (int i = 0; i < 32; ++i) {
        std::snprintf(buf, sizeof buf, i % 8 == 7 ? "%08X\r\n" : "%08X ", subject_->n[i]);
        t += buf;
    }
    std::snprintf(buf, sizeof buf, "%08X %08X\r\n", subject_->t0, subject_->t1);
    t += std::string(buf) + "-----Notary Public Key-----\r\n";
    for (int i = 0; i < 32; ++i) {
        std::snprintf(buf, sizeof buf, i % 8 == 7 ? "%08X\r\n" : "%08X ", notary_->n[i]);
        t += buf;
    }
    std::snprintf(buf, sizeof buf, "%08X %08X\r\n", notary_->t0, notary_->t1);
    t += std::string(buf) + "-----Signed Above-----\r\n";
    uint32_t sig[32];
    // The signature covers everything up to and including the "Signed Above" line, so it must be
    // computed before its own words are appended. The last number passed, 6, comes back below as
    // the serial.
    ASSERT_EQ(SignText(*notary_, t.c_str(), 5, 6, sig), 0);
    for (int i = 0; i < 32; ++i) {
        std::snprintf(buf, sizeof buf, i % 8 == 7 ? "%08X\r\n" : "%08X ", sig[i]);
        t += buf;
    }
    t += "-----End of Digital Certificate-----\r\n";
    Certificate cert;
    ASSERT_EQ(ParseCertificate(t, kNow, &cert), kCertValid);
    EXPECT_EQ(cert.version, 0);
    // With no validity period of its own in the text, the certificate takes over the certified
    // key's, 1750000000 to 1850000000.
    EXPECT_EQ(cert.valid_from, subject_->t0);
    EXPECT_EQ(cert.valid_to, subject_->t1);
    // Without an end marker the statement runs up to the public key marker.
    EXPECT_EQ(cert.statement, "An old statement.\r\n");
    EXPECT_EQ(cert.serial, 6u);

    std::string unknown = Issue(*notary_, *subject_);
    unknown.replace(unknown.find("V.1.0"), 5, "V.2.7");
    EXPECT_EQ(ParseCertificate(unknown, kNow, &cert), kCertBadSignature) << "the header is signed";
    // The version is already set to -1 for an unknown header when the signature check fails, so it
    // can be read after the error.
    EXPECT_EQ(cert.version, -1);
}

TEST_F(CertTest, CertificateTextsAreReadOutOfFiles) {
    std::string a = Issue(*notary_, *subject_, 1), b = Issue(*other_notary_, *subject_, 2);
    std::string lf_b;
    for (char c : b)
        if (c != '\r') lf_b += c;
    // The first certificate has CR LF line ends and the second bare LF, with foreign text before,
    // between and after them that the reader must skip.
    test::WriteFileBytes(dir_ / "two.htm", "<html><pre>\n" + a + "some text between\n" + lf_b + "</pre>\n");
    FILE* f = std::fopen((dir_ / "two.htm").c_str(), "rb");
    std::string text;
    // Each call goes on from the file position the last one left, so repeated calls walk through
    // the certificates until 1 reports that none is left.
    ASSERT_EQ(ReadCertificateText(f, &text), 0);
    EXPECT_EQ(text, a);
    ASSERT_EQ(ReadCertificateText(f, &text), 0);
    EXPECT_EQ(text, b) << "line ends become CR LF";
    EXPECT_EQ(ReadCertificateText(f, &text), 1);
    std::fclose(f);

    // Half a certificate starts but never ends and gives -3. A run of 10000 characters inside one
    // gives -4 instead of being read on without limit. An empty file is simply the end, 1.
    const std::pair<std::string, int> cases[] = {
        {a.substr(0, a.size() / 2), -3},
        {a.substr(0, 200) + std::string(10000, 'x') + "\n" + a.substr(200), -4},
        {"", 1},
    };
    for (const auto& [bytes, want] : cases) {
        test::WriteFileBytes(dir_ / "c.cer", bytes);
        f = std::fopen((dir_ / "c.cer").c_str(), "rb");
        EXPECT_EQ(ReadCertificateText(f, &text), want);
        std::fclose(f);
    }
}

TEST_F(CertTest, CertificateListReplacesOnlyWithConsent) {
    std::string list = dir_ / "ID.cel";
    std::string first = Issue(*notary_, *subject_, 1), second = Issue(*notary_, *subject_, 2),
                other = Issue(*other_notary_, *subject_, 3);
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scope(prompter);

    EXPECT_EQ(AddCertificateToList(list, first, kNow), 0);
    EXPECT_EQ(test::ReadFileBytes(list), first);
    // Answers are queued before the call that asks. Here notary and subject match the stored
    // certificate and only the serial differs, so consent is needed, and No must leave the file
    // byte for byte as it was.
    prompter.Then(PromptAnswer::No);
    EXPECT_EQ(AddCertificateToList(list, second, kNow), 110);
    EXPECT_EQ(prompter.asked().back().title, "Replacing Certificate?");
    EXPECT_NE(prompter.asked().back().text.find("(Serial No: 1   On date: "), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(list), first);
    // Another notary's certificate for the same subject does not compete with the first, so it is
    // appended without a question.
    EXPECT_EQ(AddCertificateToList(list, other, kNow), 0);
    EXPECT_EQ(test::ReadFileBytes(list), first + other);
    prompter.Then(PromptAnswer::Yes);
    EXPECT_EQ(AddCertificateToList(list, second, kNow), 0);
    EXPECT_EQ(test::ReadFileBytes(list), second + other) << "replaced in place";

    std::vector<Certificate> certs;
    std::string id = SignatureId(subject_->n, subject_->t0, subject_->t1);
    std::filesystem::create_directories(dir_ / "sig");
    test::WriteFileBytes(CertificateListPath(dir_ / "sig", id), second + other);
    ASSERT_TRUE(LoadCertificateList(dir_ / "sig", id, kNow, &certs));
    EXPECT_EQ(certs.size(), 2u);

    // A certificate for another signature in the list, and an invalid new one.
    EXPECT_EQ(AddCertificateToList(list, Issue(*notary_, *other_subject_, 4), kNow), 100);
    prompter.Then(PromptAnswer::Ok);
    EXPECT_EQ(AddCertificateToList(list, "garbage", kNow), -4);
    EXPECT_EQ(prompter.asked().back().title, "Invalid Digital Certificate");

    // An invalid old certificate: Cancel stops, Yes drops it.
    std::string broken = first;
    // The same length keeps the text readable as a certificate, so only its signature fails.
    broken.replace(broken.find("Alice"), 5, "Mallo");
    test::WriteFileBytes(list, broken + other);
    prompter.Then(PromptAnswer::Cancel);
    EXPECT_EQ(AddCertificateToList(list, second, kNow), 120);
    prompter.Then(PromptAnswer::Yes);
    EXPECT_EQ(AddCertificateToList(list, second, kNow), 0);
    // The invalid certificate is dropped and the new one goes to the end. Compare the replacement
    // above, where the new certificate took the old one's place.
    EXPECT_EQ(test::ReadFileBytes(list), other + second);
    EXPECT_EQ(prompter.unanswered(), 0u);
}

TEST(SignerInfo, BlockRoundTripsWithNormalisedLineEnds) {
    test::TempDir dir;
    std::string path = dir / "temp.nci";
    // Trailing blank lines are cut off and empty text reads back as "(none)". In the last case LF
    // alone, CR alone and CR CR LF each become a single CR LF.
    const std::pair<std::string, std::string> cases[] = {
        {"Address:\r\n1 Main St\r\nPhone: 555\r\n  \n", "Address:\r\n1 Main St\r\nPhone: 555"},
        {"", "(none)"},
        {"lone\nLF and\rCR and\r\r\nCR CR LF", "lone\r\nLF and\r\nCR and\r\nCR CR LF"},
    };
    for (const auto& [other, want] : cases) {
        ASSERT_EQ(WriteSignerInfoBlock(path, "Carol", other), 0);
        std::string name, back;
        ASSERT_EQ(ReadSignerInfoBlock(path, &name, &back), 0);
        EXPECT_EQ(name, "Carol");
        EXPECT_EQ(back, want);
    }
    // rfind with position 0 can match only at the start, so 0 means the file begins with this
    // header. The file still holds the block from the last case.
    EXPECT_EQ(test::ReadFileBytes(path).rfind("-----Signer Information (Not notarized)-----V.1.0-----\r\nName:Carol\r\n", 0), 0u);
    std::string name, back;
    test::WriteFileBytes(path, "-----Signer Information (Not notarized)-----\r\nName:X\r\nno end marker");
    EXPECT_EQ(ReadSignerInfoBlock(path, &name, &back), kSignerInfoMissing);
    EXPECT_EQ(ReadSignerInfoBlock(dir / "missing", &name, &back), -1);
    EXPECT_EQ(WriteSignerInfoBlock(dir / "no/such/dir", "n", ""), -1);
}

TEST(SignerInfo, FileHoldsThirteenStringsAndComposesTheBlock) {
    test::TempDir dir;
    SignerInfoFields fields;
    fields[0] = "ID";
    fields[kNciName] = "Dave";
    fields[kNciAddress] = "2 High St";
    fields[kNciEmail] = "dave@example.org";
    // A field of blanks survives the file round trip unchanged but is left out of the composed
    // text, which therefore has no phone line.
    fields[kNciPhone] = "   ";
    ASSERT_TRUE(WriteSignerInfoFile(dir.path(), "ID", fields));
    SignerInfoFields back;
    ASSERT_TRUE(ReadSignerInfoFile(dir.path(), "ID", &back));
    EXPECT_EQ(back, fields);
    std::string name, other;
    ComposeSignerInfo(back, &name, &other);
    EXPECT_EQ(name, "Dave");
    EXPECT_EQ(other, "Address:\r\n2 High St\r\nEmail: dave@example.org\r\n");

    std::string bytes = test::ReadFileBytes(SignerInfoFilePath(dir.path(), "ID"));
    // Cuts to nothing, to three bytes and to one byte short of complete: a file that ends early
    // must be refused as a whole, even when only its last byte is missing.
    for (size_t cut : {size_t(0), size_t(3), bytes.size() - 1}) {
        test::WriteFileBytes(SignerInfoFilePath(dir.path(), "ID"), bytes.substr(0, cut));
        EXPECT_FALSE(ReadSignerInfoFile(dir.path(), "ID", &back)) << cut;
    }
    std::string huge = bytes;
    huge[4] = '\xFF';
    // Bytes 4 to 7 are now FF 7F 7F 7F, or 0x7F7F7FFF as a little-endian number, about two
    // billion. The reader must return false on it.
    huge[5] = huge[6] = huge[7] = '\x7F';
    test::WriteFileBytes(SignerInfoFilePath(dir.path(), "ID"), huge);
    EXPECT_FALSE(ReadSignerInfoFile(dir.path(), "ID", &back));
}

}  // namespace
}  // namespace kx::crypto
