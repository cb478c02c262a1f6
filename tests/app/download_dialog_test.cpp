// Get File From Web: the dialog's logic without a display (history, address
// forms, file names, what each result shows), and the real dialog in the
// real window downloading from a local server: the file opened as the
// document, the overwrite question, Abort during a download.
#include "gui_fixture.h"

#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <wx/button.h>

#include "app/window/command_table.h"
#include "app/web/download_dialog.h"
#include "crypto/keys_testutil.h"
#include "crypto/signature_id.h"
#include "crypto/signed_file.h"
#include "crypto/signer_info.h"
#include "crypto/trust.h"
#include "sign_ui/save_as.h"
#include "sign_ui/verifier_pane.h"
#include "tests/net/http_servers.h"

using namespace kx::app;
using namespace kx::test;
using kx::platform::PromptAnswer;

namespace {

// Tests the download dialog in two ways. DownloadDialogLogic is driven directly: SetUrlText or
// Select picks an address, Prepare returns a DownloadRequest and updates the history,
// KeepFinalAddress records a redirect, and DescribeDownloadResult turns a result code into texts.
// The window tests send a menu command or open the recipient dialog, with handlers queued in
// DialogAnswers acting as the user. Those handlers and the prompter's answers have to be queued
// before the action that needs them, in the order in which the dialogs and questions appear.
TEST(DownloadDialogLogic, AddressesTakeTheHistorysForm) {
    const struct {
        const char* typed;
        const char* kept;
        const char* full;
        const char* file;
    } cases[] = {
        {"HTTP://Host/file.zip", "Host/file.zip", "http://Host/file.zip", "file.zip"},
        {"  host  ", "host/", "http://host/", "default.htm"},
        {"host/dir/", "host/dir/", "http://host/dir/", "default.htm"},
        {"https://host/a/b.zip?x=1#top", "https://host/a/b.zip?x=1#top", "https://host/a/b.zip?x=1#top", "b.zip"},
        {"HTTPS://host", "HTTPS://host/", "HTTPS://host/", "default.htm"},
        {"host/..", "host/..", "http://host/..", "default.htm"},
    };
    for (const auto& c : cases) {
        // A new object with an empty history for each case means that the front entry checked
        // below can only come from this address.
        DownloadDialogLogic l({}, "/tmp/dl", false);
        l.SetUrlText(c.typed);
        const DownloadRequest r = l.Prepare();
        EXPECT_EQ(r.urlText, c.kept) << c.typed;
        EXPECT_EQ(r.fullUrl, c.full) << c.typed;
        EXPECT_EQ(r.targetPath, std::string("/tmp/dl/") + c.file) << c.typed;
        // front() on an empty vector is undefined, so the test has to stop here if nothing was
        // kept.
        ASSERT_FALSE(l.history().empty());
        EXPECT_EQ(l.history().front(), c.kept) << c.typed;
    }
}

TEST(DownloadDialogLogic, HistoryMovesTheChosenEntryUpAndIgnoresCase) {
    DownloadDialogLogic l({"http://a.example/", "b.example/x.zip", "https://c.example/"}, "", false);
    EXPECT_EQ(l.urlText(), "a.example/");
    EXPECT_EQ(l.SchemeLabel(), "http://");
    // Select takes a position in the history. Nothing moves until Prepare, which puts the chosen
    // entry in front and keeps the order of the others.
    l.Select(2);
    EXPECT_EQ(l.SchemeLabel(), "https://");
    EXPECT_EQ(l.Prepare().fullUrl, "https://c.example/");
    EXPECT_EQ(l.history(), (std::vector<std::string>{"https://c.example/", "a.example/", "b.example/x.zip"}));

    l.SetUrlText("B.EXAMPLE/X.ZIP");  // known in other case: not added again
    EXPECT_EQ(l.Prepare().targetPath, "X.ZIP");  // no folder: the bare name
    EXPECT_EQ(l.history().size(), 3u);

    // A redirect's final address takes the typed one's place at the top.
    l.SetUrlText("a.example/");
    DownloadRequest r = l.Prepare();
    l.KeepFinalAddress(r.urlText, "https://mirror.example/a.zip");
    // "c.example" still stands before "b.example/x.zip", so typing the known address in capitals
    // did not move it up. The order was c, a, b; preparing a.example gave a, c, b, and the
    // redirect then replaced a.
    EXPECT_EQ(l.history(), (std::vector<std::string>{"https://mirror.example/a.zip", "https://c.example/",
                                                     "b.example/x.zip"}));
    l.KeepFinalAddress("https://mirror.example/a.zip", "http://plain.example/a.zip");
    EXPECT_EQ(l.history().front(), "plain.example/a.zip");
}

TEST(DownloadDialogLogic, EachResultHasItsStatusAndMessage) {
    kx::net::HttpReport report;
    // The reason is filled in for the whole table, but it may appear only in the message for a
    // refused certificate.
    report.failure = "the server's certificate has expired";
    // Zero counts as success just like 200, and success has no texts at all. An abort has its own
    // title, 404 speaks of the file, and -4 speaks of the host and the connection. The status line
    // is the short form, and the message box adds the explanation on a second line.
    const struct {
        int result;
        bool success;
        const char* status;
        const char* message;
        const char* title;
    } cases[] = {
        {200, true, "", "", ""},
        {0, true, "", "", ""},
        {1000, false, "Operation Aborted By the User.", "Operation Aborted By the User.", "Operation Aborted"},
        {404, false, "Error downloading: h/f", "Error downloading: h/f\nThe file may not exist or the access is denied.",
         "Error Downloading File"},
        {-4, false, "Error downloading: h/f",
         "Error downloading: h/f\nThe host may not be available or your Internet connection may be down. Please "
         "make sure that your (dialup) Internet connention is up and try again.",
         "Error Downloading File"},
        {kx::net::kHttpCertificateRefused, false, "Error downloading: h/f",
         "Error downloading: h/f\nThe download was refused because the server's certificate has expired.",
         "Error Downloading File"},
    };
    for (const auto& c : cases) {
        const DownloadOutcome o = DescribeDownloadResult(c.result, "h/f", report);
        EXPECT_EQ(o.success, c.success) << c.result;
        EXPECT_EQ(o.status, c.status) << c.result;
        EXPECT_EQ(o.message, c.message) << c.result;
        EXPECT_EQ(o.title, c.title) << c.result;
    }
    // A total of -1 is printed as it is, without being turned into other words.
    EXPECT_EQ(DownloadProgressText(1000, -1), "Received 1000 bytes out of total -1 bytes.");
}

class DownloadGuiTest : public GuiTest {
protected:
    // Types `url` into the dialog and presses OK as a user would.
    static DialogAnswers::Handler Fetch(const std::string& url, const std::string& folder) {
        // The copies are needed: the handler runs later, when the strings passed to Fetch may
        // already be gone.
        return [=](wxDialog* d) {
            auto* dlg = dynamic_cast<DownloadDialog*>(d);
            EXPECT_NE(dlg, nullptr);
            // The handler must return a number, so it cannot use ASSERT. After reporting the wrong
            // dialog it leaves through Cancel, before the null pointer is used.
            if (!dlg) return int(wxID_CANCEL);
            static_cast<wxComboBox*>(dlg->FindWindow(IDC_DOWNLOAD_URL))->SetValue(wxString::FromUTF8(url));
            static_cast<wxTextCtrl*>(dlg->FindWindow(IDC_DOWNLOAD_FOLDER))->SetValue(wxString::FromUTF8(folder));
            // StartDownload returns when the download has ended, and its result decides how the
            // dialog closes: OK lets the caller go on with the file, Cancel does not.
            return dlg->StartDownload() ? int(wxID_OK) : int(wxID_CANCEL);
        };
    }
};

TEST_F(DownloadGuiTest, DownloadsAnArchiveAndOpensItAsTheDocument) {
    std::filesystem::create_directories(dir / "www");
    PythonZip((dir / "www" / "fetched.zip").string(), "add('inside.txt', b'hello')");
    PythonHttpServer server(dir / "www");
    // Remembered to show further down that opening a download leaves the folder of the Open dialog
    // alone; downloads have a setting of their own.
    const std::string openDir = state.settings.DefFileOpenDir;
    const std::string url = server.Url("/fetched.zip").substr(7);  // typed without its scheme

    DialogAnswers answers;
    answers.Then(Fetch(url, (dir / "downloads").string()));
    Command(ID_GET_FROM_WEB);
    // Loading goes on after the dialog has closed. Both conditions are needed, since the loaded
    // flag alone does not say that the listing has finished.
    ASSERT_TRUE(SettleUntil([&] { return (frame->doc().state().docFlags & kDocLoaded) && !frame->doc().state().loading; }));
    EXPECT_EQ(answers.titles, std::vector<std::string>{"Get File From Web"});
    EXPECT_EQ(frame->CurrentFilePath(), (dir / "downloads" / "fetched.zip").string());
    EXPECT_EQ(view().GetItemCount(), 1);
    EXPECT_EQ(state.settings.DefFileOpenDir, openDir);
    EXPECT_EQ(state.settings.DownloadDir, (dir / "downloads").string() + "/");
    ASSERT_FALSE(state.settings.urlArray.empty());
    // The address is kept the way it was typed, without a scheme, and serves again for the second
    // download below.
    EXPECT_EQ(state.settings.urlArray.front(), url);

    // Verified like any opened file: an unsigned download says so in the pane.
    EXPECT_EQ(frame->verifierPane().statusText().find("SIGNED\n"), std::string::npos);

    // Again into the same folder: the existing file is not replaced unasked.
    prompter.Then(PromptAnswer::No);
    // A new set of answers for the second dialog. The No queued above is for the prompter, which
    // the download asks before it would replace the file.
    DialogAnswers again;
    again.Then(Fetch(url, (dir / "downloads").string()));
    Command(ID_GET_FROM_WEB);
    // The prompter keeps its list for the whole test, so the count grows: one question here, two
    // after the missing file.
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Overwrite Existing File?");

    // A missing file: the server's error page is kept only as NAME.part, never opened.
    prompter.Then(PromptAnswer::Ok);
    DialogAnswers missing;
    missing.Then(Fetch(server.Url("/nope.zip"), (dir / "downloads").string()));
    Command(ID_GET_FROM_WEB);
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(prompter.asked()[1].title, "Error Downloading File");
    EXPECT_FALSE(std::filesystem::exists(dir / "downloads" / "nope.zip"));
    EXPECT_TRUE(std::filesystem::exists(dir / "downloads" / "nope.zip.part"));
    // A failed download must leave the document that was already open in place.
    EXPECT_EQ(frame->CurrentFilePath(), (dir / "downloads" / "fetched.zip").string());
}

// Addresses in the history may come from a server's redirect: ESC and RLO
// show visible, in the list and in the failure's status and message, while
// the address fetched and kept is the real one. Nothing listens on port 1.
TEST_F(DownloadGuiTest, AddressesInTheHistoryShowTheirControlsVisible) {
    const std::string raw = "127.0.0.1:1/\x1b[2J\xE2\x80\xAEpiz.exe";
    // ESC is shown as "^[" and the bracket after it is ordinary text, hence "^[[2J". The three
    // bytes E2 80 AE are the UTF-8 form of U+202E, the override that would make the rest of the
    // name read backwards.
    const std::string shown = "127.0.0.1:1/^[[2J<U+202E>piz.exe";
    // The history and folder are set before the command because the dialog fills its fields from
    // the settings when it opens.
    state.settings.urlArray = {raw};
    state.settings.DownloadDir = (dir / "downloads").string();
    prompter.Then(PromptAnswer::Ok);
    DialogAnswers answers;
    std::string status;
    answers.Then([&](wxDialog* d) {
        auto* url = static_cast<wxComboBox*>(d->FindWindow(IDC_DOWNLOAD_URL));
        EXPECT_EQ(url->GetString(0).utf8_string(), shown);
        EXPECT_EQ(url->GetValue().utf8_string(), shown);
        // The real address is used for the fetch, and it fails at once because the connection is
        // refused. The dialog stays open, so its status line can still be read.
        EXPECT_FALSE(dynamic_cast<DownloadDialog*>(d)->StartDownload());
        status = static_cast<wxStaticText*>(d->FindWindow(IDC_DOWNLOAD_STATUS))->GetLabel().utf8_string();
        EXPECT_EQ(url->GetValue().utf8_string(), shown) << "the address stays for a retry";
        return int(wxID_CANCEL);
    });
    Command(ID_GET_FROM_WEB);
    EXPECT_EQ(answers.shown(), 1u);
    EXPECT_EQ(status, "Error downloading: " + shown);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text.rfind("Error downloading: " + shown + "\n", 0), 0u) << prompter.asked()[0].text;
    // The visible form is for display. If it were written back to the settings, a later retry
    // would ask for a different address.
    EXPECT_EQ(state.settings.urlArray, std::vector<std::string>{raw});
}

