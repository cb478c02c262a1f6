// The store's contract, run against the SQLite store and the PostgreSQL
// store (on a private server the test starts): what every implementation
// of IdStore must do. Times are given, so expiry needs no waiting.
#include <gtest/gtest.h>

#include "idserver/id_store.h"
#include "idserver/postgres_store.h"
#include "net/id_log.h"
#include "postgres_cluster.h"
#include "support/testsupport.h"

namespace kx::idserver {
namespace {

// Drives each store through the IdStore interface alone. The fixture gives every contract test an
// empty store of its own, and the tests feed it hand-built entries, request digests and clock
// values, then read the result back through lookups, queue counts and the log's proofs. Steps
// within a test build on each other: a digest, counter or mail claim left by one line decides what
// the next one returns, so reordering them changes the expected results. A last test, outside the
// fixture, looks at the SQLite file itself.
constexpr int64_t kNow = 1800000000;
constexpr int64_t kWeekAgo = kNow - 7 * 86400;  // pending additions submitted before it have expired

// The contact address differs from the listed email on purpose: confirming proves only the contact
// address, so emailVerified must stay false. Confirm has to quote the fixed code. Revoke and Erase
// take only the entry part, which is why their callers pass 0 for both times.
PendingEntry Pending(const std::string& id, int64_t submitted, int64_t signedAt) {
    PendingEntry p;
    p.entry.id = id;
    p.entry.name = "Ann Example";
    p.entry.email = "ann@pub.example";
    p.contactEmail = "ann@example.org";
    p.confirmationCode = "0123456789ABCDEF";
    p.submittedAt = submitted;
    p.signedAt = signedAt;
    return p;
}

enum class Kind { kSqlite, kPostgres };

// The fixture object is new for each test, while the static members outlive it, so one PostgreSQL
// server serves the whole suite. Members are destroyed in reverse order, so store_ goes before the
// directory that holds its file.
class StoreContract : public ::testing::TestWithParam<Kind> {
protected:
    static void TearDownTestSuite() { cluster_.reset(); }
    // A skip or a failed ASSERT here keeps the test body from running, so the tests may use store_
    // without checking it.
    void SetUp() override {
        std::string error;
        if (GetParam() == Kind::kSqlite) {
            store_ = OpenSqliteStore((dir_ / "ids.sqlite").string(), &error);
        } else {
            // Started on first need, so a run of only the SQLite cases starts no server. The
            // object is kept even when the server is unavailable, and later tests then skip
            // without another attempt.
            if (!cluster_) cluster_ = std::make_unique<test::PostgresCluster>();
            if (!cluster_->Available()) GTEST_SKIP() << "PostgreSQL: " << cluster_->why();
            // The counter is static because the fixture is rebuilt per test: names run contract1,
            // contract2 and so on, and no test sees another's rows.
            const std::string url = cluster_->NewDatabase("contract" + std::to_string(++databases_));
            ASSERT_TRUE(MigratePostgresStore(url, &error)) << error;
            store_ = OpenPostgresStore(url, &error);
        }
        ASSERT_TRUE(store_) << error;
    }
    test::TempDir dir_;
    std::unique_ptr<IdStore> store_;
    static inline std::unique_ptr<test::PostgresCluster> cluster_;
    static inline int databases_ = 0;
};

TEST_P(StoreContract, AppliedRequestsAreNeverAppliedTwice) {
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow), {"d1", kNow}, {{"ann@example.org", "mail"}}), StoreResult::kOk);
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow), {"d1", kNow}, {}), StoreResult::kReplayed);
    EXPECT_EQ(store_->AddPending(Pending("B", kNow, kNow), {"d1", kNow}, {}), StoreResult::kOk) << "kept per ID";
    // The digest is new, so this is no replay. It is refused because it was signed 5 seconds
    // before the addition already pending.
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow - 5), {"d2", kNow - 5}, {}), StoreResult::kStale);
    // A refused confirmation must not use up its digest or the pending entry: d3 is refused here
    // and on the next call, accepted on the third, and only then counts as replayed.
    EXPECT_EQ(store_->Confirm("A", "WRONG", {"d3", kNow}, kNow, kWeekAgo), StoreResult::kWrongCode);
    // The last argument is the expiry cutoff. The entry was submitted at kNow, one second before
    // the cutoff of kNow + 1, so even the right code finds nothing pending.
    EXPECT_EQ(store_->Confirm("A", "0123456789ABCDEF", {"d3", kNow + 7 * 86400 + 1}, kNow + 7 * 86400 + 1, kNow + 1),
              StoreResult::kNotPending)
        << "expired, though the housekeeping has not removed it yet";
    EXPECT_EQ(store_->Confirm("A", "0123456789ABCDEF", {"d3", kNow}, kNow, kWeekAgo), StoreResult::kOk);
    EXPECT_EQ(store_->Confirm("A", "0123456789ABCDEF", {"d3", kNow}, kNow, kWeekAgo), StoreResult::kReplayed);
    EXPECT_EQ(store_->Find("A").status, EntryStatus::kPublished);
    EXPECT_FALSE(store_->Find("A").emailVerified) << "the numbers went to another address";
    // Revocations repeat harmlessly; the first one's time stands.
    EXPECT_EQ(store_->Revoke(Pending("A", 0, 0).entry, {"d4", kNow}, kNow + 10), StoreResult::kOk);
    EXPECT_EQ(store_->Revoke(Pending("A", 0, 0).entry, {"d4", kNow}, kNow + 20), StoreResult::kOk);
    EXPECT_EQ(store_->Find("A").revokedAt, kNow + 10);
    // Revocation is final: a fresh digest and a later signing time do not bring the ID back.
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow + 30), {"d5", kNow + 30}, {}), StoreResult::kRevoked);
}

