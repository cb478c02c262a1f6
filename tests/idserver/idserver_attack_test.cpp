// The ID server attacked as a public directory is: replayed and back-dated
// requests, a flood that tries to hold a revocation back, changes on the
// path that the text signature cannot see, addresses nobody verified,
// erasure, a mail command that hangs, and idle and slow connections. Bodies
// go through a Python client written from the request's layout, so the
// encoding is not only our own.
#include <httplib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "crypto/keys_testutil.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "idserver_process.h"
#include "net/id_request.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using kx::net::IdAction;
using kx::test::CommandResult;
using kx::test::IdServerProcess;
using kx::test::ReadFileBytes;

struct Answer {
    int status = 0;
    std::string body;
};

class IdServerAttacks : public ::testing::Test {
protected:
    IdServerAttacks() : key_(kx::test::NewKey(978307200u, 4102444800u)), id_(kx::crypto::SignatureId(key_.n, key_.t0, key_.t1)) {}

    std::string Request(IdAction action, const std::string& comments = "", int64_t age = 0,
                        const std::string& code = "", const std::string& email = "") {
        kx::net::IdRequestInput in;
        in.action = action;
        in.confirmationCode = code;
        in.fields.name = "Ann Example";
        in.fields.address = "1 Quay St\r\nHarbour Town";
        in.fields.email = email;
        in.fields.contactEmail = "ann@example.org";
        in.fields.comments = comments;
        in.notaryEmail = "notary@example.org";
        in.now = static_cast<uint32_t>(kx::crypto::CurrentTime() - age);
        std::string text;
        EXPECT_EQ(kx::net::BuildIdRequest(key_, in, &text), 0);
        return text;
    }
    // Posts `text` through the Python peer, changed as `how` says.
    Answer Peer(const IdServerProcess& server, const std::string& text, const std::string& how = "asis") {
        const fs::path in = dir_ / "request.ent", out = dir_ / "sent.ent";
        kx::test::WriteFileBytes(in, text);
        CommandResult r = kx::test::RunCommand({"python3", (kx::test::SourceDir() / "tests" / "idserver" / "id_peer.py").string(),
                                                std::to_string(server.port()), in.string(), how, out.string()});
        Answer a;
        size_t nl = r.output.find('\n');
        EXPECT_EQ(r.exit_code, 0) << r.output;
        if (r.exit_code != 0 || nl == std::string::npos) return a;
        a.status = std::stoi(r.output.substr(0, nl));
        a.body = r.output.substr(nl + 1);
        sent_ = ReadFileBytes(out);
        return a;
    }
    std::string Get(const IdServerProcess& server, const std::string& path) {
        httplib::Client c("127.0.0.1", server.port());
        auto res = c.Get(path.c_str());
        return res ? res->body : "(no reply)";
    }
    // The status word, the answer's first line (the log's proof follows it).
    std::string Status(const IdServerProcess& server) {
        const std::string answer = Get(server, "/cgi-bin/idsearch.cgi?F=status&ID=" + id_);
        return answer.substr(0, answer.find('\n') + 1);
    }
    // The mails in the outbox once there are `count`, oldest first.
    std::vector<std::string> Mails(size_t count) {
        std::vector<fs::path> found;
        kx::test::WaitInFolder(dir_ / "server" / "outbox", [&] {
            found.clear();
            for (const auto& e : fs::directory_iterator(dir_ / "server" / "outbox"))
                if (e.path().extension() == ".eml") found.push_back(e.path());
            return found.size() >= count;
        });
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (const auto& p : found) out.push_back(ReadFileBytes(p));
        EXPECT_EQ(out.size(), count);
        return out;
    }
    // The confirmation code the owner types from a mail of numbers.
    std::string CodeOf(const std::string& mail) {
        std::smatch n1, n2;
        EXPECT_TRUE(std::regex_search(mail, n1, std::regex("Conf\\. #1: ([0-9A-F]{8})"))) << mail;
        EXPECT_TRUE(std::regex_search(mail, n2, std::regex("Conf\\. #2: ([0-9A-F]{8})"))) << mail;
        return kx::net::ConfirmationCode(id_, n1[1], n2[1]);
    }
    // Waits for a line holding `text` in the server's log.
    bool LogShows(const IdServerProcess& server, const std::string& text) {
        return kx::test::WaitInFolder(server.log().parent_path(),
                                      [&] { return ReadFileBytes(server.log()).find(text) != std::string::npos; });
    }

