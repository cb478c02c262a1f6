// The PostgreSQL store, for several servers on several hosts sharing one
// directory. Every change is one SERIALIZABLE transaction, retried from the
// start when PostgreSQL reports a serialization failure, a deadlock or a
// lost race for a new row; so concurrent writers on different servers never
// lose or double an entry, a mail, a counted request or a log leaf. Each
// server keeps a few connections; a broken one is replaced at its next use.
// Schema changes are numbered migrations, applied by `kestrix-idserver
// --migrate` and checked at start-up.
#include <libpq-fe.h>

#include <chrono>
#include <map>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "idserver/id_store.h"
#include "idserver/log_tree.h"
#include "idserver/postgres_store.h"
#include "net/id_log.h"

namespace kx::idserver {
namespace {

// Migration N turns schema version N into N + 1; never edit one that has shipped.
const char* const kMigrations[] = {
    // 1: the directory, its mail queue, limits and transparency log.
    "CREATE TABLE entries("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, address TEXT NOT NULL, phone TEXT NOT NULL, fax TEXT NOT NULL,"
    " email TEXT NOT NULL, web TEXT NOT NULL, t0 BIGINT NOT NULL, t1 BIGINT NOT NULL,"
    " state TEXT NOT NULL CHECK (state IN ('published', 'revoked')), confirmed INTEGER NOT NULL,"
    " published_at BIGINT NOT NULL, revoked_at BIGINT NOT NULL, email_verified INTEGER NOT NULL DEFAULT 0,"
    " erased INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE pending("
    " id TEXT PRIMARY KEY, name TEXT NOT NULL, address TEXT NOT NULL, phone TEXT NOT NULL, fax TEXT NOT NULL,"
    " email TEXT NOT NULL, web TEXT NOT NULL, t0 BIGINT NOT NULL, t1 BIGINT NOT NULL,"
    " contact_email TEXT NOT NULL, code TEXT NOT NULL, submitted_at BIGINT NOT NULL,"
    " signed_at BIGINT NOT NULL DEFAULT 0, email_verified INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE applied(id TEXT NOT NULL, digest TEXT NOT NULL, signed_at BIGINT NOT NULL,"
    " PRIMARY KEY (id, digest));"
    "CREATE INDEX applied_by_time ON applied(signed_at);"
    "CREATE TABLE mails(seq BIGSERIAL PRIMARY KEY, entry_id TEXT NOT NULL, recipient TEXT NOT NULL,"
    " message TEXT NOT NULL, attempts INTEGER NOT NULL, next_at BIGINT NOT NULL);"
    "CREATE INDEX mails_due ON mails(next_at);"
    "CREATE TABLE address_links(token TEXT PRIMARY KEY, id TEXT NOT NULL, email TEXT NOT NULL,"
    " created_at BIGINT NOT NULL);"
    "CREATE TABLE counters(key TEXT PRIMARY KEY, window_end BIGINT NOT NULL, count BIGINT NOT NULL);"
    "CREATE TABLE log_leaves(idx BIGINT PRIMARY KEY, leaf BYTEA NOT NULL);"
    "CREATE TABLE log_nodes(level INTEGER NOT NULL, idx BIGINT NOT NULL, hash BYTEA NOT NULL,"
    " PRIMARY KEY (level, idx));"
    "CREATE TABLE log_last(id TEXT PRIMARY KEY, idx BIGINT NOT NULL);",
};
// Follows from the number of migrations, so appending one raises the version that Open demands and
// the migration aims at.
constexpr int kSchemaVersion = sizeof kMigrations / sizeof kMigrations[0];

// A macro, so that it joins the neighbouring literals into one literal at compile time.
// EntryParams binds these nine columns as $1 to $9 and ReadEntry reads them in the same order;
// columns a query adds after them start at index 9.
#define KX_ENTRY_COLUMNS "id, name, address, phone, fax, email, web, t0, t1"

struct ResultCloser {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

// Bound as text parameters; values never become text of a statement.
using Params = std::vector<std::string>;

std::string Text(int64_t v) { return std::to_string(v); }

// Why a statement failed, in the terms the retry loop needs.
enum class Outcome { kOk, kRetry, kFailed };

// Owns one libpq connection and the statements prepared on it. It has no lock: whoever took it
// from the store uses it alone until it is released.
class Connection {
public:
    explicit Connection(PGconn* c) : c_(c) {}
    ~Connection() { PQfinish(c_); }
    PGconn* get() const { return c_; }