TEST_P(StoreContract, MailsAreClaimedOnceRetriedAndDone) {
    ASSERT_EQ(store_->AddPending(Pending("A", kNow, kNow), {"d1", kNow}, {{"a@x", "one"}, {"b@x", "two"}}),
              StoreResult::kOk);
    EXPECT_EQ(store_->QueuedMails(), 2);
    std::vector<QueuedMail> claimed = store_->ClaimMails(kNow, 600, 1);
    ASSERT_EQ(claimed.size(), 1u);
    const QueuedMail first = claimed[0];
    // The limit is now 10, yet one mail comes back, because the first is still held by the claim
    // above.
    claimed = store_->ClaimMails(kNow, 600, 10);
    ASSERT_EQ(claimed.size(), 1u);
    const QueuedMail second = claimed[0];
    EXPECT_TRUE(store_->ClaimMails(kNow, 600, 10).empty()) << "both are held by their sender";
    EXPECT_EQ(first.mail.message, "one");
    store_->MailsDone({first.seq});
    // Records one failed attempt and sets the next due time. That replaces the 600 second hold:
    // the mail is refused at kNow + 59 and handed out at exactly kNow + 60.
    store_->MailRetry(second.seq, 1, kNow + 60);
    EXPECT_TRUE(store_->ClaimMails(kNow + 59, 600, 10).empty());
    claimed = store_->ClaimMails(kNow + 60, 600, 10);
    ASSERT_EQ(claimed.size(), 1u);
    EXPECT_EQ(claimed[0].attempts, 1);
    // A claimed mail still counts as queued; only MailsDone took one off the count.
    EXPECT_EQ(store_->QueuedMails(), 1);
    // Erasure takes the queued mails of the ID with it.
    EXPECT_EQ(store_->Erase(Pending("A", 0, 0).entry, {"d2", kNow}, kNow), StoreResult::kOk);
    EXPECT_EQ(store_->QueuedMails(), 0);
    EXPECT_TRUE(store_->Find("A").erased);
    EXPECT_EQ(store_->Find("A").name, "");
}

