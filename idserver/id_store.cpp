/*
 * Keeps the ID server's entries in an SQLite file with two tables: pending for submissions
 * awaiting their numbers, entries for what is published or revoked. Changes go through one
 * connection, db_, under mutex_, and each runs in a transaction that checks for a revocation
 * before it writes. Lookups take no lock: every thread reads through its own read-only connection,
 * opened on its first Find. Open must come first, since it sets the path the readers use and
 * creates the tables. Revoked is final: no method turns such an entry back.
 */
#include "idserver/id_store.h"

#include <sqlite3.h>

#include <memory>

namespace kx::idserver {
namespace {

// An ID may stand in both tables at once, when an update to a published entry waits for
// confirmation. IF NOT EXISTS leaves tables of an existing file as they are, so a column added
// here does not reach databases made earlier.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, address TEXT NOT NULL, phone TEXT NOT NULL, fax TEXT NOT NULL,"
    " email TEXT NOT NULL, web TEXT NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('published', 'revoked')), confirmed INTEGER NOT NULL,"
    " published_at INTEGER NOT NULL, revoked_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS pending("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, address TEXT NOT NULL, phone TEXT NOT NULL, fax TEXT NOT NULL,"
    " email TEXT NOT NULL, web TEXT NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL,"
    " contact_email TEXT NOT NULL, code TEXT NOT NULL, submitted_at INTEGER NOT NULL);";

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// Every value reaches SQL as a bound parameter, never as text of the statement.
Stmt Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    // An SQL error gives an empty Stmt, which callers have to test before they bind or step.
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return Stmt();
    return Stmt(s);
}

void BindText(sqlite3_stmt* s, int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away while the statement
    // lives on, as with the lookup statements kept per thread.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    // The length is asked for after the text, so it counts the bytes of that UTF-8 form. A NULL
    // column becomes an empty string.
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, i)))
             : std::string();
}

// Binds id, name, address, phone, fax, email, web, t0, t1 from parameter `first` on.
void BindEntry(sqlite3_stmt* s, int first, const PublicEntry& e) {
    // The order must match kEntryColumns and ReadEntry. With first = 1, id is ?1, web ?7, t0 ?8
    // and t1 ?9, so a caller's own values begin at ?10.
    const std::string* texts[] = {&e.id, &e.name, &e.address, &e.phone, &e.fax, &e.email, &e.web};
    for (int i = 0; i < 7; ++i) BindText(s, first + i, *texts[i]);
    sqlite3_bind_int64(s, first + 7, e.t0);
    sqlite3_bind_int64(s, first + 8, e.t1);
}

// Reads the same columns from column `first` on.
void ReadEntry(sqlite3_stmt* s, int first, PublicEntry* e) {
    std::string* texts[] = {&e->id, &e->name, &e->address, &e->phone, &e->fax, &e->email, &e->web};
    for (int i = 0; i < 7; ++i) *texts[i] = ColumnText(s, first + i);
    // Read as 64 bits and then narrowed, so a time from 0x80000000 up comes back whole instead of
    // negative.
    e->t0 = static_cast<uint32_t>(sqlite3_column_int64(s, first + 7));
    e->t1 = static_cast<uint32_t>(sqlite3_column_int64(s, first + 8));
}

