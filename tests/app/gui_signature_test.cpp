// Signatures in the real main window under Xvfb: the verifier pane for
// signed, expired, certified, tampered and encrypted files, marking the
// signer from the pane and from the trust list, and screenshots of the pane
// states in the build folder.
#include "gui_fixture.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/window/command_table.h"
#include "crypto/certificate.h"
#include "crypto/container.h"
#include "crypto/keyfile.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "crypto/signed_file.h"
#include "crypto/trust.h"
#include "crypto/keys_testutil.h"
#include "platform/profile.h"
#include "sign_ui/save_as.h"
#include "sign_ui/save_as_logic.h"
#include "sign_ui/signature_texts.h"
#include "sign_ui/verifier_pane.h"

using namespace kx::app;
using namespace kx::test;
using kx::platform::PromptAnswer;
namespace crypto = kx::crypto;


namespace {

// End of validity for keys that must not expire during a run. As seconds since 1970 it lies in the
// year 2096, and it still fits an unsigned 32-bit value, whose limit is 4294967295.
constexpr uint32_t kFar = 4000000000u;

// Fixture for files signed with real keys. The keys are shared by the whole suite, while the
// folders, the trust records and the window belong to one test, so a mark set in one test is not
// seen by the next.
class GuiSignatureTest : public GuiTest {
protected:
    // Key generation is costly, so it happens once for each suite and not for each test.
    // GuiSaveAsTest inherits this function and therefore gets its own fresh set of keys when its
    // suite starts.
    static void SetUpTestSuite() {
        signer_ = new crypto::KeyRecord(NewKey(1000, kFar));
        notary_ = new crypto::KeyRecord(NewKey(1000, kFar));
        // This key's validity ends at second 2000, long before the signing time 1700000000 that
        // Signed uses, so its signatures verify but show as EXPIRED.
        expired_ = new crypto::KeyRecord(NewKey(1000, 2000));
    }
    static void TearDownTestSuite() {
        for (crypto::KeyRecord* k : {signer_, notary_, expired_}) delete k;
    }
    // The two paths are set before the base SetUp runs, so that whatever it starts from the
    // settings already finds the test's own folder and trust file and not the defaults.
    void SetUp() override {
        state.settings.SigFolder = (dir / "sig").string();
        state.settings.EncounterRecFile = (dir / "ENCOUNT.DAT").string();
        GuiTest::SetUp();
    }
    // Makes a one-entry zip and signs it in place, returning its path. An empty block leaves cert
    // empty, which means signing without a certificate. A caller that passes a block also passes
    // kSignNotarized in flags. The serial number is fixed at 12, which the details test reads
    // back.
    std::string Signed(const crypto::KeyRecord& key, const std::string& name, const std::string& block = "",
                       unsigned flags = 0) {
        const std::string path = (dir / name).string();
        PythonZip(path, "add('inside.txt', b'signed content')");
        std::string cert;
        // The assignment inside the call both names the block file, such as "cert.zip.block", and
        // hands that path on to SignFile below.
        if (!block.empty()) WriteFileBytes(cert = (dir / (name + ".block")).string(), block);
        EXPECT_EQ(crypto::SignFile(key, path, cert, name, 1700000000, 12, flags), 0);
        return path;
    }
    // A certificate for subject issued by notary_. The call is written with its full namespace
    // because this member hides the free function of the same name.
    std::string CertificateFor(const crypto::KeyRecord& subject, const std::string& issuer = "Notary",
                               const std::string& statement = "Erin's key <SIGNATUREID>.") {
        return kx::test::CertificateFor(subject, *notary_, {.statement = statement, .issuer = issuer});
    }
    kx::sign_ui::FormView1& pane() { return frame->verifierPane(); }
    // The search is limited to the pane, so a button of the same name elsewhere in the window is
    // not found by mistake. The result is null when there is no such button.
    wxButton* PaneButton(const char* name) {
        return dynamic_cast<wxButton*>(wxWindow::FindWindowByName(name, &pane()));
    }
    // The window as it is on the screen, into the build folder.
    // At the first window's size every detail line of the pane is whole.
    void Screenshot(const std::string& name) {
        // The size is given in device-independent pixels and converted, so the layout checks below
        // hold on a scaled display as well.
        frame->SetSize(frame->FromDIP(wxSize(kMainWindowWidth, kMainWindowHeight)));
        frame->Raise();
        frame->Refresh();
        frame->Update();
        frame->Update();  // painted now, before the picture is taken
        Settle();
        // Walks detail0, detail1 and so on until a number has no control. Hidden lines are passed
        // over with continue and not break, since shown ones may follow them.
        for (int i = 0;; ++i) {
            auto* line = dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName("detail" + std::to_string(i), &pane()));
            if (!line) break;
            if (!line->IsShown()) continue;
            // Compares the width the text needs with the width the control has. A larger text
            // width means the end of the line is cut off on the screen.
            EXPECT_LE(line->GetTextExtent(line->GetLabelText()).x, line->GetSize().x) << name << ": " << line->GetLabelText();
        }
        // Each button whole inside the pane, its label on one line within it.
        for (wxWindow* child : pane().GetChildren()) {
            auto* button = dynamic_cast<wxButton*>(child);
            if (!button) continue;
            EXPECT_LE(button->GetRect().GetRight(), pane().GetClientSize().x) << name << ": " << button->GetLabel();
            // Strictly less, because a button also needs room for its border beside the label.
            EXPECT_LT(button->GetTextExtent(button->GetLabel()).x, button->GetSize().x) << name << ": " << button->GetLabel();
            EXPECT_EQ(button->GetLabel().Find('\n'), wxNOT_FOUND) << button->GetLabel();
        }
        const auto folder = BinaryDir() / "screenshots";
        std::filesystem::create_directories(folder);
        // The crop rectangle in X11 geometry form: a frame of 800 by 600 at position 10, 20 gives
        // "800x600+10+20".
        const wxRect r = frame->GetScreenRect();
        const std::string geometry = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                                     std::to_string(r.x) + "+" + std::to_string(r.y);
        // The picture is optional and depends on ImageMagick. The layout checks above have already
        // run by now, so they count on machines without it too.
        if (!HaveProgram("import")) return;
        // Takes the root window and crops it to the frame, so the picture holds what is really on
        // the screen there. The frame was raised above so that no other window covers it.
        CommandResult shot = RunCommand({"import", "-window", "root", "-crop", geometry,
                                         (folder / ("pane-" + name + ".png")).string()});
        EXPECT_EQ(shot.exit_code, 0) << shot.output;
    }
    // Static because SetUpTestSuite runs before any fixture object exists. The tests only read
    // these keys.
    static crypto::KeyRecord *signer_, *notary_, *expired_;
};
crypto::KeyRecord *GuiSignatureTest::signer_, *GuiSignatureTest::notary_, *GuiSignatureTest::expired_;

