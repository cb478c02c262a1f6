// Submit to ID Server in the window: the form posts to the real server and
// shows its answer; a server that cannot be reached offers to save the
// request, and Yes writes the ".ent" file.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include "app/window/command_table.h"
#include "crypto/keyfile.h"
#include "crypto/keys_testutil.h"
#include "gui_fixture.h"
#include "idserver/idserver_process.h"
#include "crypto/signature.h"
#include "crypto/signed_file.h"
#include "net/id_server.h"
#include "net/id_submission.h"
#include "sign_ui/verifier_pane.h"
#include "sign_ui/id_submit_dialog.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;

class GuiIdServer : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        state.settings.SigFolder = (dir / "sig").string();
        state.settings.EncounterRecFile = (dir / "ENCOUNT.DAT").string();
        fs::create_directories(dir / "sig");
        uint8_t des[8];
        crypto::PassPhraseDesKey("right words", des);
        key = NewKey(978307200u, 4102444800u);
        ASSERT_EQ(crypto::SaveKeyFiles(state.settings.SigFolder, key, des, &id), crypto::kSaveKeyOk);
        state.settings.DefKeyID = id;
        state.settings.Defname = "Ann Example";
        state.settings.DefSaveEntryDir = dir.path().string();
    }
    // The form (the first dialog): types the contact e-mail and presses
    // Submit; then the agreement, shown once for each pass phrase.
    // A save dialog, when there is one, answers `savePath`; `action` is the
    // action's radio button, when not the default.
    void FillAndSubmit(std::vector<std::string> passes, const fs::path& savePath = {}, int action = 0) {
        answers.Then([this, savePath, action](wxDialog* d) {
            auto* form = static_cast<sign_ui::IdSubmitDialog*>(d);
            // GTK's file chooser keeps no path unless it is shown: the save dialog's answer comes from here.
            form->host().askSavePath = [this, savePath](const std::string& proposed, const std::string& folder) {
                EXPECT_EQ(proposed, id + ".ent");
                EXPECT_EQ(folder, dir.path().string());
                return std::optional<std::string>(savePath.string());
            };
            EXPECT_EQ(d->GetTitle(), sign_ui::kFormCaption);
            EXPECT_EQ(static_cast<wxTextCtrl*>(d->FindWindow(sign_ui::IDC_ID_NAME))->GetValue(), "Ann Example");
            static_cast<wxTextCtrl*>(d->FindWindow(sign_ui::IDC_ID_CEMAIL))->ChangeValue("ann@example.org");
            if (action) static_cast<wxRadioButton*>(d->FindWindow(action))->SetValue(true);
            return form->Accept() ? wxID_OK : wxID_CANCEL;
        });
        for (const std::string& pass : passes) {
            answers.Then([pass](wxDialog* d) {
                EXPECT_EQ(d->GetTitle(), "Please read carefully before continue.");
                static_cast<wxTextCtrl*>(d->FindWindow(sign_ui::IDC_PASS_PHRASE))->ChangeValue(pass);
                return wxID_OK;
            });
        }
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> t;
        for (const auto& p : prompter.asked()) t.push_back(p.title);
        return t;
    }
    std::string id;
    crypto::KeyRecord key;
    DialogAnswers answers;
};

TEST_F(GuiIdServer, FormSubmitsToTheServerAndShowsItsAnswer) {
    IdServerProcess server(dir / "server");
    net::WriteIdServerServer(server.server());
    FillAndSubmit({"right words"});
    prompter.Then(PromptAnswer::Ok);
    Command(app::ID_SUBMIT_ID);
    EXPECT_EQ(answers.shown(), 2u);
    EXPECT_EQ(Titles(), std::vector<std::string>{"Signature ID Successfully Submitted"});
    ASSERT_FALSE(prompter.asked().empty());
    EXPECT_NE(prompter.asked()[0].text.find("Confirmation numbers are being sent to ann@example.org"), std::string::npos);
    EXPECT_EQ(state.settings.DefCemail, "ann@example.org");  // kept for the next time
    crypto::SignerInfoFields nci;
    ASSERT_TRUE(crypto::ReadSignerInfoFile(state.settings.SigFolder, id, &nci));
    EXPECT_EQ(nci[2], "ann@example.org");
}

