// What the server keeps, behind one small interface so that another
// database can take SQLite's place: the entries (published or revoked), the
// pending additions that wait for their owner's confirmation, the digests of
// the requests already applied, the queue of mails to send and the counters
// of the limits, which every server process on the same store shares.
//
// Every change is one transaction: a server killed at any moment restarts
// with each request either wholly stored or absent, and a request's mails
// are queued in the same transaction as the change that made them. A change
// refused for a reason (revoked, replayed, limited, stale ...) has written
// nothing but its quotas' counts.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/merkle_proof.h"

namespace kx::idserver {

enum class EntryStatus { kUnknown, kPending, kPublished, kRevoked };
const char* EntryStatusName(EntryStatus status);  // "unknown", "pending", "published", "revoked"

// What may be shown of a signer: the identity part of a request, never its
// extra information or contact data.
struct PublicEntry {
    std::string id, name, address, phone, fax, email, web;
    uint32_t t0 = 0, t1 = 0;
    EntryStatus status = EntryStatus::kUnknown;
    bool confirmed = false;      // the identity was confirmed once (a revoked entry may never have been)
    bool emailVerified = false;  // a mail sent to `email` itself was answered
    bool erased = false;         // the owner had every personal field removed
    int64_t publishedAt = 0;     // seconds since 1970
    int64_t revokedAt = 0;
};

struct PendingEntry {
    PublicEntry entry;
    std::string contactEmail;
    std::string confirmationCode;
    std::string emailToken;  // the link mailed to entry.email when it is not the contact address
    int64_t submittedAt = 0;
    int64_t signedAt = 0;    // the request's signature time
};

// A signed request as applied: the digest of its signed text, kept per ID so
// that the same request is never applied twice.
struct AppliedRequest {
    std::string digest;
    int64_t signedAt = 0;
};

struct OutgoingMail {
    std::string to;       // the recipient address, for the queue and its limits
    std::string message;  // the whole message, headers included
};

// Limits counted inside a change, in its transaction: after the revocation
// and replay checks (a copy of an applied request uses up nothing) and
// before the rest, so a change refused afterwards (stale, wrong numbers)
// still counts. The first quota that is used up refuses the change with
// kLimited; `refused` names it and `wait` gives the seconds until its
// window ends. Counts taken before it stay taken.
struct Quota {
    std::string key;  // what is counted (a digest, never an address)
    uint32_t limit = 0;
    int64_t window = 0;  // seconds
};
struct Quotas {
    std::vector<Quota> items;
    int64_t now = 0;
    size_t refused = 0;
    int64_t wait = 0;
};

struct QueuedMail {
    int64_t seq = 0;
    OutgoingMail mail;
    int attempts = 0;  // failed attempts so far
};

enum class StoreResult {
    kOk,
    kRevoked,      // the ID is revoked: nothing but Erase changes it any more
    kReplayed,     // this very request was applied before
    kStale,        // a newer request of the ID is waiting for confirmation
    kNotPending,   // Confirm without a pending addition
    kWrongCode,    // Confirm with other numbers than the ones mailed
    kUnknownToken, // an address link that is not (or no longer) valid
    kLimited,      // a quota of the change is used up (Quotas says which)
    kFailed,       // the store could not do it
};

// Takes the quotas of a change in turn, each through the store's own
// counter `take(quota, now)` (seconds to wait, 0 when taken, negative when
// the store failed), as the Quotas comment above says.
template <typename Take>
StoreResult TakeQuotasWith(Quotas* quotas, Take take) {
    if (!quotas) return StoreResult::kOk;
    for (size_t i = 0; i < quotas->items.size(); ++i) {
        if (quotas->items[i].limit == 0) continue;
        const int64_t wait = take(quotas->items[i], quotas->now);
        if (wait < 0) return StoreResult::kFailed;
        if (wait > 0) {
            quotas->refused = i;
            quotas->wait = wait;
            return StoreResult::kLimited;
        }
    }
    return StoreResult::kOk;
}

struct LogHead {
    uint64_t size = 0;
    tlog::Hash root{};
};

struct EntryLogProof {
    LogHead head;
    uint64_t index = 0;
    std::string leaf;
    std::vector<tlog::Hash> inclusion;
};

class IdStore {
public:
    virtual ~IdStore() = default;