TEST_P(StoreContract, CountersWindowsAndExpiry) {
    EXPECT_EQ(store_->Take("k", 2, 60, kNow), 0);
    EXPECT_EQ(store_->Take("k", 2, 60, kNow + 1), 0);
    // Take returns 0 when allowed, otherwise the seconds to wait. The window opened at kNow and
    // lasts 60, so the third call, at kNow + 2, must wait 58.
    EXPECT_EQ(store_->Take("k", 2, 60, kNow + 2), 58);
    EXPECT_EQ(store_->Take("other", 2, 60, kNow + 2), 0);
    EXPECT_EQ(store_->Take("k", 2, 60, kNow + 60), 0) << "a new window";
    EXPECT_EQ(store_->Take("k", 0, 60, kNow + 60), 0) << "0 is no limit";

    ASSERT_EQ(store_->AddPending(Pending("OLD", kNow - 8 * 86400, kNow - 8 * 86400), {"o", kNow - 8 * 86400}, {}),
              StoreResult::kOk);
    ASSERT_EQ(store_->AddPending(Pending("NEW", kNow, kNow), {"n", kNow}, {}), StoreResult::kOk);
    // The two cutoffs are separate: pending additions go after 7 days, digests after one. OLD is 8
    // days old and loses both, while NEW keeps both.
    store_->Expire(kNow, kNow - 7 * 86400, kNow - 86400);
    EXPECT_EQ(store_->Find("OLD").status, EntryStatus::kUnknown);
    EXPECT_EQ(store_->Find("NEW").status, EntryStatus::kPending);
    EXPECT_EQ(store_->AddPending(Pending("OLD", kNow, kNow), {"o", kNow - 8 * 86400}, {}), StoreResult::kOk)
        << "the digest expired with its window";
    EXPECT_EQ(store_->AddPending(Pending("NEW", kNow, kNow), {"n", kNow}, {}), StoreResult::kReplayed);
}

// Quotas are counted in the change's own transaction, after its replay
// check, and stay counted when the change is refused afterwards.
TEST_P(StoreContract, QuotasAreCountedWithTheChange) {
    // Built afresh before each call, since the store writes refused and wait into it. Each item is
    // a counter's key, its limit and its window in seconds.
    auto quotas = [](uint32_t first, uint32_t second) {
        Quotas q;
        q.now = kNow;
        q.items = {{"id", first, 3600}, {"mail", second, 86400}};
        return q;
    };
    // id: Add, (replay), refused Add (counted before its mail quota refused), wrong numbers.
    Quotas q = quotas(3, 1);
    ASSERT_EQ(store_->AddPending(Pending("A", kNow, kNow), {"d1", kNow}, {}, &q), StoreResult::kOk);
    q = quotas(3, 1);
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow), {"d1", kNow}, {}, &q), StoreResult::kReplayed);
    q = quotas(3, 1);
    // The id counter goes to 2 before the mail counter, already at its limit of 1, refuses. So
    // refused is 1, the index of the mail item, and the wait is its full day.
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow), {"d2", kNow}, {}, &q), StoreResult::kLimited)
        << "the replay used up nothing, the first Add took the only mail";
    EXPECT_EQ(q.refused, 1u);
    EXPECT_EQ(q.wait, 86400);
    q = quotas(3, 0);
    EXPECT_EQ(store_->Confirm("A", "WRONG", {"d3", kNow}, kNow, kWeekAgo, &q), StoreResult::kWrongCode);
    q = quotas(3, 0);
    // The id counter stood at 2 after the refused Add and at 3 after the wrong code, so the right
    // code is the fourth try against a limit of 3.
    EXPECT_EQ(store_->Confirm("A", "0123456789ABCDEF", {"d4", kNow}, kNow, kWeekAgo, &q), StoreResult::kLimited)
        << "wrong numbers count, so they cannot be guessed without limit";
    EXPECT_EQ(q.refused, 0u);
    EXPECT_EQ(store_->Find("A").status, EntryStatus::kPending);
    EXPECT_EQ(store_->Take("id", 2, 3600, kNow + 3600), 0) << "the same counters as Take";
}