// The steps build on each other: the trust mark given to signer_ stays in the trust file, and
// later files signed by the same key are shown with it. Moving a step changes the states that the
// following ones expect.
TEST_F(GuiSignatureTest, ThePaneShowsEachOutcomeAndFollowsTheTrustMarks) {
    const std::string good = Signed(*signer_, "good.zip");
    Open(good);
    EXPECT_EQ(pane().statusText(), "SIGNED\nUNKNOWN");
    // statusText() is what the pane says it holds; this reads the label control itself, so a line
    // break lost on the way to the screen is noticed.
    EXPECT_EQ(dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName("status", &pane()))->GetLabelText(),
              "SIGNED\nUNKNOWN")
        << "two lines on the screen";
    EXPECT_NE(pane().detailText().find("Name: (Not Available)"), std::string::npos);
    EXPECT_EQ(view().rowCount(), 1u) << "the original is listed as an archive";
    EXPECT_EQ(view().CellText(0, 0), "inside.txt");
    EXPECT_TRUE(frame->doc().state().docFlags & kDocSigned);
    EXPECT_TRUE(PaneButton("Trust")->IsEnabled());
    Screenshot("UNKNOWN");

    Command(ID_MARK_TRUSTED);
    EXPECT_EQ(pane().statusText(), "SIGNED\nTRUSTED");
    // A mark that is already set cannot be set again, so both the button and the command go grey,
    // while the opposite mark stays available.
    EXPECT_FALSE(PaneButton("Trust")->IsEnabled());
    EXPECT_FALSE(frame->IsEnabled(ID_MARK_TRUSTED));
    EXPECT_TRUE(frame->IsEnabled(ID_MARK_DISTRUSTED));
    Screenshot("TRUSTED");

    // The pane's own button sends the same command.
    wxCommandEvent click(wxEVT_BUTTON, PaneButton("Distrust")->GetId());
    // The event is handed straight to the button's handler. Being a command event it travels up
    // through the parent windows, which is how the frame gets it from a button in the pane.
    click.SetEventObject(PaneButton("Distrust"));
    PaneButton("Distrust")->GetEventHandler()->ProcessEvent(click);
    Settle();
    EXPECT_EQ(pane().statusText(), "SIGNED\nDISTRUSTED");
    EXPECT_EQ(pane().picture(), crypto::PanePicture::kBad);
    Screenshot("DISTRUSTED");

    // The trust list marks it back; the pane follows.
    DialogAnswers dialogs;
    // Runs inside the modal dialog that Command(ID_LIST_SIGNATURE_IDS) opens below. Capturing by
    // reference works because the test's locals outlive that call.
    dialogs.Then([&](wxDialog* d) {
        auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("trustList", d));
        EXPECT_NE(list, nullptr);
        const std::string id = crypto::SignatureId(signer_->n, signer_->t0, signer_->t1);
        // FindItem starts at the top when given -1 and returns -1 when nothing matches, hence the
        // check for 0 or more. Column 0 holds the ID, column 1 the trust state.
        long row = list->FindItem(-1, wxString(id));
        EXPECT_GE(row, 0);
        EXPECT_EQ(list->GetItemText(row, 1), "DISTRUSTED");
        // Every column as wide as its header and its longest text, and the list as wide as its columns.
        int total = 0;
        for (int c = 0; c < list->GetColumnCount(); ++c) {
            wxListItem header;
            header.SetMask(wxLIST_MASK_TEXT);
            list->GetColumn(c, header);
            int widest = list->GetTextExtent(header.GetText()).x;
            for (long r = 0; r < list->GetItemCount(); ++r)
                widest = std::max(widest, list->GetTextExtent(list->GetItemText(r, c)).x);
            EXPECT_GE(list->GetColumnWidth(c), widest) << header.GetText();
            total += list->GetColumnWidth(c);
        }
        // With a minimum width of at least the sum of its columns, the list shows them all without
        // scrolling sideways.
        EXPECT_GE(list->GetMinSize().x, total);
        // The row is selected first because the button press that follows does not say which
        // signature it is meant for.
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        auto* trusted = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("Trusted", d));
        wxCommandEvent e(wxEVT_BUTTON, trusted->GetId());
        e.SetEventObject(trusted);
        trusted->GetEventHandler()->ProcessEvent(e);
        // The row has to change while the dialog is still open, not only after the list is loaded
        // again.
        EXPECT_EQ(list->GetItemText(row, 1), "TRUSTED");
        return wxID_OK;
    });
    Command(ID_LIST_SIGNATURE_IDS);
    EXPECT_EQ(dialogs.shown(), 1u);
    EXPECT_EQ(pane().statusText(), "SIGNED\nTRUSTED");

    // A different key, so the marks given to signer_ play no part here. The state line reads
    // EXPIRED and the picture is the caution one, not the bad one used for DISTRUSTED and for a
    // failed check.
    Open(Signed(*expired_, "old.zip"));
    EXPECT_EQ(pane().statusText(), "SIGNED\nEXPIRED");
    EXPECT_EQ(pane().picture(), crypto::PanePicture::kCaution);
    Screenshot("EXPIRED");

    // Signed again by signer_, which the trust list has just marked back, so TRUSTED is expected
    // along with CERTIFIED. The owner's name, not available for good.zip, now comes from the
    // certificate.
    Open(Signed(*signer_, "cert.zip", CertificateFor(*signer_), crypto::kSignNotarized));
    EXPECT_EQ(pane().statusText(), "SIGNED\nTRUSTED\nCERTIFIED");
    EXPECT_NE(pane().detailText().find("Name: Erin Example"), std::string::npos);
    EXPECT_TRUE(frame->IsEnabled(ID_VIEW_CERTIFICATES));
    EXPECT_TRUE(frame->doc().state().docFlags & kDocCertified);
    Screenshot("CERTIFIED");

    std::string bytes = ReadFileBytes(good);
    // Flips a single bit and keeps the length, so only the check of the signature can notice the
    // change. The result goes to a new file and good.zip stays as it was.
    bytes[40] ^= 0x20;
    WriteFileBytes(dir / "tampered.zip", bytes);
    Open((dir / "tampered.zip").string());
    EXPECT_EQ(pane().statusText(), "Signature Verification Failure.");
    EXPECT_EQ(pane().picture(), crypto::PanePicture::kBad);
    // A signature that fails names no signer that could be marked, so marking is off. The trust
    // list does not depend on the open file and stays available.
    EXPECT_FALSE(frame->IsEnabled(ID_MARK_TRUSTED));
    EXPECT_TRUE(frame->IsEnabled(ID_LIST_SIGNATURE_IDS));
    Screenshot("FAILED");
}

