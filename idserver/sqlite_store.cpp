// The SQLite store: one database in WAL mode. Changes go through one
// connection, one at a time, with their statements prepared once; lookups
// read through a connection of their own thread, so they never wait for
// each other or for a change (WAL lets readers and the writer run side by
// side). Other processes on the same file take turns through SQLite's locks.
#include <sched.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "idserver/id_store.h"
#include "idserver/log_store.h"
#include "idserver/log_tree.h"

namespace kx::idserver {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, address TEXT NOT NULL, phone TEXT NOT NULL, fax TEXT NOT NULL,"
    " email TEXT NOT NULL, web TEXT NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('published', 'revoked')), confirmed INTEGER NOT NULL,"
    " published_at INTEGER NOT NULL, revoked_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS pending("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, address TEXT NOT NULL, phone TEXT NOT NULL, fax TEXT NOT NULL,"
    " email TEXT NOT NULL, web TEXT NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL,"
    " contact_email TEXT NOT NULL, code TEXT NOT NULL, submitted_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS applied("
    " id TEXT NOT NULL, digest TEXT NOT NULL, signed_at INTEGER NOT NULL, PRIMARY KEY (id, digest)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS applied_by_time ON applied(signed_at);"
    "CREATE TABLE IF NOT EXISTS mails("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT, entry_id TEXT NOT NULL, recipient TEXT NOT NULL,"
    " message TEXT NOT NULL, attempts INTEGER NOT NULL, next_at INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS mails_due ON mails(next_at);"
    "CREATE TABLE IF NOT EXISTS address_links("
    " token TEXT PRIMARY KEY, id TEXT NOT NULL, email TEXT NOT NULL, created_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS counters("
    " key TEXT PRIMARY KEY, window_end INTEGER NOT NULL, count INTEGER NOT NULL) WITHOUT ROWID;";

// Columns added since the first version of the store; adding one that is
// there already fails harmlessly.
constexpr const char* kAddedColumns[] = {
    "ALTER TABLE entries ADD COLUMN email_verified INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE entries ADD COLUMN erased INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE pending ADD COLUMN signed_at INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE pending ADD COLUMN email_verified INTEGER NOT NULL DEFAULT 0",
};

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

// Every value reaches SQL as a bound parameter, never as text of the statement.
Stmt Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return Stmt();
    return Stmt(s);
}

void BindText(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, i)))
             : std::string();
}

#define KX_ENTRY_COLUMNS "id, name, address, phone, fax, email, web, t0, t1"

// Binds id, name, address, phone, fax, email, web, t0, t1 from parameter `first` on.
void BindEntry(sqlite3_stmt* s, int first, const PublicEntry& e) {
    const std::string* texts[] = {&e.id, &e.name, &e.address, &e.phone, &e.fax, &e.email, &e.web};
    for (int i = 0; i < 7; ++i) BindText(s, first + i, *texts[i]);
    sqlite3_bind_int64(s, first + 7, e.t0);
    sqlite3_bind_int64(s, first + 8, e.t1);
}

// Reads the same columns from column `first` on.
void ReadEntry(sqlite3_stmt* s, int first, PublicEntry* e) {
    std::string* texts[] = {&e->id, &e->name, &e->address, &e->phone, &e->fax, &e->email, &e->web};
    for (int i = 0; i < 7; ++i) *texts[i] = ColumnText(s, first + i);
    e->t0 = static_cast<uint32_t>(sqlite3_column_int64(s, first + 7));
    e->t1 = static_cast<uint32_t>(sqlite3_column_int64(s, first + 8));
}

// A statement of the writer, reset and cleared when the scope ends.
class Use {
public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }
    bool Done() { return s_ && sqlite3_step(s_) == SQLITE_DONE; }
    bool Row() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }

private:
    sqlite3_stmt* s_;
};

