// Trust records in the registry with their encounter chains: the verifier's
// first and repeated sightings, two keys under one ID, a deleted encounter
// file, trust marking, and the two built-in records.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/signature_id.h"
#include "crypto/trust.h"
#include "keys_testutil.h"
#include "platform/profile.h"
#include "platform/prompter.h"

namespace kx::crypto {
namespace {

using platform::PromptAnswer;

// Plays the verifier's side of trust keeping: Verify reports a signature as seen, and the tests
// read back the trust record and the encounter rows it left. The state is split between the
// registry, with one record for each ID, and the encounter file, whose chains start from a value
// in that record. Two keys are made once for the suite. Steps within a test build on the rows,
// names and status left by the steps before them, so they cannot be reordered.
class TrustRecordTest : public test::TempRegistryTest {
protected:
    static void SetUpTestSuite() {
        a_ = new KeyRecord(test::NewKey(10, 20));
        b_ = new KeyRecord(test::NewKey(10, 20));
    }
    static void TearDownTestSuite() {
        delete a_;
        delete b_;
    }
    std::string encounters() { return dir_ / "ENCOUNT.DAT"; }
    // The text is the same on every call, so a repeat with the same serial number and time raises
    // the count of the existing row, and a new pair adds a row.
    void Verify(const KeyRecord& key, int32_t serial, uint32_t time, const std::string& name = "Signer") {
        RecordSignatureSeen(encounters(), name, key.n, key.t0, key.t1, {serial, time, kEncounterVerify, "File: /x"});
    }
    static KeyRecord *a_, *b_;
};
KeyRecord* TrustRecordTest::a_ = nullptr;
KeyRecord* TrustRecordTest::b_ = nullptr;

TEST_F(TrustRecordTest, FirstSightingCreatesAnUnknownRecordAndRepeatsCount) {
    std::string id = SignatureId(a_->n, a_->t0, a_->t1);
    Verify(*a_, 1, 500);
    TrustRecord rec;
    EXPECT_EQ(ReadTrustRecord(id, &rec), kUnknown);
    EXPECT_EQ(rec.name, "Signer");
    EXPECT_TRUE(std::equal(rec.n.begin(), rec.n.end(), a_->n));
    EXPECT_EQ(LastStamp(id), 500u);
    Verify(*a_, 1, 500);
    EncounterSummary s = ReadEncounters(encounters(), id);
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].count, 2);
    // Serial 2 adds a second row, so the total is 2 + 1 = 3. Its time of 400 is before the last
    // stamp of 500, which is why the name stays.
    Verify(*a_, 2, 400, "Older name");
    s = ReadEncounters(encounters(), id);
    EXPECT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.total_count, 3);
    ReadTrustRecord(id, &rec);
    EXPECT_EQ(rec.name, "Signer") << "an older signature does not rename";
    Verify(*a_, 3, 600, "Newer name");
    ReadTrustRecord(id, &rec);
    EXPECT_EQ(rec.name, "Newer name");
    // This is the newest signature so far, so the stamp moves to 700, but the placeholder does not
    // replace a real name.
    Verify(*a_, 4, 700, "(Not Available)");
    ReadTrustRecord(id, &rec);
    EXPECT_EQ(rec.name, "Newer name") << "a file without signer information keeps the name known";
    EXPECT_EQ(LastStamp(id), 700u);

    // Marking distrusted changes only the status.
    SetTrustStatus(id, kDistrusted);
    EXPECT_EQ(TrustState(a_->n, a_->t0, a_->t1), kDistrusted);
    ReadTrustRecord(id, &rec);
    EXPECT_EQ(rec.name, "Newer name");
    // The four rows are serials 1 to 4; the repeat of serial 1 is held in its count.
    EXPECT_EQ(ReadEncounters(encounters(), id).rows.size(), 4u);
    EXPECT_EQ(TrustState(b_->n, b_->t0, b_->t1), kUnknown);
}

TEST_F(TrustRecordTest, ADeletedEncounterFileForgetsEveryChain) {
    std::string ida = SignatureId(a_->n, a_->t0, a_->t1), idb = SignatureId(b_->n, b_->t0, b_->t1);
    Verify(*a_, 1, 1);
    Verify(*b_, 1, 1);
    std::filesystem::remove(encounters());
    // This sighting finds the file gone and starts over, so the count is 1 again and not 2.
    Verify(*a_, 1, 1);
    EXPECT_EQ(ReadEncounters(encounters(), ida).rows.size(), 1u);
    EXPECT_EQ(ReadEncounters(encounters(), ida).rows[0].count, 1);
    EXPECT_TRUE(ReadEncounters(encounters(), idb).rows.empty());
    // The fallback passed here is 0, so -1 has to be a stored value: b's chain was reset although
    // only a was seen again.
    EXPECT_EQ(platform::ProfileGetInt("Trust\\" + idb, "logrecbase", 0), -1);
}