TEST_F(GuiSignatureTest, DetailsCertificatesAndASignedNonZipFile) {
    Open(Signed(*signer_, "cert.zip", CertificateFor(*signer_), crypto::kSignNotarized));
    DialogAnswers dialogs;
    dialogs.Then([](wxDialog* d) {
        auto* owner = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("owner", d));
        EXPECT_EQ(owner->GetValue(), "Erin Example");
        auto* serial = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("serial", d));
        // The serial number that Signed gave to SignFile.
        EXPECT_EQ(serial->GetValue(), "12");
        EXPECT_EQ(dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName("notarized", d))->GetLabelText(),
                  "The signature is certified by 1 digital certificate.");
        return wxID_HIGHEST + 1;  // View Digital Certificates
    });
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), wxString("Digital Certificate #1 for Signature: ID = ") +
                                     crypto::SignatureId(signer_->n, signer_->t0, signer_->t1));
        // The issuer is notary_, for which this test has written no trust record.
        EXPECT_EQ(dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName("status", d))->GetLabelText(),
                  "The issuer's signature is UNKNOWN.");
        // The file carries one certificate, so there is nothing to go on to.
        EXPECT_FALSE(wxWindow::FindWindowByName("Next", d)->IsEnabled());
        return wxID_OK;
    });
    // One command brings up both dialogs: the first handler's return value asks for the
    // certificates, and the second handler then answers the certificate view.
    Command(ID_SIGNATURE_DETAILS);
    EXPECT_EQ(dialogs.shown(), 2u);

    const std::string text = (dir / "notes.txt").string();
    WriteFileBytes(text, "plain notes\n");
    // Signed in place, so the file on disk is now longer than its text. The size cell below must
    // still give the 12 bytes of "plain notes\n"; the serial number here is 3, so the two cannot
    // be confused.
    ASSERT_EQ(crypto::SignFile(*signer_, text, "", "notes.txt", 1700000000, 3, crypto::kSignTextDigest), 0);
    Open(text);
    ASSERT_EQ(view().rowCount(), 1u);
    EXPECT_EQ(view().CellText(0, 0), "notes.txt");
    EXPECT_EQ(view().CellText(0, 2), "12");
    EXPECT_EQ(view().CellText(0, 4), "A signed non-zip file.");
}