// Nine columns: in a SELECT that starts with this list they are 0 to 8, and whatever is appended
// starts at column 9.
constexpr const char* kEntryColumns = "id, name, address, phone, fax, email, web, t0, t1";

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) {
        // IMMEDIATE takes the write lock at once, so no other connection can change an entry
        // between a method's check of its state and its write.
        ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        // Runs on every early return of a change. Statements declared after the transaction are
        // destroyed first, so they are finalized before the rollback.
        if (ok_ && !done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool ok() const { return ok_; }
    bool Commit() {
        done_ = true;
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* db_;
    bool ok_ = false, done_ = false;
};

// The state of the ID in the entries: "", "published" or "revoked".
std::string EntryState(sqlite3* db, const std::string& id) {
    // Callers ask inside their transaction, so the state they see still holds when they write.
    Stmt s = Prepare(db, "SELECT state FROM entries WHERE id = ?1");
    if (!s) return "";
    BindText(s.get(), 1, id);
    return sqlite3_step(s.get()) == SQLITE_ROW ? ColumnText(s.get(), 0) : "";
}

}  // namespace

const char* EntryStatusName(EntryStatus status) {
    switch (status) {
    case EntryStatus::kPending: return "pending";
    case EntryStatus::kPublished: return "published";
    case EntryStatus::kRevoked: return "revoked";
    default: return "unknown";
    }
}

IdStore::~IdStore() {
    // The statements of this connection are local to the methods and finalized by then. Reader
    // connections belong to their threads and are closed there.
    if (db_) sqlite3_close(db_);
}

bool IdStore::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

namespace {

// A thread's read connection with its lookup statements, closed when the thread ends.
struct ReadConnection {
    // Only compared, never followed: it tells Reader whether the thread's connection was opened
    // for this store or for another one.
    const IdStore* owner = nullptr;
    sqlite3* db = nullptr;
    Stmt entry, pending;
    ~ReadConnection() { Close(); }
    void Close() {
        // Both statements must go first, because sqlite3_close refuses a connection that still has
        // some. Members are destroyed only after the destructor's body, so their own clean-up
        // would come too late.
        entry.reset();
        pending.reset();
        if (db) sqlite3_close(db);
        db = nullptr;
    }
};
thread_local ReadConnection t_reader;

}  // namespace

bool IdStore::Open(const std::string& path, std::string* error) {
    path_ = path;
    // NOMUTEX turns off SQLite's own locking of the connection. For this one mutex_ takes its
    // place, for readers the fact that no other thread uses them.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // A failed open usually still leaves a handle, which supplies the message here and is closed
    // by the destructor.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        *error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return false;
    }
    // Set before the first statement, so that even the switch to WAL waits up to 5 seconds for
    // another process's lock instead of failing at once.
    sqlite3_busy_timeout(db_, 5000);
    // WAL: a commit is one append to the log, and a reader never sees half of one.
    // NORMAL keeps every committed transaction across a killed process; only a
    // power cut may lose the last ones, never consistency.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") || !Exec(kSchema)) {
        *error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

sqlite3* IdStore::Reader() {
    ReadConnection& r = t_reader;
    if (r.owner == this && r.db) return r.db;
    r.Close();
    r.owner = this;
    // Read-only, so it cannot create the file or the tables: Open has to have done that.
    if (sqlite3_open_v2(path_.c_str(), &r.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        r.Close();
        return nullptr;
    }
    sqlite3_busy_timeout(r.db, 5000);
    r.entry = Prepare(r.db, (std::string("SELECT ") + kEntryColumns +
                             ", state, confirmed, published_at, revoked_at FROM entries WHERE id = ?1")
                                .c_str());
    r.pending = Prepare(r.db, "SELECT 1 FROM pending WHERE id = ?1");
    // A connection with only one of its statements is of no use. Close sets db to null, so the
    // caller gets null and the next lookup tries again from the start.
    if (!r.entry || !r.pending) r.Close();
    return r.db;
}

PublicEntry IdStore::Find(const std::string& id) {
    PublicEntry e;
    e.id = id;
    // Has to run before the statements are fetched, as it may create or replace them. Without a
    // connection the result carries just the ID and the default status.
    if (!Reader()) return e;
    sqlite3_stmt* s = t_reader.entry.get();
    sqlite3_stmt* p = t_reader.pending.get();
    BindText(s, 1, id);
    // The entries come first, so a published entry with an update waiting still shows its
    // published data until the update is confirmed.
    if (sqlite3_step(s) == SQLITE_ROW) {
        ReadEntry(s, 0, &e);
        // Columns 0 to 8 are the entry itself, so state is 9 and the three values after it are 10
        // to 12. The table's CHECK allows two states, so whatever is not revoked is published.
        e.status = ColumnText(s, 9) == "revoked" ? EntryStatus::kRevoked : EntryStatus::kPublished;
        e.confirmed = sqlite3_column_int(s, 10) != 0;
        e.publishedAt = sqlite3_column_int64(s, 11);
        e.revokedAt = sqlite3_column_int64(s, 12);
    } else {
        BindText(p, 1, id);
        // Only the status is taken: nobody has confirmed the submitted name and addresses, so they
        // stay out of the result.
        if (sqlite3_step(p) == SQLITE_ROW) e.status = EntryStatus::kPending;
        sqlite3_reset(p);
    }
    sqlite3_reset(s);  // ends the read transaction, so the log can be checkpointed past it
    return e;
}

StoreResult IdStore::AddPending(const PendingEntry& pending) {
    // Declared before the transaction and so released after it: a rollback still runs under the
    // lock.
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return StoreResult::kFailed;
    // Tested here as well as in Confirm, so no numbers are mailed for an entry that could not be
    // published.
    if (EntryState(db_, pending.entry.id) == "revoked") return StoreResult::kRevoked;
    // A second submission for the same ID replaces the first together with its code, so only the
    // latest numbers work.
    Stmt s = Prepare(db_, (std::string("INSERT OR REPLACE INTO pending(") + kEntryColumns +
                           ", contact_email, code, submitted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
                              .c_str());
    if (!s) return StoreResult::kFailed;
    BindEntry(s.get(), 1, pending.entry);
    BindText(s.get(), 10, pending.contactEmail);
    BindText(s.get(), 11, pending.confirmationCode);
    sqlite3_bind_int64(s.get(), 12, pending.submittedAt);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return StoreResult::kFailed;
    return t.Commit() ? StoreResult::kOk : StoreResult::kFailed;
}

StoreResult IdStore::Confirm(const std::string& id, const std::string& code, int64_t now, PublicEntry* published) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return StoreResult::kFailed;
    if (EntryState(db_, id) == "revoked") return StoreResult::kRevoked;
    Stmt s = Prepare(db_, (std::string("SELECT ") + kEntryColumns + ", code FROM pending WHERE id = ?1").c_str());
    if (!s) return StoreResult::kFailed;
    BindText(s.get(), 1, id);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return StoreResult::kNotPending;
    PublicEntry e;
    ReadEntry(s.get(), 0, &e);
    // Column 9 is the code, right after the nine entry columns. A wrong code leaves the pending
    // row in place, and the owner can try again with the right numbers.
    if (ColumnText(s.get(), 9) != code) return StoreResult::kWrongCode;
    // The values are in e by now; the SELECT is finished before its row is deleted.
    s.reset();

    // REPLACE lets a confirmed update take the place of the published entry, with now as its
    // publication time. A revoked entry cannot be overwritten this way, as the check above has
    // returned already.
    Stmt put = Prepare(db_, (std::string("INSERT OR REPLACE INTO entries(") + kEntryColumns +
                             ", state, confirmed, published_at, revoked_at)"
                             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'published', 1, ?10, 0)")
                                .c_str());
    Stmt drop = Prepare(db_, "DELETE FROM pending WHERE id = ?1");
    if (!put || !drop) return StoreResult::kFailed;
    BindEntry(put.get(), 1, e);
    sqlite3_bind_int64(put.get(), 10, now);
    BindText(drop.get(), 1, id);
    // Both changes share the transaction, so the entry is never published with its code still
    // usable, nor dropped without being published.
    if (sqlite3_step(put.get()) != SQLITE_DONE || sqlite3_step(drop.get()) != SQLITE_DONE) return StoreResult::kFailed;
    if (!t.Commit()) return StoreResult::kFailed;
    e.status = EntryStatus::kPublished;
    e.confirmed = true;
    e.publishedAt = now;
    if (published) *published = e;
    return StoreResult::kOk;
}

// What is written depends on the ID's present state: an unlisted one gets a new revoked row, a
// published one is changed in place, a revoked one is left alone.
StoreResult IdStore::Revoke(const PublicEntry& entry, int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    Transaction t(db_);
    if (!t.ok()) return StoreResult::kFailed;
    const std::string state = EntryState(db_, entry.id);
    Stmt change;
    if (state.empty()) {
        // Never confirmed: the revocation is shown, the name it claims is not.
        change = Prepare(db_, (std::string("INSERT INTO entries(") + kEntryColumns +
                               ", state, confirmed, published_at, revoked_at)"
                               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'revoked', 0, 0, ?10)")
                                  .c_str());
        if (change) {
            // The claimed details are stored with confirmed 0 and published_at 0, which sets this
            // row apart from one that was public before.
            BindEntry(change.get(), 1, entry);
            sqlite3_bind_int64(change.get(), 10, now);
        }
    } else if (state == "published") {
        // Only state and time change. The published details and the confirmed flag stay, and the
        // data in the revocation request is ignored.
        change = Prepare(db_, "UPDATE entries SET state = 'revoked', revoked_at = ?2 WHERE id = ?1");
        if (change) {
            BindText(change.get(), 1, entry.id);
            sqlite3_bind_int64(change.get(), 2, now);
        }
    } else {
        return StoreResult::kOk;  // revoked already: the first revocation's time stands
    }
    // Removes a waiting submission too; Confirm would refuse it from now on, and its contact
    // address would be kept for nothing. The early return above needs no such step, since
    // AddPending takes nothing for a revoked ID.
    Stmt drop = Prepare(db_, "DELETE FROM pending WHERE id = ?1");
    // Also catches a failed Prepare in either branch, where binding was skipped.
    if (!change || !drop) return StoreResult::kFailed;
    BindText(drop.get(), 1, entry.id);
    if (sqlite3_step(change.get()) != SQLITE_DONE || sqlite3_step(drop.get()) != SQLITE_DONE) return StoreResult::kFailed;
    return t.Commit() ? StoreResult::kOk : StoreResult::kFailed;
}

}  // namespace kx::idserver
