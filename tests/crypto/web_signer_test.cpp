// A signer's key taken from a signed file fetched from the web: signer
// information or notary certificates name the signer, the key lands in the
// trust records with the "Web File:" note, certificates join the signer's
// list, and a file that is not signed stores nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/certificate.h"
#include "crypto/signature_id.h"
#include "crypto/signed_file.h"
#include "crypto/signer_info.h"
#include "crypto/trust.h"
#include "crypto/web_signer.h"
#include "keys_testutil.h"

namespace kx::crypto {
namespace {

// Lies inside the signer's span (1750000000 to 1850000000), the notary's (1700000000 to
// 1900000000) and the certificate's (1760000000 to 1840000000), so no case here turns on an
// expired date.
constexpr uint32_t kNow = 1800000000;

// Signs a small page as if it had been fetched, passes it to StoreWebSigner with paths in the
// test's temporary folder, and then reads back the trust record, encounters and certificate list.
// The keys are shared by the suite, the stored records are not.
class WebSignerTest : public test::TempRegistryTest {
protected:
    static void SetUpTestSuite() {
        signer_ = new KeyRecord(test::NewKey(1750000000, 1850000000));
        notary_ = new KeyRecord(test::NewKey(1700000000, 1900000000));
    }
    static void TearDownTestSuite() {
        delete signer_;
        delete notary_;
    }
    // Signs a page with `block` (a file's path) as its certificate block.
    std::string SignedPage(const std::string& block, unsigned flags) {
        const std::string page = (dir_ / "page.html").string();
        test::WriteFileBytes(page, "<html>the signer's page</html>");
        EXPECT_EQ(SignFile(*signer_, page, block, "page.html", 1760000000, 42, flags), 0);
        return page;
    }
    std::string Cert() { return (dir_ / "dnldcert.cer").string(); }
    std::string Encounters() { return (dir_ / "ENCOUNT.DAT").string(); }
    // The folder is passed with its closing slash, to storing and loading alike, so both work on
    // the same place.
    std::string Folder() { return (dir_ / "sig").string() + "/"; }
    static KeyRecord *signer_, *notary_;
};
KeyRecord* WebSignerTest::signer_ = nullptr;
KeyRecord* WebSignerTest::notary_ = nullptr;

TEST_F(WebSignerTest, SignerInformationNamesTheStoredKey) {
    const std::string info = (dir_ / "info.txt").string();
    ASSERT_EQ(WriteSignerInfoBlock(info, "Alice Example", "Example Org\r\nalice@example.org"), kSignerInfoOk);
    const std::string page = SignedPage(info, 0);

    WebSigner s;
    EXPECT_EQ(StoreWebSigner(page, Cert(), Encounters(), Folder(), kNow, &s), kSignedValid);
    EXPECT_EQ(s.id, SignatureId(signer_->n, signer_->t0, signer_->t1));
    EXPECT_EQ(s.name, "Alice Example");
    EXPECT_NE(s.organisation.find("Example Org"), std::string::npos);
    // Signer information is no certificate, so no certificate file may appear at the download
    // path.
    EXPECT_FALSE(std::filesystem::exists(Cert()));

    TrustRecord rec;
    // Storing a key does not trust it: the new record carries the name and the key's 32 words, but
    // its status is still unknown.
    EXPECT_EQ(ReadTrustRecord(s.id, &rec), kUnknown);
    EXPECT_EQ(rec.name, "Alice Example");
    EXPECT_TRUE(std::equal(signer_->n, signer_->n + 32, rec.n.begin()));
    const EncounterSummary seen = ReadEncounters(Encounters(), s.id);
    ASSERT_EQ(seen.rows.size(), 1u);
    EXPECT_EQ(seen.rows[0].text, "Web File: page.html");
}

// Goes one step further than signer information: besides naming the signer, the certificate must
// be found again in the list kept under the signer's ID.
TEST_F(WebSignerTest, NotaryCertificatesNameTheSignerAndJoinItsList) {
    CertificateRequest req;
    req.issuer_name = "Notary Service";
    req.subject_name = "Alice Certified";
    req.statement = "This key belongs to <SIGNATUREID>.";
    // The request must carry the page signer's own key and both of its dates, since the
    // certificate is meant to vouch for exactly that key.
    std::copy(signer_->n, signer_->n + 32, req.certified_n.begin());
    req.certified_t0 = signer_->t0;
    req.certified_t1 = signer_->t1;
    req.valid_from = 1760000000;
    req.valid_to = 1840000000;
    req.serial = 7;
    req.issue_date = 1760000007;
    std::string text;
    ASSERT_TRUE(IssueCertificate(req, *notary_, &text));
    const std::string certs = (dir_ / "chain.cer").string();
    test::WriteFileBytes(certs, text);
    const std::string page = SignedPage(certs, kSignNotarized);

    WebSigner s;
    EXPECT_EQ(StoreWebSigner(page, Cert(), Encounters(), Folder(), kNow, &s), kSignedValid);
    EXPECT_EQ(s.name, "Alice Certified");
    EXPECT_EQ(s.certificates, 1);
    std::vector<Certificate> list;
    // Loads with the same folder and time as the store call, using the ID that call returned, so
    // it proves the certificate reached the disk and not just the result.
    EXPECT_TRUE(LoadCertificateList(Folder(), s.id, kNow, &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subject_name, "Alice Certified");
}

TEST_F(WebSignerTest, AFileThatIsNotSignedStoresNothing) {
    const std::string page = (dir_ / "plain.html").string();
    test::WriteFileBytes(page, "<html>not signed</html>");
    WebSigner s;
    EXPECT_EQ(StoreWebSigner(page, Cert(), Encounters(), Folder(), kNow, &s), kNotSignedFile);
    EXPECT_TRUE(s.id.empty());
    std::vector<std::string> ids;
    // Zero and negative results both pass, so a registry that holds no trust records yet is
    // accepted however the listing reports it.
    EXPECT_LE(ListTrustIds(&ids), 0);
    EXPECT_FALSE(std::filesystem::exists(Cert()));
}

}  // namespace
}  // namespace kx::crypto