    // One statement, prepared on this connection the first time it runs
    // (every statement is a literal of this file); `outcome` says whether a
    // failure is worth a new attempt.
    Result Run(const char* sql, const Params& params, Outcome* outcome) {
        // The array points into the strings of `params`, which therefore have to stay unchanged
        // until the statement has run.
        std::vector<const char*> values;
        for (const std::string& p : params) values.push_back(p.c_str());
        // The map compares the addresses of the texts, not their characters. A text built at run
        // time in a reused buffer would find the statement prepared for its former content.
        auto named = prepared_.find(sql);
        if (named == prepared_.end()) {
            // The names kx0, kx1 and so on are unique within the connection, because the map grows
            // with each success and nothing is removed from it.
            const std::string name = "kx" + std::to_string(prepared_.size());
            Result made(PQprepare(c_, name.c_str(), sql, int(values.size()), nullptr));
            if (!made || PQresultStatus(made.get()) != PGRES_COMMAND_OK) {
                *outcome = Outcome::kFailed;
                return nullptr;
            }
            named = prepared_.emplace(sql, name).first;
        }
        // No lengths and no formats mean text parameters, and the final 0 asks for text results,
        // which Cell, Int and FromByteaHex rely on.
        Result r(PQexecPrepared(c_, named->second.c_str(), int(values.size()), values.data(), nullptr, nullptr, 0));
        const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
            *outcome = Outcome::kOk;
            return r;
        }
        // Without a result, or with an error libpq raised itself, there is no SQLSTATE. Such a
        // failure, a lost connection for example, counts as kFailed and is not tried again.
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        // 40001 serialization failure, 40P01 deadlock, 23505 a row another
        // transaction added first: the transaction saw an outdated state.
        const bool retry = state && (!std::strcmp(state, "40001") || !std::strcmp(state, "40P01") ||
                                     !std::strcmp(state, "23505"));
        *outcome = retry ? Outcome::kRetry : Outcome::kFailed;
        return nullptr;
    }

private:
    PGconn* c_;
    // Kept per connection, since a prepared statement exists only in the session that made it.
    std::map<const char*, std::string> prepared_;
};

// A transaction's view: statements stop at the first failure, whose kind
// decides between a retry and giving up.
class Tx {
public:
    explicit Tx(Connection& c) : c_(c) {}
    Result Run(const char* sql, const Params& params = {}) {
        // PostgreSQL refuses further statements in a failed transaction with a different error.
        // Not sending them keeps the first outcome: after a 40001 it stays kRetry, and the bodies
        // below can run on to their end without checking each statement.
        if (outcome_ != Outcome::kOk) return nullptr;
        return c_.Run(sql, params, &outcome_);
    }
    // False both for an empty result and for a failed statement. Where the difference matters, the
    // caller has to look at outcome() as well.
    bool Row(const Result& r) const { return r && PQntuples(r.get()) > 0; }
    bool Done(const Result& r) const { return bool(r); }
    Outcome outcome() const { return outcome_; }
    // For a fault found in the data rather than reported by a statement. An earlier kRetry is
    // kept, as the data may only have looked wrong because of the lost race.
    void Fail() {
        if (outcome_ == Outcome::kOk) outcome_ = Outcome::kFailed;
    }

private:
    Connection& c_;
    Outcome outcome_ = Outcome::kOk;
};

// The length comes from libpq instead of from a terminating zero. The row and column must exist,
// so callers check the row count first.
std::string Cell(const Result& r, int row, int col) {
    return std::string(PQgetvalue(r.get(), row, col), size_t(PQgetlength(r.get(), row, col)));
}
int64_t Int(const Result& r, int row, int col) { return std::strtoll(PQgetvalue(r.get(), row, col), nullptr, 10); }

Params EntryParams(const PublicEntry& e) {
    return {e.id, e.name, e.address, e.phone, e.fax, e.email, e.web, Text(e.t0), Text(e.t1)};
}

// Reads row 0, with `first` as the column of the id; the seven texts and the two times follow in
// the order of KX_ENTRY_COLUMNS.
void ReadEntry(const Result& r, int first, PublicEntry* e) {
    std::string* texts[] = {&e->id, &e->name, &e->address, &e->phone, &e->fax, &e->email, &e->web};
    for (int i = 0; i < 7; ++i) *texts[i] = Cell(r, 0, first + i);
    e->t0 = uint32_t(Int(r, 0, first + 7));
    e->t1 = uint32_t(Int(r, 0, first + 8));
}

// bytea travels in PostgreSQL's hex form: "\x" and two digits a byte.
std::string ByteaHex(const void* data, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s = "\\x";
    // Unsigned, so that a byte of 0x80 or more gives a valid index: the bytes 00 AF become
    // "\x00af". The hex form has no zero bytes and so can be bound as a text parameter.
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) s += d[p[i] >> 4], s += d[p[i] & 15];
    return s;
}
std::optional<std::string> FromByteaHex(std::string_view s) {
    // The bare prefix "\x" is a valid empty value; an odd length or another prefix, as from a
    // server set to a different bytea output, gives nullopt.
    if (s.size() < 2 || s.size() % 2 || s.substr(0, 2) != "\\x") return std::nullopt;
    std::string out;
    for (size_t i = 2; i < s.size(); i += 2) out += char(std::stoi(std::string(s.substr(i, 2)), nullptr, 16));
    return out;
}

// The log's nodes as one transaction sees them, fetched a batch at a time:
// the positions a proof needs do not depend on the hashes, so a first pass
// learns them and one query fetches them all.
class TxNodes : public LogNodeSource {
public:
    explicit TxNodes(Tx& tx) : tx_(tx) {}
    // Answers from the cache, else notes the position while recording, else asks for this one
    // node. A node that is missing or not 32 bytes long gives nullopt, as does a failed
    // transaction.
    std::optional<tlog::Hash> Node(unsigned level, uint64_t index) const override {
        auto it = cache_.find({level, index});
        if (it != cache_.end()) return it->second;
        if (recording_) {
            wanted_.push_back({level, index});
            return tlog::Hash{};
        }
        Result r = tx_.Run("SELECT hash FROM log_nodes WHERE level = $1 AND idx = $2",
                           {Text(level), Text(int64_t(index))});
        if (!tx_.Row(r)) return std::nullopt;
        auto bytes = FromByteaHex(Cell(r, 0, 0));
        if (!bytes || bytes->size() != 32) return std::nullopt;
        tlog::Hash h;
        std::memcpy(h.data(), bytes->data(), 32);
        cache_[{level, index}] = h;
        return h;
    }
    // Runs `compute` once to learn what it reads, fetches that, runs it again.
    template <class F>
    auto Batched(F compute) -> decltype(compute(*this)) {
        // `compute` runs twice, so it must have no side effects and has to ask for the same
        // positions whatever the hashes are. A position the first pass missed is still fetched
        // singly in the second.
        recording_ = true;
        compute(*this);
        recording_ = false;
        if (!wanted_.empty()) {
            // Two arrays of equal length, which unnest pairs by position: the nodes (0, 4) and (2,
            // 0) become "{0,2}" and "{4,0}".
            std::string levels = "{", indexes = "{";
            for (size_t i = 0; i < wanted_.size(); ++i) {
                levels += (i ? "," : "") + Text(wanted_[i].first);
                indexes += (i ? "," : "") + Text(int64_t(wanted_[i].second));
            }
            Result r = tx_.Run("SELECT n.level, n.idx, n.hash FROM log_nodes n"
                               " JOIN unnest($1::int[], $2::bigint[]) AS w(level, idx)"
                               " ON n.level = w.level AND n.idx = w.idx",
                               {levels + "}", indexes + "}"});
            for (int i = 0; r && i < PQntuples(r.get()); ++i) {
                auto bytes = FromByteaHex(Cell(r, i, 2));
                if (!bytes || bytes->size() != 32) continue;
                tlog::Hash h;
                std::memcpy(h.data(), bytes->data(), 32);
                cache_[{unsigned(Int(r, i, 0)), uint64_t(Int(r, i, 1))}] = h;
            }
            wanted_.clear();
        }
        return compute(*this);
    }

private:
    Tx& tx_;
    // Mutable, because Node is const in the interface but has to remember what it fetched or still
    // wants.
    mutable std::map<std::pair<unsigned, uint64_t>, tlog::Hash> cache_;
    mutable std::vector<std::pair<unsigned, uint64_t>> wanted_;
    bool recording_ = false;
};

uint64_t LogSizeIn(Tx& tx) {
    // Leaves are numbered from 0 without gaps, so the highest index plus one is the size: leaves 0
    // to 4 give 5, an empty log 0. A failed query gives 0 too, which the outcome of the
    // transaction tells apart.
    Result r = tx.Run("SELECT COALESCE(MAX(idx) + 1, 0) FROM log_leaves");
    return tx.Row(r) ? uint64_t(Int(r, 0, 0)) : 0;
}

bool AppendLeafIn(Tx& tx, const net::LogLeaf& leaf) {
    // The new leaf's index is the present size. Two servers that both read 5 would both add leaf
    // 5; the second gets a serialization failure or a duplicate key, and Change runs it again to
    // read 6.
    const uint64_t index = LogSizeIn(tx);
    const std::string text = net::FormatLogLeaf(leaf);
    TxNodes nodes(tx);
    auto added = NodesForAppend(nodes, index, tlog::LeafHash(text));
    if (!added) {
        // Marks the transaction itself as failed, so that the directory change made beside the
        // leaf is rolled back too. The callers can therefore ignore the returned value.
        tx.Fail();
        return false;
    }
    tx.Run("INSERT INTO log_leaves(idx, leaf) VALUES ($1, $2)", {Text(int64_t(index)), ByteaHex(text.data(), text.size())});
    for (const LogNode& n : *added)
        tx.Run("INSERT INTO log_nodes(level, idx, hash) VALUES ($1, $2, $3)",
               {Text(n.level), Text(int64_t(n.index)), ByteaHex(n.hash.data(), 32)});
    // Points at the newest leaf of the id, where ProofOf starts; older leaves of the id remain in
    // the log.
    tx.Run("INSERT INTO log_last(id, idx) VALUES ($1, $2) ON CONFLICT (id) DO UPDATE SET idx = EXCLUDED.idx",
           {leaf.id, Text(int64_t(index))});
    return tx.outcome() == Outcome::kOk;
}

// Changes go through Change; reads go through Read, or through Single where one statement or
// unchanging log nodes suffice. Each call takes a connection of its own, so calls from several
// threads share just the idle list and the cache of roots.
class PostgresStore final : public IdStore {
public:
    bool Open(const std::string& conninfo, std::string* error) {
        conninfo_ = conninfo;
        auto c = Connect(error);
        if (!c) return false;
        Outcome o;
        Result r = c->Run("SELECT version FROM schema_version", {}, &o);
        // In a database never migrated the query fails for want of the table, which counts as
        // version 0. A version newer than this server's is refused as well as an older one.
        const int version = r && PQntuples(r.get()) ? int(Int(r, 0, 0)) : 0;
        if (version != kSchemaVersion) {
            *error = "the PostgreSQL store has schema version " + std::to_string(version) + ", this server needs " +
                     std::to_string(kSchemaVersion) + ": run kestrix-idserver --migrate --store URL first";
            return false;
        }
        // The connection that made the check is kept for the first request.
        Release(std::move(c));
        return true;
    }