// A transaction of the writer's prepared BEGIN, COMMIT and ROLLBACK that
// rolls back unless committed.
class Transaction {
public:
    Transaction(sqlite3_stmt* begin, sqlite3_stmt* commit, sqlite3_stmt* rollback)
        : commit_(commit), rollback_(rollback) {
        ok_ = Use(begin).Done();
    }
    ~Transaction() {
        if (ok_ && !done_) Use(rollback_).Done();
    }
    bool ok() const { return ok_; }
    bool Commit() {
        done_ = true;
        return Use(commit_).Done();
    }

private:
    sqlite3_stmt *commit_, *rollback_;
    bool ok_ = false, done_ = false;
};

class SqliteStore;

// How often a group commit's leader lets other threads add their changes
// before it commits; it stops as soon as a round adds none.
constexpr int kGatherRounds = 64;
// Pages in the write-ahead log past which a checkpoint waits for the writer to
// restart it (64 MB): that one holds the writer back while it syncs, so rarely.
constexpr int kWalRestartFrames = 16384;

// A thread's read connection with its lookup statements, closed when the thread ends.
struct ReadConnection {
    const SqliteStore* owner = nullptr;
    sqlite3* db = nullptr;
    Stmt entry, pending, begin, commit;
    std::unique_ptr<LogReader> log;
    ~ReadConnection() { Close(); }
    void Close() {
        entry.reset();
        pending.reset();
        begin.reset();
        commit.reset();
        log.reset();
        if (db) sqlite3_close(db);
        db = nullptr;
    }
};
thread_local ReadConnection t_reader;

class SqliteStore final : public IdStore {
public:
    ~SqliteStore() override {
        {
            std::lock_guard<std::mutex> lock(checkpointMutex_);
            stopping_ = true;
        }
        checkpointWake_.notify_all();
        if (checkpointer_.joinable()) checkpointer_.join();
        statements_.clear();
        log_.reset();
        if (db_) sqlite3_close(db_);
    }