// Erase as the command line does it: the server keeps only the ID and its
// revocation, and the signature's files move to the revoked folder.
TEST_F(GuiIdServer, EraseRevokesAndHasThePersonalFieldsRemoved) {
    IdServerProcess server(dir / "server");
    net::WriteIdServerServer(server.server());
    FillAndSubmit({"right words"}, {}, sign_ui::IDC_ID_ERASE);
    prompter.Then(PromptAnswer::Ok);
    Command(app::ID_SUBMIT_ID);
    EXPECT_EQ(Titles(), std::vector<std::string>{"Signature ID Successfully Submitted"});
    ASSERT_FALSE(prompter.asked().empty());
    EXPECT_NE(prompter.asked()[0].text.find("every personal field of its entry is erased"), std::string::npos)
        << prompter.asked()[0].text;
    EXPECT_FALSE(fs::exists(crypto::SignatureFilePath(state.settings.SigFolder, id, ".key")));
    EXPECT_TRUE(fs::exists(crypto::SignatureFilePath((dir / "sig" / "revoked").string(), id, ".key")));
    std::string status, error;
    ASSERT_TRUE(net::QueryIdStatus(server.server(), id, &status, &error)) << error;
    EXPECT_EQ(status, "revoked");
}

TEST_F(GuiIdServer, StoppedServerOffersToSaveTheRequest) {
    // Binding with port 0 lets the system pick a free port, getsockname reads which one, and
    // closing the socket leaves it without a listener, so the connection attempt fails quickly
    // without a real outside address.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    net::WriteIdServerServer("127.0.0.1:" + std::to_string(ntohs(a.sin_port)));

    const fs::path saved = dir / "entry.ent";
    FillAndSubmit({"wrong words", "right words"}, saved);  // a wrong pass phrase brings the agreement back
    // One answer for each expected message, in order: Ok to the wrong pass phrase, Yes to saving
    // the request, Ok to the notice that it was saved.
    prompter.Then(PromptAnswer::Ok).Then(PromptAnswer::Yes).Then(PromptAnswer::Ok);
    Command(app::ID_SUBMIT_ID);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Pass phrase not correct", "Unable to connect to Signature ID Server",
                                                  "Your data has been saved to a file"}));
    ASSERT_EQ(prompter.asked().size(), 3u);
    EXPECT_EQ(prompter.asked()[1].text.rfind("Vellamark File Signer is unable to connect to the Signature ID Server. "
                                             "The Internet link may be down. ",
                                             0),
              0u);
    const std::string text = ReadFileBytes(saved);
    // rfind with position 0 matches only at the start, so this is a prefix test. The ID below is
    // searched with CRLF on both sides, so it has to fill a whole line.
    EXPECT_EQ(text.rfind("-----Vellamark: Request for Digital Certificate-----\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\nID=" + id + "\r\n"), std::string::npos);
    EXPECT_EQ(state.settings.DefSaveEntryDir, dir.path().string());
}

TEST_F(GuiIdServer, ARevokedSignerShowsBesideTheTrustStateOnlyWhenAllowed) {
    IdServerProcess server(dir / "server");
    net::WriteIdServerServer(server.server());
    net::IdRequestInput in;
    in.action = net::IdAction::kRevoke;
    in.fields.name = "Ann Example";
    in.fields.contactEmail = "ann@example.org";
    in.now = crypto::CurrentTime();
    std::string request;
    // The revocation is built and posted directly, without the window, using the same key that
    // signs the document below. That is what ties the server's record to the signature shown.
    ASSERT_EQ(net::BuildIdRequest(key, in, &request), 0);
    ASSERT_EQ(net::PostIdRequest(server.server(), in.action, request).outcome, net::PostOutcome::kSuccess);
    const std::string doc = (dir / "doc.txt").string();
    WriteFileBytes(doc, "a document\n");
    ASSERT_EQ(crypto::SignFile(key, doc, "", "doc.txt", 1700000000, 7, 0), 0);

    Open(doc);  // the switch is off by default: nothing is asked
    EXPECT_EQ(frame->verifierPane().statusText(), "SIGNED\nUNKNOWN");
    // The command is a toggle: this first use turns the check on, and the one at the end turns it
    // off. The document is opened again before REVOKED is expected.
    Command(app::ID_CHECK_ID_SERVER);
    EXPECT_TRUE(net::OnlineIdCheckEnabled());
    Open(doc);
    EXPECT_EQ(frame->verifierPane().statusText(), "SIGNED\nUNKNOWN, REVOKED");
    Command(app::ID_CHECK_ID_SERVER);
    EXPECT_FALSE(net::OnlineIdCheckEnabled());
}

}  // namespace
}  // namespace kx::test