// Names from a certificate and a trust record, holding ESC, BEL, BS, RLO and
// LRI, in the certificate view, the trust list and the recipient list.
TEST_F(GuiSignatureTest, CertificateAndTrustRecordTextsShowTheirControls) {
    // The last two byte groups are the UTF-8 forms of U+202E and U+2066, which change the
    // direction of the text after them and could make a name read differently from what it is.
    const std::string raw = "Ann\x1b[2J\x07\x08\xE2\x80\xAE" "gpj\xE2\x81\xA6";
    // Control bytes are shown as a caret and the character 0x40 higher: 0x1B becomes "^[", 0x07
    // "^G" and 0x08 "^H". The "[2J" after the ESC is ordinary text and stays. The direction marks
    // appear as their code points.
    const std::string shown = "Ann^[[2J^G^H<U+202E>gpj<U+2066>";
    Open(Signed(*signer_, "cert.zip", CertificateFor(*signer_, raw, "Line one " + raw + "\nLine two"),
                crypto::kSignNotarized));
    DialogAnswers dialogs;
    dialogs.Then([](wxDialog*) { return wxID_HIGHEST + 1; });  // Details: View Digital Certificates
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("issuer", d))->GetValue().utf8_string(), shown);
        const std::string statement =
            dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("statement", d))->GetValue().utf8_string();
        // The line break between the two lines has to survive: in a statement it is layout, not a
        // control to be made visible.
        EXPECT_NE(statement.find("Line one " + shown + "\nLine two"), std::string::npos) << statement;
        return wxID_OK;
    });
    Command(ID_SIGNATURE_DETAILS);
    EXPECT_EQ(dialogs.shown(), 2u);

    // The owner also holds a byte that is not UTF-8: a replacement character, not an empty cell.
    ASSERT_TRUE(crypto::WriteTrustRecord(crypto::kUnknown, raw + "\xFF", notary_->n, notary_->t0, notary_->t1));
    const std::string id = crypto::SignatureId(notary_->n, notary_->t0, notary_->t1);
    // Used for two dialogs, the trust list and the recipient list, as both show the records in a
    // control named "trustList". Column 2 is the owner.
    auto ownerShown = [&](wxDialog* d) {
        auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("trustList", d));
        EXPECT_NE(list, nullptr);
        if (!list) return;
        const long row = list->FindItem(-1, wxString(id));
        EXPECT_GE(row, 0);
        // The byte 0xFF can never occur in UTF-8. It comes out as EF BF BD, which is U+FFFD, and
        // the rest of the name is kept.
        EXPECT_EQ(list->GetItemText(row, 2).utf8_string(), shown + "\xEF\xBF\xBD");
    };
    dialogs.Then([&](wxDialog* d) {
        ownerShown(d);
        return wxID_OK;
    });
    Command(ID_LIST_SIGNATURE_IDS);
    dialogs.Then([&](wxDialog* d) {
        ownerShown(d);
        return wxID_CANCEL;
    });
    std::string chosen;
    EXPECT_FALSE(kx::sign_ui::ChooseRecipient(frame, state.settings.EncounterRecFile, &chosen));
    EXPECT_EQ(dialogs.shown(), 4u);
    crypto::TrustRecord rec;
    // Reads the stored record back to show that the visible forms are made for display only and
    // are never written into the file.
    crypto::ReadTrustRecord(id, &rec);
    EXPECT_EQ(rec.name, raw + "\xFF") << "the record keeps the name as it came";
}

TEST_F(GuiSignatureTest, AnEncryptedFileAsksForItsPasswordAndCancelLeavesNothingLoaded) {
    const std::string signed_zip = Signed(*signer_, "inner.zip");
    uint8_t key[24];
    // The file is encrypted with the key derived from this password, so the dialog has to arrive
    // at the same 24 bytes from the typed text.
    crypto::PasswordKey("open sesame", key);
    const std::string kxe = (dir / "secret.kxe").string();
    ASSERT_EQ(crypto::EncryptWithPassword(key, signed_zip, kxe, false, 1), 0);
    // Kept for the last check: opening, unsigning and a cancelled open must all leave the
    // encrypted file as it is.
    const std::string before = ReadFileBytes(kxe);

    DialogAnswers dialogs;
    dialogs.Then([](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Enter Password For Decryption");
        dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("secret", d))->SetValue("open sesame");
        return wxID_OK;
    });
    Open(kxe);
    EXPECT_EQ(pane().statusText(), "SIGNED\nUNKNOWN");
    // The handler answered one dialog, yet the inner layers are all visible: the file was
    // decrypted, its signature checked and the zip inside it listed.
    EXPECT_TRUE(frame->doc().state().docFlags & kDocDecrypted);
    EXPECT_EQ(view().CellText(0, 0), "inside.txt");

    // Unsign writes the original the open already split off.
    const std::string original = ReadFileBytes(frame->doc().state().listPath);
    // Makes sure that listPath is the bare zip, neither encrypted nor wrapped in a signature.
    // Without this the comparison after Unsign could pass on the wrong content.
    ASSERT_EQ(original.rfind("PK", 0), 0u);
    const std::string target = (dir / "unsigned.zip").string();
    // Answers in place of the file chooser. It captures target by reference, so the command has to
    // be sent while this test is still running.
    frame->chooseUnsignTarget = [&]() -> std::optional<CMainFrame::UnsignChoice> {
        return CMainFrame::UnsignChoice{target, false, false};
    };
    ASSERT_TRUE(frame->IsEnabled(ID_UNSIGN));
    Command(ID_UNSIGN);
    EXPECT_EQ(ReadFileBytes(target), original);

    dialogs.Then([](wxDialog*) { return wxID_CANCEL; });
    // The document is opened directly and the wait is spelled out, since this open is meant to end
    // without a loaded file.
    ASSERT_TRUE(frame->doc().OpenDocument(kxe));
    // Both conditions are needed. The dialog count alone is reached while the load is still
    // winding down, and a loading flag that is off does not show that the password was asked for.
    ASSERT_TRUE(SettleUntil([&] { return dialogs.shown() == 2 && !frame->doc().state().loading; }));
    Settle();
    EXPECT_EQ(pane().statusText(), "Operation Aborted.");
    // The document from the first open must be gone too: no loaded flag and no rows, so nothing of
    // the earlier archive can be taken for this one.
    EXPECT_FALSE(frame->doc().state().docFlags & kDocLoaded);
    EXPECT_EQ(view().rowCount(), 0u);
    EXPECT_EQ(ReadFileBytes(kxe), before);
}

