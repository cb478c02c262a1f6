// The submission below the form: what the reply of a POST means, the
// revocation's move into "revoked/", the ".ent" file and the form's checks.
#include "net/id_submission.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "tests/net/http_servers.h"

namespace kx::net {
namespace {

namespace fs = std::filesystem;
using kx::test::RawServer;
using kx::test::ReadFileBytes;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

// Gets a port with nothing behind it: the kernel picks a free one, the number is read back, and
// the socket is closed without a listen(). A connect to it on loopback is then refused at once, so
// the test doesn't wait for a timeout.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0, which asks bind() for a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    // Has to come before close(): the chosen number can be learnt only from the open socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Each case gets its own folder and its own server with one canned reply. The outcome follows the
// status code, and the body is handed back for failures too. "HTTP/1.0 200 OK" followed by a half
// header still counts as no connection, despite the 200.
TEST(IdPost, RepliesAreReadAsTheFormReadsThem) {
    const struct {
        const char* name;
        std::string response;
        PostOutcome outcome;
        const char* body;
    } cases[] = {
        {"accepted", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nThanks, received.", PostOutcome::kSuccess,
         "Thanks, received."},
        {"not found", "HTTP/1.0 404 Not Found\r\n\r\nNo such script", PostOutcome::kServerFailed, "No such script"},
        {"refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 8\r\n\r\nbad sig\n", PostOutcome::kServerFailed,
         "bad sig\n"},
        // Closed before a whole reply: nothing says the request was taken.
        {"closed at once", "", PostOutcome::kNoConnection, ""},
        {"closed mid-header", "HTTP/1.0 200 OK\r\nContent-Ty", PostOutcome::kNoConnection, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        RawServer server(dir, c.response);
        PostResult r = PostIdRequest("127.0.0.1:" + std::to_string(server.port()), IdAction::kAdd, "request text");
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.replyBody, c.body) << c.name;
        // The two cases that end early promise nothing about the request, so it is looked at only
        // where a full reply came back.
        if (c.outcome != PostOutcome::kNoConnection) {
            EXPECT_NE(server.LastRequest().find("POST /cgi-bin/submitid.cgi HTTP/1.0\r\n"), std::string::npos);
            // The leading blank line ties the match to the start of the body. kAdd goes out as
            // Action=0, a line break follows "data=", and the space in "request text" becomes '+'.
            EXPECT_NE(server.LastRequest().find("\r\n\r\nAction=0&data=\r\nrequest+text"), std::string::npos) << c.name;
        }
    }
    // A refused connect gives the same outcome as a reply that breaks off.
    EXPECT_EQ(PostIdRequest("127.0.0.1:" + std::to_string(ClosedPort()), IdAction::kAdd, "x").outcome,
              PostOutcome::kNoConnection);
    // Too much for the encoding, or for the client's request buffer: nothing is sent.
    EXPECT_EQ(PostIdRequest("127.0.0.1:1", IdAction::kAdd, std::string(7000, '-')).outcome, PostOutcome::kTooMuchData);
    // kTooMuchData rather than kNoConnection shows that the size is checked before a connection is
    // tried. Letters need no escaping, so here the plain length of 9990 is what is too much.
    EXPECT_EQ(PostIdRequest("127.0.0.1:1", IdAction::kAdd, std::string(9990, 'a')).outcome, PostOutcome::kTooMuchData);

    // The postal address has a line break in it, so the message below must carry it over as two
    // lines.
    const IdServerSettings s{"ids.example", "ops@example.org", "Line 1\nLine 2", "notary@example.org"};
    IdMessage link = UnableToSubmitMessage(PostOutcome::kNoConnection, s);
    IdMessage busy = UnableToSubmitMessage(PostOutcome::kServerFailed, s);
    EXPECT_EQ(link.title, "Unable to connect to Signature ID Server");
    // The advice depends on the outcome: no connection points to the user's link, a failed reply
    // to the server.
    EXPECT_NE(link.text.find("The Internet link may be down. Please make sure"), std::string::npos);
    EXPECT_NE(busy.text.find("The Server may be busy or under maintenance. "), std::string::npos);
    // Matched as one block up to the question, which fixes the order of email, postal address and
    // the blank line before "Do you want to save".
    EXPECT_NE(busy.text.find("Email program to:\nops@example.org\nor copy the file to a floppy disk and send it "
                             "to:\nAttn:Signature ID Entry\nLine 1\nLine 2\n\nDo you want to save"),
              std::string::npos)
        << busy.text;
}

// Gives each test a "sig" folder with three of the files that belong to one ID. The ".nci" file is
// left out on purpose, and so is "revoked", which the move has to make itself.
class RevokedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir_ / "sig");
        // Each file holds its own extension as content, so a file that ends up under another's
        // name shows.
        for (const char* ext : {".key", ".txt", ".cel"}) WriteFileBytes(dir_ / "sig" / (kId + ext), ext);
    }
    const std::string kId = "ABCD-EFGH-IJKLM--NOPQ-RSTU-VWXY2";
    TempDir dir_;
};

