#include "net/merkle_proof.h"

#include <openssl/evp.h>

#include "net/base64.h"

namespace kx::tlog {

namespace {

Hash Sha256(unsigned char prefix, const void* a, size_t na, const void* b, size_t nb) {
    Hash h{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned len = 0;
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx, &prefix, 1);
    EVP_DigestUpdate(ctx, a, na);
    if (nb) EVP_DigestUpdate(ctx, b, nb);
    EVP_DigestFinal_ex(ctx, h.data(), &len);
    EVP_MD_CTX_free(ctx);
    return h;
}

bool Lsb(uint64_t v) { return v & 1; }

}  // namespace

Hash LeafHash(std::string_view leaf) { return Sha256(0x00, leaf.data(), leaf.size(), nullptr, 0); }

Hash NodeHash(const Hash& left, const Hash& right) {
    return Sha256(0x01, left.data(), left.size(), right.data(), right.size());
}

Hash EmptyTreeHash() {
    Hash h{};
    unsigned len = 0;
    EVP_Digest("", 0, h.data(), &len, EVP_sha256(), nullptr);
    return h;
}

// RFC 9162, 2.1.3.2: fn walks the leaf's position up the tree and sn the
// last leaf's; a sibling is on the left when fn is a right child or the
// rightmost node of its level, whose missing right siblings are skipped.
bool VerifyInclusion(uint64_t index, uint64_t treeSize, const Hash& leafHash,
                     const std::vector<Hash>& proof, const Hash& root) {
    if (index >= treeSize) return false;
    uint64_t fn = index, sn = treeSize - 1;
    Hash r = leafHash;
    for (const Hash& p : proof) {
        if (sn == 0) return false;
        if (Lsb(fn) || fn == sn) {
            r = NodeHash(p, r);
            if (!Lsb(fn))
                while (!Lsb(fn) && fn != 0) fn >>= 1, sn >>= 1;
        } else {
            r = NodeHash(r, p);
        }
        fn >>= 1, sn >>= 1;
    }
    return sn == 0 && r == root;
}

// RFC 9162, 2.1.4.2: rebuild both roots from one path; the old tree's root
// uses only the hashes that lie left of its last leaf.
bool VerifyConsistency(uint64_t size1, uint64_t size2, const Hash& root1, const Hash& root2,
                       const std::vector<Hash>& proofIn) {
    if (size1 > size2) return false;
    if (size1 == size2) return proofIn.empty() && root1 == root2;
    if (size1 == 0) return proofIn.empty();  // every tree extends the empty one
    if (proofIn.empty()) return false;
    std::vector<Hash> path;
    if ((size1 & (size1 - 1)) == 0) path.push_back(root1);
    path.insert(path.end(), proofIn.begin(), proofIn.end());
    uint64_t fn = size1 - 1, sn = size2 - 1;
    while (Lsb(fn)) fn >>= 1, sn >>= 1;
    Hash fr = path[0], sr = path[0];
    for (size_t i = 1; i < path.size(); ++i) {
        const Hash& c = path[i];
        if (sn == 0) return false;
        if (Lsb(fn) || fn == sn) {
            fr = NodeHash(c, fr);
            sr = NodeHash(c, sr);
            if (!Lsb(fn))
                while (!Lsb(fn) && fn != 0) fn >>= 1, sn >>= 1;
        } else {
            sr = NodeHash(sr, c);
        }
        fn >>= 1, sn >>= 1;
    }
    return sn == 0 && fr == root1 && sr == root2;
}

// The subtrees on the edge have the sizes of the set bits of size_, largest
// first; a new leaf merges with every subtree whose bit it carries into.
void CompactRange::Append(const Hash& leafHash) {
    Hash h = leafHash;
    for (uint64_t carry = size_; carry & 1; carry >>= 1) {
        h = NodeHash(edge_.back(), h);
        edge_.pop_back();
    }
    edge_.push_back(h);
    ++size_;
}

Hash CompactRange::Root() const {
    if (edge_.empty()) return EmptyTreeHash();
    Hash h = edge_.back();
    for (size_t i = edge_.size() - 1; i-- > 0;) h = NodeHash(edge_[i], h);
    return h;
}

std::string HashToBase64(const Hash& hash) { return Base64Encode(hash.data(), hash.size()); }

std::optional<Hash> HashFromBase64(std::string_view text) {
    auto bytes = Base64Decode(text);
    if (!bytes || bytes->size() != 32) return std::nullopt;
    Hash h;
    std::copy(bytes->begin(), bytes->end(), h.begin());
    return h;
}

std::string FormatHashes(const std::vector<Hash>& hashes) {
    std::string out;
    for (const Hash& h : hashes) out += HashToBase64(h) + "\n";
    return out;
}

std::optional<std::vector<Hash>> ParseHashes(std::string_view text) {
    std::vector<Hash> out;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        if (nl == std::string_view::npos) return std::nullopt;  // every line ends in a newline
        auto h = HashFromBase64(text.substr(0, nl));
        if (!h || out.size() >= 128) return std::nullopt;
        out.push_back(*h);
        text.remove_prefix(nl + 1);
    }
    return out;
}

}  // namespace kx::tlog
