// Signing as the user does it (block choice, serial number, text-mode list,
// the Sign encounter, a target replaced only when complete, the original's
// times in row 5) and unsigning back to the original with its times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "crypto/keyfile.h"
#include "crypto/sign_document.h"
#include "crypto/signature_id.h"
#include "crypto/signer_info.h"
#include "crypto/trust.h"
#include "crypto/unsign.h"
#include "keys_testutil.h"
#include "platform/file_times.h"
#include "scheme_testkeys.h"
#include "signed_file_testutil.h"

namespace kx::crypto {
namespace {

namespace fs = std::filesystem;

// Signs small files in a temporary folder with SignDocument, then reads the targets back with
// ReadSignedFile or takes them apart with UnsignFile. One key serves the whole suite, while SetUp
// gives each test settings that point into its own folder. A test usually writes a source, fills a
// request through Request, signs, and compares the recorded fields, bytes or times. The serial
// number and the settings are state that signing changes, so the order of steps within a test
// matters.
class SignDocumentTest : public test::TempRegistryTest {
protected:
    // The tests share this one record, so a test that altered it would change the ID and modulus
    // seen by the tests that run after it.
    static void SetUpTestSuite() { key_ = new KeyRecord(test::CurrentTestKey(3)); }
    static void TearDownTestSuite() { delete key_; }
    // The signature folder is created here because WriteSignerInfoFile is given it as the place to
    // write. The encounter file is named but not created.
    void SetUp() override {
        TempRegistryTest::SetUp();
        settings_.sig_folder = (dir_ / "sig").string();
        settings_.encounter_file = (dir_ / "ENCOUNT.DAT").string();
        fs::create_directories(settings_.sig_folder);
        // The ID is computed from the modulus and both validity times, so it has to be taken from
        // the same record that signs.
        id_ = SignatureId(key_->n, key_->t0, key_->t1);
    }
    // Names are taken relative to the test's folder. Block choice, text mode, original name, stamp
    // and progress keep their defaults until a test sets them. Temporary files go to the same
    // folder, which lets the tests look there for leftovers.
    SignRequest Request(const std::string& source, const std::string& target) {
        SignRequest r;
        r.key = key_;
        r.key_id = id_;
        r.source = (dir_ / source).string();
        r.target = (dir_ / target).string();
        r.temp_folder = dir_.path().string();
        return r;
    }
    // ASSERT_TRUE needs a function returning void and leaves only this helper when it fails, so
    // the calling test carries on with the old time.
    static void SetWriteTime(const std::string& path, int64_t unix_seconds) {
        platform::FileTime t = platform::FileTimeFromUnix(unix_seconds);
        ASSERT_TRUE(platform::SetFileTimes(path, &t, &t));
    }
    // st_mtime counts whole seconds, so times are compared in seconds rather than in file-time
    // units.
    static int64_t WriteTime(const std::string& path) {
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mtime;
    }

