// `kestrix verify` on signed files made by SignFile: outcome lines, details
// and exit statuses, and the original and certificate outputs.
#include <gtest/gtest.h>

#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "signed_file_testutil.h"

namespace kx::crypto {
namespace {

// Settings and records stay in the test's own folders.
test::CommandResult Verify(const test::TempDir& dir, const std::vector<std::string>& args) {
    // With no arguments the command line is just the program and verify, which the last checks use
    // to get a usage failure.
    std::vector<std::string> argv = {test::ProgramPath("kestrix").string(), "verify"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunCommand(argv, "",
                            {"KESTRIX_REGISTRY_DIR=" + (dir / "registry").string(),
                             "XDG_DATA_HOME=" + (dir / "data").string()});
}

TEST(SignedFileCli, VerifyReportsOutcomeDetailsAndExitStatus) {
    test::TempDir dir;
    KeyRecord key = test::CurrentTestKey(5);
    // The two flags and the certificate decide the Digest and Certificate lines expected below;
    // the serial number 77 and the signing time are fixed in SignedCopy.
    std::string path = test::SignedCopy(dir, key, "payload\r\n", kSignTextDigest | kSignNotarized, "CERT\r\n", true);
    std::string orig = (dir / "out.orig").string(), cert = (dir / "out.cert").string();

    auto r = Verify(dir, {path, "--original", orig, "--cert", cert});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(path + ": signature valid\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Signature ID:  " + SignatureId(key.n, key.t0, key.t1)), std::string::npos);
    EXPECT_NE(r.output.find("Valid from:    Jan 01, 2001 00:00:00 GMT"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Signed:        Jul 04, 2020 04:05:20 GMT"), std::string::npos) << r.output;  // 0x5F000000
    EXPECT_NE(r.output.find("Serial number: 77"), std::string::npos);
    EXPECT_NE(r.output.find("Digest:        text"), std::string::npos);
    EXPECT_NE(r.output.find("Certificate:   notary certificates"), std::string::npos);
    EXPECT_EQ(test::ReadFileBytes(orig), "payload\r\n");
    // The certificate output runs up to the signature block, so it takes in the fixed ==SC: row
    // after the certificate itself.
    EXPECT_EQ(test::ReadFileBytes(cert), "CERT\r\n==SC:xxxxx\r\n");

    KeyRecord expired = key;
    // These are seconds since 1970, so the period ended long ago. The copy signs with its own
    // dates, which keeps the signature itself valid and leaves expiry as the one reason for status
    // 1.
    expired.t0 = 1000;
    expired.t1 = 2000;
    std::string old = test::SignedCopy(dir, expired, "x", 0, "", false, "old.bin");
    r = Verify(dir, {old});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("signature valid but expired"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Certificate:   none"), std::string::npos);

    std::string s = test::ReadFileBytes(path);
    // Index 2 is the y of payload, so the content changes and the trailer does not.
    s[2] = 'Y';
    test::WriteFileBytes(path, s);
    r = Verify(dir, {path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("signature mismatch"), std::string::npos) << r.output;
    // After a mismatch the recorded details are left out of the report.
    EXPECT_EQ(r.output.find("Serial number"), std::string::npos);

    test::WriteFileBytes(dir / "plain", "not signed");
    r = Verify(dir, {(dir / "plain").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("not a signed file"), std::string::npos);

    // Status 2 means the check could not be carried out as asked, and 1 means it gave a bad
    // verdict. The expired file alone gives 1, so the 2 in the last line comes from the output
    // that cannot be written.
    EXPECT_EQ(Verify(dir, {(dir / "absent").string()}).exit_code, 2);
    EXPECT_EQ(Verify(dir, {}).exit_code, 2);
    EXPECT_EQ(Verify(dir, {old, "--original", (dir / "no/such/dir").string()}).exit_code, 2);
}

}  // namespace
}  // namespace kx::crypto