// Save As in each of its kinds, checked by the command-line tool.
class GuiSaveAsTest : public GuiSignatureTest {
protected:
    // Saves signer_ as the user's own key under the pass phrase "pp", marks it TRUSTED and opens
    // the archive that every Save As starts from. The key files let the same key both sign and
    // decrypt.
    void SetUp() override {
        GuiSignatureTest::SetUp();
        uint8_t des[8];
        crypto::PassPhraseDesKey("pp", des);
        ASSERT_EQ(crypto::SaveKeyFiles(state.settings.SigFolder, *signer_, des, &id_), crypto::kSaveKeyOk);
        crypto::WriteTrustRecord(crypto::kTrusted, "Me", signer_->n, signer_->t0, signer_->t1);
        // The kestrix runs are separate processes that cannot see state.settings, so the folders
        // are written to the profile as well.
        kx::platform::ProfileWriteString("Settings", "SigFolder", state.settings.SigFolder);
        kx::platform::ProfileWriteString("Settings", "EncounterRecFile", state.settings.EncounterRecFile);
        // Large enough that every step reports progress.
        zip_ = PythonZip(dir / "doc.zip", "import random\nadd('a.txt', b'alpha')\n"
                                          "add('noise.bin', random.Random(7).randbytes(100000))");
        Open(zip_);
    }
    // Runs Save As with a ready answer for the file chooser. The name comes without an extension
    // and filter decides it: "copy" with 0 gives copy.zip, "secret" with 1 gives secret.kxe. The
    // bits in mask can be joined, as in signed and then encrypted. The callback stays on the frame
    // after this returns, so it holds copies.
    void SaveAs(const std::string& name, int filter, int32_t mask) {
        frame->chooseSaveAsTarget = [=, this](const std::string&, int32_t) {
            return std::optional<kx::sign_ui::SaveAsChoice>({(dir / name).string(), filter, mask});
        };
        Command(ID_FILE_SAVE_AS);
    }
    static DialogAnswers::Handler SignWith(const std::string& phrase) {
        return [phrase](wxDialog* d) {
            // Handlers answer dialogs in the order they were queued, so checking the name shows
            // when a different dialog took this answer.
            EXPECT_EQ(d->GetName(), "SignDialog");
            dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("passPhrase", d))->SetValue(phrase);
            return wxID_OK;
        };
    }
    // The password is asked for twice, once to set and once to confirm, so a successful save needs
    // two of these in a row.
    static DialogAnswers::Handler Password(const std::string& text) {
        return [text](wxDialog* d) {
            dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("password", d))->SetValue(text);
            return wxID_OK;
        };
    }
    // Runs the command-line tool on the same registry and data folders as the window. The secret
    // goes in through the environment and serves both as a file's password and as the pass phrase
    // of a private key.
    CommandResult Kestrix(std::vector<std::string> args, const std::string& secret = "") {
        args.insert(args.begin(), ProgramPath("kestrix").string());
        return RunCommand(args, "", {"KESTRIX_REGISTRY_DIR=" + (dir / "registry").string(),
                                     "XDG_DATA_HOME=" + (dir / "data").string(), "KESTRIX_PASSPHRASE=" + secret});
    }
    std::string id_, zip_;
};