    static KeyRecord* key_;
    SignatureSettings settings_;
    std::string id_;
};
KeyRecord* SignDocumentTest::key_ = nullptr;

TEST_F(SignDocumentTest, SignsWithTheNextSerialNumberAndRecordsTheSigning) {
    test::WriteFileBytes(dir_ / "notes.log", "line one\r\nline two\r\n");
    // The stored value is the next number to hand out: signing takes 41 and leaves 42 behind.
    WriteSerialNumber(41);
    SignRequest r = Request("notes.log", "notes.signed.log");
    r.text_mode = true;
    SignOutcome out;
    ASSERT_EQ(SignDocument(r, settings_, &out), 0);
    EXPECT_EQ(out.serial, 41);
    EXPECT_EQ(ReadSerialNumber(), 42);
    // No signer information was written for this ID, so the automatic choice ends in a block of
    // kind N.
    EXPECT_EQ(out.block_kind, 'N');
    // SignDocument writes back into settings_: the signing key becomes the default, and signing a
    // .log file in text mode puts that extension in the list.
    EXPECT_EQ(settings_.def_key_id, id_);
    EXPECT_EQ(settings_.text_mode_exts, ".txt;.htm;.html;.log;");
    // The extension is matched without regard to case, so .LOG finds the .log entry.
    EXPECT_TRUE(TextModePreset(settings_.text_mode_exts, "later.LOG"));

    SignatureInfo info;
    std::string orig = (dir_ / "orig.tmp").string();
    ASSERT_EQ(ReadSignedFile(r.target, orig, "", info), kSignedValid);
    EXPECT_EQ(info.serial, 41u);
    EXPECT_TRUE(info.kind_flags & kKindTextDigest);
    EXPECT_EQ(info.original_name, "notes.log");
    EXPECT_EQ(test::ReadFileBytes(orig), "line one\r\nline two\r\n");
    // The signing is recorded under the signer's own ID, and the row names the signed target, not
    // the source.
    EncounterSummary seen = ReadEncounters(settings_.encounter_file, id_);
    ASSERT_EQ(seen.rows.size(), 1u);
    EXPECT_EQ(seen.rows[0].action, kEncounterSign);
    EXPECT_EQ(seen.rows[0].serial, 41);
    EXPECT_EQ(seen.rows[0].text, "File: " + r.target);
}

TEST_F(SignDocumentTest, AttachesCertificatesOrSignerInformationAsChosen) {
    test::WriteFileBytes(dir_ / "doc.bin", "data");
    SignerInfoFields fields;
    fields[0] = id_;
    fields[kNciName] = "Alice";
    fields[kNciEmail] = "alice@example.org";
    ASSERT_TRUE(WriteSignerInfoFile(settings_.sig_folder, id_, fields));
    // With signer information on file, the automatic choice gives the same U block as asking for
    // it outright. The kind of the failing case is never compared, because the loop moves on
    // first.
    struct Case {
        SignBlock block;
        int result;
        char kind;
    } cases[] = {{SignBlock::kAuto, 0, 'U'}, {SignBlock::kSignerInfo, 0, 'U'}, {SignBlock::kCertified, kSignNoCertificates, 0}};
    for (const Case& c : cases) {
        SignRequest r = Request("doc.bin", "out.bin");
        r.block = c.block;
        SignOutcome out;
        // The earlier cases leave out.bin behind. Without this removal the failing case would find
        // their file and the check that nothing was written would fail.
        fs::remove(r.target);
        EXPECT_EQ(SignDocument(r, settings_, &out), c.result);
        if (c.result != 0) {
            EXPECT_FALSE(fs::exists(r.target));
            continue;
        }
        EXPECT_EQ(out.block_kind, c.kind);
        std::string block = (dir_ / "cert.tmp").string();
        SignatureInfo info;
        ASSERT_EQ(ReadSignedFile(r.target, "", block, info), kSignedValid);
        std::string name, other;
        // The block read back splits into the name and the remaining fields, where the e-mail
        // address becomes a labelled line.
        ASSERT_EQ(ReadSignerInfoBlock(block, &name, &other), 0);
        EXPECT_EQ(name, "Alice");
        EXPECT_EQ(other, "Email: alice@example.org");
    }
    // No temporary signer-information block is left behind.
    for (const auto& e : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().rfind("nci", 0), std::string::npos) << e.path();
}

TEST_F(SignDocumentTest, RowFiveCarriesTheOriginalsTimesAndUnsignRestoresThem) {
    const std::string source = (dir_ / "old.txt").string();
    test::WriteFileBytes(source, "written long ago\n");
    // The time has to be set after the content is written, since writing would move it, and before
    // signing, which records it.
    SetWriteTime(source, 1000000000);  // 2001
    SignRequest r = Request("old.txt", "old.sig");
    ASSERT_EQ(SignDocument(r, settings_, nullptr), 0);
    SignatureInfo info;
    ASSERT_EQ(ReadSignedFile(r.target, "", "", info), kSignedValid);
    platform::FileTimes times;
    ASSERT_TRUE(platform::GetFileTimes(source, times));
    // The file time is held as two halves, and both must agree with what the file system reports
    // for the source.
    EXPECT_EQ(info.write_low, times.write.low);
    EXPECT_EQ(info.write_high, times.write.high);
    EXPECT_EQ(platform::UnixFromFileTime({info.write_low, info.write_high}), 1000000000);

    const std::string back = (dir_ / "back.txt").string();
    EXPECT_EQ(UnsignFile(r.target, back), 0);
    EXPECT_EQ(test::ReadFileBytes(back), "written long ago\n");
    // back.txt is created during this test, so a time in 2001 can only have been put there from
    // the trailer.
    EXPECT_EQ(WriteTime(back), 1000000000);

    // Signing the original of a signed document again keeps the first signing's record.
    const std::string orig = (dir_ / "orig.tmp").string();
    ASSERT_EQ(ReadSignedFile(r.target, orig, "", info), kSignedValid);
    OriginalStamp stamp = StampOf(info);
    SignRequest again = Request("orig.tmp", "again.sig");
    // The source is now called orig.tmp, so the first signing's name and times have to travel in
    // the request for the second trailer to show old.txt and 1000000000. The stamp is passed by
    // address and must outlive the call.
    again.original_name = info.original_name;
    again.stamp = &stamp;
    ASSERT_EQ(SignDocument(again, settings_, nullptr), 0);
    SignatureInfo second;
    ASSERT_EQ(ReadSignedFile(again.target, "", "", second), kSignedValid);
    EXPECT_EQ(second.original_name, "old.txt");
    EXPECT_EQ(platform::UnixFromFileTime({second.write_low, second.write_high}), 1000000000);
}

TEST_F(SignDocumentTest, UnsignWithNoRecordedTimesKeepsTheCopysTimes) {
    const std::string path = (dir_ / "zero.src").string();
    test::WriteFileBytes(path, "zero stamp");
    OriginalStamp zero;
    const std::string signed_path = (dir_ / "zero.sig").string();
    ASSERT_EQ(SignFile(*key_, signed_path, "", "zero.txt", 1, 1, 0, {}, path, &zero), 0);
    const std::string back = (dir_ / "zero.txt").string();
    const int64_t before = std::time(nullptr);
    EXPECT_EQ(UnsignFile(signed_path, back), 0);
    // One second of slack allows for a file time rounded down or taken from a coarser clock. With
    // before at 1000, a time of 999 still passes, while a time set from an empty stamp would lie
    // far below.
    EXPECT_GE(WriteTime(back), before - 1);
}

TEST_F(SignDocumentTest, AFailedOrAbortedSigningLeavesTheTargetAsItWas) {
    test::WriteFileBytes(dir_ / "big.bin", std::string(3 << 20, 'x'));
    test::WriteFileBytes(dir_ / "target.bin", "the user's old file");
    SignRequest r = Request("big.bin", "target.bin");
    // The flag is set before the call, so the abort does not depend on timing.
    std::atomic<bool> abort{true};
    r.progress.abort = &abort;
    EXPECT_EQ(SignDocument(r, settings_, nullptr), kSignedAborted);
    EXPECT_EQ(test::ReadFileBytes(r.target), "the user's old file");
    EXPECT_EQ(ReadSerialNumber(), 0) << "no serial number is used up";
    r.source = (dir_ / "missing.bin").string();
    // Clearing the progress drops the pointer to the abort flag, so the next failure comes from
    // the missing source and not from the abort.
    r.progress = {};
    EXPECT_NE(SignDocument(r, settings_, nullptr), 0);
    EXPECT_EQ(test::ReadFileBytes(r.target), "the user's old file");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_.path())) files += e.is_regular_file();
    // The two are big.bin and target.bin; folders add 0 to the sum. The count is taken before the
    // unsign steps below add files of their own.
    EXPECT_EQ(files, 2u) << "no work copy is left beside the target";