TEST_F(RevokedFolder, RevocationMovesTheSignatureFiles) {
    IdMessage m;
    // Returns 0 although there is no ".nci" file: a missing one is skipped and is no error.
    ASSERT_EQ(MoveToRevoked((dir_ / "sig").string(), kId, &m), 0);
    for (const char* ext : {".key", ".txt", ".cel"}) {
        EXPECT_FALSE(fs::exists(dir_ / "sig" / (kId + ext))) << ext;
        EXPECT_EQ(ReadFileBytes(dir_ / "sig" / "revoked" / (kId + ext)), ext);
    }
    EXPECT_FALSE(fs::exists(dir_ / "sig" / "revoked" / (kId + ".nci")));  // there was none
}

// A folder sits where the ".txt" copy should go, so that copy can't be made. The ".key" original
// must still be there as well, so no original may be removed until the copies have succeeded.
TEST_F(RevokedFolder, AFailedCopyLeavesTheOriginals) {
    fs::create_directories(dir_ / "sig" / "revoked" / (kId + ".txt"));  // in the way of the copy
    IdMessage m;
    EXPECT_EQ(MoveToRevoked((dir_ / "sig").string(), kId, &m), -2);
    EXPECT_EQ(m.title, "ERROR - Cannot Move File.");
    // The message names the source file, not the place in "revoked" that was blocked.
    EXPECT_EQ(m.text, "Cannot move file" + (dir_ / "sig" / (kId + ".txt")).string());
    for (const char* ext : {".key", ".txt", ".cel"}) EXPECT_TRUE(fs::exists(dir_ / "sig" / (kId + ext))) << ext;
}

TEST(IdEntryFile, HoldsTheRequestBytesExactly) {
    TempDir dir;
    // CRLF and a byte that isn't valid UTF-8: a newline translation or a text conversion on
    // writing would change them.
    const std::string text = "line 1\r\nline 2\r\n\xff";
    EXPECT_EQ(WriteIdEntryFile((dir / "a.ent").string(), text), 0);
    EXPECT_EQ(ReadFileBytes(dir / "a.ent"), text);
    // The folder "no" doesn't exist and isn't created for the caller; the write fails with -1.
    EXPECT_EQ(WriteIdEntryFile((dir / "no" / "a.ent").string(), text), -1);
    const IdServerSettings s{"h", "ops@example.org", "P", "n"};
    // Takes the result of WriteIdEntryFile: -1 selects the error message, 0 the instructions for
    // sending the file.
    EXPECT_EQ(SavedEntryMessage(-1, "/x.ent", s).title, "ERROR - Cannot open file for Writting");
    EXPECT_EQ(SavedEntryMessage(0, "/x.ent", s).text,
              "The data you want to submit to the Signature ID Server has been saved to file:\n/x.ent\nPlease send "
              "this file using any Email program to:\nops@example.org\nor copy it to a floppy disk and send the disk "
              "to:\nAttn:ID Server Entry\nP");
}

// The order is confirmation numbers, then name, then email, and the check stops at the first
// failure. In the third case both a number and the email are wrong, and the number is reported.
TEST(IdSubmissionChecks, FirstFailureIsTheMessage) {
    IdEntryFields ok;
    ok.name = "Ann";
    ok.contactEmail = "a@example.org";
    IdEntryFields blankName = ok;
    blankName.name = "   ";
    // The form's fields are stripped before they are checked; a name of three spaces then counts
    // as missing.
    StripIdEntryFields(blankName);
    IdEntryFields noEmail = ok;
    noEmail.contactEmail = "";
    // The numbers matter only for kConfirm: "junk" with kAdd goes on to the name check. "1234567"
    // is one digit short of the eight in its partner, and "0000000X" has the length but not the
    // digits.
    const struct {
        IdAction action;
        const char *n1, *n2;
        const IdEntryFields* fields;
        const char* title;  // "" for none
    } cases[] = {
        {IdAction::kAdd, "", "", &ok, ""},
        {IdAction::kConfirm, "1234567", "12345678", &ok, "Confirmation Numbers Not Correct."},
        {IdAction::kConfirm, "0000000X", "12345678", &noEmail, "Confirmation Numbers Not Correct."},
        {IdAction::kAdd, "junk", "", &blankName, "Name of the Signature Owner Required."},
        {IdAction::kRevoke, "", "", &noEmail, "Contact Email is Required."},
    };
    for (const auto& c : cases) {
        std::string n1 = c.n1, n2 = c.n2;
        auto m = CheckIdSubmission(c.action, n1, n2, *c.fields);
        EXPECT_EQ(m ? m->title : "", c.title) << c.n1;
    }
}

}  // namespace
}  // namespace kx::net