    kx::test::TempDir dir_;
    kx::crypto::KeyRecord key_;
    std::string id_;
    std::string sent_;  // what the peer last sent
};

TEST_F(IdServerAttacks, ReplaysAreRefusedAndARevocationCannotBeHeldBack) {
    IdServerProcess server(dir_ / "server", {"--submit-rate", "0", "--id-rate", "2"});
    const std::string first = Request(IdAction::kAdd, "first");
    ASSERT_EQ(Peer(server, first).status, 200);
    const std::string second = Request(IdAction::kAdd, "second");
    ASSERT_EQ(Peer(server, second).status, 200);
    const std::vector<std::string> mails = Mails(2);

    // A copy of an applied request, and one signed more than a day ago, change nothing.
    Answer replay = Peer(server, first);
    EXPECT_EQ(replay.status, 409);
    EXPECT_NE(replay.body.find("applied before"), std::string::npos) << replay.body;
    Answer old = Peer(server, Request(IdAction::kAdd, "old", 25 * 3600));
    EXPECT_EQ(old.status, 400);
    EXPECT_NE(old.body.find("more than 24 hours from the server's time"), std::string::npos) << old.body;
    Mails(2);  // no mail for either, and the per-ID budget is untouched by them

    // The numbers of the latest addition still work: the replay replaced nothing.
    const std::string confirm = Request(IdAction::kConfirm, "", 0, CodeOf(mails[1]));
    // The budget of two is used; the owner's confirmation is refused until the hour ends ...
    Answer limited = Peer(server, confirm);
    EXPECT_EQ(limited.status, 429) << limited.body;
    // ... but the revocation, even an old one and under a flood of copies, always goes through.
    const std::string revoke = Request(IdAction::kRevoke, "", 30 * 86400);
    for (int i = 0; i < 6; ++i) {
        Answer r = Peer(server, revoke);
        EXPECT_EQ(r.status, 200) << i << ": " << r.body;
    }
    EXPECT_EQ(Status(server), "revoked\n");
    EXPECT_EQ(Peer(server, second).status, 409) << "a revoked ID takes no replayed addition";
}

TEST_F(IdServerAttacks, ConfirmPublishesAndAReplayedAddLeavesTheCodeAlone) {
    IdServerProcess server(dir_ / "server", {"--submit-rate", "0"});
    const std::string first = Request(IdAction::kAdd, "first");
    ASSERT_EQ(Peer(server, first).status, 200);
    ASSERT_EQ(Peer(server, Request(IdAction::kAdd, "second")).status, 200);
    const std::vector<std::string> mails = Mails(2);
    EXPECT_EQ(Peer(server, first).status, 409);
    Answer stale = Peer(server, Request(IdAction::kAdd, "signed before the pending one", 60));
    EXPECT_EQ(stale.status, 409) << stale.body;
    EXPECT_EQ(Peer(server, Request(IdAction::kConfirm, "", 0, CodeOf(mails[0]))).status, 403);
    const std::string confirm = Request(IdAction::kConfirm, "ok", 0, CodeOf(mails[1]));
    Answer ok = Peer(server, confirm);
    EXPECT_EQ(ok.status, 200) << ok.body;
    EXPECT_EQ(Status(server), "published\n");
    EXPECT_EQ(Peer(server, confirm).status, 409);
}

TEST_F(IdServerAttacks, NothingTheSignatureDoesNotCoverIsPublished) {
    IdServerProcess server(dir_ / "server", {"--submit-rate", "0", "--id-rate", "0"});
    const std::string add = Request(IdAction::kAdd);
    const struct {
        const char* how;
        int status;
        const char* reason;
    } cases[] = {
        {"highbytes", 400, "outside printable ASCII"},
        {"addressline", 400, "outside printable ASCII"},
        {"joinaddress", 400, "layout"},
        {"movebreak", 200, ""},  // the same words: accepted, and shown as words
    };
    for (const auto& c : cases) {
        Answer a = Peer(server, add, c.how);
        // Each change keeps the text signature intact: only the server's own check stops it.
        kx::net::ParsedIdRequest parsed;
        std::string reason;
        ASSERT_TRUE(kx::net::ParseIdRequest(sent_, &parsed, &reason)) << c.how << ": " << reason;
        EXPECT_GE(kx::crypto::VerifyText(key_.n, key_.t0, key_.t1, parsed.signature, parsed.signedText.c_str(), nullptr,
                                         nullptr),
                  0)
            << c.how;
        EXPECT_EQ(a.status, c.status) << c.how << ": " << a.body;
        EXPECT_NE(a.body.find(c.reason), std::string::npos) << c.how << ": " << a.body;
    }
    ASSERT_EQ(Peer(server, Request(IdAction::kConfirm, "", 0, CodeOf(Mails(1)[0]))).status, 200);
    const std::string page = Get(server, "/cgi-bin/idsearch.cgi?ID=" + id_);
    EXPECT_NE(page.find("<td>1 Quay St Harbour Town</td>"), std::string::npos) << page;
    EXPECT_EQ(page.find("Harbour<br>"), std::string::npos);
}