// Each change of an entry's public state is one leaf, in order, and the
// store's proofs lead to its own root.
TEST_P(StoreContract, TheLogHoldsEachPublicChangeOnce) {
    ASSERT_EQ(store_->Head()->size, 0u);
    ASSERT_EQ(store_->AddPending(Pending("A", kNow, kNow), {std::string(64, 'a'), kNow}, {}), StoreResult::kOk);
    EXPECT_EQ(store_->Head()->size, 0u) << "a pending addition is not public";
    ASSERT_EQ(store_->Confirm("A", "0123456789ABCDEF", {std::string(64, 'b'), kNow}, kNow, kWeekAgo), StoreResult::kOk);
    // B was never added, yet its revocation is accepted and gets a leaf of its own.
    ASSERT_EQ(store_->Revoke(Pending("B", 0, 0).entry, {std::string(64, 'c'), kNow}, kNow + 1), StoreResult::kOk);
    ASSERT_EQ(store_->Revoke(Pending("A", 0, 0).entry, {std::string(64, 'd'), kNow}, kNow + 2), StoreResult::kOk);
    // The digest is new, so it is the unchanged state of the entry, not the replay check, that
    // keeps this from adding a leaf.
    ASSERT_EQ(store_->Revoke(Pending("A", 0, 0).entry, {std::string(64, 'e'), kNow}, kNow + 3), StoreResult::kOk);
    ASSERT_EQ(store_->Erase(Pending("A", 0, 0).entry, {std::string(64, 'f'), kNow}, kNow + 4), StoreResult::kOk);
    ASSERT_EQ(store_->Erase(Pending("A", 0, 0).entry, {std::string(64, '0'), kNow}, kNow + 5), StoreResult::kOk);

    auto head = store_->Head();
    ASSERT_TRUE(head);
    ASSERT_EQ(head->size, 4u) << "published, revoked, revoked, erased; repeats add nothing";
    auto leaves = store_->Leaves(0, 4);
    ASSERT_TRUE(leaves);
    const std::vector<std::pair<std::string, net::LogEvent>> expected = {
        {"A", net::LogEvent::kPublished}, {"B", net::LogEvent::kRevoked},
        {"A", net::LogEvent::kRevoked}, {"A", net::LogEvent::kErased}};
    for (size_t i = 0; i < expected.size(); ++i) {
        auto leaf = net::ParseLogLeaf((*leaves)[i]);
        ASSERT_TRUE(leaf) << i;
        EXPECT_EQ(leaf->id, expected[i].first) << i;
        EXPECT_EQ(leaf->event, expected[i].second) << i;
    }
    EXPECT_FALSE(store_->Leaves(0, 5)) << "past the end";
    // A has leaves 0, 2 and 3; the proof must be for the newest, or a reader could be shown a
    // state since replaced.
    auto proof = store_->ProofOf("A", true);
    ASSERT_TRUE(proof);
    EXPECT_EQ(proof->index, 3u);
    EXPECT_TRUE(tlog::VerifyInclusion(proof->index, proof->head.size, tlog::LeafHash(proof->leaf), proof->inclusion,
                                      head->root));
    EXPECT_FALSE(store_->ProofOf("NOBODY", true));
    // With false, the answer names the same leaf and head but carries no inclusion path.
    auto named = store_->ProofOf("A", false);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->index, 3u);
    EXPECT_EQ(named->head.root, head->root);
    EXPECT_TRUE(named->inclusion.empty());
    auto consistency = store_->Consistency(1, 4);
    ASSERT_TRUE(consistency);
    // The root for size 1 is computed here from the first leaf, so the consistency proof is
    // checked against a value the store did not supply.
    tlog::CompactRange first;
    first.Append(tlog::LeafHash((*leaves)[0]));
    EXPECT_TRUE(tlog::VerifyConsistency(1, 4, first.Root(), head->root, *consistency));
}

// The write-ahead log is copied into the database while the store is open,
// not only when it closes: else the log grows without end on a busy server.
TEST(SqliteStore, CheckpointsWhileOpen) {
    test::TempDir dir;
    std::string error;
    auto store = OpenSqliteStore((dir / "ids.sqlite").string(), &error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(store->AddPending(Pending("A", kNow, kNow), {"d1", kNow}, {{"a@x", "mail"}}), StoreResult::kOk);
    // The store is still in scope while this waits, so closing it cannot be what fills the file.
    EXPECT_TRUE(test::WaitInFolder(dir.path(), [&] {
        std::error_code ec;
        return std::filesystem::file_size(dir / "ids.sqlite", ec) > 4096;  // more than its first page
    })) << "the database file never got the log's pages";
}

// The lambda supplies the last part of each test name, as in
// Stores/StoreContract.CountersWindowsAndExpiry/SQLite. GoogleTest needs these to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Stores, StoreContract, ::testing::Values(Kind::kSqlite, Kind::kPostgres),
                         [](const auto& info) { return info.param == Kind::kSqlite ? "SQLite" : "PostgreSQL"; });

}  // namespace
}  // namespace kx::idserver
