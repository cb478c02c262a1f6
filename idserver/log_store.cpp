/*
 * Keeps a Merkle log in three SQLite tables through statements prepared once per object. Append
 * takes the log's size as the new leaf's index, asks NodesForAppend which subtrees that leaf
 * completes, then writes the leaf, those nodes and the ID's last index. LogReader answers from the
 * same tables, lending its node statement to the proof functions through StatementNodes. A
 * statement is reset after use so that it can be bound again, and anything wanted from its row is
 * copied out first.
 */
#include "idserver/log_store.h"

#include <sqlite3.h>

#include <cstring>

namespace kx::idserver {

// `idx` as INTEGER PRIMARY KEY is the rowid itself, so MAX(idx) is found at the end of the table
// without a scan. log_last holds one row per ID, its newest leaf; older leaves stay in log_leaves.
const char* const kLogSchema =
    "CREATE TABLE IF NOT EXISTS log_leaves(idx INTEGER PRIMARY KEY, leaf BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS log_nodes(level INTEGER NOT NULL, idx INTEGER NOT NULL, hash BLOB NOT NULL,"
    " PRIMARY KEY(level, idx)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS log_last(id TEXT PRIMARY KEY, idx INTEGER NOT NULL) WITHOUT ROWID;";

namespace {

// A node lookup through a statement the caller keeps.
class StatementNodes : public LogNodeSource {
public:
    // Borrows the statement: the LogAppender or LogReader that prepared it also finalizes it and
    // must outlive this object.
    explicit StatementNodes(sqlite3_stmt* s) : s_(s) {}
    std::optional<tlog::Hash> Node(unsigned level, uint64_t index) const override {
        // SQLite refuses to bind a statement that is in the middle of a step, hence the reset
        // before the parameters.
        sqlite3_reset(s_);
        sqlite3_bind_int(s_, 1, int(level));
        sqlite3_bind_int64(s_, 2, int64_t(index));
        std::optional<tlog::Hash> h;
        // A blob of another length counts as a missing node, so the copy of 32 bytes cannot run
        // past it and the proof fails instead of using a bad hash.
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

// Gives null when the SQL cannot be prepared, for example because its table does not exist yet;
// the users test for null before they step.
sqlite3_stmt* PrepareKept(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    return s;
}

// For statements that return no row. The reset also follows a failed step, otherwise the next bind
// on this statement would be refused.
bool Step(sqlite3_stmt* s) {
    const bool done = sqlite3_step(s) == SQLITE_DONE;
    sqlite3_reset(s);
    return done;
}

}  // namespace

// The tables of kLogSchema must exist by now. MAX(idx) + 1 is the leaf count because indexes run
// from 0 without gaps: leaves 0 to 4 give 5, and an empty table gives NULL, turned into 0.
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

// Leaf 3, for example, stores nodes (0,3), (1,1) and (2,0). A failure halfway leaves the earlier
// inserts in the open transaction, which is why the caller has to roll back.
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
    // A plain INSERT: an index that is already taken makes the append fail and leaves the stored
    // leaf as it was.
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

LogReader::LogReader(sqlite3* db)
    : size_(PrepareKept(db, "SELECT COALESCE(MAX(idx) + 1, 0) FROM log_leaves")),
      last_(PrepareKept(db, "SELECT idx FROM log_last WHERE id = ?1")),
      leaf_(PrepareKept(db, "SELECT leaf FROM log_leaves WHERE idx = ?1")),
      node_(PrepareKept(db, "SELECT hash FROM log_nodes WHERE level = ?1 AND idx = ?2")) {}

LogReader::~LogReader() {
    for (sqlite3_stmt* s : {size_, last_, leaf_, node_}) sqlite3_finalize(s);
}

uint64_t LogReader::Size() {
    if (!size_) return 0;
    const uint64_t size = sqlite3_step(size_) == SQLITE_ROW ? uint64_t(sqlite3_column_int64(size_, 0)) : 0;
    sqlite3_reset(size_);
    return size;
}

std::optional<uint64_t> LogReader::LastLeafOf(const std::string& id) {
    if (!last_) return std::nullopt;
    sqlite3_bind_text(last_, 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
    std::optional<uint64_t> index;
    if (sqlite3_step(last_) == SQLITE_ROW) index = uint64_t(sqlite3_column_int64(last_, 0));
    sqlite3_reset(last_);
    return index;
}

std::optional<std::string> LogReader::LeafText(uint64_t index) {
    if (!leaf_) return std::nullopt;
    sqlite3_bind_int64(leaf_, 1, int64_t(index));
    std::optional<std::string> text;
    if (sqlite3_step(leaf_) == SQLITE_ROW) {
        text.emplace(static_cast<const char*>(sqlite3_column_blob(leaf_, 0)), size_t(sqlite3_column_bytes(leaf_, 0)));
    }
    sqlite3_reset(leaf_);
    return text;
}

// `size` may be an older size of the log, since appending adds nodes and changes none. For a size
// beyond the log a node is missing and the result is nullopt.
std::optional<tlog::Hash> LogReader::Root(uint64_t size) {
    if (!node_) return std::nullopt;
    return RootHash(StatementNodes(node_), size);
}

std::optional<std::vector<tlog::Hash>> LogReader::Inclusion(uint64_t index, uint64_t size) {
    if (!node_) return std::nullopt;
    return InclusionProof(StatementNodes(node_), index, size);
}

std::optional<std::vector<tlog::Hash>> LogReader::Consistency(uint64_t size1, uint64_t size2) {
    if (!node_) return std::nullopt;
    return ConsistencyProof(StatementNodes(node_), size1, size2);
}

}  // namespace kx::idserver