    // The entry as the lookup page shows it: published or revoked from the
    // entries, pending when only a pending addition exists, else unknown.
    virtual PublicEntry Find(const std::string& id) = 0;

    // ADD: replaces the pending addition of the ID, unless the ID is
    // revoked, the request was applied before, a quota is used up, or the
    // pending one was signed later; queues `mails` with it.
    virtual StoreResult AddPending(const PendingEntry& pending, const AppliedRequest& applied,
                                   const std::vector<OutgoingMail>& mails, Quotas* quotas = nullptr) = 0;
    // CONFIRM: publishes the pending addition whose code matches. One
    // submitted before `expiredBefore` is gone (kNotPending), whether or not
    // the housekeeping has removed it yet.
    virtual StoreResult Confirm(const std::string& id, const std::string& code, const AppliedRequest& applied,
                                int64_t now, int64_t expiredBefore, Quotas* quotas = nullptr) = 0;
    // REVOKE: marks the entry revoked (creating it from `entry` when there
    // was none) and drops any pending addition. A second revocation is kOk
    // and keeps the first one's time.
    virtual StoreResult Revoke(const PublicEntry& entry, const AppliedRequest& applied, int64_t now) = 0;
    // ERASE: revokes like Revoke, then removes every personal field of the
    // ID, its pending addition, its queued mails and its address links.
    virtual StoreResult Erase(const PublicEntry& entry, const AppliedRequest& applied, int64_t now) = 0;
    // The link mailed to a listed address was followed: the address is
    // shown from now on (or once its entry is confirmed). *id gets the ID.
    virtual StoreResult VerifyAddress(const std::string& token, std::string* id) = 0;

    // ---- The mail queue ----
    // Up to `limit` of the oldest mails due at `now`, held back from other
    // senders for `lease` seconds; none when none is due.
    virtual std::vector<QueuedMail> ClaimMails(int64_t now, int64_t lease, int limit) = 0;
    virtual void MailsDone(const std::vector<int64_t>& seqs) = 0;       // sent, or given up
    virtual void MailRetry(int64_t seq, int attempts, int64_t at) = 0;  // failed; next try at `at`
    virtual int64_t QueuedMails() = 0;

    // ---- Limits shared by every process on the store ----
    // Counts one event for `key` in the current window of `window` seconds
    // and returns 0; or, when `limit` events are counted already, returns
    // the seconds until the window ends (at least 1) without counting.
    virtual int64_t Take(const std::string& key, uint32_t limit, int64_t window, int64_t now) = 0;

    // ---- Housekeeping ----
    // Drops pending additions submitted before `pendingBefore`, applied
    // digests signed before `appliedBefore` and counters whose window ended.
    virtual void Expire(int64_t now, int64_t pendingBefore, int64_t appliedBefore) = 0;
    // Entries (published or revoked), for the metrics.
    virtual int64_t EntryCount() = 0;

    // ---- The transparency log ----
    // Confirm (published), a first Revoke (revoked) and a first Erase
    // (erased) append a leaf with the request's digest in their own
    // transaction. Each read below sees one state of the log.
    virtual std::optional<LogHead> Head() = 0;
    // The ID's last leaf, with its audit path when `withPath` (a page only
    // names the leaf), in the tree of `atSize` leaves when that tree holds
    // the leaf (a checkpoint the witnesses have cosigned), else in the log
    // as it is now. With `entry`, also the entry as Find gives it, read in
    // the same snapshot where the store can, so a lookup is one read.
    virtual std::optional<EntryLogProof> ProofOf(const std::string& id, bool withPath, uint64_t atSize = UINT64_MAX,
                                                 PublicEntry* entry = nullptr) = 0;
    virtual std::optional<std::vector<tlog::Hash>> Consistency(uint64_t size1, uint64_t size2) = 0;
    // Leaves start .. end-1; nullopt when the log is shorter or on a store error.
    virtual std::optional<std::vector<std::string>> Leaves(uint64_t start, uint64_t end) = 0;
};

// Opens or creates the SQLite store at `path`; null with the reason.
std::unique_ptr<IdStore> OpenSqliteStore(const std::string& path, std::string* error);

}  // namespace kx::idserver
