// The ID server end to end on 127.0.0.1: the user's whole road through
// `kestrix` (keygen, add, confirm from the mailed numbers, revoke), the
// requests it must refuse and why, its limits, and a store that stays
// consistent when the server is killed in the middle of a burst.
#include <httplib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "crypto/keys_testutil.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "idserver_process.h"
#include "net/id_request.h"
#include "support/testsupport.h"
#include "tests/net/http_servers.h"

namespace {

namespace fs = std::filesystem;
using kx::test::CommandResult;
using kx::test::IdServerProcess;
using kx::test::ReadFileBytes;
using kx::test::TempDir;

// The mails in the outbox, oldest first, once there are at least `count`
// (the mail worker sends them after the request's reply).
std::vector<std::string> WaitForMails(const fs::path& outbox, size_t count) {
    std::vector<fs::path> found;
    kx::test::WaitInFolder(outbox, [&] {
        found.clear();
        for (const auto& e : fs::directory_iterator(outbox))
            if (e.path().extension() == ".eml") found.push_back(e.path());
        return found.size() >= count;
    });
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return fs::last_write_time(a) < fs::last_write_time(b);
    });
    std::vector<std::string> mails;
    for (const fs::path& p : found) mails.push_back(ReadFileBytes(p));
    EXPECT_EQ(mails.size(), count);
    return mails;
}

std::string ReadOnlyMail(const fs::path& outbox) {
    std::vector<std::string> mails = WaitForMails(outbox, 1);
    return mails.empty() ? "" : mails.back();
}

class IdServerEndToEnd : public ::testing::Test {
protected:
    CommandResult Kestrix(std::vector<std::string> args) {
        args.insert(args.begin(), kx::test::ProgramPath("kestrix").string());
        return kx::test::RunCommand(args, "",
                                    {"KESTRIX_REGISTRY_DIR=" + (dir_ / "registry").string(),
                                     "XDG_DATA_HOME=" + (dir_ / "data").string(), "KESTRIX_PASSPHRASE=secret words"},
                                    dir_.path());
    }
    std::string Page(const IdServerProcess& server, const std::string& id) {
        httplib::Client c("127.0.0.1", server.port());
        auto res = c.Get(("/cgi-bin/idsearch.cgi?ID=" + id + "&S=FFFFFFFE").c_str());
        return res ? res->body : "(no reply)";
    }
    TempDir dir_;
};

