// Verification on open without a display: what the document loads and what
// the verifier pane says for unsigned, good, expired, not yet valid,
// tampered, certified, signer-information, encrypted, signed-then-encrypted
// and aborted files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "crypto/certificate.h"
#include "crypto/container.h"
#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/time_text.h"
#include "crypto/trust.h"
#include "crypto/verify_on_open.h"
#include "keys_testutil.h"
#include "platform/prompter.h"

namespace kx::crypto {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;

// Above the signed 32-bit maximum of 2147483647 but below the unsigned one of 4294967295, so times
// stay in uint32_t, and kFar + 10 still fits without wrapping.
constexpr uint32_t kFar = 4000000000u;

// Runs VerifyOnOpen with no display: password questions are answered from answers_ and logged in
// asked_, and message boxes are answered by prompter_. A test signs files in its own temporary
// folder, queues the answers it expects to need, opens the file and then reads the pane texts,
// buttons and picture from the outcome.
class VerifyOnOpenTest : public test::TempRegistryTest {
protected:
    // The keys are made once for the suite because generating them is slow. Their validity spans
    // pick the case: 1000 to 2000 is long past, a start at kFar has not come yet, and 1000 to kFar
    // covers the present.
    static void SetUpTestSuite() {
        signer_ = new KeyRecord(test::NewKey(1000, kFar));
        notary_ = new KeyRecord(test::NewKey(1000, kFar));
        expired_ = new KeyRecord(test::NewKey(1000, 2000));
        future_ = new KeyRecord(test::NewKey(kFar, kFar + 10));
    }
    static void TearDownTestSuite() {
        for (KeyRecord* k : {signer_, notary_, expired_, future_}) delete k;
    }
    // The base SetUp must run first, so that the registry already points into the temporary folder
    // when a test starts to set trust marks.
    void SetUp() override {
        TempRegistryTest::SetUp();
        fs::create_directories(dir_ / "run");
        ctx_.temp_folder = dir_ / "run";
        ctx_.sig_folder = dir_ / "sig";
        ctx_.encounter_file = dir_ / "ENCOUNT.DAT";
        // The question is logged before an answer is looked up, so asked_ counts unexpected
        // questions too. Answers are used from the front, one per question, and asked_ is not
        // cleared between opens in a test.
        ctx_.ask_secret = [this](const SecretQuestion& q, std::string* secret) {
            asked_.push_back(q);
            // An empty queue fails the test and answers with a cancel, so a retry after a wrong
            // password cannot go on for ever.
            if (answers_.empty()) {
                ADD_FAILURE() << "unexpected password question";
                return SecretAnswer::kCancel;
            }
            // The binding is a copy, not a reference: the erase below destroys the queue's front
            // element while the text is still needed.
            auto [answer, text] = answers_.front();
            answers_.erase(answers_.begin());
            *secret = text;
            return answer;
        };
        prompter_scope_ = std::make_unique<platform::ScopedPrompter>(prompter_);
    }
    // Writes "original of <name>", signs it in place and returns its path. The fixed time
    // 1700000000 and the default serial 5 are what the expected "Nov 14, 2023 at 22:13:20 GMT
    // Serial Number: 5" rests on. A second call with the same name overwrites the first file.
    std::string Signed(const KeyRecord& key, const std::string& name, const std::string& block = "",
                       unsigned flags = 0, uint32_t serial = 5) {
        std::string path = dir_ / name, cert;
        test::WriteFileBytes(path, "original of " + name);
        // The path is assigned inside the call, so without a block cert stays empty and SignFile
        // gets no block file.
        if (!block.empty()) test::WriteFileBytes(cert = dir_ / (name + ".block"), block);
        EXPECT_EQ(SignFile(key, path, cert, name, 1700000000, serial, flags), 0);
        return path;
    }
    std::string CertificateFor(const KeyRecord& subject) { return test::CertificateFor(subject, *notary_); }
    static std::string IdOf(const KeyRecord& k) { return SignatureId(k.n, k.t0, k.t1); }