    PublicEntry Find(const std::string& id) override {
        PublicEntry e;
        e.id = id;
        // One statement, so one snapshot: the entry, or whether one is pending.
        Single([&](Tx& tx) {
            // The second half fills up with empty texts and zeros to the same 15 columns as the
            // first, as UNION ALL demands.
            Result r = tx.Run("SELECT " KX_ENTRY_COLUMNS ", state, confirmed, published_at, revoked_at,"
                              " email_verified, erased FROM entries WHERE id = $1"
                              " UNION ALL SELECT id, '', '', '', '', '', '', 0, 0, 'pending', 0, 0, 0, 0, 0"
                              " FROM pending WHERE id = $1 LIMIT 1",
                              {id});
            if (!tx.Row(r)) return;
            // Column 9 is the state, after the nine shared columns. For a pending addition the
            // caller learns the status alone; the data it claims is not confirmed yet and stays
            // out of the answer.
            if (Cell(r, 0, 9) == "pending") {
                e.status = EntryStatus::kPending;
                return;
            }
            ReadEntry(r, 0, &e);
            e.status = Cell(r, 0, 9) == "revoked" ? EntryStatus::kRevoked : EntryStatus::kPublished;
            e.confirmed = Int(r, 0, 10) != 0;
            e.publishedAt = Int(r, 0, 11);
            e.revokedAt = Int(r, 0, 12);
            e.emailVerified = Int(r, 0, 13) != 0;
            e.erased = Int(r, 0, 14) != 0;
        });
        return e;
    }