TEST_F(IdServerEndToEnd, AddConfirmLookupAndRevoke) {
    IdServerProcess server(dir_ / "server");
    CommandResult made = Kestrix({"keygen", "--name", "Ann Example"});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(made.output, m, std::regex(" ID = ([0-9A-Z-]{32})")));
    const std::string id = m[1];

    CommandResult added = Kestrix({"submit", "--server", server.server(), "--contact-email", "ann@example.org",
                                   "--contact-address", "Private Lane 1", "--address", "1 Quay St\\nHarbour Town",
                                   "--comments", "secret comment", "--phone", "555 0100"});
    ASSERT_EQ(added.exit_code, 0) << added.output;
    EXPECT_NE(added.output.find("Confirmation numbers are being sent to ann@example.org"), std::string::npos);
    // Nothing is published before the owner confirms, nor told apart from an unknown ID.
    EXPECT_NE(Page(server, id).find("Status: unknown"), std::string::npos);
    EXPECT_EQ(Page(server, id).find("Ann Example"), std::string::npos);
    CommandResult pending = Kestrix({"lookup", id, "--server", server.server(), "--status"});
    EXPECT_EQ(pending.output, "http://" + server.server() + "/cgi-bin/idsearch.cgi?ID=" + id + "&S=FFFFFFFE\nunknown\n");
    EXPECT_EQ(pending.exit_code, 1);

    const std::string mail = ReadOnlyMail(dir_ / "server" / "outbox");
    EXPECT_NE(mail.find("\r\nTo: ann@example.org\r\n"), std::string::npos) << mail;
    for (const char* header : {"From: ", "Date: ", "Message-ID: <", "MIME-Version: 1.0", "Content-Type: text/plain"})
        EXPECT_NE(("\r\n" + mail).find(std::string("\r\n") + header), std::string::npos) << header;
    EXPECT_EQ(mail.find("Ann Example"), std::string::npos) << "a mail carries nothing the submitter typed";
    std::smatch n1, n2;
    ASSERT_TRUE(std::regex_search(mail, n1, std::regex("Conf\\. #1: ([0-9A-F]{8})"))) << mail;
    ASSERT_TRUE(std::regex_search(mail, n2, std::regex("Conf\\. #2: ([0-9A-F]{8})")));
    // A slip in the numbers is caught before anything is sent; wrong but consistent ones by the server.
    std::string slipped = n2[1].str();
    slipped[0] = slipped[0] == 'A' ? 'B' : 'A';
    CommandResult slip = Kestrix({"submit", "--server", server.server(), "--action", "confirm", "--conf", n1[1], slipped});
    EXPECT_EQ(slip.exit_code, 2);
    EXPECT_NE(slip.output.find("not consistent with each other"), std::string::npos) << slip.output;

    CommandResult confirmed =
        Kestrix({"submit", "--server", server.server(), "--action", "confirm", "--conf", n1[1], n2[1]});
    ASSERT_EQ(confirmed.exit_code, 0) << confirmed.output;
    std::string page = Page(server, id);
    EXPECT_NE(page.find("Status: published"), std::string::npos) << page;
    EXPECT_NE(page.find("<tr><th>Owner (as stated)</th><td>Ann Example</td></tr>"), std::string::npos) << page;
    // The signature covers the address's words, not where its lines break.
    EXPECT_NE(page.find("<td>1 Quay St Harbour Town</td>"), std::string::npos);
    // The lower-case ID is the same entry.
    std::string lower = id;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(Page(server, lower).find("Status: published"), std::string::npos);
    EXPECT_NE(page.find("555 0100"), std::string::npos);
    // Contact data and the extra information never reach the page.
    for (const char* secret : {"ann@example.org", "Private Lane", "secret comment"})
        EXPECT_EQ(page.find(secret), std::string::npos) << secret;
    EXPECT_EQ(Kestrix({"lookup", id, "--server", server.server(), "--status"}).exit_code, 0);
    kx::test::WriteFileBytes(dir_ / "doc.txt", "a document\n");
    ASSERT_EQ(Kestrix({"sign", "doc.txt", "-o", "doc.signed"}).exit_code, 0);
    CommandResult listed = Kestrix({"verify", "doc.signed", "--online", "--server", server.server()});
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    EXPECT_NE(listed.output.find("ID server:     published\n"), std::string::npos) << listed.output;

    CommandResult revoked = Kestrix({"submit", "--server", server.server(), "--action", "revoke"});
    ASSERT_EQ(revoked.exit_code, 0) << revoked.output;
    page = Page(server, id);
    EXPECT_NE(page.find("Status: REVOKED on "), std::string::npos) << page;
    EXPECT_NE(page.find("Ann Example"), std::string::npos);
    // A signer who revoked the key is no longer valid to anyone who asks.
    CommandResult gone = Kestrix({"verify", "doc.signed", "--online", "--server", server.server()});
    EXPECT_EQ(gone.exit_code, 1) << gone.output;
    EXPECT_NE(gone.output.find(", REVOKED by its owner\n"), std::string::npos) << gone.output;
    // The revocation is remembered: shown offline, and after the server is gone.
    server.Stop(SIGTERM);
    CommandResult offline = Kestrix({"verify", "doc.signed"});
    EXPECT_EQ(offline.exit_code, 1) << offline.output;
    EXPECT_NE(offline.output.find(", REVOKED by its owner\n"), std::string::npos) << offline.output;
    EXPECT_NE(offline.output.find("Revoked:       as the ID server said on "), std::string::npos) << offline.output;
    // Asking a server that does not answer: said plainly, and a failure when the answer is required.
    kx::test::WriteFileBytes(dir_ / "other.txt", "another document\n");
    ASSERT_EQ(Kestrix({"keygen", "--name", "Bob Example"}).exit_code, 0);
    ASSERT_EQ(Kestrix({"sign", "other.txt", "-o", "other.signed"}).exit_code, 0);
    CommandResult unasked = Kestrix({"verify", "other.signed", "--online", "--server", server.server()});
    EXPECT_EQ(unasked.exit_code, 0) << unasked.output;
    EXPECT_NE(unasked.output.find("ID server:     could not ask: cannot reach the ID server at"), std::string::npos)
        << unasked.output;
    CommandResult required = Kestrix({"verify", "other.signed", "--online=required", "--server", server.server()});
    EXPECT_EQ(required.exit_code, 2) << required.output;
    const fs::path sig = dir_ / "data" / "kestrix";
    fs::path folder;
    for (const auto& e : fs::recursive_directory_iterator(sig))
        if (e.path().filename() == "sig") folder = e.path();
    for (const char* ext : {".key", ".txt", ".nci"}) {
        EXPECT_TRUE(fs::exists(folder / "revoked" / (id + ext))) << ext;
        EXPECT_FALSE(fs::exists(folder / (id + ext))) << ext;
    }
    EXPECT_EQ(ReadOnlyMail(dir_ / "server" / "outbox"), mail);
}

