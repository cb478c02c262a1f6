// What a verified file's block says about its signer: certificates that fit,
// one for another key (501), a C block without a certificate, signer
// information, and the trust shown for a certified signer.
#include <gtest/gtest.h>

#include "crypto/certificate.h"
#include "crypto/signature.h"
#include "crypto/signer_evidence.h"
#include "crypto/signer_info.h"
#include "crypto/trust.h"
#include "keys_testutil.h"

namespace kx::crypto {
namespace {

// Signs a small document with a chosen block attached, reads it back and checks what the
// evaluation says about the signer. Three keys are made once for the suite: one issues
// certificates, one signs, and one serves as a subject that does not fit. Evaluate runs the whole
// path, from SignFile through ReadSignedFile to EvaluateSigner, so a test supplies just the block
// and its kind. Trust records written during a test affect its later evaluations, so their order
// matters.
class CertEvidence : public test::TempRegistryTest {
protected:
    static void SetUpTestSuite() {
        notary_ = new KeyRecord(test::NewKey(1000, 4000000000u));
        signer_ = new KeyRecord(test::NewKey(1000, 4000000000u));
        other_ = new KeyRecord(test::NewKey(1000, 4000000000u));
    }
    static void TearDownTestSuite() {
        delete notary_;
        delete signer_;
        delete other_;
    }
    static std::string CertificateFor(const KeyRecord& subject) {
        return test::CertificateFor(subject, *notary_, {.subject = "Erin"});
    }
    // Signs a file with `block` as its C (or U) block and evaluates it.
    SignerEvidence Evaluate(const std::string& block, bool notarized) {
        std::string file = dir_ / "doc.bin", cert = dir_ / "block.in", out = dir_ / "cert.tmp";
        test::WriteFileBytes(file, "document");
        test::WriteFileBytes(cert, block);
        // Signing changes doc.bin in place, so the plain bytes are rewritten above on each call.
        // EXPECT is used because gtest's ASSERT macros need a function returning void.
        EXPECT_EQ(SignFile(*signer_, file, cert, "doc.bin", 3000, 4, notarized ? kSignNotarized : 0), 0);
        SignatureInfo info;
        int r = ReadSignedFile(file, dir_ / "orig.tmp", out, info);
        EXPECT_EQ(r, 0);
        return EvaluateSigner(r, info, out, CurrentTime());
    }
    static KeyRecord *notary_, *signer_, *other_;
};
KeyRecord* CertEvidence::notary_ = nullptr;
KeyRecord* CertEvidence::signer_ = nullptr;
KeyRecord* CertEvidence::other_ = nullptr;

TEST_F(CertEvidence, FittingCertificatesCertifyAndATrustedIssuerLendsTrust) {
    SignerEvidence e = Evaluate(CertificateFor(*signer_), true);
    EXPECT_EQ(e.result, 0);
    EXPECT_TRUE(e.certified);
    EXPECT_EQ(e.owner_name, "Erin");
    EXPECT_EQ(e.valid, 1);
    // The certificate fits, yet no trust record names its issuer, so trust stays unknown until the
    // next step adds one.
    EXPECT_EQ(e.trust, kUnknown);
    WriteTrustRecord(kTrusted, "Notary", notary_->n, notary_->t0, notary_->t1);
    e = Evaluate(CertificateFor(*signer_), true);
    EXPECT_EQ(e.valid_trusted_issuer, 1);
    EXPECT_EQ(e.trust, kTrusted);
    // The issuer's trusted record is still in place here, so this shows that the signer's own
    // record outranks it.
    WriteTrustRecord(kDistrusted, "Erin", signer_->n, signer_->t0, signer_->t1);
    EXPECT_EQ(Evaluate(CertificateFor(*signer_), true).trust, kDistrusted) << "a distrusted signer stays distrusted";
}

TEST_F(CertEvidence, ACertificateForAnotherKeyIsANotaryCertificateError) {
    EXPECT_EQ(Evaluate(CertificateFor(*other_), true).result, kCertificateMismatch);
    // One fitting certificate does not make up for a foreign one in the same block.
    EXPECT_EQ(Evaluate(CertificateFor(*signer_) + CertificateFor(*other_), true).result, kCertificateMismatch);
    std::string bad = CertificateFor(*signer_);
    // Both strings have six characters, so the certificate keeps its length and just the signed
    // wording changes.
    bad.replace(bad.find("Erin's"), 6, "Eve's!");
    EXPECT_EQ(Evaluate(bad, true).result, kCertificateMismatch);
}

TEST_F(CertEvidence, ACBlockWithoutCertificatesIsSignedButNotCertified) {
    SignerEvidence e = Evaluate("no certificate in here\r\n", true);
    EXPECT_EQ(e.result, 0);
    EXPECT_FALSE(e.certified);
    EXPECT_EQ(e.owner_name, "(Not Available)");
}

TEST_F(CertEvidence, SignerInformationNamesTheOwnerUncertified) {
    std::string block_path = dir_ / "temp.nci";
    ASSERT_EQ(WriteSignerInfoBlock(block_path, "Frank", "Phone: 1\r\n"), 0);
    SignerEvidence e = Evaluate(test::ReadFileBytes(block_path), false);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.owner_name, "Frank (not certified)");
    EXPECT_EQ(e.signer_other, "Phone: 1");
    // Free text is accepted as a C block in the test above, but a U block must parse as signer
    // information.
    EXPECT_EQ(Evaluate("not a signer block", false).result, kNotSignedFile);
}

}  // namespace
}  // namespace kx::crypto
