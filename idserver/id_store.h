// The server's store: one SQLite database in WAL mode holding the entries
// (published or revoked) and the pending additions that wait for their
// owner's confirmation. Every change is one transaction, so a server killed
// at any moment restarts with each request either wholly stored or absent.
// Changes go through one connection, one at a time; lookups read through a
// connection of their own thread, so they never wait for each other or for
// a change (WAL lets readers and the writer run side by side).
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

struct sqlite3;

namespace kx::idserver {

enum class EntryStatus { kUnknown, kPending, kPublished, kRevoked };
const char* EntryStatusName(EntryStatus status);  // "unknown", "pending", "published", "revoked"

// What may be shown of a signer: the identity part of a request, never its
// extra information or contact data.
struct PublicEntry {
    std::string id, name, address, phone, fax, email, web;
    uint32_t t0 = 0, t1 = 0;
    EntryStatus status = EntryStatus::kUnknown;
    bool confirmed = false;   // the identity was confirmed once (a revoked entry may never have been)
    int64_t publishedAt = 0;  // seconds since 1970
    int64_t revokedAt = 0;
};

struct PendingEntry {
    PublicEntry entry;
    std::string contactEmail;
    std::string confirmationCode;
    int64_t submittedAt = 0;
};

// Results of the changes.
enum class StoreResult { kOk, kRevoked, kNotPending, kWrongCode, kFailed };

class IdStore {
public:
    IdStore() = default;
    ~IdStore();
    IdStore(const IdStore&) = delete;
    IdStore& operator=(const IdStore&) = delete;

    // Opens or creates DIR/ids.sqlite; false with the reason.
    bool Open(const std::string& path, std::string* error);

    // The entry as the lookup page shows it: published or revoked from the
    // entries, pending when only a pending addition exists, else unknown.
    PublicEntry Find(const std::string& id);

    // ADD: replaces any pending addition of the ID. Refused once revoked.
    StoreResult AddPending(const PendingEntry& pending);
    // CONFIRM: publishes the pending addition whose code matches.
    StoreResult Confirm(const std::string& id, const std::string& code, int64_t now, PublicEntry* published);
    // REVOKE: marks the entry revoked (creating it from `entry` when there
    // was none) and drops any pending addition.
    StoreResult Revoke(const PublicEntry& entry, int64_t now);

private:
    bool Exec(const char* sql);
    sqlite3* Reader();  // this thread's read connection, opened on first use
    std::string path_;
    std::mutex mutex_;  // the writer's
    sqlite3* db_ = nullptr;
};

}  // namespace kx::idserver