// Requests built here, posted raw, as an attacker or a broken client would.
class IdServerRefusals : public ::testing::Test {
protected:
    static std::string Request(const kx::crypto::KeyRecord& key, kx::net::IdAction action,
                               const std::string& comments = "", int64_t age = 0) {
        kx::net::IdRequestInput in;
        in.action = action;
        in.fields.name = "Ann Example";
        in.fields.contactEmail = "ann@example.org";
        in.fields.comments = comments;
        in.now = static_cast<uint32_t>(kx::crypto::CurrentTime() - age);
        std::string text;
        EXPECT_EQ(kx::net::BuildIdRequest(key, in, &text), 0);
        return text;
    }
    static std::string Body(const std::string& text, kx::net::IdAction action = kx::net::IdAction::kAdd) {
        std::string body;
        EXPECT_TRUE(kx::net::BuildIdPostBody(action, text, &body));
        return body;
    }
    httplib::Result Post(const IdServerProcess& server, const std::string& body) {
        httplib::Client c("127.0.0.1", server.port());
        return c.Post("/cgi-bin/submitid.cgi", body, "application/x-www-form-urlencoded");
    }
    std::string Status(const IdServerProcess& server, const std::string& id) {
        httplib::Client c("127.0.0.1", server.port());
        auto res = c.Get(("/cgi-bin/idsearch.cgi?F=status&ID=" + id).c_str());
        // The status word is the first line; the log's proof follows it.
        return res ? res->body.substr(0, res->body.find('\n') + 1) : "(no reply)";
    }
    TempDir dir_;
};

TEST_F(IdServerRefusals, EveryBadRequestIsRefusedWithItsReasonAndNothingIsStored) {
    IdServerProcess server(dir_ / "server", {"--submit-rate", "0", "--id-rate", "0"});
    const kx::crypto::KeyRecord ann = kx::test::NewKey(978307200u, 4102444800u);
    kx::crypto::EntropyPool other_pool;
    other_pool.Seed("another seed for another key, quite different from the default one.");
    const kx::crypto::KeyRecord bob = kx::test::NewKey(978307200u, 4102444800u, &other_pool);
    const kx::crypto::KeyRecord expired = kx::test::NewKey(978307200u, 1000000000u, &other_pool);
    const std::string annId = kx::crypto::SignatureId(ann.n, ann.t0, ann.t1);
    const std::string expiredId = kx::crypto::SignatureId(expired.n, expired.t0, expired.t1);

    const std::string good = Request(ann, kx::net::IdAction::kAdd);
    std::string tampered = good;
    tampered.replace(tampered.find("Name:Ann"), 8, "Name:Bob");
    // Bob's signature under Ann's key: the key part of Ann's request, the rest of Bob's.
    std::string bobs = Request(bob, kx::net::IdAction::kAdd);
    const std::string keyStart = "-----Public Key information-----", keyEnd = "-----Extra information";
    std::string foreign = bobs;
    foreign.replace(foreign.find(keyStart), foreign.find(keyEnd) - foreign.find(keyStart),
                    good.substr(good.find(keyStart), good.find(keyEnd) - good.find(keyStart)));
    std::string wrongId = good;
    wrongId.replace(wrongId.find("ID=") + 3, 4, "ZZZZ");

    const struct {
        const char* what;
        std::string body;
        int status;
        const char* reason;
    } cases[] = {
        {"tampered", Body(tampered), 403, "signature does not verify"},
        {"signed by another key", Body(foreign), 403, "signature does not verify"},
        {"ID of another key", Body(wrongId), 400, "Signature ID does not match"},
        {"expired key", Body(Request(expired, kx::net::IdAction::kAdd)), 403, "has expired"},
        {"oversized", Body(good) + std::string(10000, 'x'), 413, "larger than 10000 bytes"},
        {"far too large", std::string(200000, 'x'), 413, "larger than 10000 bytes"},
        {"not a form", "hello", 400, "Request refused"},
        {"action differs", Body(good, kx::net::IdAction::kConfirm), 400, "action number does not match"},
        {"zero byte", "Action=0&data=%00", 400, "zero byte"},
    };
    for (const auto& c : cases) {
        auto res = Post(server, c.body);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
        EXPECT_NE(res->body.find(c.reason), std::string::npos) << c.what << ": " << res->body;
    }
    EXPECT_EQ(Status(server, annId), "unknown\n");
    EXPECT_EQ(Status(server, kx::crypto::SignatureId(bob.n, bob.t0, bob.t1)), "unknown\n");
    EXPECT_EQ(Status(server, expiredId), "unknown\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "server" / "outbox"));

    // A revocation may come from an expired key; the good request still goes through.
    auto revoke = Post(server, Body(Request(expired, kx::net::IdAction::kRevoke), kx::net::IdAction::kRevoke));
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->status, 200) << revoke->body;
    EXPECT_EQ(Status(server, expiredId), "revoked\n");
    auto accepted = Post(server, Body(good));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200) << accepted->body;
    EXPECT_EQ(Status(server, annId), "unknown\n") << "pending is unknown to others";

    // Junk on the socket leaves the server answering.
    CommandResult junk = kx::test::RunPython(
        "import socket,sys\ns=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
        "s.sendall(b'\\x00\\xff GARBAGE\\r\\n\\r\\n'+b'A'*70000)\ns.close()\n",
        {std::to_string(server.port())});
    EXPECT_EQ(junk.exit_code, 0) << junk.output;
    EXPECT_EQ(Status(server, annId), "unknown\n");
    auto health = httplib::Client("127.0.0.1", server.port()).Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, "ok\n");
}