    StoreResult AddPending(const PendingEntry& p, const AppliedRequest& applied,
                           const std::vector<OutgoingMail>& mails, Quotas* quotas) override {
        // The order of the checks matters: a replay is refused before the quotas and uses none up,
        // while a request found stale after them has already been counted.
        return Change([&](Tx& tx) {
            const std::string& id = p.entry.id;
            if (State(tx, id) == "revoked") return StoreResult::kRevoked;
            if (Applied(tx, id, applied.digest)) return StoreResult::kReplayed;
            if (const StoreResult q = QuotasIn(tx, quotas); q != StoreResult::kOk) return q;
            // Only a pending addition signed later wins. With one signed at 100, a request signed
            // at 90 is stale, while one signed at 100 or 110 replaces it.
            if (tx.Row(tx.Run("SELECT 1 FROM pending WHERE id = $1 AND signed_at > $2", {id, Text(p.signedAt)})))
                return StoreResult::kStale;
            // The nine entry columns first, then the five values added below as $10 to $14; the
            // order has to match the column list of the INSERT.
            Params v = EntryParams(p.entry);
            for (const std::string& s : {p.contactEmail, p.confirmationCode, Text(p.submittedAt), Text(p.signedAt),
                                         Text(p.entry.emailVerified ? 1 : 0)})
                v.push_back(s);
            // One pending addition per id: a new one replaces the data and the code together, so
            // the code of the earlier mail no longer confirms anything.
            tx.Run("INSERT INTO pending(" KX_ENTRY_COLUMNS ", contact_email, code, submitted_at, signed_at,"
                   " email_verified) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)"
                   " ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name, address = EXCLUDED.address,"
                   " phone = EXCLUDED.phone, fax = EXCLUDED.fax, email = EXCLUDED.email, web = EXCLUDED.web,"
                   " t0 = EXCLUDED.t0, t1 = EXCLUDED.t1, contact_email = EXCLUDED.contact_email,"
                   " code = EXCLUDED.code, submitted_at = EXCLUDED.submitted_at, signed_at = EXCLUDED.signed_at,"
                   " email_verified = EXCLUDED.email_verified",
                   v);
            if (!p.emailToken.empty())
                tx.Run("INSERT INTO address_links(token, id, email, created_at) VALUES ($1, $2, $3, $4)"
                       " ON CONFLICT (token) DO UPDATE SET id = EXCLUDED.id, email = EXCLUDED.email,"
                       " created_at = EXCLUDED.created_at",
                       {p.emailToken, id, p.entry.email, Text(p.submittedAt)});
            // Queued in the same transaction as the addition, so neither exists without the other.
            // With the submission time as next_at the mails are due at once.
            for (const OutgoingMail& m : mails)
                tx.Run("INSERT INTO mails(entry_id, recipient, message, attempts, next_at) VALUES ($1, $2, $3, 0, $4)",
                       {id, m.to, m.message, Text(p.submittedAt)});
            MarkApplied(tx, id, applied);
            return StoreResult::kOk;
        });
    }

    StoreResult Confirm(const std::string& id, const std::string& code, const AppliedRequest& applied,
                        int64_t now, int64_t expiredBefore, Quotas* quotas) override {
        return Change([&](Tx& tx) {
            if (State(tx, id) == "revoked") return StoreResult::kRevoked;
            if (Applied(tx, id, applied.digest)) return StoreResult::kReplayed;
            if (const StoreResult q = QuotasIn(tx, quotas); q != StoreResult::kOk) return q;
            // The cutoff is checked here because Expire may not have run yet. With expiredBefore
            // at 1000, an addition submitted at 999 is no longer pending, one at 1000 still is.
            Result s = tx.Run("SELECT " KX_ENTRY_COLUMNS ", code, contact_email, email_verified FROM pending"
                              " WHERE id = $1 AND submitted_at >= $2",
                              {id, Text(expiredBefore)});
            // Separates a failed query from an empty one. Change goes by the transaction's outcome
            // after a failure and may run the body again, whatever is returned here.
            if (tx.outcome() != Outcome::kOk) return StoreResult::kFailed;
            if (!tx.Row(s)) return StoreResult::kNotPending;
            PublicEntry e;
            ReadEntry(s, 0, &e);
            // The pending row stays, so the right code can still follow. This refusal is
            // committed, which keeps the quota count, so that wrong guesses use the quota up.
            if (Cell(s, 0, 9) != code) return StoreResult::kWrongCode;
            // The numbers went to the contact address: answering them verifies it.
            e.emailVerified = Int(s, 0, 11) != 0 || (!e.email.empty() && e.email == Cell(s, 0, 10));
            Params v = EntryParams(e);
            v.push_back(Text(now));
            v.push_back(Text(e.emailVerified ? 1 : 0));
            // An id that is already published gets the new data and a new published_at. A revoked
            // one cannot be brought back this way: its state was read at the top of the same
            // serializable transaction.
            tx.Run("INSERT INTO entries(" KX_ENTRY_COLUMNS ", state, confirmed, published_at, revoked_at,"
                   " email_verified, erased) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 'published', 1, $10, 0, $11, 0)"
                   " ON CONFLICT (id) DO UPDATE SET name = EXCLUDED.name, address = EXCLUDED.address,"
                   " phone = EXCLUDED.phone, fax = EXCLUDED.fax, email = EXCLUDED.email, web = EXCLUDED.web,"
                   " t0 = EXCLUDED.t0, t1 = EXCLUDED.t1, state = 'published', confirmed = 1,"
                   " published_at = EXCLUDED.published_at, revoked_at = 0,"
                   " email_verified = EXCLUDED.email_verified, erased = 0",
                   v);
            // Makes the code good for one confirmation.
            tx.Run("DELETE FROM pending WHERE id = $1", {id});
            MarkApplied(tx, id, applied);
            // Last in the same transaction, so the log has a leaf for each publication that takes
            // effect and none for one rolled back.
            AppendLeafIn(tx, {id, net::LogEvent::kPublished, now, RequestDigest(applied.digest)});
            return StoreResult::kOk;
        });
    }