TEST_F(GuiSaveAsTest, PlainSignedEncryptedAndSignedThenEncrypted) {
    DialogAnswers dialogs;
    SaveAs("copy", 0, kx::sign_ui::kSaveNormal);
    EXPECT_EQ(ReadFileBytes(dir / "copy.zip"), ReadFileBytes(zip_));

    // A wrong pass phrase brings the sign dialog up again, so one save uses two answers with one
    // message between them.
    dialogs.Then(SignWith("wrong")).Then(SignWith("pp"));
    prompter.Then(PromptAnswer::Ok);  // "Pass phrase not correct. Please try again."
    SaveAs("signed", 0, kx::sign_ui::kSaveSigned);
    EXPECT_EQ(dialogs.shown(), 2u);
    CommandResult verified = Kestrix({"verify", (dir / "signed.zip").string()});
    EXPECT_EQ(verified.exit_code, 0) << verified.output;
    // The signature records the name of the archive that was open, not signed.zip, the name it was
    // saved under.
    EXPECT_NE(verified.output.find("Original name: doc.zip"), std::string::npos) << verified.output;
    // SetUp leaves the default key unset, so it is the signing that filled it in.
    EXPECT_EQ(state.settings.DefKeyID, id_);
    // The fallback is 0, so reading 1 shows that the counter was written. The attempt with the
    // wrong pass phrase did not use up a number.
    EXPECT_EQ(kx::platform::ProfileGetInt("Settings", "MySerialNum", 0), 1);
    EXPECT_EQ(frame->appState().recent_files.files().front(), (dir / "signed.zip").string());

    // A password typed differently the second time starts over.
    dialogs.Then(Password("one")).Then(Password("two")).Then(Password("long password")).Then(Password("long password"));
    prompter.Then(PromptAnswer::Ok);  // "Password confirmation error. Please try again."
    // Uses all four answers: "one" and "two" differ and bring the message, then the long password
    // is given and confirmed.
    SaveAs("secret", 1, kx::sign_ui::kSavePassword);
    EXPECT_EQ(prompter.asked().back().text, "Password confirmation error. Please try again.");
    ASSERT_TRUE(std::filesystem::exists(dir / "secret.kxe"));
    CommandResult decrypted = Kestrix({"decrypt", (dir / "secret.kxe").string(), "-o", (dir / "back.zip").string()},
                                      "long password");
    EXPECT_EQ(decrypted.exit_code, 0) << decrypted.output;
    EXPECT_EQ(ReadFileBytes(dir / "back.zip"), ReadFileBytes(zip_));

    // Signed, then encrypted to the user's own key: decrypts to a file that verifies.
    dialogs.Then(SignWith("pp")).Then([&](wxDialog* d) {
        // The user's own ID is picked as the recipient because its private key lies in the
        // signature folder, which lets kestrix decrypt the result below.
        auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("trustList", d));
        long row = list->FindItem(-1, wxString(id_));
        EXPECT_GE(row, 0);
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        return wxID_OK;
    });
    SaveAs("both", 1, kx::sign_ui::kSaveSigned | kx::sign_ui::kSavePublicKey);
    ASSERT_TRUE(std::filesystem::exists(dir / "both.kxe"));
    // No sgnd.tmp may stay behind in the run folder, as it would hold the signed content
    // unencrypted.
    EXPECT_FALSE(std::filesystem::exists(dir / "run/sgnd.tmp"));
    // Encrypted to a public key, so the secret is the pass phrase of the matching private key and
    // not a password of the file.
    decrypted = Kestrix({"decrypt", (dir / "both.kxe").string(), "-o", (dir / "both.zip").string()}, "pp");
    EXPECT_EQ(decrypted.exit_code, 0) << decrypted.output;
    EXPECT_EQ(Kestrix({"verify", (dir / "both.zip").string()}).exit_code, 0);

    // Signed, then encrypted under a password.
    dialogs.Then(SignWith("pp")).Then(Password("pw2")).Then(Password("pw2"));
    SaveAs("signed-secret", 1, kx::sign_ui::kSaveSigned | kx::sign_ui::kSavePassword);
    decrypted = Kestrix({"decrypt", (dir / "signed-secret.kxe").string(), "-o", (dir / "ss.zip").string()}, "pw2");
    EXPECT_EQ(decrypted.exit_code, 0) << decrypted.output;
    EXPECT_EQ(Kestrix({"verify", (dir / "ss.zip").string()}).exit_code, 0);
    // Encrypted to a public key alone.
    dialogs.Then([&](wxDialog* d) {
        auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("trustList", d));
        list->SetItemState(list->FindItem(-1, wxString(id_)), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        return wxID_OK;
    });
    // Without kSaveSigned no sign dialog may come up; if it did, it would take the answer meant
    // for the recipient list. The decrypted file equals the original, since no signature was
    // added.
    SaveAs("public", 1, kx::sign_ui::kSavePublicKey);
    decrypted = Kestrix({"decrypt", (dir / "public.kxe").string(), "-o", (dir / "public.zip").string()}, "pp");
    EXPECT_EQ(decrypted.exit_code, 0) << decrypted.output;
    EXPECT_EQ(ReadFileBytes(dir / "public.zip"), ReadFileBytes(zip_));
    // Looks only at the top of the folder, where all the saved files go, for leftover working
    // files.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".kxcrypt"), std::string::npos) << e.path();

    // Cancel in each dialog leaves no file.
    dialogs.Then([](wxDialog*) { return wxID_CANCEL; });
    SaveAs("cancel-sign", 0, kx::sign_ui::kSaveSigned);
    dialogs.Then([](wxDialog*) { return wxID_CANCEL; });
    SaveAs("cancel-password", 1, kx::sign_ui::kSavePassword);
    dialogs.Then(SignWith("pp")).Then([](wxDialog*) { return wxID_CANCEL; });
    // The cancel comes after the pass phrase was accepted, so the signing step has already been
    // agreed to when the recipient is refused, and still no output may appear.
    SaveAs("cancel-recipient", 1, kx::sign_ui::kSaveSigned | kx::sign_ui::kSavePublicKey);
    for (const char* name : {"cancel-sign.zip", "cancel-password.kxe", "cancel-recipient.kxe"})
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    // Adds up all the saves: 2 for signed, 4 for the password, 2 for both, 3 for signed-secret, 1
    // for public and 4 for the cancelled ones.
    EXPECT_EQ(dialogs.shown(), 16u);

    // The signed file opens as signed by the TRUSTED key.
    Open((dir / "signed.zip").string());
    // TRUSTED comes from the record written in SetUp; the signing itself gave no mark.
    EXPECT_EQ(pane().statusText(), "SIGNED\nTRUSTED");
}