    bool Open(const std::string& path, std::string* error) {
        path_ = path;
        // SQLite's count of its memory takes a process-wide lock on every
        // allocation, which every lookup thread then waits for; nothing reads it.
        // Refused harmlessly once SQLite is in use.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            *error = db_ ? sqlite3_errmsg(db_) : "out of memory";
            return false;
        }
        sqlite3_busy_timeout(db_, 5000);
        // WAL: a commit is one append to the log, and a reader never sees half of one.
        // NORMAL keeps every committed transaction across a killed process; only a
        // power cut may lose the last ones, never consistency.
        if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") || !Exec(kSchema) ||
            !Exec(kLogSchema)) {
            *error = sqlite3_errmsg(db_);
            return false;
        }
        for (const char* sql : kAddedColumns) Exec(sql);
        log_ = std::make_unique<LogAppender>(db_);
        // Checkpoints run on a thread of their own, never inside a commit.
        Exec("PRAGMA wal_autocheckpoint=0");
        checkpointer_ = std::thread([this] { Checkpoints(); });
        // Contact addresses and confirmation codes: the owner's eyes only,
        // whatever the umask was when the files were made.
        for (const char* suffix : {"", "-wal", "-shm"}) chmod((path + suffix).c_str(), 0600);
        return true;
    }

    PublicEntry Find(const std::string& id) override {
        if (!Reader()) {
            PublicEntry e;
            e.id = id;
            return e;
        }
        return FindReading(id);
    }

    StoreResult AddPending(const PendingEntry& pending, const AppliedRequest& applied,
                           const std::vector<OutgoingMail>& mails, Quotas* quotas) override {
        return Grouped([&]() -> StoreResult {
            const std::string& id = pending.entry.id;
            if (State(id) == "revoked") return StoreResult::kRevoked;
            if (AppliedLocked(id, applied.digest)) return StoreResult::kReplayed;
            if (const StoreResult q = TakeQuotas(quotas); q != StoreResult::kOk) return q;
            {
                Use newer(S("SELECT 1 FROM pending WHERE id = ?1 AND signed_at > ?2"));
                BindText(newer.get(), 1, id);
                sqlite3_bind_int64(newer.get(), 2, pending.signedAt);
                if (newer.Row()) return StoreResult::kStale;
            }
            Use put(S("INSERT OR REPLACE INTO pending(" KX_ENTRY_COLUMNS
                      ", contact_email, code, submitted_at, signed_at, email_verified)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)"));
            if (!put) return StoreResult::kFailed;
            BindEntry(put.get(), 1, pending.entry);
            BindText(put.get(), 10, pending.contactEmail);
            BindText(put.get(), 11, pending.confirmationCode);
            sqlite3_bind_int64(put.get(), 12, pending.submittedAt);
            sqlite3_bind_int64(put.get(), 13, pending.signedAt);
            sqlite3_bind_int(put.get(), 14, pending.entry.emailVerified ? 1 : 0);
            if (!put.Done()) return StoreResult::kFailed;
            if (!pending.emailToken.empty()) {
                Use link(S("INSERT OR REPLACE INTO address_links(token, id, email, created_at) VALUES (?1, ?2, ?3, ?4)"));
                BindText(link.get(), 1, pending.emailToken);
                BindText(link.get(), 2, id);
                BindText(link.get(), 3, pending.entry.email);
                sqlite3_bind_int64(link.get(), 4, pending.submittedAt);
                if (!link.Done()) return StoreResult::kFailed;
            }
            for (const OutgoingMail& m : mails) {
                if (!QueueMail(id, m, pending.submittedAt)) return StoreResult::kFailed;
            }
            if (!MarkApplied(id, applied)) return StoreResult::kFailed;
            return StoreResult::kOk;
        });
    }

    StoreResult Confirm(const std::string& id, const std::string& code, const AppliedRequest& applied,
                        int64_t now, int64_t expiredBefore, Quotas* quotas) override {
        return Grouped([&]() -> StoreResult {
            if (State(id) == "revoked") return StoreResult::kRevoked;
            if (AppliedLocked(id, applied.digest)) return StoreResult::kReplayed;
            if (const StoreResult q = TakeQuotas(quotas); q != StoreResult::kOk) return q;
            PublicEntry e;
            {
                Use s(S("SELECT " KX_ENTRY_COLUMNS ", code, contact_email, email_verified FROM pending"
                        " WHERE id = ?1 AND submitted_at >= ?2"));
                BindText(s.get(), 1, id);
                sqlite3_bind_int64(s.get(), 2, expiredBefore);
                if (!s.Row()) return StoreResult::kNotPending;
                ReadEntry(s.get(), 0, &e);
                if (ColumnText(s.get(), 9) != code) return StoreResult::kWrongCode;
                // The numbers went to the contact address: answering them verifies it.
                e.emailVerified = sqlite3_column_int(s.get(), 11) != 0 || (!e.email.empty() && e.email == ColumnText(s.get(), 10));
            }
            Use put(S("INSERT OR REPLACE INTO entries(" KX_ENTRY_COLUMNS
                      ", state, confirmed, published_at, revoked_at, email_verified, erased)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'published', 1, ?10, 0, ?11, 0)"));
            Use drop(S("DELETE FROM pending WHERE id = ?1"));
            if (!put || !drop) return StoreResult::kFailed;
            BindEntry(put.get(), 1, e);
            sqlite3_bind_int64(put.get(), 10, now);
            sqlite3_bind_int(put.get(), 11, e.emailVerified ? 1 : 0);
            BindText(drop.get(), 1, id);
            if (!put.Done() || !drop.Done() || !MarkApplied(id, applied) ||
                !log_->Append({id, net::LogEvent::kPublished, now, RequestDigest(applied.digest)}))
                return StoreResult::kFailed;
            return StoreResult::kOk;
        });
    }

    StoreResult Revoke(const PublicEntry& entry, const AppliedRequest& applied, int64_t now) override {
        return Grouped([&] { return RevokeLocked(entry, applied, now); });
    }

    StoreResult Erase(const PublicEntry& entry, const AppliedRequest& applied, int64_t now) override {
        return Grouped([&]() -> StoreResult {
            StoreResult r = RevokeLocked(entry, applied, now);
            if (r != StoreResult::kOk) return r;
            bool erasedBefore = false;
            {
                Use was(S("SELECT erased FROM entries WHERE id = ?1"));
                BindText(was.get(), 1, entry.id);
                erasedBefore = was.Row() && sqlite3_column_int(was.get(), 0) != 0;
            }
            if (!erasedBefore &&
                !log_->Append({entry.id, net::LogEvent::kErased, now, RequestDigest(applied.digest)}))
                return StoreResult::kFailed;
            Use wipe(S("UPDATE entries SET name = '', address = '', phone = '', fax = '', email = '', web = '',"
                       " email_verified = 0, erased = 1 WHERE id = ?1"));
            Use mails(S("DELETE FROM mails WHERE entry_id = ?1"));
            Use links(S("DELETE FROM address_links WHERE id = ?1"));
            for (Use* u : {&wipe, &mails, &links}) {
                BindText(u->get(), 1, entry.id);
                if (!u->Done()) return StoreResult::kFailed;
            }
            return StoreResult::kOk;
        });
    }

    StoreResult VerifyAddress(const std::string& token, std::string* id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Transaction t = Write();
        if (!t.ok()) return StoreResult::kFailed;
        std::string email;
        {
            Use s(S("SELECT id, email FROM address_links WHERE token = ?1"));
            BindText(s.get(), 1, token);
            if (!s.Row()) return StoreResult::kUnknownToken;
            *id = ColumnText(s.get(), 0);
            email = ColumnText(s.get(), 1);
        }
        // Only the address the link was mailed to: a later update that
        // names another one needs its own link.
        Use entry(S("UPDATE entries SET email_verified = 1 WHERE id = ?1 AND email = ?2 AND state = 'published'"));
        Use pending(S("UPDATE pending SET email_verified = 1 WHERE id = ?1 AND email = ?2"));
        Use drop(S("DELETE FROM address_links WHERE token = ?1"));
        for (Use* u : {&entry, &pending}) {
            BindText(u->get(), 1, *id);
            BindText(u->get(), 2, email);
            if (!u->Done()) return StoreResult::kFailed;
        }
        BindText(drop.get(), 1, token);
        if (!drop.Done()) return StoreResult::kFailed;
        return t.Commit() ? StoreResult::kOk : StoreResult::kFailed;
    }

    std::vector<QueuedMail> ClaimMails(int64_t now, int64_t lease, int limit) override {
        std::vector<QueuedMail> claimed;
        std::lock_guard<std::mutex> lock(mutex_);
        Transaction t = Write();
        if (!t.ok()) return claimed;
        {
            Use s(S("SELECT seq, recipient, message, attempts FROM mails WHERE next_at <= ?1 ORDER BY next_at, seq LIMIT ?2"));
            sqlite3_bind_int64(s.get(), 1, now);
            sqlite3_bind_int(s.get(), 2, limit);
            while (s.Row()) {
                QueuedMail m;
                m.seq = sqlite3_column_int64(s.get(), 0);
                m.mail.to = ColumnText(s.get(), 1);
                m.mail.message = ColumnText(s.get(), 2);
                m.attempts = sqlite3_column_int(s.get(), 3);
                claimed.push_back(std::move(m));
            }
        }
        for (const QueuedMail& m : claimed) {
            Use hold(S("UPDATE mails SET next_at = ?2 WHERE seq = ?1"));
            sqlite3_bind_int64(hold.get(), 1, m.seq);
            sqlite3_bind_int64(hold.get(), 2, now + lease);
            if (!hold.Done()) return {};
        }
        return t.Commit() ? claimed : std::vector<QueuedMail>();
    }

    void MailsDone(const std::vector<int64_t>& seqs) override {
        if (seqs.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        Transaction t = Write();
        if (!t.ok()) return;
        for (int64_t seq : seqs) {
            Use s(S("DELETE FROM mails WHERE seq = ?1"));
            sqlite3_bind_int64(s.get(), 1, seq);
            if (!s.Done()) return;
        }
        t.Commit();
    }

    void MailRetry(int64_t seq, int attempts, int64_t at) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Use s(S("UPDATE mails SET attempts = ?2, next_at = ?3 WHERE seq = ?1"));
        sqlite3_bind_int64(s.get(), 1, seq);
        sqlite3_bind_int(s.get(), 2, attempts);
        sqlite3_bind_int64(s.get(), 3, at);
        s.Done();
    }

    int64_t QueuedMails() override { return Count("SELECT count(*) FROM mails"); }
    int64_t EntryCount() override { return Count("SELECT count(*) FROM entries"); }

    int64_t Take(const std::string& key, uint32_t limit, int64_t window, int64_t now) override {
        if (limit == 0) return 0;
        int64_t wait = 1;  // a store that cannot count lets nothing through
        // Counted in the group commit: under load the counters share the changes' transaction.
        const StoreResult counted = Grouped([&] {
            wait = TakeLocked({key, limit, window}, now);
            return wait < 0 ? StoreResult::kFailed : StoreResult::kOk;
        });
        return counted == StoreResult::kOk ? wait : 1;
    }

    void Expire(int64_t now, int64_t pendingBefore, int64_t appliedBefore) override {
        std::lock_guard<std::mutex> lock(mutex_);
        Transaction t = Write();
        if (!t.ok()) return;
        Use pending(S("DELETE FROM pending WHERE submitted_at < ?1"));
        Use links(S("DELETE FROM address_links WHERE created_at < ?1"));
        Use applied(S("DELETE FROM applied WHERE signed_at < ?1"));
        Use counters(S("DELETE FROM counters WHERE window_end <= ?1"));
        sqlite3_bind_int64(pending.get(), 1, pendingBefore);
        sqlite3_bind_int64(links.get(), 1, pendingBefore);
        sqlite3_bind_int64(applied.get(), 1, appliedBefore);
        sqlite3_bind_int64(counters.get(), 1, now);
        if (pending.Done() && links.Done() && applied.Done() && counters.Done()) t.Commit();
    }

    std::optional<LogHead> Head() override {
        std::optional<LogHead> head;
        InSnapshot([&](LogReader& log) {
            const uint64_t size = log.Size();
            if (auto root = Root(log, size)) head = LogHead{size, *root};
        });
        return head;
    }

    std::optional<EntryLogProof> ProofOf(const std::string& id, bool withPath, uint64_t atSize,
                                         PublicEntry* entry) override {
        std::optional<EntryLogProof> proof;
        if (entry) {
            *entry = PublicEntry();  // unknown, unless the snapshot reads it
            entry->id = id;
        }
        InSnapshot([&](LogReader& log) {
            if (entry) *entry = FindReading(id);
            auto index = log.LastLeafOf(id);
            if (!index) return;
            EntryLogProof p;
            p.index = *index;
            p.head.size = log.Size();
            if (atSize > p.index && atSize < p.head.size) p.head.size = atSize;
            auto root = Root(log, p.head.size);
            auto leaf = log.LeafText(p.index);
            if (!root || !leaf) return;
            if (withPath) {
                auto path = log.Inclusion(p.index, p.head.size);
                if (!path) return;
                p.inclusion = *path;
            }
            p.head.root = *root;
            p.leaf = *leaf;
            proof = std::move(p);
        });
        return proof;
    }

    std::optional<std::vector<tlog::Hash>> Consistency(uint64_t size1, uint64_t size2) override {
        std::optional<std::vector<tlog::Hash>> proof;
        InSnapshot([&](LogReader& log) {
            if (size2 <= log.Size()) proof = log.Consistency(size1, size2);
        });
        return proof;
    }

    std::optional<std::vector<std::string>> Leaves(uint64_t start, uint64_t end) override {
        std::optional<std::vector<std::string>> leaves;
        InSnapshot([&](LogReader& log) {
            if (start > end || end > log.Size()) return;
            std::vector<std::string> out;
            for (uint64_t i = start; i < end; ++i) {
                auto leaf = log.LeafText(i);
                if (!leaf) return;
                out.push_back(std::move(*leaf));
            }
            leaves = std::move(out);
        });
        return leaves;
    }

    // The thread's read connection, opened on first use.
    sqlite3* Reader() {
        ReadConnection& r = t_reader;
        if (r.owner == this && r.db) return r.db;
        r.Close();
        r.owner = this;
        if (sqlite3_open_v2(path_.c_str(), &r.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            r.Close();
            return nullptr;
        }
        sqlite3_busy_timeout(r.db, 5000);
        r.entry = Prepare(r.db, "SELECT " KX_ENTRY_COLUMNS
                                ", state, confirmed, published_at, revoked_at, email_verified, erased"
                                " FROM entries WHERE id = ?1");
        r.pending = Prepare(r.db, "SELECT 1 FROM pending WHERE id = ?1");
        r.begin = Prepare(r.db, "BEGIN");
        r.commit = Prepare(r.db, "COMMIT");
        r.log = std::make_unique<LogReader>(r.db);
        if (!r.entry || !r.pending || !r.begin || !r.commit) r.Close();
        return r.db;
    }

private:
    // Find through the thread's read connection, which is open.
    PublicEntry FindReading(const std::string& id) {
        PublicEntry e;
        e.id = id;
        sqlite3_stmt* s = t_reader.entry.get();
        sqlite3_stmt* p = t_reader.pending.get();
        BindText(s, 1, id);
        if (sqlite3_step(s) == SQLITE_ROW) {
            ReadEntry(s, 0, &e);
            e.status = ColumnText(s, 9) == "revoked" ? EntryStatus::kRevoked : EntryStatus::kPublished;
            e.confirmed = sqlite3_column_int(s, 10) != 0;
            e.publishedAt = sqlite3_column_int64(s, 11);
            e.revokedAt = sqlite3_column_int64(s, 12);
            e.emailVerified = sqlite3_column_int(s, 13) != 0;
            e.erased = sqlite3_column_int(s, 14) != 0;
        } else {
            BindText(p, 1, id);
            if (sqlite3_step(p) == SQLITE_ROW) e.status = EntryStatus::kPending;
            sqlite3_reset(p);
        }
        sqlite3_reset(s);  // outside a snapshot this ends the read, so the log can be checkpointed past it
        return e;
    }

    // Group commit: a change waits in line; whoever finds no commit running
    // becomes the leader, first lets the threads that are ready to run add
    // their changes (on a busy core nobody else would run while it commits),
    // then takes every change waiting, runs each in a savepoint of one
    // transaction (a failed change undoes only itself; a refused one has
    // written nothing but its counts) and commits them together. Each
    // change is answered only after that commit. Under load many changes
    // share one commit.
    struct Job {
        const std::function<StoreResult()>* op;
        StoreResult result = StoreResult::kFailed;
        bool done = false;
    };

    StoreResult Grouped(const std::function<StoreResult()>& op) {
        Job job{&op};
        std::unique_lock<std::mutex> lock(queueMutex_);
        queue_.push_back(&job);
        while (!job.done) {
            if (committing_) {
                queueDone_.wait(lock);
                continue;
            }
            committing_ = true;
            for (int round = 0; round < kGatherRounds; ++round) {
                const size_t waiting = queue_.size();
                lock.unlock();
                sched_yield();
                lock.lock();
                if (queue_.size() == waiting) break;  // nobody else had a change ready
            }
            std::vector<Job*> batch;
            batch.swap(queue_);
            lock.unlock();
            RunBatch(batch);
            lock.lock();
            for (Job* j : batch) j->done = true;
            committing_ = false;
            queueDone_.notify_all();
        }
        return job.result;
    }

    void RunBatch(const std::vector<Job*>& batch) {
        std::lock_guard<std::mutex> lock(mutex_);
        Transaction t = Write();
        if (!t.ok()) return;  // each job stays kFailed
        for (Job* j : batch) {
            Use(S("SAVEPOINT change")).Done();
            j->result = (*j->op)();
            if (j->result == StoreResult::kFailed) Use(S("ROLLBACK TO change")).Done();
            Use(S("RELEASE change")).Done();
        }
        if (!t.Commit()) {
            for (Job* j : batch) j->result = StoreResult::kFailed;
        }
    }

    void Checkpoints() {
        sqlite3* db = nullptr;
        // Its first read opens the log: until then the connection does not
        // know that the file is in WAL mode and has nothing to checkpoint.
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, "PRAGMA journal_mode", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return;
        }
        sqlite3_busy_timeout(db, 5000);
        std::unique_lock<std::mutex> lock(checkpointMutex_);
        while (!stopping_) {
            checkpointWake_.wait_for(lock, std::chrono::milliseconds(200));
            // Passive: copies what no reader still needs, never waits for the writer.
            int frames = 0;
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, nullptr);
            // The log starts again from its beginning only once a checkpoint
            // has caught up with it, which under steady writes a passive one
            // never does: past a bound, wait for the writer once and restart it.
            if (frames > kWalRestartFrames) sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        }
        sqlite3_close(db);
    }

    std::optional<tlog::Hash> Root(LogReader& log, uint64_t size) {
        if (auto known = roots_.Get(size)) return known;
        auto root = log.Root(size);
        if (root) roots_.Put(size, *root);
        return root;
    }

    // Reads through the thread's connection inside one read transaction, so
    // a proof and the size and root it leads to are of the same log.
    template <class F>
    void InSnapshot(F read) {
        if (!Reader() || !Use(t_reader.begin.get()).Done()) return;
        read(*t_reader.log);
        Use(t_reader.commit.get()).Done();
    }

    Transaction Write() { return Transaction(S("BEGIN IMMEDIATE"), S("COMMIT"), S("ROLLBACK")); }

    bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // The writer's statement for `sql` (a literal), prepared on first use.
    sqlite3_stmt* S(const char* sql) {
        Stmt& s = statements_[sql];
        if (!s) s = Prepare(db_, sql);
        return s.get();
    }

    int64_t Count(const char* sql) {
        std::lock_guard<std::mutex> lock(mutex_);
        Use s(S(sql));
        return s.Row() ? sqlite3_column_int64(s.get(), 0) : 0;
    }

    // The state of the ID in the entries: "", "published" or "revoked".
    std::string State(const std::string& id) {
        Use s(S("SELECT state FROM entries WHERE id = ?1"));
        BindText(s.get(), 1, id);
        return s.Row() ? ColumnText(s.get(), 0) : "";
    }

    bool AppliedLocked(const std::string& id, const std::string& digest) {
        Use s(S("SELECT 1 FROM applied WHERE id = ?1 AND digest = ?2"));
        BindText(s.get(), 1, id);
        BindText(s.get(), 2, digest);
        return s.Row();
    }

    // Counts one event of the quota and returns 0, or the seconds until its
    // window ends when it is used up; -1 on a store error.
    int64_t TakeLocked(const Quota& q, int64_t now) {
        int64_t end = 0, count = 0;
        {
            Use s(S("SELECT window_end, count FROM counters WHERE key = ?1"));
            BindText(s.get(), 1, q.key);
            if (s.Row()) {
                end = sqlite3_column_int64(s.get(), 0);
                count = sqlite3_column_int64(s.get(), 1);
            }
        }
        if (end <= now) {
            end = now + q.window;
            count = 0;
        }
        if (count >= q.limit) return end - now < 1 ? 1 : end - now;
        Use put(S("INSERT OR REPLACE INTO counters(key, window_end, count) VALUES (?1, ?2, ?3)"));
        BindText(put.get(), 1, q.key);
        sqlite3_bind_int64(put.get(), 2, end);
        sqlite3_bind_int64(put.get(), 3, count + 1);
        return put.Done() ? 0 : -1;
    }

    StoreResult TakeQuotas(Quotas* quotas) {
        return TakeQuotasWith(quotas, [this](const Quota& q, int64_t now) { return TakeLocked(q, now); });
    }

    bool MarkApplied(const std::string& id, const AppliedRequest& applied) {
        Use s(S("INSERT OR IGNORE INTO applied(id, digest, signed_at) VALUES (?1, ?2, ?3)"));
        BindText(s.get(), 1, id);
        BindText(s.get(), 2, applied.digest);
        sqlite3_bind_int64(s.get(), 3, applied.signedAt);
        return s.Done();
    }

    bool QueueMail(const std::string& id, const OutgoingMail& m, int64_t now) {
        Use s(S("INSERT INTO mails(entry_id, recipient, message, attempts, next_at) VALUES (?1, ?2, ?3, 0, ?4)"));
        BindText(s.get(), 1, id);
        BindText(s.get(), 2, m.to);
        BindText(s.get(), 3, m.message);
        sqlite3_bind_int64(s.get(), 4, now);
        return s.Done();
    }

    StoreResult RevokeLocked(const PublicEntry& entry, const AppliedRequest& applied, int64_t now) {
        const std::string state = State(entry.id);
        if (state.empty()) {
            // Never confirmed: the revocation is shown, the name it claims is not.
            Use add(S("INSERT INTO entries(" KX_ENTRY_COLUMNS
                      ", state, confirmed, published_at, revoked_at, email_verified, erased)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'revoked', 0, 0, ?10, 0, 0)"));
            BindEntry(add.get(), 1, entry);
            sqlite3_bind_int64(add.get(), 10, now);
            if (!add.Done()) return StoreResult::kFailed;
        } else if (state == "published") {
            Use change(S("UPDATE entries SET state = 'revoked', revoked_at = ?2 WHERE id = ?1"));
            BindText(change.get(), 1, entry.id);
            sqlite3_bind_int64(change.get(), 2, now);
            if (!change.Done()) return StoreResult::kFailed;
        }  // revoked already: the first revocation's time stands
        Use drop(S("DELETE FROM pending WHERE id = ?1"));
        BindText(drop.get(), 1, entry.id);
        if (!drop.Done() || !MarkApplied(entry.id, applied)) return StoreResult::kFailed;
        if (state != "revoked" &&
            !log_->Append({entry.id, net::LogEvent::kRevoked, now, RequestDigest(applied.digest)}))
            return StoreResult::kFailed;
        return StoreResult::kOk;
    }

    std::string path_;
    std::mutex mutex_;  // the writer's
    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, Stmt> statements_;
    std::unique_ptr<LogAppender> log_;
    RootCache roots_;
    std::mutex queueMutex_;
    std::condition_variable queueDone_;
    std::vector<Job*> queue_;
    bool committing_ = false;
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool stopping_ = false;
    std::thread checkpointer_;
};

}  // namespace

const char* EntryStatusName(EntryStatus status) {
    switch (status) {
    case EntryStatus::kPending: return "pending";
    case EntryStatus::kPublished: return "published";
    case EntryStatus::kRevoked: return "revoked";
    default: return "unknown";
    }
}

std::unique_ptr<IdStore> OpenSqliteStore(const std::string& path, std::string* error) {
    auto store = std::make_unique<SqliteStore>();
    if (!store->Open(path, error)) return nullptr;
    return store;
}

}  // namespace kx::idserver