TEST_F(DownloadGuiTest, AbortStopsADownloadAndKeepsTheDialogOpen) {
    // The server promises 100000 bytes, sends 10 and then stalls, so the download can neither
    // finish nor fail by itself while the test aborts it.
    RawServer server(dir, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n0123456789", "stall");
    // Yes answers the question whether to abort, and Ok closes the message that follows.
    prompter.Then(PromptAnswer::Yes).Then(PromptAnswer::Ok);
    DialogAnswers answers;
    std::string status, shownWhileStalled;
    answers.Then([&](wxDialog* d) {
        auto* dlg = dynamic_cast<DownloadDialog*>(d);
        static_cast<wxComboBox*>(dlg->FindWindow(IDC_DOWNLOAD_URL))->SetValue(wxString::FromUTF8(server.Url("/big.bin")));
        static_cast<wxTextCtrl*>(dlg->FindWindow(IDC_DOWNLOAD_FOLDER))->SetValue(wxString::FromUTF8(dir.path().string()));
        // Esc once the first bytes are in and the server stalls: the Abort question.
        wxTimer later;
        // StartDownload does not return while the server stalls, so the abort has to come from an
        // event handled meanwhile. dlg is captured by value because it is a local pointer of the
        // handler.
        later.Bind(wxEVT_TIMER, [&, dlg](wxTimerEvent&) {
            shownWhileStalled = static_cast<wxStaticText*>(dlg->FindWindow(IDC_DOWNLOAD_HINT))->GetLabel().utf8_string();
            wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
            // Posting queues the Cancel click, so the timer's handler returns before the abort
            // question opens.
            wxPostEvent(dlg, cancel);
        });
        // The timer must be started before StartDownload blocks. The delay of 1200 ms leaves time
        // for the 10 bytes to arrive and be shown.
        later.StartOnce(1200);
        EXPECT_FALSE(dlg->StartDownload());
        status = static_cast<wxStaticText*>(dlg->FindWindow(IDC_DOWNLOAD_STATUS))->GetLabel().utf8_string();
        return int(wxID_CANCEL);
    });
    Command(ID_GET_FROM_WEB);
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(prompter.asked()[0].text, "Are you sure you want to abort the operation?");
    EXPECT_EQ(prompter.asked()[1].title, "Operation Aborted");
    EXPECT_EQ(status, "Operation Aborted By the User.");
    EXPECT_EQ(shownWhileStalled, "Received 10 bytes out of total 100000 bytes.") << "the progress showed";
    EXPECT_EQ(ReadFileBytes(dir / "big.bin.part"), "0123456789");  // what arrived stays, as a part
    EXPECT_FALSE(std::filesystem::exists(dir / "big.bin"));
    // An aborted download is not opened, so the window still has no document.
    EXPECT_TRUE(frame->CurrentFilePath().empty());
}

TEST_F(DownloadGuiTest, TheRecipientDialogTakesTheSignerOfASignedWebPage) {
    // The key records are redirected into the temporary folder, so the test neither reads nor
    // changes those of the user running it.
    state.settings.SigFolder = (dir / "sig").string() + "/";
    state.settings.EncounterRecFile = (dir / "ENCOUNT.DAT").string();
    const kx::crypto::KeyRecord signer = NewKey(1000, 4000000000u);
    std::filesystem::create_directories(dir / "www");
    const std::string page = (dir / "www" / "key.html").string();
    WriteFileBytes(page, "<html>my public key</html>");
    const std::string info = (dir / "info.txt").string();
    // The signer's name and organisation are written first because SignFile takes them from this
    // file. The name comes back below in the trust record and in the pane.
    ASSERT_EQ(kx::crypto::WriteSignerInfoBlock(info, "Web Signer", "Example Org"), 0);
    ASSERT_EQ(kx::crypto::SignFile(signer, page, info, "key.html", 1700000000, 5, 0), 0);
    PythonHttpServer server(dir / "www");

    DialogAnswers answers;
    // This handler serves the recipient dialog. The one queued after it serves the download
    // dialog, which opens while this handler is still running.
    answers.Then([&](wxDialog* d) {
        // Press the button as a user would; the download dialog opens from it.
        wxWindow* button = d->FindWindow("extra");
        EXPECT_NE(button, nullptr);
        if (button) {
            EXPECT_EQ(static_cast<wxButton*>(button)->GetLabel().utf8_string(),
                      "&Get the Public Key From\na Signed Web Page");
            wxCommandEvent click(wxEVT_BUTTON, button->GetId());
            click.SetEventObject(button);
            // The event is processed on the spot, so the nested download is over when this call
            // returns and the list can be checked straight away.
            button->ProcessWindowEvent(click);
            // The key fetched is selected, and OK takes it.
            auto* list = dynamic_cast<wxListCtrl*>(wxWindow::FindWindowByName("trustList", d));
            // GetNextItem returns -1 when no row is selected; the check below keeps that value
            // from being used as a row.
            const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
            EXPECT_GE(row, 0);
            if (row >= 0) {
                EXPECT_EQ(list->GetItemText(row).utf8_string(), kx::crypto::SignatureId(signer.n, signer.t0, signer.t1));
            }
            EXPECT_TRUE(d->FindWindow(wxID_OK)->IsEnabled());
        }
        // Closing with Cancel makes ChooseRecipient return false, but the fetched key stays
        // recorded, as the checks after it show.
        return int(wxID_CANCEL);
    });
    answers.Then(Fetch(server.Url("/key.html"), (dir / "downloads").string()));
    std::string chosen;
    EXPECT_FALSE(kx::sign_ui::ChooseRecipient(frame, state.settings.EncounterRecFile, &chosen));
    answers.titles.clear();
    // Two dialogs in total: the recipient dialog and the download dialog opened from its button.
    EXPECT_EQ(answers.shown(), 2u);

    kx::crypto::TrustRecord rec;
    // Fetching a key stores it with the status kUnknown. The signer's name is recorded, but the
    // download by itself gives the key no higher standing.
    EXPECT_EQ(kx::crypto::ReadTrustRecord(kx::crypto::SignatureId(signer.n, signer.t0, signer.t1), &rec),
              kx::crypto::kUnknown);
    EXPECT_EQ(rec.name, "Web Signer");
    // The recipient dialog's download must leave no dnldcert.cer behind in the run folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "run" / "dnldcert.cer"));

    // The same signed page opened through Get File From Web shows its signer in the pane.
    prompter.Then(PromptAnswer::Yes);  // replace the earlier download
    DialogAnswers open;
    open.Then(Fetch(server.Url("/key.html"), (dir / "downloads").string()));
    Command(ID_GET_FROM_WEB);
    ASSERT_TRUE(SettleUntil([&] { return (frame->doc().state().docFlags & kDocLoaded) && !frame->doc().state().loading; }));
    // The pane agrees with the record above: the signature was found and its signer is still
    // unknown.
    EXPECT_EQ(frame->verifierPane().statusText(), "SIGNED\nUNKNOWN");
    EXPECT_NE(frame->verifierPane().detailText().find("Web Signer"), std::string::npos) << frame->verifierPane().detailText();
}

}  // namespace