    StoreResult Revoke(const PublicEntry& entry, const AppliedRequest& applied, int64_t now) override {
        return Change([&](Tx& tx) { return RevokeIn(tx, entry, applied, now); });
    }

    StoreResult Erase(const PublicEntry& entry, const AppliedRequest& applied, int64_t now) override {
        return Change([&](Tx& tx) {
            // Revoking first makes sure that a row exists to be blanked, even for an id the
            // directory did not know.
            const StoreResult r = RevokeIn(tx, entry, applied, now);
            if (r != StoreResult::kOk) return r;
            // Read before the UPDATE sets it to 1, or every erasure would look like a repeated
            // one.
            Result erased = tx.Run("SELECT erased FROM entries WHERE id = $1", {entry.id});
            const bool already = tx.Row(erased) && Int(erased, 0, 0) != 0;
            // The id, the times and the revoked state stay, so the revocation can still be looked
            // up after the personal data is gone.
            tx.Run("UPDATE entries SET name = '', address = '', phone = '', fax = '', email = '', web = '',"
                   " email_verified = 0, erased = 1 WHERE id = $1",
                   {entry.id});
            tx.Run("DELETE FROM mails WHERE entry_id = $1", {entry.id});
            tx.Run("DELETE FROM address_links WHERE id = $1", {entry.id});
            // Erasing a published entry adds two leaves, kRevoked and then kErased; erasing a
            // revoked one adds kErased alone, and a repetition adds none.
            if (!already) AppendLeafIn(tx, {entry.id, net::LogEvent::kErased, now, RequestDigest(applied.digest)});
            return StoreResult::kOk;
        });
    }

    StoreResult VerifyAddress(const std::string& token, std::string* id) override {
        return Change([&](Tx& tx) {
            Result s = tx.Run("SELECT id, email FROM address_links WHERE token = $1", {token});
            if (tx.outcome() != Outcome::kOk) return StoreResult::kFailed;
            if (!tx.Row(s)) return StoreResult::kUnknownToken;
            *id = Cell(s, 0, 0);
            const std::string email = Cell(s, 0, 1);
            // The address must still be the one the link was sent for. If the entry has another by
            // now, or is revoked, it is left alone; the link is used up and the result is kOk all
            // the same.
            tx.Run("UPDATE entries SET email_verified = 1 WHERE id = $1 AND email = $2 AND state = 'published'",
                   {*id, email});
            // A pending addition keeps the mark until Confirm copies it into the published entry.
            tx.Run("UPDATE pending SET email_verified = 1 WHERE id = $1 AND email = $2", {*id, email});
            tx.Run("DELETE FROM address_links WHERE token = $1", {token});
            return StoreResult::kOk;
        });
    }

    // A claim moves next_at to the end of the lease instead of deleting the mail. Claimed at 1000
    // with a lease of 300, it is due again at 1300 unless MailsDone or MailRetry came first. So a
    // worker that dies loses no mail, but one may be sent twice.
    std::vector<QueuedMail> ClaimMails(int64_t now, int64_t lease, int limit) override {
        std::vector<QueuedMail> claimed;
        const StoreResult r = Change([&](Tx& tx) {
            // Change may run this body several times; without this, rows of a failed attempt would
            // stay in the list.
            claimed.clear();
            // SKIP LOCKED: another process's worker claiming at the same time takes other mails.
            Result s = tx.Run("SELECT seq, recipient, message, attempts FROM mails WHERE next_at <= $1"
                              " ORDER BY next_at, seq LIMIT $2 FOR UPDATE SKIP LOCKED",
                              {Text(now), Text(limit)});
            const int rows = s ? PQntuples(s.get()) : 0;
            for (int row = 0; row < rows; ++row) {
                QueuedMail m;
                m.seq = Int(s, row, 0);
                m.mail.to = Cell(s, row, 1);
                m.mail.message = Cell(s, row, 2);
                m.attempts = int(Int(s, row, 3));
                claimed.push_back(std::move(m));
            }
            for (const QueuedMail& m : claimed) {
                tx.Run("UPDATE mails SET next_at = $2 WHERE seq = $1", {Text(m.seq), Text(now + lease)});
            }
            return StoreResult::kOk;
        });
        // The leases were rolled back then, so another worker may claim the same mails; they must
        // not be sent from here.
        if (r != StoreResult::kOk) claimed.clear();
        return claimed;
    }

    // A failure is not reported. The mails then remain queued and come up again when their lease
    // ends.
    void MailsDone(const std::vector<int64_t>& seqs) override {
        if (seqs.empty()) return;
        Change([&](Tx& tx) {
            for (int64_t seq : seqs) tx.Run("DELETE FROM mails WHERE seq = $1", {Text(seq)});
            return StoreResult::kOk;
        });
    }

    // Replaces the lease with the time of the next attempt. If the mail has been deleted
    // meanwhile, by an erasure for instance, no row matches and nothing happens.
    void MailRetry(int64_t seq, int attempts, int64_t at) override {
        Change([&](Tx& tx) {
            tx.Run("UPDATE mails SET attempts = $2, next_at = $3 WHERE seq = $1", {Text(seq), Text(attempts), Text(at)});
            return StoreResult::kOk;
        });
    }

    int64_t QueuedMails() override { return Count("SELECT count(*) FROM mails"); }
    int64_t EntryCount() override { return Count("SELECT count(*) FROM entries"); }

    int64_t Take(const std::string& key, uint32_t limit, int64_t window, int64_t now) override {
        // A limit of 0 switches the counting off: the event passes and the database is not asked.
        if (limit == 0) return 0;
        int64_t wait = 1;  // a store that cannot count lets nothing through
        Change([&](Tx& tx) {
            // Assigned anew in each attempt of Change. A -1 from TakeIn becomes kFailed for the
            // transaction and a wait of one second for the caller.
            wait = TakeIn(tx, {key, limit, window}, now);
            return wait < 0 ? StoreResult::kFailed : StoreResult::kOk;
        });
        return wait < 0 ? 1 : wait;
    }

