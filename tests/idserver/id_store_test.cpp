// The store's contract, run against the SQLite store: what every
// implementation of IdStore must do (a store on another database can run
// these same cases). Times are given, so expiry needs no waiting.
#include <gtest/gtest.h>

#include "idserver/id_store.h"
#include "support/testsupport.h"

namespace kx::idserver {
namespace {

constexpr int64_t kNow = 1800000000;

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

class StoreContract : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        store_ = OpenSqliteStore((dir_ / "ids.sqlite").string(), &error);
        ASSERT_TRUE(store_) << error;
    }
    test::TempDir dir_;
    std::unique_ptr<IdStore> store_;
};

TEST_F(StoreContract, AppliedRequestsAreNeverAppliedTwice) {
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow), {"d1", kNow}, {{"ann@example.org", "mail"}}), StoreResult::kOk);
    EXPECT_TRUE(store_->WasApplied("A", "d1"));
    EXPECT_FALSE(store_->WasApplied("B", "d1"));
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow), {"d1", kNow}, {}), StoreResult::kReplayed);
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow - 5), {"d2", kNow - 5}, {}), StoreResult::kStale);
    EXPECT_EQ(store_->Confirm("A", "WRONG", {"d3", kNow}, kNow), StoreResult::kWrongCode);
    EXPECT_EQ(store_->Confirm("A", "0123456789ABCDEF", {"d3", kNow}, kNow), StoreResult::kOk);
    EXPECT_EQ(store_->Confirm("A", "0123456789ABCDEF", {"d3", kNow}, kNow), StoreResult::kReplayed);
    EXPECT_EQ(store_->Find("A").status, EntryStatus::kPublished);
    EXPECT_FALSE(store_->Find("A").emailVerified) << "the numbers went to another address";
    // Revocations repeat harmlessly; the first one's time stands.
    EXPECT_EQ(store_->Revoke(Pending("A", 0, 0).entry, {"d4", kNow}, kNow + 10), StoreResult::kOk);
    EXPECT_EQ(store_->Revoke(Pending("A", 0, 0).entry, {"d4", kNow}, kNow + 20), StoreResult::kOk);
    EXPECT_EQ(store_->Find("A").revokedAt, kNow + 10);
    EXPECT_EQ(store_->AddPending(Pending("A", kNow, kNow + 30), {"d5", kNow + 30}, {}), StoreResult::kRevoked);
}

TEST_F(StoreContract, MailsAreClaimedOnceRetriedAndDone) {
    ASSERT_EQ(store_->AddPending(Pending("A", kNow, kNow), {"d1", kNow}, {{"a@x", "one"}, {"b@x", "two"}}),
              StoreResult::kOk);
    EXPECT_EQ(store_->QueuedMails(), 2);
    std::vector<QueuedMail> claimed = store_->ClaimMails(kNow, 600, 1);
    ASSERT_EQ(claimed.size(), 1u);
    const QueuedMail first = claimed[0];
    claimed = store_->ClaimMails(kNow, 600, 10);
    ASSERT_EQ(claimed.size(), 1u);
    const QueuedMail second = claimed[0];
    EXPECT_TRUE(store_->ClaimMails(kNow, 600, 10).empty()) << "both are held by their sender";
    EXPECT_EQ(first.mail.message, "one");
    store_->MailsDone({first.seq});
    store_->MailRetry(second.seq, 1, kNow + 60);
    EXPECT_TRUE(store_->ClaimMails(kNow + 59, 600, 10).empty());
    claimed = store_->ClaimMails(kNow + 60, 600, 10);
    ASSERT_EQ(claimed.size(), 1u);
    EXPECT_EQ(claimed[0].attempts, 1);
    EXPECT_EQ(store_->QueuedMails(), 1);
    // Erasure takes the queued mails of the ID with it.
    EXPECT_EQ(store_->Erase(Pending("A", 0, 0).entry, {"d2", kNow}, kNow), StoreResult::kOk);
    EXPECT_EQ(store_->QueuedMails(), 0);
    EXPECT_TRUE(store_->Find("A").erased);
    EXPECT_EQ(store_->Find("A").name, "");
}

TEST_F(StoreContract, CountersWindowsAndExpiry) {
    EXPECT_EQ(store_->Take("k", 2, 60, kNow), 0);
    EXPECT_EQ(store_->Take("k", 2, 60, kNow + 1), 0);
    EXPECT_EQ(store_->Take("k", 2, 60, kNow + 2), 58);
    EXPECT_EQ(store_->Take("other", 2, 60, kNow + 2), 0);
    EXPECT_EQ(store_->Take("k", 2, 60, kNow + 60), 0) << "a new window";
    EXPECT_EQ(store_->Take("k", 0, 60, kNow + 60), 0) << "0 is no limit";

    ASSERT_EQ(store_->AddPending(Pending("OLD", kNow - 8 * 86400, kNow - 8 * 86400), {"o", kNow - 8 * 86400}, {}),
              StoreResult::kOk);
    ASSERT_EQ(store_->AddPending(Pending("NEW", kNow, kNow), {"n", kNow}, {}), StoreResult::kOk);
    store_->Expire(kNow, kNow - 7 * 86400, kNow - 86400);
    EXPECT_EQ(store_->Find("OLD").status, EntryStatus::kUnknown);
    EXPECT_EQ(store_->Find("NEW").status, EntryStatus::kPending);
    EXPECT_FALSE(store_->WasApplied("OLD", "o"));
    EXPECT_TRUE(store_->WasApplied("NEW", "n"));
}

}  // namespace
}  // namespace kx::idserver
