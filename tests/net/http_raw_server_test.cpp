// The client against a scripted server for what real servers do not send:
// odd headers, cut-off connections, a stalled server, a trickled response,
// and the exact bytes of both requests.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net/http_client.h"
#include "tests/net/http_servers.h"

using namespace kx::net;
using kx::test::RawServer;
using kx::test::ReadFileBytes;
using kx::test::TempDir;

namespace {

// Makes n repeatable pseudo-random bytes with a 32-bit xorshift generator, keeping the low byte of
// each state. The start value is fixed, so a failure can be reproduced, and it must not be zero,
// because xorshift would then yield nothing but zeros. The unsigned type makes the bits shifted
// out at the top simply drop.
std::string Binary(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// Content-Length values of 3000 in the tests below depend on this size. Two copies after the
// 19-byte header of the "status code 0" case make 6019 bytes, well past the 5000 in which a header
// must end.
const std::string kBody = Binary(3000);

// One scripted reply and what a GET must make of it. The result is the HTTP status when the reply
// is complete, -1 when no valid header was received, and -10 when the connection closes before
// Content-Length bytes have come.
struct GetCase {
    const char* name;
    std::string response;
    const char* mode;
    int result;
    std::string file;  // what the downloaded file must hold
};

}  // namespace

TEST(HttpRawServer, GetHandlesOddResponses) {
    const GetCase cases[] = {
        {"no Content-Length: read to the close", "HTTP/1.0 200 OK\r\n\r\n" + kBody, "send", 200, kBody},
        {"Content-Length in small letters is not one", "HTTP/1.0 200 OK\r\ncontent-length: 3\r\n\r\nabcdef", "send",
         200, "abcdef"},
        {"body text that reads like a header line", "HTTP/1.0 200 OK\r\n\r\nContent-Length: 1\r\nxyz", "send", 200,
         "Content-Length: 1\r\nxyz"},
        {"Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n" + kBody, "send", 200, kBody},
        {"empty body", "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n", "send", 204, ""},
        {"404 with a body", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here.", "send", 404,
         "not here."},
        {"letter in the Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: 1O\r\n\r\n0123456789", "send", -1,
         ""},
        {"status code not followed by a blank", "HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok", "send", -1, ""},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", "send", -1, ""},
        {"header over 5000 bytes", "HTTP/1.0 200 OK\r\nX-Pad: " + std::string(5000, 'p') + "\r\n\r\nbody", "send",
         -1, ""},
        {"byte above 0x7F in the header", "HTTP/1.0 200 OK\r\nServer: caf\xE9\r\n\r\nbody", "send", -1, ""},
        {"status code 0 and a long body", "HTTP/1.0 0 Zero\r\n\r\n" + kBody + kBody, "send", -1, ""},
        {"closed mid-header", "HTTP/1.0 200 OK\r\nContent-Le", "send", -1, ""},
        {"closed mid-body", "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n" + kBody.substr(0, 1234), "send", -10,
         kBody.substr(0, 1234)},
        {"trickled with Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: 26\r\n\r\nabcdefghijklmnopqrstuvwxyz",
         "trickle", 200, "abcdefghijklmnopqrstuvwxyz"},
        {"trickled without Content-Length", "HTTP/1.0 200 OK\r\n\r\n0123456789", "trickle", 200, "0123456789"},
    };
    // A new folder and server for each case keep a file left by one case from satisfying the next.
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RawServer server(dir, c.response, c.mode);
        EXPECT_EQ(HttpGetToFile(server.Url("/f"), 80, (dir / "out").string()), c.result);
        // The file is compared after failures too. With -10 it must hold the 1234 bytes that
        // arrived before the close; with -1 nothing of the reply may show up in it.
        EXPECT_EQ(ReadFileBytes(dir / "out"), c.file);
    }
}