    // Unsign: a file without a trailer and an abort leave the target alone too.
    EXPECT_EQ(UnsignFile(dir_ / "big.bin", r.target), kNotSignedFile);
    // The abort has to be tried on a properly signed file, because an unsigned one already ends
    // with kNotSignedFile.
    const std::string signed_path = test::SignedCopy(dir_, *key_, std::string(3 << 20, 'y'), 0, "", false, "s.bin");
    std::atomic<bool> stop{true};
    DigestProgress progress;
    progress.abort = &stop;
    EXPECT_EQ(UnsignFile(signed_path, r.target, progress), kUnsignAborted);
    EXPECT_EQ(test::ReadFileBytes(r.target), "the user's old file");
}

}  // namespace
}  // namespace kx::crypto

namespace kx::crypto {
namespace {

// The original is written in the same pass as the digest; a copy that cannot
// be written still leaves the signature checked.
TEST_F(SignDocumentTest, TheOriginalIsSplitOffWhileTheSignatureIsChecked) {
    std::string original(300001, '\0');
    // i * 7 alone repeats every 256 bytes. The shifted term adds one more for each further 2048
    // bytes, so byte 0 is 0 and byte 2048 is 1, and a block copied twice or out of order shows up
    // in the comparison.
    for (size_t i = 0; i < original.size(); ++i) original[i] = char(i * 7 + (i >> 11));
    const std::string path = test::SignedCopy(dir_, *key_, original, 0, "", false, "big.bin");
    SignatureInfo info;
    const std::string out = (dir_ / "orig.tmp").string();
    ASSERT_EQ(ReadSignedFile(path, out, "", info), kSignedValid);
    EXPECT_EQ(test::ReadFileBytes(out), original);
    EXPECT_EQ(info.original_length, original.size());
    EXPECT_TRUE(info.status_flags & kStatusOriginalWritten);

    SignatureInfo failed;
    // The folder does not exist, so the original cannot be written, yet the result is still
    // kSignedValid. A caller that needs the original must look at the status flags as well as the
    // return value.
    EXPECT_EQ(ReadSignedFile(path, (dir_ / "no/such/orig.tmp").string(), "", failed), kSignedValid);
    EXPECT_TRUE(failed.status_flags & kStatusOriginalOutputFailed);
    EXPECT_FALSE(failed.status_flags & kStatusOriginalWritten);

    std::string tampered = test::ReadFileBytes(path);
    // Byte 1000 lies within the 300001 bytes of the original, so the trailer stays intact and a
    // single flipped bit has to be caught by the digest.
    tampered[1000] ^= 1;
    test::WriteFileBytes(path, tampered);
    EXPECT_EQ(ReadSignedFile(path, out, "", info), kSignedMismatch);
}

}  // namespace
}  // namespace kx::crypto