    static KeyRecord *signer_, *notary_, *expired_, *future_;
    VerifyContext ctx_;
    std::vector<std::pair<SecretAnswer, std::string>> answers_;
    std::vector<SecretQuestion> asked_;
    platform::ScriptedPrompter prompter_;
    // Declared after prompter_ so that it is destroyed first; the scope refers to prompter_ and
    // must not outlive it.
    std::unique_ptr<platform::ScopedPrompter> prompter_scope_;
};
KeyRecord *VerifyOnOpenTest::signer_, *VerifyOnOpenTest::notary_, *VerifyOnOpenTest::expired_,
    *VerifyOnOpenTest::future_;

// Follows one signed file through unknown, trusted and distrusted, then checks keys outside their
// dates, a tampered file and an unsigned one. The trust marks persist in the test's registry, so
// the order of the steps matters.
TEST_F(VerifyOnOpenTest, PaneTextsForEachOutcomeOfASignedFile) {
    const std::string good = Signed(*signer_, "good.bin");
    OpenResult r = VerifyOnOpen(good, ctx_);
    ASSERT_FALSE(r.cancelled);
    // For a good signature the document loads the original split out into the temporary folder,
    // not the signed file.
    EXPECT_EQ(r.load_path, ctx_.temp_folder + "/orig.tmp");
    EXPECT_EQ(test::ReadFileBytes(r.load_path), "original of good.bin");
    EXPECT_EQ(PaneStatusText(r.outcome), "SIGNED\nUNKNOWN");
    EXPECT_EQ(PaneDetailText(r.outcome), "Signature ID: " + IdOf(*signer_) +
                                             "\nName: (Not Available)\nSigned on: Nov 14, 2023 at 22:13:20 GMT  Serial Number: 5");
    EXPECT_EQ(PaneButtons(r.outcome, true), kPaneTrust | kPaneDistrust | kPaneList | kPaneLookup | kPaneDetails | kPaneHelp);
    EXPECT_EQ(PanePictureOf(r.outcome, true), PanePicture::kCaution);
    EXPECT_EQ(ReadEncounters(ctx_.encounter_file, IdOf(*signer_)).total_count, 1);

    SetTrustStatus(IdOf(*signer_), kTrusted);
    r = VerifyOnOpen(good, ctx_);
    EXPECT_EQ(PaneStatusText(r.outcome), "SIGNED\nTRUSTED");
    EXPECT_EQ(PanePictureOf(r.outcome, true), PanePicture::kGood);
    // The mask keeps the three trust buttons, which shows that the status already in force, here
    // trusted, is not offered again.
    EXPECT_EQ(PaneButtons(r.outcome, true) & (kPaneTrust | kPaneDistrust | kPaneUnknown), kPaneDistrust | kPaneUnknown);
    SetTrustStatus(IdOf(*signer_), kDistrusted);
    // RefreshTrust brings the new mark into the existing outcome, without verifying the file a
    // second time.
    RefreshTrust(&r.outcome);
    EXPECT_EQ(PaneStatusText(r.outcome), "SIGNED\nDISTRUSTED");
    EXPECT_EQ(PanePictureOf(r.outcome, true), PanePicture::kBad);

    // The two expired_ rows must stay in this order: the distrust mark set by the second remains
    // stored under that key's ID and would turn the first row's EXPIRED into DISTRUSTED. Together
    // they show that distrust outranks expiry.
    struct Case {
        const KeyRecord* key;
        int32_t mark;  // 0: leave unmarked
        const char* status;
    } cases[] = {
        {expired_, 0, "SIGNED\nEXPIRED"},
        {expired_, kDistrusted, "SIGNED\nDISTRUSTED"},
        {future_, 0, "SIGNED\nNOTVALIDYET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = Signed(*c.key, "dated.bin");
        VerifyOnOpen(path, ctx_);  // makes the record
        if (c.mark) SetTrustStatus(IdOf(*c.key), c.mark);
        r = VerifyOnOpen(path, ctx_);
        EXPECT_EQ(PaneStatusText(r.outcome), c.status);
        // Any nonzero mark is taken to mean kBad, which holds while kDistrusted is the one mark in
        // the table.
        EXPECT_EQ(PanePictureOf(r.outcome, true), c.mark ? PanePicture::kBad : PanePicture::kCaution);
    }

    std::string tampered = test::ReadFileBytes(good);
    // One flipped bit must give a plain failure, distinct from "File Not Signed". Nothing is split
    // out then: the path to load is the tampered file itself, and the details stay empty.
    tampered[3] ^= 1;
    test::WriteFileBytes(dir_ / "tampered.bin", tampered);
    r = VerifyOnOpen(dir_ / "tampered.bin", ctx_);
    EXPECT_EQ(PaneStatusText(r.outcome), "Signature Verification Failure.");
    EXPECT_EQ(PaneDetailText(r.outcome), "");
    EXPECT_EQ(r.load_path, dir_ / "tampered.bin");
    EXPECT_EQ(PanePictureOf(r.outcome, true), PanePicture::kBad);
    EXPECT_EQ(PaneButtons(r.outcome, true), kPaneList | kPaneHelp);

    test::WriteFileBytes(dir_ / "plain.txt", "just text");
    r = VerifyOnOpen(dir_ / "plain.txt", ctx_);
    EXPECT_EQ(PaneStatusText(r.outcome), "Signature Verification Failure.\nFile Not Signed.");
    EXPECT_TRUE(r.outcome.not_signed);
    EXPECT_EQ(r.load_path, dir_ / "plain.txt");
    EXPECT_EQ(PanePictureOf(r.outcome, true), PanePicture::kNone);
    EXPECT_TRUE(asked_.empty());
}

// Compares the two sources of a signer's name: a notary certificate gives it bare, while signer
// information gets "(not certified)" after it.
TEST_F(VerifyOnOpenTest, CertificatesAndSignerInformationNameTheOwner) {
    const std::string certified = Signed(*signer_, "cert.bin", CertificateFor(*signer_), kSignNotarized);
    OpenResult r = VerifyOnOpen(certified, ctx_);
    EXPECT_EQ(PaneStatusText(r.outcome), "SIGNED\nUNKNOWN\nCERTIFIED");
    EXPECT_NE(PaneDetailText(r.outcome).find("\nName: Erin Example\n"), std::string::npos);
    EXPECT_TRUE(PaneButtons(r.outcome, true) & kPaneViewCert);
    // The notary's encounter is recorded beside the signer's.
    EXPECT_EQ(ReadEncounters(ctx_.encounter_file, IdOf(*notary_)).rows.at(0).text,
              "Digital Certificate for: " + IdOf(*signer_) + " of Erin Example");
    // The mark goes on the notary, not on the signer, yet a refresh alone raises the signer's
    // status to TRUSTED.
    SetTrustStatus(IdOf(*notary_), kTrusted);
    RefreshTrust(&r.outcome);
    EXPECT_EQ(PaneStatusText(r.outcome), "SIGNED\nTRUSTED\nCERTIFIED") << "a TRUSTED issuer lends its trust";

    // The certificate is for expired_'s key while signer_ signs, so the block does not match the
    // signer. The status fails as for a tampered file, but the original is still split out and
    // loaded.
    const std::string foreign = Signed(*signer_, "foreign.bin", CertificateFor(*expired_), kSignNotarized);
    r = VerifyOnOpen(foreign, ctx_);
    EXPECT_EQ(PaneStatusText(r.outcome), "Signature Verification Failure.\nNotary Certificate Error.");
    EXPECT_EQ(r.load_path, ctx_.temp_folder + "/orig.tmp") << "the signature itself is good";

    const std::string info = Signed(*signer_, "info.bin",
                                    "-----Signer Information (Not notarized)-----V.1.0-----\r\nName:Alice\r\n(none)\r\n\r\n"
                                    "-----End Signer Information-----\r\n");
    r = VerifyOnOpen(info, ctx_);
    // The signer is UNKNOWN again although the notary is still trusted: the lent trust depends on
    // the certificate in the file and was not stored for the signer.
    EXPECT_EQ(PaneStatusText(r.outcome), "SIGNED\nUNKNOWN");
    EXPECT_NE(PaneDetailText(r.outcome).find("\nName: Alice (not certified)\n"), std::string::npos);
}

TEST_F(VerifyOnOpenTest, EncryptedFilesAreOfferedForDecryptionAndVerifiedAgain) {
    const std::string plain = dir_ / "secret.zip";
    test::WriteFileBytes(plain, "zip bytes");
    uint8_t key[24];
    PasswordKey("right password", key);
    ASSERT_EQ(EncryptWithPassword(key, plain, dir_ / "pw.kxe", false, 1234), 0);

    // A wrong password is asked again; the right one decrypts.
    answers_ = {{SecretAnswer::kDecrypt, "wrong"}, {SecretAnswer::kDecrypt, "right password"}};
    // The wrong password brings up one message box, which needs its own queued answer besides the
    // two passwords.
    prompter_.Then(PromptAnswer::Ok);
    OpenResult r = VerifyOnOpen(dir_ / "pw.kxe", ctx_);
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].text, "The password is not correct. Please try again.");
    EXPECT_TRUE(r.outcome.decrypted);
    EXPECT_EQ(test::ReadFileBytes(r.load_path), "zip bytes");
    EXPECT_EQ(r.load_path, ctx_.temp_folder + "/orig.tmp");
    // Decryption succeeded, but the content carries no signature, so the pane reports an unsigned
    // file while the decrypted bytes are loaded.
    EXPECT_EQ(PaneStatusText(r.outcome), "Signature Verification Failure.\nFile Not Signed.");
    EXPECT_FALSE(asked_[0].public_key);