    void Expire(int64_t now, int64_t pendingBefore, int64_t appliedBefore) override {
        Change([&](Tx& tx) {
            tx.Run("DELETE FROM pending WHERE submitted_at < $1", {Text(pendingBefore)});
            tx.Run("DELETE FROM address_links WHERE created_at < $1", {Text(pendingBefore)});
            // A digest removed here is no longer recognised as a replay, so the cutoff must lie
            // before the oldest signature time that requests are still accepted with.
            tx.Run("DELETE FROM applied WHERE signed_at < $1", {Text(appliedBefore)});
            // The same limit as in TakeIn, which starts an ended window afresh anyway; removing
            // the row changes no count.
            tx.Run("DELETE FROM counters WHERE window_end <= $1", {Text(now)});
            return StoreResult::kOk;
        });
    }

    std::optional<LogHead> Head() override {
        std::optional<LogHead> head;
        Read([&](Tx& tx) {
            const uint64_t size = LogSizeIn(tx);
            if (auto root = Root(tx, size)) head = LogHead{size, *root};
        });
        return head;
    }

    // The log only grows and a stored node never changes, so the nodes a
    // tree of a given size needs read the same in any later state: no
    // snapshot is needed, only the size read together with the leaf.
    std::optional<EntryLogProof> ProofOf(const std::string& id, bool withPath, uint64_t atSize,
                                         PublicEntry* entry) override {
        // Filled in even where no proof follows, for example for an id that is pending and has no
        // leaf yet.
        if (entry) *entry = Find(id);
        std::optional<EntryLogProof> proof;
        Single([&](Tx& tx) {
            Result last = tx.Run("SELECT l.idx, v.leaf, (SELECT COALESCE(MAX(idx) + 1, 0) FROM log_leaves)"
                                 " FROM log_last l JOIN log_leaves v ON v.idx = l.idx WHERE l.id = $1",
                                 {id});
            if (!tx.Row(last)) return;
            EntryLogProof p;
            p.index = uint64_t(Int(last, 0, 0));
            auto leaf = FromByteaHex(Cell(last, 0, 1));
            p.head.size = uint64_t(Int(last, 0, 2));
            // The asked size is used if it includes the leaf and lies below the present size. For
            // leaf 5 in a log of 12, atSize 8 gives a proof for 8, while 0, 5 and 20 give one for
            // 12.
            if (atSize > p.index && atSize < p.head.size) p.head.size = atSize;
            auto root = Root(tx, p.head.size);
            if (!leaf || !root) return;
            if (withPath) {
                TxNodes nodes(tx);
                auto path = nodes.Batched([&](const LogNodeSource& n) { return InclusionProof(n, p.index, p.head.size); });
                if (!path) return;
                p.inclusion = *path;
            }
            p.leaf = *leaf;
            p.head.root = *root;
            // Set after each needed part was found, so the caller gets a complete proof or none.
            proof = std::move(p);
        });
        return proof;
    }

    std::optional<std::vector<tlog::Hash>> Consistency(uint64_t size1, uint64_t size2) override {
        std::optional<std::vector<tlog::Hash>> proof;
        Read([&](Tx& tx) {
            // A size beyond the log gives no proof. After a failed query the size reads as 0, and
            // a larger size2 is turned away here as well.
            if (size2 > LogSizeIn(tx)) return;
            TxNodes nodes(tx);
            proof = nodes.Batched([&](const LogNodeSource& n) { return ConsistencyProof(n, size1, size2); });
        });
        return proof;
    }

    std::optional<std::vector<std::string>> Leaves(uint64_t start, uint64_t end) override {
        std::optional<std::vector<std::string>> leaves;
        Read([&](Tx& tx) {
            // The range is half open: 3 to 5 means leaves 3 and 4. Equal bounds within the log
            // give an empty list, which differs from the nullopt for a range that does not fit.
            if (start > end || end > LogSizeIn(tx)) return;
            Result r = tx.Run("SELECT leaf FROM log_leaves WHERE idx >= $1 AND idx < $2 ORDER BY idx",
                              {Text(int64_t(start)), Text(int64_t(end))});
            // A count other than the one asked for means a gap or a failure; a shortened list
            // would shift the indexes the caller assumes.
            if (!r || uint64_t(PQntuples(r.get())) != end - start) return;
            std::vector<std::string> out;
            for (int i = 0; i < PQntuples(r.get()); ++i) {
                auto leaf = FromByteaHex(Cell(r, i, 0));
                if (!leaf) return;
                out.push_back(std::move(*leaf));
            }
            leaves = std::move(out);
        });
        return leaves;
    }

private:
    std::optional<tlog::Hash> Root(Tx& tx, uint64_t size) {
        // The root for a given size does not change as the log grows, so cached ones need no
        // clearing. Head and ProofOf are the callers, both reading committed data, so no root of a
        // rolled-back append gets in.
        if (auto known = roots_.Get(size)) return known;
        TxNodes nodes(tx);
        auto root = nodes.Batched([&](const LogNodeSource& n) { return RootHash(n, size); });
        if (root) roots_.Put(size, *root);
        return root;
    }

    // `error` may be null, as it is when Acquire calls. libpq hands out an object for a failed
    // attempt too, which has to be finished to free it.
    std::unique_ptr<Connection> Connect(std::string* error) {
        PGconn* c = PQconnectdb(conninfo_.c_str());
        if (!c || PQstatus(c) != CONNECTION_OK) {
            if (error) *error = c ? PQerrorMessage(c) : "out of memory";
            if (error && !error->empty() && error->back() == '\n') error->pop_back();
            PQfinish(c);
            return nullptr;
        }
        return std::make_unique<Connection>(c);
    }