TEST_F(IdServerRefusals, LimitsAnswer429WithWhenToRetry) {
    IdServerProcess server(dir_ / "server", {"--submit-rate", "2", "--id-rate", "1", "--lookup-rate", "3"});
    const kx::crypto::KeyRecord ann = kx::test::NewKey(978307200u, 4102444800u);
    const std::string body = Body(Request(ann, kx::net::IdAction::kAdd));
    EXPECT_EQ(Post(server, body)->status, 200);
    auto perId = Post(server, Body(Request(ann, kx::net::IdAction::kAdd, "second")));
    EXPECT_EQ(perId->status, 429);
    EXPECT_NE(perId->body.find("Too many submissions for this Signature ID. Please retry in "), std::string::npos)
        << perId->body;
    auto perAddress = Post(server, Body(Request(ann, kx::net::IdAction::kAdd, "third")));
    EXPECT_EQ(perAddress->status, 429);
    EXPECT_NE(perAddress->body.find("from your address"), std::string::npos) << perAddress->body;
    EXPECT_GE(std::stoi(perAddress->get_header_value("Retry-After")), 1);

    httplib::Client c("127.0.0.1", server.port());
    int refused = 0;
    for (int i = 0; i < 6; ++i) {
        auto res = c.Get("/cgi-bin/idsearch.cgi?ID=ABCD-EFGH-IJKLM--NOPQ-RSTU-VWXY2");
        if (res && res->status == 429) ++refused;
    }
    EXPECT_GE(refused, 2);
}

