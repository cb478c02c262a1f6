// The ID server's transparency log as a client checks it: the Merkle tree
// hashes of RFC 9162 (SHA-256, leaves and interior nodes domain-separated by
// a 0x00 or 0x01 prefix) and the two proofs a client verifies, that an entry
// is in a tree and that a later tree extends an earlier one unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::tlog {

using Hash = std::array<unsigned char, 32>;

Hash LeafHash(std::string_view leaf);
Hash NodeHash(const Hash& left, const Hash& right);
Hash EmptyTreeHash();  // SHA-256 of nothing

// The audit path of leaf `index` in a tree of `treeSize` leaves leads from
// the leaf's hash to `root`.
bool VerifyInclusion(uint64_t index, uint64_t treeSize, const Hash& leafHash,
                     const std::vector<Hash>& proof, const Hash& root);

// The tree of `size2` leaves with `root2` holds the tree of `size1` leaves
// with `root1` as its first leaves.
bool VerifyConsistency(uint64_t size1, uint64_t size2, const Hash& root1, const Hash& root2,
                       const std::vector<Hash>& proof);

// The root of a tree built leaf by leaf from its first leaf, keeping only
// the hashes of its complete subtrees on the right edge (log2 size of them):
// how an auditor recomputes a whole log without holding it.
class CompactRange {
public:
    void Append(const Hash& leafHash);
    Hash Root() const;
    uint64_t size() const { return size_; }

private:
    std::vector<Hash> edge_;  // largest subtree first
    uint64_t size_ = 0;
};

// Proofs travel as one base64 hash a line.
std::string FormatHashes(const std::vector<Hash>& hashes);
std::optional<std::vector<Hash>> ParseHashes(std::string_view text);
std::optional<Hash> HashFromBase64(std::string_view text);
std::string HashToBase64(const Hash& hash);

}  // namespace kx::tlog