    std::unique_ptr<Connection> Acquire() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The connection used last comes first. A broken one is closed when `c` goes out of
            // scope, and the loop tries the next.
            while (!idle_.empty()) {
                auto c = std::move(idle_.back());
                idle_.pop_back();
                if (PQstatus(c->get()) == CONNECTION_OK) return c;
            }
        }
        // Outside the lock, so that a slow connection attempt does not hold up threads that could
        // use or return an idle one.
        return Connect(nullptr);
    }

    void Release(std::unique_ptr<Connection> c) {
        // A connection still inside a transaction is closed instead of kept, which makes the
        // server roll back; the next user would otherwise carry on in a stranger's transaction.
        if (!c || PQstatus(c->get()) != CONNECTION_OK || PQtransactionStatus(c->get()) != PQTRANS_IDLE) return;
        std::lock_guard<std::mutex> lock(mutex_);
        // Limits the idle connections to 16, not the open ones: under load more are opened, and
        // the surplus is closed on return.
        if (idle_.size() < 16) idle_.push_back(std::move(c));
    }

    // One change in one SERIALIZABLE transaction, tried again from the start
    // (after a short random pause) while PostgreSQL says another won the race.
    template <class F>
    StoreResult Change(F body) {
        // One generator per thread needs no lock and gives the competing threads different pauses,
        // so that they do not collide again in step.
        thread_local std::minstd_rand jitter(std::random_device{}());
        for (int attempt = 0; attempt < 50; ++attempt) {
            auto c = Acquire();
            if (!c) return StoreResult::kFailed;
            Outcome begun;
            c->Run("BEGIN ISOLATION LEVEL SERIALIZABLE", {}, &begun);
            if (begun != Outcome::kOk) return StoreResult::kFailed;
            Tx tx(*c);
            // The body can run up to 50 times, so it must reset what it captured and do nothing
            // outside the database.
            StoreResult r = body(tx);
            Outcome end = tx.outcome();
            // A refusal has written nothing but its quotas' counts, which stay.
            if (end == Outcome::kOk) c->Run(r == StoreResult::kFailed ? "ROLLBACK" : "COMMIT", {}, &end);
            // COMMIT itself can report a serialization failure, so `end` is judged after it and
            // the body's answer counts only once it has succeeded. A kFailed from the body ends
            // with a ROLLBACK and is returned without a retry.
            if (end == Outcome::kOk) {
                Release(std::move(c));
                return r;
            }
            // A separate outcome, so that the ROLLBACK does not overwrite the reason that decides
            // about the retry.
            Outcome ignored;
            c->Run("ROLLBACK", {}, &ignored);
            Release(std::move(c));
            if (end == Outcome::kFailed) return StoreResult::kFailed;
            // The connection is already back, so a waiting writer holds none. The pause stays
            // below 200 microseconds at first, 1600 at attempt 3 and 12800 from attempt 6 on.
            std::this_thread::sleep_for(std::chrono::microseconds(jitter() % (200 << std::min(attempt, 6))));
        }
        return StoreResult::kFailed;
    }

    // Reads outside a transaction: each statement is its own snapshot.
    template <class F>
    void Single(F body) {
        auto c = Acquire();
        if (!c) return;
        // A failure is not reported and nothing is retried: the body leaves its results at the
        // values they had before.
        Tx tx(*c);
        body(tx);
        Release(std::move(c));
    }

    // Reads in one REPEATABLE READ snapshot, so what they read agrees.
    template <class F>
    bool Read(F body) {
        auto c = Acquire();
        if (!c) return false;
        Outcome o;
        c->Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, &o);
        if (o != Outcome::kOk) return false;
        Tx tx(*c);
        // Runs once: in PostgreSQL a read-only transaction at this level gets no serialization
        // failure from concurrent writers.
        body(tx);
        const bool ok = tx.outcome() == Outcome::kOk;
        c->Run(ok ? "COMMIT" : "ROLLBACK", {}, &o);
        Release(std::move(c));
        return ok;
    }

    int64_t Count(const char* sql) {
        // Also the answer when the read fails, so 0 does not prove an empty table.
        int64_t n = 0;
        Read([&](Tx& tx) {
            Result r = tx.Run(sql);
            if (tx.Row(r)) n = Int(r, 0, 0);
        });
        return n;
    }

    static std::string State(Tx& tx, const std::string& id) {
        // An unknown id and a failed query both give the empty text; RevokeIn checks the outcome
        // before it takes this to mean unknown.
        Result r = tx.Run("SELECT state FROM entries WHERE id = $1", {id});
        return tx.Row(r) ? Cell(r, 0, 0) : "";
    }
    static bool Applied(Tx& tx, const std::string& id, const std::string& digest) {
        return tx.Row(tx.Run("SELECT 1 FROM applied WHERE id = $1 AND digest = $2", {id, digest}));
    }
    static void MarkApplied(Tx& tx, const std::string& id, const AppliedRequest& a) {
        // RevokeIn does not look for a replay first, so a revocation sent twice arrives here with
        // a digest already stored, which must not fail as a duplicate key.
        tx.Run("INSERT INTO applied(id, digest, signed_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
               {id, a.digest, Text(a.signedAt)});
    }

    // Counts one event of the quota and returns 0, or the seconds until its
    // window ends when it is used up; -1 on a store error.
    static int64_t TakeIn(Tx& tx, const Quota& q, int64_t now) {
        int64_t end = 0, count = 0;
        Result s = tx.Run("SELECT window_end, count FROM counters WHERE key = $1", {q.key});
        if (tx.Row(s)) {
            end = Int(s, 0, 0);
            count = Int(s, 0, 1);
        }
        // Has to come before the window test: after a failed read `end` is still 0 and would pass
        // for a counter that does not exist yet.
        if (tx.outcome() != Outcome::kOk) return -1;
        // With a limit of 3 and a window of 60, the first event at 1000 sets the end to 1060. A
        // fourth at 1010 is told to wait 50 seconds, and one at 1060 starts a new window. A
        // missing row has end 0 and starts one too.
        if (end <= now) {
            end = now + q.window;
            count = 0;
        }
        // At least 1, because 0 would mean allowed. A refused event is not counted and does not
        // move the end of the window.
        if (count >= q.limit) return end - now < 1 ? 1 : end - now;
        tx.Run("INSERT INTO counters(key, window_end, count) VALUES ($1, $2, $3) ON CONFLICT (key)"
               " DO UPDATE SET window_end = EXCLUDED.window_end, count = EXCLUDED.count",
               {q.key, Text(end), Text(count + 1)});
        return tx.outcome() == Outcome::kOk ? 0 : -1;
    }

    static StoreResult QuotasIn(Tx& tx, Quotas* quotas) {
        return TakeQuotasWith(quotas, [&tx](const Quota& q, int64_t now) { return TakeIn(tx, q, now); });
    }

    static StoreResult RevokeIn(Tx& tx, const PublicEntry& entry, const AppliedRequest& applied, int64_t now) {
        // The state before this change; the leaf at the end depends on it, so it must not be read
        // again after the updates.
        const std::string state = State(tx, entry.id);
        if (tx.outcome() != Outcome::kOk) return StoreResult::kFailed;
        if (state.empty()) {
            // Never confirmed: the revocation is shown, the name it claims is not.
            Params v = EntryParams(entry);
            v.push_back(Text(now));
            tx.Run("INSERT INTO entries(" KX_ENTRY_COLUMNS ", state, confirmed, published_at, revoked_at,"
                   " email_verified, erased) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 'revoked', 0, 0, $10, 0, 0)",
                   v);
        } else if (state == "published") {
            // The published data and published_at stay as they are; blanking them is left to
            // Erase.
            tx.Run("UPDATE entries SET state = 'revoked', revoked_at = $2 WHERE id = $1", {entry.id, Text(now)});
        }  // revoked already: the first revocation's time stands
        // An addition still waiting must not be confirmed after the revocation.
        tx.Run("DELETE FROM pending WHERE id = $1", {entry.id});
        MarkApplied(tx, entry.id, applied);
        // A repeated revocation succeeds but adds no second leaf.
        if (state != "revoked") AppendLeafIn(tx, {entry.id, net::LogEvent::kRevoked, now, RequestDigest(applied.digest)});
        return StoreResult::kOk;
    }

    // Set in Open before the store is handed out and only read afterwards, so it needs no lock.
    std::string conninfo_;
    RootCache roots_;
    // Guards the idle list. It is not held while a statement runs.
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace

// Searching backwards from position 0 can match at the very start alone, which makes this a test
// for the prefix.
bool IsPostgresStoreUrl(const std::string& store) {
    return store.rfind("postgresql://", 0) == 0 || store.rfind("postgres://", 0) == 0;
}

// The store is handed out only after the connection and the schema version were checked; otherwise
// the caller gets null and the reason in `error`, which must not be null.
std::unique_ptr<IdStore> OpenPostgresStore(const std::string& url, std::string* error) {
    auto store = std::make_unique<PostgresStore>();
    if (!store->Open(url, error)) return nullptr;
    return store;
}

bool MigratePostgresStore(const std::string& url, std::string* report) {
    PGconn* raw = PQconnectdb(url.c_str());
    // Takes over the raw connection before the check, so it is closed on each way out, also after
    // a failed attempt.
    Connection c(raw);
    if (!raw || PQstatus(raw) != CONNECTION_OK) {
        *report = raw ? PQerrorMessage(raw) : "out of memory";
        return false;
    }
    Outcome o;
    // One migrator at a time, whichever server runs it.
    c.Run("BEGIN", {}, &o);
    // Held until the transaction ends. A second migrator waits here and then reads the version the
    // first one committed, so it does not apply the same migration again.
    c.Run("SELECT pg_advisory_xact_lock(7734071)", {}, &o);
    c.Run("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)", {}, &o);
    Result r = c.Run("SELECT version FROM schema_version", {}, &o);
    // The steps before need no checks of their own: after a failure inside the transaction the
    // following statements fail too, and `o` still shows it here.
    int version = r && PQntuples(r.get()) ? int(Int(r, 0, 0)) : 0;
    const int from = version;
    // The first run puts in the single row that the UPDATE below changes.
    if (o == Outcome::kOk && (!r || PQntuples(r.get()) == 0)) c.Run("INSERT INTO schema_version VALUES (0)", {}, &o);
    for (; o == Outcome::kOk && version < kSchemaVersion; ++version) {
        // PQexec, because a migration holds several statements in one text, which a prepared
        // statement cannot. They run inside the open transaction, and since PostgreSQL can roll
        // back table changes, a failure leaves the old schema whole.
        Result applied(PQexec(raw, kMigrations[version]));
        if (!applied || PQresultStatus(applied.get()) != PGRES_COMMAND_OK) {
            *report = "migration " + std::to_string(version + 1) + " failed: " + PQerrorMessage(raw);
            o = Outcome::kFailed;
            break;
        }
        // `version` is still the old number here: after kMigrations[0] the table says 1. If this
        // fails, the loop ends on its condition.
        c.Run("UPDATE schema_version SET version = $1", {Text(version + 1)}, &o);
    }
    if (o != Outcome::kOk) {
        // Keeps the message naming the migration if there is one. Otherwise libpq's text has to be
        // taken now, before the ROLLBACK replaces it.
        if (report->empty()) *report = PQerrorMessage(raw);
        Outcome ignored;
        c.Run("ROLLBACK", {}, &ignored);
        return false;
    }
    c.Run("COMMIT", {}, &o);
    // Nothing has lasted until the COMMIT succeeds, so success is reported only after it.
    if (o != Outcome::kOk) {
        *report = PQerrorMessage(raw);
        return false;
    }
    *report = from == kSchemaVersion ? "schema version " + std::to_string(version) + ", nothing to migrate"
                                     : "migrated from schema version " + std::to_string(from) + " to " +
                                           std::to_string(version);
    return true;
}

}  // namespace kx::idserver