// Delivers the press directly, so its effects, including any message it brings up, are complete
// when this returns. An answer for such a message must therefore be queued before the call.
void Click(wxWindow* button) {
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(e);
}

wxString LabelOf(wxDialog* d, const char* name) {
    return dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName(name, d))->GetLabelText();
}

// Goes through key generation from the owner's name to a signature made with the new key, then
// starts a second generation and cancels it. Each dialogs.Then answers the next dialog of the
// command sent after it.
TEST_F(GuiSaveAsTest, NewSignatureFromGatheredRandomnessSignsTheOpenArchive) {
    DialogAnswers dialogs;
    // The owner's name is required: blanks are asked for again.
    auto ownerName = [](wxDialog* d) { return dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("ownerName", d)); };
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(d->GetName(), "Validity");
        EXPECT_EQ(ownerName(d)->GetValue(), "");
        ownerName(d)->SetValue("   ");
        // Queued inside the handler because the message comes only after it returns OK, when the
        // blank name is refused. The dialog is then shown again for the next handler.
        prompter.Then(PromptAnswer::Ok);
        return wxID_OK;
    });
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(prompter.asked().back().title, "Name of the Signature Owner Required.");
        // The blanks around the name are there to be trimmed: the trust record and the settings
        // are later expected to hold "Ada Owner".
        ownerName(d)->SetValue(" Ada Owner ");
        return wxID_OK;
    });
    dialogs.Then([](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Generating a Random Number for Digital Signature");
        for (int i = 0; i < 300; ++i) {
            wxMouseEvent move(wxEVT_MOTION);
            // Every move goes to another place than the one before, (0, 0), (1, 7), (2, 14) and so
            // on, so none looks like a mouse at rest.
            move.SetPosition(wxPoint(i % 300, (i * 7) % 200));
            move.SetEventObject(d);
            d->GetEventHandler()->ProcessEvent(move);
        }
        // Keys count too, with the focus on a button as it is when the dialog opens.
        wxWindow* cancel = d->FindWindow(wxID_CANCEL);
        for (int i = 0; i < 300; ++i) {
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            // Every second key is a space, which would normally press the focused Cancel button
            // and end the dialog.
            key.m_keyCode = i % 2 ? WXK_SPACE : 'a' + i % 26;
            key.SetEventObject(cancel);
            d->GetEventHandler()->ProcessEvent(key);
            EXPECT_FALSE(key.GetSkipped()) << "the key would reach the button";
        }
        // 300 moves and 300 keys, each counted once.
        EXPECT_EQ(dynamic_cast<wxGauge*>(wxWindow::FindWindowByName("gathered", d))->GetValue(), 600);
        return wxID_OK;
    });
    int steps = 0;
    dialogs.Then([&](wxDialog* d) {
        auto* field = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("passPhrase", d));
        wxWindow* ok = d->FindWindow(wxID_OK);
        field->SetValue("new phrase");
        Click(ok);
        EXPECT_EQ(LabelOf(d, "prompt"), "Please enter your pass phrase again for verification:");
        // Differs from the first entry only in the capital letter, so the comparison has to
        // respect case.
        field->SetValue("New phrase");
        prompter.Then(PromptAnswer::Ok);
        Click(ok);
        EXPECT_EQ(prompter.asked().back().text, "Pass phrase verification error! Please try again.");
        // After the failed confirmation the dialog starts again from the first entry, so the
        // phrase is entered and confirmed anew with two presses.
        field->SetValue("new phrase");
        Click(ok);
        field->SetValue("new phrase");
        Click(ok);
        EXPECT_EQ(LabelOf(d, "prompt"), "Pass phrase OK.");
        // The key is made by a worker while the dialog is open, and the time it takes varies,
        // hence a far longer limit than in the other waits. OK is returned only after the status
        // says it is finished.
        EXPECT_TRUE(SettleUntil([&] { return LabelOf(d, "status") == "Signature Generation Status: Finished."; }, 120));
        // Copied out to a local of the test, since the dialog is gone by the time the value is
        // checked.
        steps = dynamic_cast<wxGauge*>(wxWindow::FindWindowByName("progress", d))->GetValue();
        return wxID_OK;
    });
    dialogs.Then([](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Digital Signature Generation Finished.");
        return wxID_OK;
    });
    Command(ID_NEW_SIGNATURE);
    // Two for the owner's name and one each for the randomness, the pass phrase with the progress,
    // and the closing message. An ASSERT, as the rest makes no sense without a new key.
    ASSERT_EQ(dialogs.shown(), 5u);
    EXPECT_EQ(steps, 99) << "the worker's progress reached the dialog";
    const std::string id = state.settings.DefKeyID;
    ASSERT_NE(id, id_) << "the new key is the default";
    EXPECT_TRUE(std::filesystem::exists(dir / "sig" / (id + ".key")));
    EXPECT_TRUE(crypto::IsOwnSignature(id));
    crypto::TrustRecord rec;
    EXPECT_EQ(crypto::ReadTrustRecord(id, &rec), crypto::kTrusted);
    EXPECT_EQ(rec.name, "Ada Owner");
    const std::vector<kx::sign_ui::TrustRow> rows = kx::sign_ui::LoadTrustRows();
    // The list row has '*' before the name, while the record checked above holds the name without
    // it.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.id == id && r.name == "*Ada Owner"; }))
        << "the trust list shows the owner";
    EXPECT_EQ(state.settings.Defname, "Ada Owner") << "offered again by the next key and by Submit";

    dialogs.Then(SignWith("new phrase"));
    SaveAs("with-new", 0, kx::sign_ui::kSaveSigned);
    CommandResult verified = Kestrix({"verify", (dir / "with-new.zip").string()});
    EXPECT_EQ(verified.exit_code, 0) << verified.output;
    // Finding the new ID in the output shows that the new key signed, not the one saved in SetUp.
    EXPECT_NE(verified.output.find(id), std::string::npos);

    // Cancel in the generation dialog stops the worker and saves nothing.
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(ownerName(d)->GetValue(), "Ada Owner");
        return wxID_OK;
    });
    dialogs.Then([](wxDialog* d) {
        // Keys alone are enough this time: 600 of them make up the same total as moves and keys
        // did together above.
        for (int i = 0; i < 600; ++i) {
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = 'a' + i % 26;
            key.SetEventObject(d);
            d->GetEventHandler()->ProcessEvent(key);
        }
        return wxID_OK;
    });
    dialogs.Then([&](wxDialog* d) {
        // Queued before the press, because the question is asked while Click is still running. Yes
        // confirms the abort.
        prompter.Then(PromptAnswer::Yes);
        Click(d->FindWindow(wxID_CANCEL));
        EXPECT_EQ(prompter.asked().back().title, "Abort the Signature Generation Process?");
        return wxID_CANCEL;
    });
    // Counts the files in the signature folder before the cancelled run, so that any file it left
    // there would show up as a difference.
    const size_t keys = std::distance(std::filesystem::directory_iterator(dir / "sig"), {});
    Command(ID_NEW_SIGNATURE);
    // Five for the first key, one for signing with it and three for the cancelled run.
    EXPECT_EQ(dialogs.shown(), 9u);
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(dir / "sig"), {})), keys);
    EXPECT_EQ(state.settings.DefKeyID, id);
}