TEST_F(TrustRecordTest, AnotherKeyUnderTheSameIdIsStoredOnlyWhenTheUserAgrees) {
    std::string id = SignatureId(a_->n, a_->t0, a_->t1);
    Verify(*a_, 1, 1);
    // The record is marked trusted so that the later fall to kUnknown can be told from a record
    // that never had a status.
    SetTrustStatus(id, kTrusted);
    // Forge a record that holds b's modulus under a's ID.
    for (int i = 0; i < 32; ++i)
        platform::ProfileWriteInt("Trust\\" + id, "K" + std::string(i < 10 ? "0" : "") + std::to_string(i),
                                  static_cast<int32_t>(b_->n[i]));
    EXPECT_EQ(TrustState(a_->n, a_->t0, a_->t1), kUnknown) << "same ID, other modulus";

    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scope(prompter);
    // The answers are used in order: No goes to the sighting with serial 2, and Yes to the one
    // with serial 3.
    prompter.Then(PromptAnswer::No).Then(PromptAnswer::Yes);
    Verify(*a_, 2, 2);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Kestrix");
    EXPECT_NE(prompter.asked()[0].text.find("two signatures have the same ID:\n" + id), std::string::npos);
    // The sighting refused a new record is still logged, so serials 1 and 2 share the old chain.
    EXPECT_EQ(ReadEncounters(encounters(), id).rows.size(), 2u) << "No keeps the old record and its chain";
    Verify(*a_, 3, 3);
    TrustRecord rec;
    // Replacing the record also drops its trust: the new modulus starts as unknown and does not
    // inherit the mark given to the old one.
    EXPECT_EQ(ReadTrustRecord(id, &rec), kUnknown);
    EXPECT_TRUE(std::equal(rec.n.begin(), rec.n.end(), a_->n));
    EXPECT_EQ(ReadEncounters(encounters(), id).rows.size(), 1u) << "Yes starts a new chain";
}

TEST_F(TrustRecordTest, BuiltInRecordsAreInstalledOnceAndTrusted) {
    // The IDs in the table are written out by hand beside the numbers, so this catches an entry
    // whose ID does not follow from its modulus and dates.
    for (const BuiltInRecord& b : kBuiltInRecords) EXPECT_EQ(SignatureId(b.n, b.t0, b.t1), b.id);
    InstallBuiltInTrustRecords();
    const BuiltInRecord& notary = kBuiltInRecords[1];
    EXPECT_EQ(TrustState(notary.n, notary.t0, notary.t1), kTrusted);
    EXPECT_EQ(LastStamp(notary.id), kBuiltInLastStamp);
    // Distrust is set between two installs, so the second would undo the user's choice if it
    // overwrote existing records.
    SetTrustStatus(notary.id, kDistrusted);
    InstallBuiltInTrustRecords();
    EXPECT_EQ(TrustState(notary.n, notary.t0, notary.t1), kDistrusted) << "an existing record is kept";
    std::vector<std::string> ids;
    EXPECT_EQ(ListTrustIds(&ids), 2);
    TrustRecord rec;
    ReadTrustRecord(kBuiltInRecords[0].id, &rec);
    EXPECT_EQ(rec.name, "Ostrevin Corporation");
}

TEST_F(TrustRecordTest, AnEncounterFileThatCannotBeOpenedIsReported) {
    platform::ScriptedPrompter prompter;
    platform::ScopedPrompter scope(prompter);
    prompter.Then(PromptAnswer::Ok);
    // A regular file stands where the path needs a folder, so the folders below it cannot be made
    // and the encounter file cannot be opened.
    test::WriteFileBytes(dir_ / "plain-file", "");
    EXPECT_FALSE(RecordEncounter(dir_ / "plain-file/data/ENCOUNT.DAT", "ID", {1, 1, 1, "x"}, false));
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "Error opening encounter record file. The record is not available.");
}

TEST_F(TrustRecordTest, AMissingUserDataFolderIsMadeForTheFirstEncounter) {
    platform::ScriptedPrompter prompter;  // fails the test on any question
    platform::ScopedPrompter scope(prompter);
    // None of the three folders is created by the test, so recording has to make the whole chain
    // before it can create the file.
    const std::string file = dir_ / "data/kestrix/user/ENCOUNT.DAT";
    EXPECT_TRUE(RecordEncounter(file, "ID", {1, 1, 1, "x"}, false));
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

}  // namespace
}  // namespace kx::crypto
