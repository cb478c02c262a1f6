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

bool AppendLogLeaf(sqlite3* db, const net::LogLeaf& leaf, uint64_t* indexOut) {
    const uint64_t index = LogSize(db);
    const std::string text = net::FormatLogLeaf(leaf);
    SqliteNodes source(db);
    auto nodes = NodesForAppend(source, index, tlog::LeafHash(text));
    Stmt putLeaf = Prepare(db, "INSERT INTO log_leaves(idx, leaf) VALUES (?1, ?2)");
    Stmt putNode = Prepare(db, "INSERT INTO log_nodes(level, idx, hash) VALUES (?1, ?2, ?3)");
    Stmt putLast = Prepare(db, "INSERT OR REPLACE INTO log_last(id, idx) VALUES (?1, ?2)");
    if (!nodes || !putLeaf || !putNode || !putLast) return false;
    sqlite3_bind_int64(putLeaf.get(), 1, int64_t(index));
    sqlite3_bind_blob(putLeaf.get(), 2, text.data(), int(text.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(putLeaf.get()) != SQLITE_DONE) return false;
    for (const LogNode& n : *nodes) {
        sqlite3_reset(putNode.get());
        sqlite3_bind_int(putNode.get(), 1, int(n.level));
        sqlite3_bind_int64(putNode.get(), 2, int64_t(n.index));
        sqlite3_bind_blob(putNode.get(), 3, n.hash.data(), 32, SQLITE_TRANSIENT);
        if (sqlite3_step(putNode.get()) != SQLITE_DONE) return false;
    }
    sqlite3_bind_text(putLast.get(), 1, leaf.id.data(), int(leaf.id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(putLast.get(), 2, int64_t(index));
    if (sqlite3_step(putLast.get()) != SQLITE_DONE) return false;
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