TEST_F(IdServerAttacks, AListedAddressIsShownOnlyOnceItsOwnMailWasAnswered) {
    IdServerProcess server(dir_ / "server", {"--submit-rate", "0"});
    ASSERT_EQ(Peer(server, Request(IdAction::kAdd, "", 0, "", "alice@pub.example")).status, 200);
    std::vector<std::string> mails = Mails(2);
    const std::string& numbers = mails[0].find("Conf. #1") != std::string::npos ? mails[0] : mails[1];
    const std::string& link = mails[0].find("Conf. #1") != std::string::npos ? mails[1] : mails[0];
    EXPECT_NE(link.find("\r\nTo: alice@pub.example\r\n"), std::string::npos) << link;
    ASSERT_EQ(Peer(server, Request(IdAction::kConfirm, "", 0, CodeOf(numbers))).status, 200);
    EXPECT_EQ(Get(server, "/cgi-bin/idsearch.cgi?ID=" + id_).find("alice@pub.example"), std::string::npos);
    EXPECT_EQ(Get(server, "/v1/ids/" + id_).find("alice@pub.example"), std::string::npos);

    std::smatch token;
    ASSERT_TRUE(std::regex_search(link, token, std::regex("/v1/verify\\?token=([0-9a-f]+)"))) << link;
    // Opening the link only shows a button (mail scanners open links); the button's POST verifies.
    EXPECT_NE(Get(server, "/v1/verify?token=" + token[1].str()).find("<form method=\"post\""), std::string::npos);
    EXPECT_EQ(Get(server, "/v1/ids/" + id_).find("alice@pub.example"), std::string::npos);
    httplib::Client c("127.0.0.1", server.port());
    auto bad = c.Post("/v1/verify", "token=0000", "application/x-www-form-urlencoded");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 404);
    auto ok = c.Post("/v1/verify", "token=" + token[1].str(), "application/x-www-form-urlencoded");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200) << ok->body;
    EXPECT_NE(Get(server, "/cgi-bin/idsearch.cgi?ID=" + id_).find("Email (verified)</th><td>alice@pub.example"),
              std::string::npos);
    const std::string json = Get(server, "/v1/ids/" + id_);
    EXPECT_NE(json.find("\"verifiedEmail\":\"alice@pub.example\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"status\":\"published\""), std::string::npos) << json;
}

TEST_F(IdServerAttacks, EraseLeavesOnlyTheIdAndItsRevocation) {
    IdServerProcess server(dir_ / "server", {"--submit-rate", "0"});
    ASSERT_EQ(Peer(server, Request(IdAction::kAdd, "", 0, "", "alice@pub.example")).status, 200);
    Mails(2);
    ASSERT_EQ(Peer(server, Request(IdAction::kAdd, "again", 0, "", "alice@pub.example")).status, 200);
    Answer erased = Peer(server, Request(IdAction::kErase));
    EXPECT_EQ(erased.status, 200) << erased.body;
    EXPECT_EQ(Status(server), "revoked\n");
    const std::string json = Get(server, "/v1/ids/" + id_);
    EXPECT_NE(json.find("\"erased\":true"), std::string::npos) << json;
    EXPECT_EQ(json.find("Ann"), std::string::npos) << json;
    EXPECT_EQ(Get(server, "/cgi-bin/idsearch.cgi?ID=" + id_).find("Quay"), std::string::npos);
    EXPECT_EQ(Peer(server, Request(IdAction::kAdd, "relist")).status, 409);
    server.Stop(SIGTERM);
    // Nothing personal is left anywhere in the store, queued mails included.
    CommandResult left = kx::test::RunPython(
        "import sqlite3,sys\ndb=sqlite3.connect(sys.argv[1])\n"
        "dump='\\n'.join(db.iterdump())\n"
        "print([w for w in ('Ann', 'Quay', 'ann@example.org', 'alice@pub.example') if w in dump])\n",
        {(dir_ / "server" / "ids.sqlite").string()});
    EXPECT_EQ(left.output, "[]\n");
}