    // Loading as it is returns the encrypted file's own path and counts as not signed; the cancel
    // below ends the open instead.
    answers_ = {{SecretAnswer::kLoadAsIs, ""}};
    r = VerifyOnOpen(dir_ / "pw.kxe", ctx_);
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(r.load_path, dir_ / "pw.kxe");
    EXPECT_TRUE(r.outcome.not_signed);
    answers_ = {{SecretAnswer::kCancel, ""}};
    r = VerifyOnOpen(dir_ / "pw.kxe", ctx_);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(PaneStatusText(r.outcome), "Operation Aborted.");

    // Signed, then encrypted to the signer's own key: shown as signed.
    uint8_t des[8];
    // The signer's private key is saved in sig_folder under a key made from the pass phrase, so
    // opening the file needs both this folder and "phrase".
    PassPhraseDesKey("phrase", des);
    std::string id;
    ASSERT_EQ(SaveKeyFiles(ctx_.sig_folder, *signer_, des, &id), kSaveKeyOk);
    const std::string signed_path = Signed(*signer_, "inner.zip");
    EntropyPool pool;
    pool.Seed(EntropyPool::kDefaultSeed);
    ASSERT_EQ(EncryptWithPublicKey(signer_->n, signer_->t0, signer_->t1, 1234, signed_path, dir_ / "pk.kxe", pool), 0);
    answers_ = {{SecretAnswer::kDecrypt, "not it"}, {SecretAnswer::kDecrypt, "phrase"}};
    prompter_.Then(PromptAnswer::Ok);
    r = VerifyOnOpen(dir_ / "pk.kxe", ctx_);
    EXPECT_EQ(prompter_.asked().back().text, "Pass phrase not correct. Please try again.");
    // Questions add up over the whole test: two for the password file, one for loading as is, one
    // for the cancel and two for the pass phrase make six.
    ASSERT_EQ(asked_.size(), 6u);
    EXPECT_TRUE(asked_.back().public_key);
    EXPECT_EQ(asked_.back().recipient_id, id);
    EXPECT_TRUE(r.outcome.decrypted);
    EXPECT_EQ(PaneStatusText(r.outcome), "SIGNED\nUNKNOWN");
    EXPECT_EQ(test::ReadFileBytes(r.load_path), "original of inner.zip");
    EXPECT_FALSE(fs::exists(ctx_.temp_folder + "/dcry.tmp")) << "the decrypted copy is not kept once split";