TEST(HttpRawServer, GetSendsRequestLineAndHostLineOnly) {
    TempDir dir;
    RawServer server(dir, "HTTP/1.0 200 OK\r\n\r\n");
    ASSERT_EQ(HttpGetToFile(server.Url("/dir/f.txt?q=a%20b&r=1"), 80, (dir / "out").string()), 200);
    // Comparing the whole request makes any additional header line fail the test. It also shows
    // that the query is sent as written, with %20 neither decoded nor encoded again.
    EXPECT_EQ(server.LastRequest(),
              "GET /dir/f.txt?q=a%20b&r=1 HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
}

TEST(HttpRawServer, GetReportsProgressUpToTheContentLength) {
    TempDir dir;
    RawServer server(dir, "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n" + kBody);
    HttpHooks hooks;
    // Starting at -1 lets a first report of 0 bytes pass the order check, and also shows at the
    // end whether the hook ran at all.
    int64_t lastWritten = -1, lastTotal = 0;
    hooks.progress = [&](int64_t written, int64_t total) {
        // Equal values are allowed, so a report may repeat the previous count, but the count may
        // never go back.
        EXPECT_GE(written, lastWritten);
        lastWritten = written;
        lastTotal = total;
    };
    DownloadAbortFlag = 1;  // left over from an earlier abort: the call starts by clearing it
    // If the stale flag were still honoured, this call would return kHttpAborted instead of 200.
    ASSERT_EQ(HttpGetToFile(server.Url("/f"), 80, (dir / "out").string(), hooks), 200);
    EXPECT_EQ(lastWritten, 3000);
    EXPECT_EQ(lastTotal, 3000);
}

TEST(HttpRawServer, AbortEndsAGetOnAStalledServerAndKeepsThePartialFile) {
    const struct {
        const char* name;
        std::string response;
        std::string file;
    } cases[] = {
        {"silent server", "", ""},
        {"stalled mid-header", "HTTP/1.0 200 OK\r\n", ""},
        {"stalled mid-body", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "0123456789"},
    };
    // The three cases stall at different stages: before any reply, within the header and within
    // the body. Header bytes are not written to the file, so just the last case leaves content,
    // its ten body bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RawServer server(dir, c.response, "stall");
        // The pump stands for the window's event loop, where the user presses Abort.
        int pumps = 0;
        HttpHooks hooks;
        // The client calls this hook while it waits, so the flag is set from inside the running
        // GET and no second thread is needed. Without the hook a stalled server would hold the
        // test forever.
        hooks.pump = [&] {
            if (++pumps == 15) DownloadAbortFlag = 1;
        };
        EXPECT_EQ(HttpGetToFile(server.Url("/f"), 80, (dir / "out").string(), hooks), kHttpAborted);
        EXPECT_EQ(pumps, 15);  // nothing more waited once the flag was set
        EXPECT_EQ(ReadFileBytes(dir / "out"), c.file);
    }
}

TEST(HttpRawServer, GetFailuresBeforeAnyResponse) {
    TempDir dir;
    const std::string out = (dir / "out").string();
    // A port nobody listens on: bound once to learn a free one, then released.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The address was bound with port 0, which lets the system choose; this call reads the chosen
    // port back into a, in network byte order, hence the ntohs below.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string closedPort = std::to_string(ntohs(a.sin_port));
    close(s);

    // A missing scheme gives -1 and a scheme other than http gives -2. The capital HTTP is
    // accepted, since that call gets as far as the refused connection, -4. A line break in the URL
    // is rejected with -1, as it would otherwise add a second Host line to the request.
    EXPECT_EQ(HttpGetToFile("127.0.0.1/f", 80, out), -1);
    EXPECT_EQ(HttpGetToFile("ftp://127.0.0.1/f", 80, out), -2);
    EXPECT_EQ(HttpGetToFile("HTTP://127.0.0.1:" + closedPort + "/f", 80, out), -4);
    EXPECT_EQ(HttpGetToFile("http://127.0.0.1/f\r\nHost: other", 80, out), -1);
    EXPECT_FALSE(std::filesystem::exists(out));

    RawServer server(dir, "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n" + kBody);
    // The two file errors have separate codes: -100 when the output cannot be created, here for
    // want of its folder, and -101 when writing fails. On Linux /dev/full can be opened, but
    // writes to it fail as on a full disk.
    EXPECT_EQ(HttpGetToFile(server.Url("/f"), 80, (dir / "no-such-folder" / "out").string()), -100);
    EXPECT_EQ(HttpGetToFile(server.Url("/f"), 80, "/dev/full"), -101);
}

