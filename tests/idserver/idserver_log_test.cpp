// The transparency log through the real programs: `kestrix lookup --status`
// checks every answer against the log, `kestrix idserver-log verify` audits
// the whole log, and servers that lie about it are caught. Then several
// servers on one store (SQLite on one host, PostgreSQL for several), written
// to at once while one of them is killed: every acknowledged change is there
// once, and the log tells the same history as the entries.
#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "crypto/keys_testutil.h"
#include "crypto/signature.h"
#include "crypto/signature_id.h"
#include "idserver/checkpoint_signer.h"
#include "idserver_process.h"
#include "net/base64.h"
#include "net/id_log.h"
#include "net/id_request.h"
#include "postgres_cluster.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using kx::test::CommandResult;
using kx::test::IdServerProcess;
using kx::test::TempDir;

std::string Get(int port, const std::string& path) {
    httplib::Client c("127.0.0.1", port);
    auto res = c.Get(path.c_str());
    return res && res->status == 200 ? res->body : "";
}

// The confirmation numbers from the one mail in `outbox`.
std::pair<std::string, std::string> MailedNumbers(const fs::path& outbox) {
    std::pair<std::string, std::string> numbers;
    const bool mailed = kx::test::WaitInFolder(outbox, [&] {
        for (const auto& e : fs::directory_iterator(outbox)) {
            if (e.path().extension() != ".eml") continue;  // a mail is renamed into place whole
            const std::string mail = kx::test::ReadFileBytes(e.path());
            std::smatch a, b;
            if (std::regex_search(mail, a, std::regex("Conf\\. #1: ([0-9A-F]{8})")) &&
                std::regex_search(mail, b, std::regex("Conf\\. #2: ([0-9A-F]{8})"))) {
                numbers = {a[1], b[1]};
                return true;
            }
        }
        return false;
    });
    if (!mailed) ADD_FAILURE() << "no mail with confirmation numbers in " << outbox;
    return numbers;
}

class IdServerLog : public ::testing::Test {
protected:
    // `kestrix` as the signer, or as another account (an auditor) with its own records.
    CommandResult Kestrix(std::vector<std::string> args, const std::string& account = "signer") {
        args.insert(args.begin(), kx::test::ProgramPath("kestrix").string());
        return kx::test::RunCommand(args, "",
                                    {"KESTRIX_REGISTRY_DIR=" + (dir_ / account / "registry").string(),
                                     "XDG_DATA_HOME=" + (dir_ / account / "data").string(),
                                     "KESTRIX_PASSPHRASE=secret words"},
                                    dir_.path());
    }
    TempDir dir_;
};

