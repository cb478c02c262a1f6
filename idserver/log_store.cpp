#include "idserver/log_store.h"

#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace kx::idserver {

const char* const kLogSchema =
    "CREATE TABLE IF NOT EXISTS log_leaves(idx INTEGER PRIMARY KEY, leaf BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS log_nodes(level INTEGER NOT NULL, idx INTEGER NOT NULL, hash BLOB NOT NULL,"
    " PRIMARY KEY(level, idx)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS log_last(id TEXT PRIMARY KEY, idx INTEGER NOT NULL) WITHOUT ROWID;";

namespace {

struct StmtCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

Stmt Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    // Persistent: a proof's node lookups reuse one statement.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) return Stmt();
    return Stmt(s);
}

class SqliteNodes : public LogNodeSource {
public:
    explicit SqliteNodes(sqlite3* db) : s_(Prepare(db, "SELECT hash FROM log_nodes WHERE level = ?1 AND idx = ?2")) {}
    std::optional<tlog::Hash> Node(unsigned level, uint64_t index) const override {
        if (!s_) return std::nullopt;
        sqlite3_reset(s_.get());
        sqlite3_bind_int(s_.get(), 1, int(level));
        sqlite3_bind_int64(s_.get(), 2, int64_t(index));
        if (sqlite3_step(s_.get()) != SQLITE_ROW || sqlite3_column_bytes(s_.get(), 0) != 32) return std::nullopt;
        tlog::Hash h;
        std::memcpy(h.data(), sqlite3_column_blob(s_.get(), 0), 32);
        sqlite3_reset(s_.get());
        return h;
    }

private:
    Stmt s_;
};

}  // namespace

namespace {

// A node lookup through a statement the caller keeps.
class StatementNodes : public LogNodeSource {
public:
    explicit StatementNodes(sqlite3_stmt* s) : s_(s) {}
    std::optional<tlog::Hash> Node(unsigned level, uint64_t index) const override {
        sqlite3_reset(s_);
        sqlite3_bind_int(s_, 1, int(level));
        sqlite3_bind_int64(s_, 2, int64_t(index));
        std::optional<tlog::Hash> h;
        if (sqlite3_step(s_) == SQLITE_ROW && sqlite3_column_bytes(s_, 0) == 32) {
            h.emplace();
            std::memcpy(h->data(), sqlite3_column_blob(s_, 0), 32);
        }
        sqlite3_reset(s_);
        return h;
    }

private:
    sqlite3_stmt* s_;
};

sqlite3_stmt* PrepareKept(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    return s;
}

bool Step(sqlite3_stmt* s) {
    const bool done = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    return done;
}

}  // namespace

LogAppender::LogAppender(sqlite3* db)
    : db_(db),
      size_(PrepareKept(db, "SELECT COALESCE(MAX(idx) + 1, 0) FROM log_leaves")),
      node_(PrepareKept(db, "SELECT hash FROM log_nodes WHERE level = ?1 AND idx = ?2")),
      putLeaf_(PrepareKept(db, "INSERT INTO log_leaves(idx, leaf) VALUES (?1, ?2)")),
      putNode_(PrepareKept(db, "INSERT INTO log_nodes(level, idx, hash) VALUES (?1, ?2, ?3)")),
      putLast_(PrepareKept(db, "INSERT OR REPLACE INTO log_last(id, idx) VALUES (?1, ?2)")) {}

LogAppender::~LogAppender() {
    for (sqlite3_stmt* s : {size_, node_, putLeaf_, putNode_, putLast_}) sqlite3_finalize(s);
}

bool LogAppender::Append(const net::LogLeaf& leaf, uint64_t* indexOut) {
    if (!size_ || !node_ || !putLeaf_ || !putNode_ || !putLast_) return false;
    if (sqlite3_step(size_) != SQLITE_ROW) {
        sqlite3_reset(size_);
        return false;
    }
    const uint64_t index = uint64_t(sqlite3_column_int64(size_, 0));
    sqlite3_reset(size_);
    const std::string text = net::FormatLogLeaf(leaf);
    auto nodes = NodesForAppend(StatementNodes(node_), index, tlog::LeafHash(text));
    if (!nodes) return false;
    sqlite3_bind_int64(putLeaf_, 1, int64_t(index));
    sqlite3_bind_blob(putLeaf_, 2, text.data(), int(text.size()), SQLITE_TRANSIENT);
    if (!Step(putLeaf_)) return false;
    for (const LogNode& n : *nodes) {
        sqlite3_bind_int(putNode_, 1, int(n.level));
        sqlite3_bind_int64(putNode_, 2, int64_t(n.index));
        sqlite3_bind_blob(putNode_, 3, n.hash.data(), 32, SQLITE_TRANSIENT);
        if (!Step(putNode_)) return false;
    }
    sqlite3_bind_text(putLast_, 1, leaf.id.data(), int(leaf.id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(putLast_, 2, int64_t(index));
    if (!Step(putLast_)) return false;
    if (indexOut) *indexOut = index;
    return true;
}

uint64_t LogSize(sqlite3* db) {
    Stmt s = Prepare(db, "SELECT COALESCE(MAX(idx) + 1, 0) FROM log_leaves");
    return s && sqlite3_step(s.get()) == SQLITE_ROW ? uint64_t(sqlite3_column_int64(s.get(), 0)) : 0;
}

std::optional<uint64_t> LastLeafOf(sqlite3* db, const std::string& id) {
    Stmt s = Prepare(db, "SELECT idx FROM log_last WHERE id = ?1");
    if (!s) return std::nullopt;
    sqlite3_bind_text(s.get(), 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    return uint64_t(sqlite3_column_int64(s.get(), 0));
}

std::optional<std::string> LogLeafText(sqlite3* db, uint64_t index) {
    Stmt s = Prepare(db, "SELECT leaf FROM log_leaves WHERE idx = ?1");
    if (!s) return std::nullopt;
    sqlite3_bind_int64(s.get(), 1, int64_t(index));
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    return std::string(static_cast<const char*>(sqlite3_column_blob(s.get(), 0)),
                       size_t(sqlite3_column_bytes(s.get(), 0)));
}

std::optional<tlog::Hash> LogRoot(sqlite3* db, uint64_t size) { return RootHash(SqliteNodes(db), size); }

std::optional<std::vector<tlog::Hash>> LogInclusion(sqlite3* db, uint64_t index, uint64_t size) {
    return InclusionProof(SqliteNodes(db), index, size);
}

std::optional<std::vector<tlog::Hash>> LogConsistency(sqlite3* db, uint64_t size1, uint64_t size2) {
    return ConsistencyProof(SqliteNodes(db), size1, size2);
}

}  // namespace kx::idserver
