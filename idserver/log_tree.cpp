/*
 * Computes roots and proofs by the recursion of RFC 9162: a range of n leaves splits at the
 * largest power of two below n, so its left part is one stored node and its right part is split
 * further. NodesForAppend decides what gets stored, and SubtreeHash relies on exactly those nodes.
 * One missing node makes the whole result nullopt, so a partial proof does not get out.
 */
#include "idserver/log_tree.h"

#include <bit>

namespace kx::idserver {

namespace {

// The largest power of two below n (n > 1): where RFC 9162 splits a tree.
uint64_t Split(uint64_t n) { return std::bit_floor(n - 1); }

// The hash of leaves start .. start+n-1, where start is a multiple of the
// largest power of two not above n (true of every subtree the RFC's
// recursion visits).
std::optional<Hash> SubtreeHash(const LogNodeSource& nodes, uint64_t start, uint64_t n) {
    // Leaves 8 to 11 (start 8, n 4) are node (2, 2). Seven leaves from 0 combine (2,0) with the
    // hash of (1,2) and (0,6).
    if (std::has_single_bit(n)) return nodes.Node(unsigned(std::countr_zero(n)), start / n);
    const uint64_t k = Split(n);
    auto left = nodes.Node(unsigned(std::countr_zero(k)), start / k);
    auto right = SubtreeHash(nodes, start + k, n - k);
    if (!left || !right) return std::nullopt;
    return tlog::NodeHash(*left, *right);
}

// Here `m` is the leaf's position counted from `start`. The sibling is added after the recursion,
// so hashes run from the leaf upwards: leaf 2 of 5 gives (0,3), (1,0), (0,4).
bool Path(const LogNodeSource& nodes, uint64_t m, uint64_t start, uint64_t n, std::vector<Hash>& out) {
    if (n == 1) return true;
    const uint64_t k = Split(n);
    const bool leftSide = m < k;
    if (!(leftSide ? Path(nodes, m, start, k, out) : Path(nodes, m - k, start + k, n - k, out))) return false;
    auto sibling = leftSide ? SubtreeHash(nodes, start + k, n - k) : SubtreeHash(nodes, start, k);
    if (!sibling) return false;
    out.push_back(*sibling);
    return true;
}

// Shows that the first `m` of `n` leaves are unchanged, with 1 <= m <= n. `whole` stays true while
// only left turns were taken; the range reached is then the old tree itself, whose root the
// verifier has, so it is left out. From 4 to 7 leaves one hash suffices, that of leaves 4 to 6.
bool Subproof(const LogNodeSource& nodes, uint64_t m, uint64_t start, uint64_t n, bool whole,
              std::vector<Hash>& out) {
    if (m == n) {
        if (whole) return true;
        auto h = SubtreeHash(nodes, start, n);
        if (!h) return false;
        out.push_back(*h);
        return true;
    }
    const uint64_t k = Split(n);
    // Unlike in Path, `m` is a count and not an index, so m == k still lies wholly on the left.
    const bool leftSide = m <= k;
    if (!(leftSide ? Subproof(nodes, m, start, k, whole, out) : Subproof(nodes, m - k, start + k, n - k, false, out)))
        return false;
    auto sibling = leftSide ? SubtreeHash(nodes, start + k, n - k) : SubtreeHash(nodes, start, k);
    if (!sibling) return false;
    out.push_back(*sibling);
    return true;
}

}  // namespace

std::optional<std::vector<LogNode>> NodesForAppend(const LogNodeSource& nodes, uint64_t treeSize,
                                                   const Hash& leafHash) {
    std::vector<LogNode> out{{0, treeSize, leafHash}};
    Hash h = leafHash;
    uint64_t index = treeSize;
    // Each trailing 1 bit of the index means a finished left neighbour to join with. Leaf 5
    // (binary 101) adds (0,5) and (1,2); leaf 6 adds just itself.
    for (unsigned level = 0; index & 1; ++level, index >>= 1) {
        auto left = nodes.Node(level, index - 1);
        if (!left) return std::nullopt;
        h = tlog::NodeHash(*left, h);
        out.push_back({level + 1, index >> 1, h});
    }
    return out;
}

Hash RequestDigest(const std::string& hex) {
    Hash h{};
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    bool ok = hex.size() == 64;
    for (size_t i = 0; ok && i < 32; ++i) {
        const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        ok = hi >= 0 && lo >= 0;
        h[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return ok ? h : tlog::LeafHash(hex);  // never expected: the service always gives hex
}

std::optional<Hash> RootHash(const LogNodeSource& nodes, uint64_t size) {
    if (size == 0) return tlog::EmptyTreeHash();
    return SubtreeHash(nodes, 0, size);
}

std::optional<std::vector<Hash>> InclusionProof(const LogNodeSource& nodes, uint64_t index, uint64_t size) {
    std::vector<Hash> out;
    if (index >= size || !Path(nodes, index, 0, size, out)) return std::nullopt;
    return out;
}

std::optional<std::vector<Hash>> ConsistencyProof(const LogNodeSource& nodes, uint64_t size1, uint64_t size2) {
    std::vector<Hash> out;
    if (size1 > size2) return std::nullopt;
    // An empty proof is a valid answer here. Zero must stop at this point, because Subproof would
    // never reach m == n with it.
    if (size1 == 0 || size1 == size2) return out;
    if (!Subproof(nodes, size1, 0, size2, true, out)) return std::nullopt;
    return out;
}

}  // namespace kx::idserver