TEST_F(IdServerAttacks, AHungMailCommandHoldsUpNothing) {
    const fs::path hang = dir_ / "hang.sh";
    kx::test::WriteFileBytes(hang, "#!/bin/sh\nexec sleep 600\n");
    fs::permissions(hang, fs::perms::owner_all);
    IdServerProcess server(dir_ / "server", {"--sendmail", hang.string(), "--mail-time-limit", "1", "--submit-rate", "0"});
    for (int i = 0; i < 3; ++i) {
        Answer a = Peer(server, Request(IdAction::kAdd, "try " + std::to_string(i)));
        EXPECT_EQ(a.status, 200) << a.body;  // the mail is queued, not sent in the request
    }
    EXPECT_EQ(Status(server), "unknown\n");
    EXPECT_TRUE(LogShows(server, "\"event\":\"mail_failed\""));
    EXPECT_TRUE(LogShows(server, "did not finish within 1 s"));
    const std::string log = ReadFileBytes(server.log());
    EXPECT_NE(log.find("\"event\":\"request\",\"client\":\"127.0.0.1\",\"method\":\"POST\",\"path\":\"/cgi-bin/submitid.cgi\",\"status\":200"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("ann@example.org"), std::string::npos) << "no contact address in the log";
    const std::string metrics = Get(server, "/metrics");
    EXPECT_NE(metrics.find("idserver_requests_total{status=\"200\"}"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("idserver_mail_queue_length 3"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("idserver_request_duration_seconds_bucket{le=\"+Inf\"}"), std::string::npos);
}

TEST_F(IdServerAttacks, EveryRequestIsLoggedWholeByAStop) {
    IdServerProcess server(dir_ / "server", {"--lookup-rate", "0"});
    // Access lines are written in batches: a stop writes what is left, one
    // whole line a request, in order, before the last event.
    constexpr int kThreads = 4, kEach = 150;
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t) {
        clients.emplace_back([&] {
            httplib::Client c("127.0.0.1", server.port());
            c.set_keep_alive(true);
            for (int i = 0; i < kEach; ++i) c.Get(("/cgi-bin/idsearch.cgi?F=status&ID=" + id_).c_str());
        });
    }
    for (auto& c : clients) c.join();
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    std::istringstream log(ReadFileBytes(server.log()));
    int requests = 0;
    std::string line, last;
    while (std::getline(log, line)) {
        EXPECT_TRUE(line.rfind("{\"time\":", 0) == 0 && line.back() == '}') << line;
        if (line.find("\"event\":\"request\"") != std::string::npos) ++requests;
        last = line;
    }
    EXPECT_EQ(requests, kThreads * kEach);
    EXPECT_NE(last.find("\"event\":\"stopped\""), std::string::npos) << last;
}

TEST_F(IdServerAttacks, IdleAndSlowClientsDoNotStopLookups) {
    IdServerProcess server(dir_ / "server", {"--threads", "2", "--lookup-rate", "0"});
    // 2000 silent connections and 100 that send their header a byte at a
    // time, then lookups from a fresh connection each, all while they hold on.
    CommandResult r = kx::test::RunPython(
        "import socket,sys,time\n"
        "port=int(sys.argv[1]); idle=[]; slow=[]\n"
        "for i in range(2000): idle.append(socket.create_connection(('127.0.0.1',port)))\n"
        "for i in range(100):\n"
        "  s=socket.create_connection(('127.0.0.1',port)); s.sendall(b'GET /cgi-bin/idsearch.cgi?ID='); slow.append(s)\n"
        "for n in range(20):\n"
        "  for s in slow: s.sendall(b'A')\n"
        "  c=socket.create_connection(('127.0.0.1',port)); c.settimeout(5)\n"
        "  c.sendall(b'GET /cgi-bin/idsearch.cgi?F=status&ID=' + sys.argv[2].encode() + b' HTTP/1.0\\r\\n\\r\\n')\n"
        "  reply=b''\n"
        "  while True:\n"
        "    d=c.recv(4096)\n"
        "    if not d: break\n"
        "    reply+=d\n"
        "  assert reply.endswith(b'unknown\\n'), reply\n"
        "print('ok')\n",
        {std::to_string(server.port()), id_});
    EXPECT_EQ(r.output, "ok\n");
}

// Silence has its own limit; these clients are never silent for long, but
// a request must still arrive whole in time, header and body alike.
TEST_F(IdServerAttacks, ARequestTrickledAByteAtATimeIsCutOff) {
    IdServerProcess server(dir_ / "server", {"--request-timeout", "1", "--idle-timeout", "10"});
    CommandResult r = kx::test::RunPython(
        "import socket,sys,time\n"
        "port=int(sys.argv[1])\n"
        "def trickle(head, rest):\n"
        "  s=socket.create_connection(('127.0.0.1',port)); s.sendall(head); start=time.monotonic()\n"
        "  s.settimeout(0.1)\n"
        "  for b in rest:\n"
        "    try:\n"
        "      s.send(bytes([b]))\n"
        "      if s.recv(100) == b'': return 'cut off' if time.monotonic() - start < 8 else 'cut off late'\n"
        "    except socket.timeout: pass\n"
        "    except OSError: return 'cut off' if time.monotonic() - start < 8 else 'cut off late'\n"
        "  return 'sent whole'\n"
        "print(trickle(b'', b'GET /healthz HTTP/1.1\\r\\nHost: a\\r\\nX-Pad: ' + b'a' * 300 + b'\\r\\n\\r\\n'))\n"
        "print(trickle(b'POST /cgi-bin/submitid.cgi HTTP/1.1\\r\\nHost: a\\r\\nContent-Length: 300\\r\\n\\r\\n', b'a' * 300))\n"
        "c=socket.create_connection(('127.0.0.1',port)); c.settimeout(5)\n"
        "c.sendall(b'GET /healthz HTTP/1.1\\r\\nHost: a\\r\\n\\r\\n'); print(c.recv(100)[:12])\n",
        {std::to_string(server.port())});
    // 300 bytes a tenth of a second apart would take 30 s.
    EXPECT_EQ(r.output, "cut off\ncut off\nb'HTTP/1.1 200'\n") << r.output;
}

TEST_F(IdServerAttacks, OneAddressHoldsNoMoreConnectionsThanAllowed) {
    IdServerProcess server(dir_ / "server", {"--connections-per-address", "5"});
    CommandResult r = kx::test::RunPython(
        "import socket,sys\n"
        "port=int(sys.argv[1]); held=[]\n"
        // Each held connection is answered once (kept alive), so the server
        // has taken all five before the sixth arrives.
        "for i in range(5):\n"
        "  h=socket.create_connection(('127.0.0.1',port)); h.settimeout(5)\n"
        "  h.sendall(b'GET /healthz HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n')\n"
        "  if not h.recv(100).startswith(b'HTTP/1.1 200'): sys.exit('a held connection was not answered')\n"
        "  held.append(h)\n"
        "def ask():\n"
        "  c=socket.create_connection(('127.0.0.1',port)); c.settimeout(5)\n"
        "  try:\n"
        "    c.sendall(b'GET /healthz HTTP/1.0\\r\\n\\r\\n'); return c.recv(100)\n"
        "  except OSError: return b''\n"
        "print(ask()[:12])\n"
        "held.pop().close()\n"
        "import time\n"
        "for i in range(100):\n"
        "  got=ask()\n"
        "  if got: break\n"
        "  time.sleep(0.05)\n"
        "print(got[:12])\n",
        {std::to_string(server.port())});
    EXPECT_EQ(r.output, "b''\nb'HTTP/1.1 200'\n") << r.output;
}

TEST_F(IdServerAttacks, TheStoreIsTheServersUsersAlone) {
    IdServerProcess server(dir_ / "server");
    ASSERT_EQ(Peer(server, Request(IdAction::kAdd)).status, 200);
    Mails(1);
    for (const char* name : {"", "ids.sqlite", "ids.sqlite-wal", "outbox"}) {
        struct stat st;
        ASSERT_EQ(stat((dir_ / "server" / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 077, 0u) << name;
    }
    for (const auto& e : fs::directory_iterator(dir_ / "server" / "outbox")) {
        EXPECT_EQ(fs::status(e.path()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
}

}  // namespace