// Makes a notary key and a certificate with the command-line tool, then adds the certificate to
// the user's own signature in the window. This checks that the two programs agree on the file.
TEST_F(GuiSaveAsTest, AddsACertificateMadeByKestrixCertify) {
    WriteFileBytes(dir / "pass", "notary pass\n");
    // The issuer's name holds ESC and RLO: the messages show them visible.
    CommandResult made = Kestrix({"keygen", "--name", "Notary\x1b\xE2\x80\xAE", "--passphrase-file", (dir / "pass").string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // The marker " ID = " is 6 characters long, so adding 6 to its position lands on the ID, of
    // which 32 characters are taken.
    const std::string notary = made.output.substr(made.output.find(" ID = ") + 6, 32);
    WriteFileBytes(dir / "statement.txt", "The key <SIGNATUREID> is Erin's.\n");
    // Certifies the user's own key from its .txt file in the signature folder and signs with the
    // notary key just made, whose pass phrase is in the same file that keygen used.
    CommandResult certified = Kestrix({"certify", (dir / "sig" / (id_ + ".txt")).string(), "--notary-key", notary,
                                       "--subject", "Erin Example", "--statement", (dir / "statement.txt").string(),
                                       "-o", (dir / "erin.cer").string(), "--passphrase-file", (dir / "pass").string()});
    ASSERT_EQ(certified.exit_code, 0) << certified.output;

    frame->chooseCertificateFile = [&] { return (dir / "erin.cer").string(); };
    DialogAnswers dialogs;
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Add Notarization to Signature: ID = " + id_);
        return wxID_OK;
    });
    prompter.Then(PromptAnswer::Ok);
    state.settings.DefKeyID = id_;  // as start-up takes the first signature
    Command(ID_ADD_CERTIFICATE);
    ASSERT_FALSE(prompter.asked().empty());
    EXPECT_EQ(prompter.asked().back().title, "A New Digital Certificate Added");
    // The ESC in the name shows as "^[" and the RLO as its code point. The line break in the
    // searched text makes sure that nothing follows them.
    EXPECT_NE(prompter.asked().back().text.find("Issuer: Notary^[<U+202E>\n"), std::string::npos)
        << prompter.asked().back().text;
    std::vector<crypto::Certificate> certs;
    // Reads the list back from the signature folder, so the certificate is shown to be stored and
    // not merely announced.
    EXPECT_TRUE(crypto::LoadCertificateList(state.settings.SigFolder, id_, crypto::CurrentTime(), &certs));
    ASSERT_EQ(certs.size(), 1u);
    EXPECT_EQ(certs[0].subject_name, "Erin Example");

    // A file that holds no certificate is refused with a read error.
    WriteFileBytes(dir / "not.cer", "no certificate here\n");
    // Replaces the earlier answer of the chooser. No dialog answer is queued this time, because
    // the file is to be refused with a message alone.
    frame->chooseCertificateFile = [&] { return (dir / "not.cer").string(); };
    prompter.Then(PromptAnswer::Ok);
    Command(ID_ADD_CERTIFICATE);
    EXPECT_EQ(prompter.asked().back().title, "File Read Error");
}

}  // namespace
