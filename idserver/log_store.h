// The transparency log kept in the ID server's SQLite store: every change of
// an entry's public state appends a leaf in the same transaction as the
// change, so the log and the entries never disagree, whatever moment the
// server is killed at. Only complete subtrees are stored (about two nodes a
// leaf); roots and proofs come from them (idserver/log_tree.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "idserver/log_tree.h"
#include "net/id_log.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kx::idserver {

// The tables, created with the store's own.
extern const char* const kLogSchema;

// Appends leaves through one connection with its statements prepared once.
class LogAppender {
public:
    explicit LogAppender(sqlite3* db);
    ~LogAppender();
    LogAppender(const LogAppender&) = delete;
    LogAppender& operator=(const LogAppender&) = delete;
    // Within the caller's open write transaction; false on a store error
    // (the caller rolls back). Gives the new leaf's index.
    bool Append(const net::LogLeaf& leaf, uint64_t* index = nullptr);

private:
    sqlite3* db_;
    sqlite3_stmt *size_ = nullptr, *node_ = nullptr, *putLeaf_ = nullptr, *putNode_ = nullptr, *putLast_ = nullptr;
};

// The log's reads through one connection with their statements prepared
// once; within the caller's read transaction when several must agree.
class LogReader {
public:
    explicit LogReader(sqlite3* db);
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;
    uint64_t Size();
    std::optional<uint64_t> LastLeafOf(const std::string& id);
    std::optional<std::string> LeafText(uint64_t index);
    std::optional<tlog::Hash> Root(uint64_t size);
    std::optional<std::vector<tlog::Hash>> Inclusion(uint64_t index, uint64_t size);
    std::optional<std::vector<tlog::Hash>> Consistency(uint64_t size1, uint64_t size2);

private:
    sqlite3_stmt *size_ = nullptr, *last_ = nullptr, *leaf_ = nullptr, *node_ = nullptr;
};

}  // namespace kx::idserver