TEST_F(IdServerLog, EveryAnswerIsCheckedAgainstTheLogAndALyingServerIsCaught) {
    const fs::path data = dir_ / "server";
    std::string id, address;
    {
        IdServerProcess server(data, {"--log-name", "ids.test/log"});
        address = server.server();
        CommandResult made = Kestrix({"keygen", "--name", "Ann Example"});
        ASSERT_EQ(made.exit_code, 0) << made.output;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(made.output, m, std::regex(" ID = ([0-9A-Z-]{32})")));
        id = m[1];
        ASSERT_EQ(Kestrix({"submit", "--server", server.server(), "--contact-email", "ann@example.org"}).exit_code, 0);
        auto [n1, n2] = MailedNumbers(data / "outbox");
        ASSERT_EQ(Kestrix({"submit", "--server", server.server(), "--action", "confirm", "--conf", n1, n2}).exit_code, 0);

        CommandResult first = Kestrix({"lookup", id, "--server", server.server(), "--status"});
        EXPECT_EQ(first.exit_code, 0) << first.output;
        EXPECT_NE(first.output.find("first use of the ID server's log: its key ids.test/log+"), std::string::npos)
            << first.output;
        CommandResult second = Kestrix({"lookup", id, "--server", server.server(), "--status"});
        EXPECT_EQ(second.exit_code, 0) << second.output;
        EXPECT_EQ(second.output.find("first use"), std::string::npos) << second.output;

        ASSERT_EQ(Kestrix({"submit", "--server", server.server(), "--action", "revoke"}).exit_code, 0);
        CommandResult revoked = Kestrix({"lookup", id, "--server", server.server(), "--status"});
        EXPECT_NE(revoked.output.find("\nrevoked\n"), std::string::npos) << revoked.output;

        // The JSON answer and the page carry the same leaf.
        const std::string json = Get(server.port(), "/v1/ids/" + id);
        EXPECT_NE(json.find("\"log\":{\"index\":1,\"treeSize\":2"), std::string::npos) << json;

        CommandResult audit = Kestrix({"idserver-log", "verify", "--server", server.server()}, "auditor");
        EXPECT_EQ(audit.exit_code, 0) << audit.output;
        EXPECT_NE(audit.output.find("0 " + id + " published "), std::string::npos) << audit.output;
        EXPECT_NE(audit.output.find("1 " + id + " revoked "), std::string::npos) << audit.output;
        EXPECT_NE(audit.output.find("log consistent: 2 entries, 2 new"), std::string::npos) << audit.output;
        CommandResult again = Kestrix({"idserver-log", "verify", "--server", server.server()}, "auditor");
        EXPECT_NE(again.output.find("log consistent: 2 entries, 0 new"), std::string::npos) << again.output;
    }
    // The operator swaps the log's key: its answers are refused.
    {
        IdServerProcess server(data, {"--listen", address, "--log-key", (dir_ / "other.key").string(), "--log-name",
                                      "ids.test/log"});
        CommandResult refused = Kestrix({"lookup", id, "--server", server.server(), "--status"});
        EXPECT_EQ(refused.exit_code, 1) << refused.output;
        EXPECT_NE(refused.output.find("not signed by its log key"), std::string::npos) << refused.output;
    }
    // The operator starts again from an empty store with the same key: the
    // revocation has gone, and the auditor sees the history shrink.
    {
        fs::create_directories(dir_ / "fresh");
        fs::copy_file(data / "log.key", dir_ / "fresh" / "log.key");
        IdServerProcess server(dir_ / "fresh", {"--listen", address});
        CommandResult audit = Kestrix({"idserver-log", "verify", "--server", server.server()}, "auditor");
        EXPECT_EQ(audit.exit_code, 1) << audit.output;
        EXPECT_NE(audit.output.find("the ID server's log is inconsistent with what it showed before"), std::string::npos)
            << audit.output;
    }
}

// ---- Several servers, one store ----

struct Store {
    std::string name;
    bool postgres;
};

class SharedStore : public ::testing::TestWithParam<Store> {};

