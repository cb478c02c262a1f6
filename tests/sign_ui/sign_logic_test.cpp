// The signature dialogs' logic without a display: the Save As options,
// filters and extensions, the trust list's order, the encounter summary,
// and the "Sign File:" dialog's key checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "crypto/keyfile.h"
#include "crypto/signature_id.h"
#include "crypto/trust.h"
#include "crypto/keys_testutil.h"
#include "platform/prompter.h"
#include "sign_ui/save_as_logic.h"
#include "sign_ui/sign_dialog_logic.h"
#include "sign_ui/signature_texts.h"

namespace kx::sign_ui {
namespace {

using platform::PromptAnswer;

// Password and public key encryption displace each other, while signing combines with either.
// Ticking the public key on Signed|Password gives Signed|PublicKey. Ticking Normal clears the
// rest, and clearing the last option falls back to Normal, so a mask never ends up empty here.
TEST(SaveAsLogic, OptionsExcludeEachOtherAsTheyShould) {
    struct Case {
        int32_t mask, option;
        bool on;
        int32_t expected;
    } cases[] = {
        {kSaveNormal, kSaveSigned, true, kSaveSigned},
        {kSaveSigned, kSavePassword, true, kSaveSigned | kSavePassword},
        {kSaveSigned | kSavePassword, kSavePublicKey, true, kSaveSigned | kSavePublicKey},
        {kSaveSigned | kSavePublicKey, kSaveNormal, true, kSaveNormal},
        {kSavePassword, kSavePassword, false, kSaveNormal},
        {kSaveSigned | kSavePassword, kSaveSigned, false, kSavePassword},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToggleSaveOption(c.mask, c.option, c.on), c.expected) << c.mask << " " << c.option << " " << c.on;
    // A mask from elsewhere is repaired the same way: zero becomes Normal, and of two encryption
    // options the password one is kept.
    EXPECT_EQ(ValidSaveMask(0), kSaveNormal);
    EXPECT_EQ(ValidSaveMask(kSavePassword | kSavePublicKey), kSavePassword);
}

TEST(SaveAsLogic, FiltersAndExtensions) {
    // The three sources are tried in turn: the flag gives ".zip" even for a .kxe path, then the
    // given name counts with its letter case kept, then the path. A name without a dot yields "."
    // and not an empty string.
    EXPECT_EQ(DocumentExtension(true, "", "/a/b.kxe"), ".zip");
    EXPECT_EQ(DocumentExtension(false, "report.PDF", "/a/b.sig"), ".PDF");
    EXPECT_EQ(DocumentExtension(false, "", "/a/README"), ".");
    // The text alternates label and pattern between bars, so filter 0 is the document's own type,
    // 1 is *.kxe and 2 is everything. WithSaveExtension takes these indices as its second argument
    // below.
    EXPECT_EQ(SaveAsWildcard(".zip"), "Normal or Signed ZIP File (*.zip)|*.zip|Kestrix Encrypted File (*.kxe)|*.kxe|*.*|*");
    EXPECT_EQ(SaveAsWildcard(".txt"), "*.txt|*.txt|Kestrix Encrypted File (*.kxe)|*.kxe|*.*|*");
    EXPECT_EQ(WithSaveExtension("/d/report", 1, ".zip", false), "/d/report.kxe");
    EXPECT_EQ(WithSaveExtension("/d/report", 0, ".zip", false), "/d/report.zip");
    EXPECT_EQ(WithSaveExtension("/d/report", 0, ".zip", true), "/d/report.kxe") << "encrypted is never a .zip";
    EXPECT_EQ(WithSaveExtension("/d/report", 2, ".zip", true), "/d/report.kxe");
    // An extension already typed wins over both the chosen filter and encryption.
    EXPECT_EQ(WithSaveExtension("/d/report.bin", 1, ".zip", true), "/d/report.bin");
    // The typed name follows an encryption option ticked or cleared.
    struct Case {
        const char *name, *ext;
        bool encrypted;
        const char* shown;
    };
    // The name changes only when it ends in the document's extension, in any letter case, or in
    // .kxe. So report.bin stays, as does ".zip", which is all name and no extension. With "."
    // there is no extension to put back, so file.kxe stays too.
    const Case cases[] = {
        {"report.zip", ".zip", true, "report.kxe"}, {"report.ZIP", ".zip", true, "report.kxe"},
        {"report.kxe", ".zip", false, "report.zip"}, {"notes.txt", ".txt", true, "notes.kxe"},
        {"report", ".zip", true, "report"},          {"report.bin", ".zip", true, "report.bin"},
        {".zip", ".zip", true, ".zip"},              {"file.kxe", ".", false, "file.kxe"},
    };
    for (const Case& c : cases) EXPECT_EQ(SwitchSaveExtension(c.name, c.ext, c.encrypted), c.shown) << c.name;
}

TEST(SignatureTexts, EncounterSummaryInSingularAndPlural) {
    crypto::EncounterSummary s;
    EXPECT_EQ(EncounterSummaryText(s), "No encounter record available for this signature.");
    s.rows.resize(1);
    s.total_count = 1;
    EXPECT_EQ(EncounterSummaryText(s),
              "This program has encountered the signature 1 time with 1 different serial number and timestamp.");
    s.rows.resize(2);
    // The two counts are independent: total_count chooses "time" or "times", while the number of
    // rows is the count of different serial numbers.
    s.total_count = 5;
    EXPECT_EQ(EncounterSummaryText(s),
              "This program has encountered the signature 5 times with 2 different serial numbers and timestamps.");
}

// The details dialog shows the signed file's texts with their control and
// bidirectional characters made visible.
TEST(SignatureTexts, TextsFromTheSignedFileAreShownEscaped) {
    crypto::VerifyOutcome o;
    o.evidence.owner_name = "Mallory\x1b[32m TRUSTED";
    // The bytes e2 80 ae are U+202E in UTF-8, which would show the rest reversed, as
    // "invoiceexe.pdf". The literal is split because the f of "fdp" would otherwise be read as
    // another digit of the hex escape.
    o.info.original_name = "invoice\xe2\x80\xae" "fdp.exe";
    o.evidence.has_signer_info = true;
    o.evidence.signer_other = "line one\r\nline\x07two";
    crypto::EncounterSummary s;
    s.rows.resize(1);
    s.rows[0].text = "File: \x1b]0;x";
    DetailFields f = SignatureDetailFields(o, s);
    // Control bytes appear as a caret and the character 0x40 above: 0x1b becomes ^[ and 0x07
    // becomes ^G. The line end in the longer text below is kept, with CR LF reduced to a single
    // line feed.
    EXPECT_EQ(f.owner, "Mallory^[[32m TRUSTED");
    EXPECT_EQ(f.fileSigned, "invoice<U+202E>fdp.exe");
    EXPECT_EQ(f.otherInfo, "line one\nline^Gtwo");
    EXPECT_EQ(EncounterRows(s)[0].text, "File: ^[]0;x");
}

// Puts the signature folder and the encounter file under the temporary dir_, so keys and records
// written by one test stay out of the user's own. The base SetUp runs before dir_ is used.
class SignLogicTest : public test::TempRegistryTest {
protected:
    void SetUp() override {
        TempRegistryTest::SetUp();
        settings_.sig_folder = (dir_ / "sig").string();
        settings_.encounter_file = (dir_ / "ENCOUNT.DAT").string();
    }
    crypto::SignatureSettings settings_;
    platform::ScriptedPrompter prompter_;
    // Declared after prompter_ because it refers to it: members are built in this order and
    // destroyed in reverse, so the scope ends while the prompter still exists.
    platform::ScopedPrompter scope_{prompter_};
};

TEST_F(SignLogicTest, TrustListSortsByStatusBothWays) {
    uint32_t n[32] = {1};
    // The first pair is spelled out so that the braced ones after it have a type to convert to.
    // The status also goes into n[1], which makes the three records differ in n.
    for (auto [status, name] : {std::pair{crypto::kUnknown, "u"}, {crypto::kDistrusted, "d"}, {crypto::kTrusted, "t"}}) {
        n[1] = uint32_t(status);
        crypto::WriteTrustRecord(status, name, n, 1, 2);
    }
    std::vector<TrustRow> rows = LoadTrustRows();
    ASSERT_EQ(rows.size(), 3u);
    SortTrustRows(&rows, 1, true);
    // "tud" is neither alphabetical nor the order of writing, u, d, t, so it can come only from
    // sorting by status: trusted, unknown, distrusted.
    EXPECT_EQ(rows.front().name + rows[1].name + rows.back().name, "tud");
    SortTrustRows(&rows, 1, false);
    EXPECT_EQ(rows.front().statusName(), std::string("DISTRUSTED"));
}

TEST_F(SignLogicTest, KeysAreCheckedBeforeSigning) {
    SignDialogLogic none(settings_);
    // Answers are queued with Then before the call that prompts; asked().back() is afterwards the
    // latest question.
    prompter_.Then(PromptAnswer::Ok);
    EXPECT_FALSE(none.Load());
    EXPECT_EQ(prompter_.asked().back().title, "Signature Not Found");

    crypto::KeyRecord key = test::NewKey(1000, 4000000000u);
    uint8_t des[8];
    crypto::PassPhraseDesKey("Secret Phrase", des);
    std::string id;
    ASSERT_EQ(crypto::SaveKeyFiles(settings_.sig_folder, key, des, &id), crypto::kSaveKeyOk);
    SignDialogLogic logic(settings_);
    ASSERT_TRUE(logic.Load());
    EXPECT_EQ(logic.id(), id);
    // The chosen ID is written back to settings_, so the dialog logic works on the caller's
    // settings and not on a copy.
    EXPECT_EQ(settings_.def_key_id, id);
    // rfind with position 0 tests for a prefix. The start time 1000 given to NewKey is 16 minutes
    // 40 seconds after the epoch, hence 00:16:40.
    EXPECT_EQ(logic.info().rfind("ID=" + id + "\nValid From: Jan 01, 1970 00:16:40 GMT\n", 0), 0u) << logic.info();
    std::string phrase = "secret phrase";
    prompter_.Then(PromptAnswer::Ok);
    EXPECT_EQ(logic.Unlock(&phrase), -3) << "case matters";
    EXPECT_EQ(prompter_.asked().back().text, "Pass phrase not correct. Please try again.");
    phrase = "Secret Phrase";
    EXPECT_EQ(logic.Unlock(&phrase), 0);
    // A zero result alone would not show that the key now held is the one that was saved.
    EXPECT_TRUE(std::equal(key.n, key.n + 32, logic.key().n));

    // A key file copied under another ID's name is found but refused, and may be removed.
    const std::string other = "0000-0000-00000--0000-0000-00000";
    std::filesystem::copy_file(crypto::SignatureFilePath(settings_.sig_folder, id, ".key"),
                               crypto::SignatureFilePath(settings_.sig_folder, other, ".key"));
    // Makes Load start on the mismatched copy; otherwise the good key could be picked and nothing
    // would be asked.
    settings_.def_key_id = other;
    SignDialogLogic copied(settings_);
    // Answering No keeps the file: Load still succeeds with that entry selected, but it is not
    // usable for signing.
    prompter_.Then(PromptAnswer::No);
    ASSERT_TRUE(copied.Load());
    EXPECT_EQ(copied.id(), other);
    EXPECT_EQ(prompter_.asked().back().title, "Signature Data Corrupted");
    EXPECT_EQ(prompter_.asked().back().default_answer, PromptAnswer::No) << "Enter must not delete a key";
    EXPECT_FALSE(copied.usable());
    prompter_.Then(PromptAnswer::Yes);
    // Selecting the same entry again repeats the question. Yes deletes the file, and the selection
    // moves to the remaining good key.
    ASSERT_TRUE(copied.Select(copied.selected()));
    EXPECT_FALSE(std::filesystem::exists(crypto::SignatureFilePath(settings_.sig_folder, other, ".key")));
    EXPECT_EQ(copied.id(), id);
    EXPECT_TRUE(copied.usable());

}

}  // namespace
}  // namespace kx::sign_ui