TEST(HttpRawServer, PostSendsTheRequestByteForByteAndReturnsTheWholeReply) {
    TempDir dir;
    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 14\r\n\r\n<p>Thanks.</p>";
    RawServer server(dir, reply);
    // The body is already form-encoded and goes out unchanged. Its 39 characters are the
    // Content-length expected in the request below, so a change here must be made there too.
    const std::string body = "Action=1&data=%0D%0AName%3A+Ann+Example";
    std::string response;
    int sent = 0;
    HttpHooks hooks;
    hooks.sent = [&] { ++sent; };
    DownloadAbortFlag = 1;  // a POST neither reads nor resets it
    ASSERT_EQ(HttpPost(body, server.Url("/cgi-bin/submitid.cgi"), 80, response, hooks), 200);
    EXPECT_EQ(DownloadAbortFlag, 1);
    // The flag is global, so it is put back by hand to keep it from leaking into later tests.
    DownloadAbortFlag = 0;
    // Unlike the file a GET writes, the response string holds the status line and headers as well
    // as the body.
    EXPECT_EQ(response, reply);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(server.LastRequest(),
              "POST /cgi-bin/submitid.cgi HTTP/1.0\r\n"
              "Connection: Keep-Alive\r\n"
              "User-Agent: Vellamark/1.2 (Win95; I)\r\n"
              "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "Content-type: application/x-www-form-urlencoded\r\n"
              "Content-length: 39\r\n\r\n" + body);
}

// A close before the header ends gives 0 here, where a GET returns -1. Whatever was received stays
// in response, also when the result is negative, so the caller can still show it.
TEST(HttpRawServer, PostHandlesOddResponses) {
    const struct {
        const char* name;
        std::string reply;
        const char* mode;
        int result;
        std::string response;
    } cases[] = {
        {"no Content-Length: read to the close", "HTTP/1.0 200 OK\r\n\r\nID added.", "send", 200,
         "HTTP/1.0 200 OK\r\n\r\nID added."},
        {"trickled", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", "trickle", 200,
         "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"},
        {"error status", "HTTP/1.0 500 Oops\r\n\r\n", "send", 500, "HTTP/1.0 500 Oops\r\n\r\n"},
        {"closed before the header ended", "HTTP/1.0 200 OK\r\n", "send", 0, "HTTP/1.0 200 OK\r\n"},
        {"closed mid-body", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", "send", -10,
         "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"},
        {"not HTTP", "<html>hello</html>", "send", -1, "<html>hello</html>"},
        {"letter in the Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\n", "send", -1,
         "HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RawServer server(dir, c.reply, c.mode);
        std::string response;
        EXPECT_EQ(HttpPost("a=1", server.Url("/cgi-bin/submitid.cgi"), 80, response), c.result);
        EXPECT_EQ(response, c.response);
    }
}

TEST(HttpPostRaw, AReplyWithoutEndIsCutAt64KB) {
    // The first head is complete and its body never ends; the second never finishes its header.
    // Both must stop at the same limit, so an endless header is reported as too large and not as
    // malformed.
    for (const char* head : {"HTTP/1.0 200 OK\r\n\r\n", "HTTP/1.0 200 OK\r\nX-Endless: "}) {
        SCOPED_TRACE(head);
        TempDir dir;
        RawServer server(dir, head, "flood");
        std::string response;
        HttpReport report;
        EXPECT_EQ(HttpPost("a=1", server.Url("/cgi-bin/submitid.cgi"), 80, response, {}, &report), kHttpReplyTooLarge);
        // The margin of one receive allows for the limit being passed by the last block read.
        EXPECT_LE(response.size(), kPostReplyLimit + kReceiveSize);
        EXPECT_NE(report.failure.find("larger than 64 KB"), std::string::npos) << report.failure;
    }
}