TEST_F(IdServerRefusals, KilledDuringABurstRestartsWithAConsistentStore) {
    const fs::path data = dir_ / "server";
    std::vector<kx::crypto::KeyRecord> keys;
    kx::crypto::EntropyPool pool;
    pool.Seed(kx::crypto::EntropyPool::kDefaultSeed);
    for (int i = 0; i < 4; ++i) keys.push_back(kx::test::NewKey(978307200u, 4102444800u, &pool));
    std::vector<std::string> adds, revokes, ids;
    for (const auto& k : keys) {
        adds.push_back(Body(Request(k, kx::net::IdAction::kAdd)));
        revokes.push_back(Body(Request(k, kx::net::IdAction::kRevoke), kx::net::IdAction::kRevoke));
        ids.push_back(kx::crypto::SignatureId(k.n, k.t0, k.t1));
    }
    std::atomic<int> replies{0};
    {
        IdServerProcess server(data, {"--submit-rate", "0", "--id-rate", "0"});
        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            senders.emplace_back([&, t] {
                httplib::Client c("127.0.0.1", server.port());
                c.set_keep_alive(true);
                for (int i = 0; !stop; ++i) {
                    // Key 0 is never revoked; the others are, part way through.
                    size_t k = static_cast<size_t>((t + i) % 4);
                    const std::string& body = (k != 0 && i % 7 == 6) ? revokes[k] : adds[k];
                    if (c.Post("/cgi-bin/submitid.cgi", body, "application/x-www-form-urlencoded")) {
                        ++replies;
                        replies.notify_all();
                    }
                }
            });
        }
        // Killed in the middle of the traffic, once forty replies have come.
        for (int seen = replies.load(); seen < 40; seen = replies.load()) replies.wait(seen);
        int status = server.Stop(SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        stop = true;
        for (auto& s : senders) s.join();
    }
    ASSERT_GE(replies.load(), 40);

    // The store as SQLite sees it after the kill: intact, and no ID both revoked and pending.
    CommandResult check = kx::test::RunPython(
        "import sqlite3,sys\ndb=sqlite3.connect(sys.argv[1])\n"
        "print(db.execute('PRAGMA integrity_check').fetchone()[0])\n"
        "print(db.execute(\"SELECT count(*) FROM pending p JOIN entries e ON p.id=e.id WHERE e.state='revoked'\").fetchone()[0])\n"
        "print(db.execute(\"SELECT count(*) FROM pending WHERE length(code)<>16\").fetchone()[0])\n"
        "print(db.execute(\"SELECT count(*) FROM applied a LEFT JOIN pending p ON a.id=p.id LEFT JOIN entries e ON a.id=e.id\"\n"
        "                 \" WHERE p.id IS NULL AND e.id IS NULL\").fetchone()[0])\n",
        {(data / "ids.sqlite").string()});
    EXPECT_EQ(check.output, "ok\n0\n0\n0\n") << "every applied request left its change";

    IdServerProcess restarted(data, {"--submit-rate", "0", "--id-rate", "0"});
    EXPECT_EQ(Status(restarted, ids[0]), "unknown\n");  // pending
    for (size_t k = 1; k < ids.size(); ++k) {
        std::string s = Status(restarted, ids[k]);
        EXPECT_TRUE(s == "unknown\n" || s == "revoked\n") << s;
    }
    auto again = Post(restarted, Body(Request(keys[0], kx::net::IdAction::kAdd, "after the restart")));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200) << again->body;
}

// The server as its README deploys it: behind nginx with TLS, clients on https.
TEST(IdServerBehindTls, LookupsPassThroughNginxAndARefusedCertificateIsNamed) {
    TempDir dir;
    CommandResult certs = kx::test::RunCommand({"python3", kx::test::NetScript("tls_certs.py"), (dir / "certs").string()});
    ASSERT_EQ(certs.exit_code, 0) << certs.output;
    IdServerProcess server(dir / "server", {"--trust-proxy"});
    const std::string proxy = "location / { proxy_pass http://127.0.0.1:" + std::to_string(server.port()) +
                              "; proxy_set_header X-Forwarded-For 192.0.2.7; }\n";
    fs::create_directories(dir / "www");
    kx::test::NginxTlsServer good(dir, dir / "www", dir / "certs" / "good.pem", dir / "certs" / "good.key", proxy);
    kx::test::NginxTlsServer cnOnly(dir, dir / "www", dir / "certs" / "cnonly.pem", dir / "certs" / "cnonly.key", proxy);
    const std::string id = "ABCD-EFGH-IJKLM--NOPQ-RSTU-VWXY2";
    auto lookup = [&](int port) {
        return kx::test::RunCommand({kx::test::ProgramPath("kestrix").string(), "lookup", id, "--status", "--server",
                                     "https://localhost:" + std::to_string(port)},
                                    "",
                                    {"KESTRIX_REGISTRY_DIR=" + (dir / "registry").string(),
                                     "XDG_DATA_HOME=" + (dir / "data").string(),
                                     "SSL_CERT_FILE=" + (dir / "certs" / "ca.pem").string()});
    };
    CommandResult through = lookup(good.port());
    EXPECT_EQ(through.exit_code, 1) << through.output;
    EXPECT_NE(through.output.find("\nunknown\n"), std::string::npos) << through.output;
    // The limits and the log see the client the proxy names (access lines are written in batches).
    EXPECT_TRUE(kx::test::WaitInFolder(server.log().parent_path(), [&] {
        return ReadFileBytes(server.log()).find("\"client\":\"192.0.2.7\"") != std::string::npos;
    }));
    CommandResult refused = lookup(cnOnly.port());
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.output.find("certificate refused: the server's certificate is not valid for the name localhost "
                                  "(which must be in its subjectAltName)"),
              std::string::npos)
        << refused.output;
}

}  // namespace
