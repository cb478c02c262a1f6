// The server's side of the transparency log's Merkle tree: which nodes a new
// leaf completes, and the root and proofs of any tree size, computed from
// stored complete subtrees only. A node (level L, index i) is the hash of
// leaves i*2^L .. (i+1)*2^L - 1; every other subtree the proofs need lies on
// a tree's right edge and is hashed from at most log2(size) stored nodes, so
// a proof costs O(log^2 size) lookups and no memory that grows with the log.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/merkle_proof.h"

namespace kx::idserver {

using tlog::Hash;

class LogNodeSource {
public:
    virtual ~LogNodeSource() = default;
    virtual std::optional<Hash> Node(unsigned level, uint64_t index) const = 0;
};

struct LogNode {
    unsigned level = 0;
    uint64_t index = 0;
    Hash hash{};
};

// The nodes to store with leaf number `treeSize` (the tree's size before it).
std::optional<std::vector<LogNode>> NodesForAppend(const LogNodeSource& nodes, uint64_t treeSize,
                                                   const Hash& leafHash);
// The root of the latest tree size seen: a stored subtree never changes,
// so the root of a size is the same for ever and the lookups of a page can
// share it until the log grows.
class RootCache {
public:
    std::optional<Hash> Get(uint64_t size) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return size == size_ ? std::optional<Hash>(root_) : std::nullopt;
    }
    void Put(uint64_t size, const Hash& root) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_ = size;
        root_ = root;
    }

private:
    mutable std::mutex mutex_;
    uint64_t size_ = UINT64_MAX;
    Hash root_{};
};

// A leaf's request digest from the store's hex SHA-256 of the signed text.
Hash RequestDigest(const std::string& hex);

std::optional<Hash> RootHash(const LogNodeSource& nodes, uint64_t size);
std::optional<std::vector<Hash>> InclusionProof(const LogNodeSource& nodes, uint64_t index, uint64_t size);
std::optional<std::vector<Hash>> ConsistencyProof(const LogNodeSource& nodes, uint64_t size1, uint64_t size2);

}  // namespace kx::idserver
