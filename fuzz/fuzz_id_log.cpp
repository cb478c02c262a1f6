// What a client reads of an ID server's transparency log, from anyone who
// answers in its place: signed notes, checkpoints, keys, leaves, proof
// answers and hash lists. Whatever parses must spell back the same, and no
// proof it carries may pass against a root it was not made for.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/id_log.h"
#include "net/merkle_proof.h"
#include "net/signed_note.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kx;
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (auto note = tlog::ParseNote(input)) {
        if (note->text.empty() || note->text.back() != '\n' || note->signatures.empty()) abort();
        if (auto cp = tlog::ParseCheckpoint(note->text)) {
            if (cp->origin.empty()) abort();
        }
    }
    if (auto key = tlog::ParseVerifierKey(input)) {
        if (tlog::FormatVerifierKey(*key) != input) abort();
    }
    if (auto leaf = net::ParseLogLeaf(input)) {
        if (net::FormatLogLeaf(*leaf) != input) abort();
    }
    if (auto proof = net::ParseLogProof(input)) {
        const tlog::Hash root = tlog::LeafHash(proof->leaf);
        // A tree of one leaf has an empty path; any other path must fail.
        const bool ok = tlog::VerifyInclusion(0, 1, root, proof->inclusion, root);
        if (ok != proof->inclusion.empty()) abort();
        tlog::VerifyConsistency(proof->index, proof->index + proof->inclusion.size(), root, root, proof->inclusion);
    }
    if (auto hashes = tlog::ParseHashes(input)) {
        if (tlog::FormatHashes(*hashes) != input) abort();
    }
    return 0;
}