TEST_P(SharedStore, ConcurrentWritersOnSeveralServersLoseAndDoubleNothing) {
    TempDir dir;
    std::optional<kx::test::PostgresCluster> pg;
    std::string store = "sqlite:" + (dir / "shared").string();
    if (GetParam().postgres) {
        pg.emplace();
        if (!pg->Available()) GTEST_SKIP() << "PostgreSQL: " << pg->why();
        store = pg->NewDatabase("ids");
        CommandResult migrated = kx::test::RunCommand(
            {kx::test::ProgramPath("kestrix-idserver").string(), "--migrate", "--store", store});
        ASSERT_EQ(migrated.exit_code, 0) << migrated.output;
        EXPECT_NE(migrated.output.find("migrated from schema version 0"), std::string::npos) << migrated.output;
    }
    constexpr int kServers = 3, kKeys = 24, kClients = 12;
    std::vector<kx::crypto::KeyRecord> keys;
    kx::crypto::EntropyPool pool;
    pool.Seed(kx::crypto::EntropyPool::kDefaultSeed);
    std::vector<std::string> bodies, ids;
    for (int i = 0; i < kKeys; ++i) {
        keys.push_back(kx::test::NewKey(978307200u, 4102444800u, &pool));
        // Even keys are added (pending), odd ones revoked (in the log).
        kx::net::IdRequestInput in;
        in.action = i % 2 ? kx::net::IdAction::kRevoke : kx::net::IdAction::kAdd;
        in.fields.name = "Owner " + std::to_string(i);
        in.fields.contactEmail = "o" + std::to_string(i) + "@example.org";
        in.now = static_cast<uint32_t>(kx::crypto::CurrentTime());
        std::string text, body;
        ASSERT_EQ(kx::net::BuildIdRequest(keys.back(), in, &text), 0);
        ASSERT_TRUE(kx::net::BuildIdPostBody(in.action, text, &body));
        bodies.push_back(body);
        ids.push_back(kx::crypto::SignatureId(keys.back().n, keys.back().t0, keys.back().t1));
    }
    // One log key for all servers, as the README tells operators.
    std::vector<std::string> common = {"--store",      store, "--log-key", (dir / "log.key").string(),
                                       "--submit-rate", "0",  "--id-rate", "0", "--mail-rate", "1000"};
    std::vector<std::unique_ptr<IdServerProcess>> servers;
    for (int s = 0; s < kServers; ++s)
        servers.push_back(std::make_unique<IdServerProcess>(dir / ("s" + std::to_string(s)), common));
    std::vector<std::atomic<int>> ports(kServers);
    for (int s = 0; s < kServers; ++s) ports[s] = servers[s]->port();

    std::vector<std::atomic<int>> acknowledged(kKeys);
    std::atomic<int> sent{0};
    std::vector<std::string> checkpoints[kClients];
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int k = c; k < kKeys * 2; k += kClients) {
                const int key = k % kKeys, s = (k + c) % kServers;
                httplib::Client client("127.0.0.1", ports[s]);
                auto res = client.Post("/cgi-bin/submitid.cgi", bodies[key], "application/x-www-form-urlencoded");
                if (res && res->status == 200) ++acknowledged[key];
                ++sent;
                const std::string cp = Get(ports[(s + 1) % kServers], "/v1/log/checkpoint");
                if (!cp.empty()) checkpoints[c].push_back(cp);
            }
        });
    }
    // One server dies mid-burst and comes back.
    while (sent < kKeys / 2) std::this_thread::yield();
    servers[1]->Stop(SIGKILL);
    servers[1] = std::make_unique<IdServerProcess>(dir / "s1", common);
    ports[1] = servers[1]->port();
    for (auto& t : clients) t.join();

    const int port = servers[0]->port();
    auto final = kx::tlog::ParseNote(Get(port, "/v1/log/checkpoint"));
    ASSERT_TRUE(final);
    auto last = kx::tlog::ParseCheckpoint(final->text);
    ASSERT_TRUE(last);
    const std::string leavesText = Get(port, "/v1/log/leaves?start=0&end=" + std::to_string(last->size));
    std::map<std::string, int> logged;
    std::stringstream lines(leavesText);
    for (std::string b64; std::getline(lines, b64);) {
        auto bytes = kx::Base64Decode(b64);
        ASSERT_TRUE(bytes);
        auto leaf = kx::net::ParseLogLeaf(std::string(bytes->begin(), bytes->end()));
        ASSERT_TRUE(leaf);
        EXPECT_EQ(leaf->event, kx::net::LogEvent::kRevoked);
        ++logged[leaf->id];
    }
    for (int k = 0; k < kKeys; ++k) {
        const std::string status = Get(port, "/cgi-bin/idsearch.cgi?F=status&ID=" + ids[k]);
        const std::string word = status.substr(0, status.find('\n'));
        if (k % 2) {
            // Sent twice: each acknowledged revocation is one entry and one leaf.
            if (acknowledged[k] > 0) {
                EXPECT_EQ(word, "revoked") << k;
                EXPECT_EQ(logged[ids[k]], 1) << k;
            }
            EXPECT_LE(logged[ids[k]], 1) << k;
        } else {
            if (acknowledged[k] > 0) {
                EXPECT_EQ(word, "unknown") << k;  // pending, shown as unknown
            }
            EXPECT_EQ(logged.count(ids[k]), 0u) << k;
        }
    }
    int revocations = 0;
    for (int k = 1; k < kKeys; k += 2) revocations += acknowledged[k] > 0;
    EXPECT_GE(revocations, kKeys / 4) << "most revocations get through while one server is down";
    // A revocation may be stored by the server that was killed before it could
    // answer: logged then, though not acknowledged. Never twice (above).
    EXPECT_GE(last->size, uint64_t(revocations));
    EXPECT_LE(last->size, uint64_t(kKeys / 2));
    // Every checkpoint any client saw is a prefix of the final log.
    EXPECT_EQ(last->size, leavesText.empty() ? 0u : uint64_t(std::count(leavesText.begin(), leavesText.end(), '\n')));
    int checked = 0;
    for (const auto& seen : checkpoints) {
        for (const std::string& text : seen) {
            auto cp = kx::tlog::ParseCheckpoint(kx::tlog::ParseNote(text)->text);
            ASSERT_TRUE(cp);
            auto proof = kx::tlog::ParseHashes(Get(port, "/v1/log/consistency?old=" + std::to_string(cp->size) +
                                                             "&new=" + std::to_string(last->size)));
            ASSERT_TRUE(proof);
            EXPECT_TRUE(kx::tlog::VerifyConsistency(cp->size, last->size, cp->root, last->root, *proof)) << cp->size;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedStore,
                         ::testing::Values(Store{"SQLite", false}, Store{"PostgreSQL", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

// ---- Witnesses ----

namespace witnessing {

std::string RevokeBody(uint32_t seed) {
    kx::crypto::EntropyPool pool;
    pool.Seed(kx::crypto::EntropyPool::kDefaultSeed + seed);
    const auto key = kx::test::NewKey(978307200u, 4102444800u, &pool);
    kx::net::IdRequestInput in;
    in.action = kx::net::IdAction::kRevoke;
    in.fields.name = "Owner";
    in.fields.contactEmail = "o@example.org";
    in.now = static_cast<uint32_t>(kx::crypto::CurrentTime());
    std::string text, body;
    EXPECT_EQ(kx::net::BuildIdRequest(key, in, &text), 0);
    EXPECT_TRUE(kx::net::BuildIdPostBody(in.action, text, &body));
    return body;
}

std::optional<kx::tlog::NoteVerifier> VerifierIn(const fs::path& keyFile) {
    auto signer = kx::tlog::ParseSignerKey(kx::test::ReadFileBytes(keyFile));
    if (!signer) return std::nullopt;
    return kx::tlog::VerifierOf(*signer);
}

}  // namespace witnessing

TEST(IdServerWitness, AnswersCarryCheckpointsTheWitnessCosignedAndAForkIsRefused) {
    TempDir dir;
    kx::idserver::CheckpointSigner logKey;
    std::string error;
    ASSERT_TRUE(logKey.Load((dir / "log.key").string(), "ids.test/log", &error)) << error;
    IdServerProcess witness(dir / "w", {"--witness-for", logKey.VerifierKey()});
    IdServerProcess log(dir / "log", {"--log-key", (dir / "log.key").string(), "--witness",
                                      "http://" + witness.server(), "--submit-rate", "0"});
    httplib::Client c("127.0.0.1", log.port());
    auto posted = c.Post("/cgi-bin/submitid.cgi", witnessing::RevokeBody(1), "application/x-www-form-urlencoded");
    ASSERT_TRUE(posted && posted->status == 200) << (posted ? posted->body : "no reply");

    // The log's thread has the new size cosigned; until then there is none to show.
    std::optional<kx::tlog::Note> note;
    for (int i = 0; i < 3000; ++i) {
        note = kx::tlog::ParseNote(Get(log.port(), "/v1/log/checkpoint"));
        if (note && kx::tlog::ParseCheckpoint(note->text)->size == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(note);
    auto witnessKey = witnessing::VerifierIn(dir / "w" / "witness.key");
    ASSERT_TRUE(witnessKey);
    EXPECT_EQ(Get(witness.port(), "/v1/witness/key"), kx::tlog::FormatVerifierKey(*witnessKey) + "\n");
    EXPECT_TRUE(kx::tlog::SignedBy(*note, *kx::tlog::ParseVerifierKey(logKey.VerifierKey())));
    EXPECT_TRUE(kx::tlog::SignedBy(*note, *witnessKey));

    // A client that requires the witness accepts the answer.
    const std::string leaves = Get(log.port(), "/v1/log/leaves?start=0&end=1");
    auto bytes = kx::Base64Decode(leaves.substr(0, leaves.find('\n')));
    ASSERT_TRUE(bytes) << leaves;
    auto leaf = kx::net::ParseLogLeaf(std::string(bytes->begin(), bytes->end()));
    ASSERT_TRUE(leaf);
    const std::string status = Get(log.port(), "/cgi-bin/idsearch.cgi?F=status&ID=" + leaf->id);
    auto proof = kx::net::ParseLogProof(status.substr(status.find('\n') + 1));
    ASSERT_TRUE(proof) << status;
    kx::net::LogTrust trust;
    trust.stateFolder = (dir / "client").string();
    trust.pinnedKey = logKey.VerifierKey();
    trust.witnesses = {kx::tlog::FormatVerifierKey(*witnessKey)};
    trust.witnessesRequired = 1;
    auto check = kx::net::CheckLookupProof(log.server(), leaf->id, "revoked", *proof, trust, {});
    EXPECT_TRUE(check.ok) << check.message;

    // The same key signing another history of the same size: the witness,
    // which holds size 1 with another root, refuses to cosign it.
    auto forked = logKey.Checkpoint(1, kx::tlog::LeafHash("another history"), 0);
    httplib::Client w("127.0.0.1", witness.port());
    auto refused = w.Post("/v1/witness/add-checkpoint", "old 1\n\n" + *forked, "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422) << refused->body;
    auto stale = w.Post("/v1/witness/add-checkpoint", "old 0\n\n" + *forked, "text/plain");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 409);
    EXPECT_EQ(stale->body, "size 1\n");
    kx::idserver::CheckpointSigner stranger;
    ASSERT_TRUE(stranger.Load((dir / "stranger.key").string(), "ids.test/log", &error));
    auto unknown = w.Post("/v1/witness/add-checkpoint", "old 1\n\n" + *stranger.Checkpoint(2, {}, 0), "text/plain");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 403);
}

// ---- Backup and restore ----

// The operator's backup as the README gives it: pg_dump while a server runs,
// pg_restore into an empty database, a server started on it. The restored log
// is the one clients saw, and it grows on from there (its counters came back
// with it, so a new leaf takes the next index rather than an old one's).
TEST(IdServerBackup, ARestoredDumpServesTheSameLogAndGrowsItConsistently) {
    kx::test::PostgresCluster pg;
    if (!pg.Available()) GTEST_SKIP() << "PostgreSQL: " << pg.why();
    TempDir dir;
    const std::string store = pg.NewDatabase("ids");
    CommandResult migrated = kx::test::RunCommand(
        {kx::test::ProgramPath("kestrix-idserver").string(), "--migrate", "--store", store});
    ASSERT_EQ(migrated.exit_code, 0) << migrated.output;
    auto serve = [&](const std::string& onStore, const std::string& name) {
        return std::make_unique<IdServerProcess>(
            dir / name, std::vector<std::string>{"--store", onStore, "--log-key", (dir / "log.key").string(),
                                                 "--submit-rate", "0", "--id-rate", "0"});
    };
    auto revoke = [](int port, uint32_t seed) {
        httplib::Client c("127.0.0.1", port);
        auto res = c.Post("/cgi-bin/submitid.cgi", witnessing::RevokeBody(seed), "application/x-www-form-urlencoded");
        return res ? res->status : -1;
    };
    auto checkpoint = [](int port) {
        auto note = kx::tlog::ParseNote(Get(port, "/v1/log/checkpoint"));
        return note ? kx::tlog::ParseCheckpoint(note->text) : std::nullopt;
    };
    auto ids = [](int port, uint64_t size) {
        std::vector<std::string> out;
        std::stringstream lines(Get(port, "/v1/log/leaves?start=0&end=" + std::to_string(size)));
        for (std::string b64; std::getline(lines, b64);) {
            auto bytes = kx::Base64Decode(b64);
            auto leaf = bytes ? kx::net::ParseLogLeaf(std::string(bytes->begin(), bytes->end())) : std::nullopt;
            out.push_back(leaf ? leaf->id : "");
        }
        return out;
    };

    auto running = serve(store, "a");
    for (uint32_t seed : {11u, 12u, 13u}) ASSERT_EQ(revoke(running->port(), seed), 200);
    const auto before = checkpoint(running->port());
    ASSERT_TRUE(before);
    ASSERT_EQ(before->size, 3u);
    const std::vector<std::string> logged = ids(running->port(), 3);

    const fs::path dump = pg.folder() / "ids.dump";
    CommandResult dumped = pg.Dump("ids", dump);
    ASSERT_EQ(dumped.exit_code, 0) << dumped.output;
    CommandResult restored = pg.Restore(dump, "restored");
    ASSERT_EQ(restored.exit_code, 0) << restored.output;

    auto again = serve(pg.Url("restored"), "b");
    const auto after = checkpoint(again->port());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size, before->size);
    EXPECT_EQ(after->root, before->root);
    EXPECT_EQ(ids(again->port(), 3), logged);
    for (const std::string& id : logged) {
        const std::string status = Get(again->port(), "/cgi-bin/idsearch.cgi?F=status&ID=" + id);
        EXPECT_EQ(status.substr(0, status.find('\n')), "revoked") << id;
    }

    ASSERT_EQ(revoke(again->port(), 14), 200);
    const auto grown = checkpoint(again->port());
    ASSERT_TRUE(grown);
    ASSERT_EQ(grown->size, 4u);
    const std::vector<std::string> all = ids(again->port(), 4);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 4u);
    auto proof = kx::tlog::ParseHashes(Get(again->port(), "/v1/log/consistency?old=3&new=4"));
    ASSERT_TRUE(proof);
    EXPECT_TRUE(kx::tlog::VerifyConsistency(3, 4, before->root, grown->root, *proof));
}