    // Without the key file the user may load the file as it is.
    fs::remove_all(ctx_.sig_folder);
    // answers_ is empty by now, so a pass phrase question would fail the test: the missing key
    // file must be noticed before asking.
    prompter_.Then(PromptAnswer::Yes);
    r = VerifyOnOpen(dir_ / "pk.kxe", ctx_);
    EXPECT_EQ(prompter_.asked().back().title, "Private Key File Not Found");
    EXPECT_EQ(r.load_path, dir_ / "pk.kxe");
}

TEST_F(VerifyOnOpenTest, AnAbortedCheckCancelsTheOpen) {
    const std::string path = dir_ / "big.bin";
    test::WriteFileBytes(path, std::string(1 << 20, 'b'));
    ASSERT_EQ(SignFile(*signer_, path, "", "big.bin", 1, 1, 0), 0);
    // Set before the open starts, so the result does not depend on timing. The context keeps just
    // the address, so the flag must live until VerifyOnOpen returns.
    std::atomic<bool> abort{true};
    ctx_.progress.abort = &abort;
    OpenResult r = VerifyOnOpen(path, ctx_);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(PaneStatusText(r.outcome), "Operation Aborted.");
    EXPECT_EQ(PaneButtons(r.outcome, true), kPaneList | kPaneHelp);
    EXPECT_EQ(VerifyingText("/a b"), "Verifying signature for file:\r\n\"/a b\". Please wait...");
}

}  // namespace
}  // namespace kx::crypto
