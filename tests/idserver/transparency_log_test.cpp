// The transparency log's tree, proofs and signed checkpoints, checked against
// peers nobody here wrote: the RFC 6962/9162 test vectors, a Python Merkle
// tree written from RFC 9162, and OpenSSL's own Ed25519.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <memory>
#include <sstream>

#include <sqlite3.h>

#include "idserver/checkpoint_signer.h"
#include "idserver/log_store.h"
#include "idserver/log_tree.h"
#include "net/base64.h"
#include "net/id_log.h"
#include "net/merkle_proof.h"
#include "net/signed_note.h"
#include "tests/support/testsupport.h"

namespace kx::idserver {
namespace {

using tlog::Hash;

// Checks the log's tree, proofs, signed notes, tables and client checks against results reached
// another way. MemoryNodes holds tree nodes in a map; RootHash, InclusionProof and
// ConsistencyProof read from it. It is first compared with the published vectors and the Python
// tree, and later serves as the yardstick for the SQLite tables. ServerLog puts a signing key on
// top of such a tree, and the client tests alter its honest answers one at a time. Those tests
// depend on call order, because the state folder carries what the client has seen from one check
// to the next.
class MemoryNodes : public LogNodeSource {
public:
    // A node that was never stored gives nullopt, not an empty hash, so tree code that asks for
    // the wrong node fails visibly.
    std::optional<Hash> Node(unsigned level, uint64_t index) const override {
        auto it = nodes_.find({level, index});
        if (it == nodes_.end()) return std::nullopt;
        return it->second;
    }
    // NodesForAppend works from the nodes already stored and returns the ones to add for leaf
    // number size_. The size grows last because until then it is the new leaf's index. The method
    // returns void because ASSERT_TRUE needs that.
    void Append(std::string_view leaf) {
        auto added = NodesForAppend(*this, size_, tlog::LeafHash(leaf));
        ASSERT_TRUE(added);
        for (const LogNode& n : *added) nodes_[{n.level, n.index}] = n.hash;
        ++size_;
    }
    uint64_t size() const { return size_; }

private:
    std::map<std::pair<unsigned, uint64_t>, Hash> nodes_;
    uint64_t size_ = 0;
};

// Writes the high half of each byte first: 0xae gives "a" (10), then "e" (14). The loop variable
// is unsigned so that the shift cannot yield a negative index.
std::string Hex(const Hash& h) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : h) s += d[c >> 4], s += d[c & 15];
    return s;
}

// Reads 64 digits and ignores what follows. Text that is a byte or more too short makes substr or
// stoi throw, which fails the test.
Hash FromHex(std::string_view s) {
    Hash h{};
    for (size_t i = 0; i < 32; ++i) h[i] = std::stoi(std::string(s.substr(2 * i, 2)), nullptr, 16);
    return h;
}

// An empty string gives an empty list, which is the right proof where no hashes are needed, as in
// a tree of one leaf.
std::vector<Hash> HashList(const std::string& csv) {
    std::vector<Hash> out;
    std::stringstream in(csv);
    for (std::string item; std::getline(in, item, ',');) out.push_back(FromHex(item));
    return out;
}

TEST(TransparencyLog, RootsMatchTheRfcTestVectors) {
    // The second leaf is a single zero byte and needs its length spelled out: a plain literal
    // would be cut at the zero and become an empty leaf.
    const std::vector<std::string> leaves = {"", std::string(1, '\0'), "\x10", "\x20\x21", "\x30\x31", "\x40\x41\x42\x43",
                                             "\x50\x51\x52\x53\x54\x55\x56\x57",
                                             "\x60\x61\x62\x63\x64\x65\x66\x67\x68\x69\x6a\x6b\x6c\x6d\x6e\x6f"};
    // Entry i is the root over the first i + 1 leaves.
    const char* roots[] = {"6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d",
                           "fac54203e7cc696cf0dfcb42c92a1d9dbaf70ad9e621f4bd8d98662f00e3c125",
                           "aeb6bcfe274b70a14fb067a5e5578264db0fa9b51af5e0ba159158f329e06e77",
                           "d37ee418976dd95753c1c73862b9398fa2a2cf9b4ff0fdfe8b30cd95209614b7",
                           "4e3bbb1f7b478dcfe71fb631631519a3bca12c9aefca1612bfce4c13a86264d4",
                           "76e67dadbcdf1e10e1b74ddc608abd2f98dfb16fbce75277b5232a127f2087ef",
                           "ddb89be403809e325750d3d263cd78929c2942b7942a34b77e122c9594a74c8c",
                           "5dc9da79a70659a9ad559cb701ded9a2ab9d823aad2f4960cfe370eff4604328"};
    MemoryNodes tree;
    // A tree without leaves has a root too, the hash of no data, and it must be found without
    // reading a node.
    EXPECT_EQ(Hex(*RootHash(tree, 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    for (size_t i = 0; i < leaves.size(); ++i) {
        tree.Append(leaves[i]);
        EXPECT_EQ(Hex(*RootHash(tree, i + 1)), roots[i]) << "size " << i + 1;
    }
}

// Every root and proof of trees up to 33 leaves, against the Python tree; the
// client's verifiers accept each proof and refuse it when one hash, the index
// or a size is changed.
TEST(TransparencyLog, ProofsMatchAnIndependentTreeAndTamperingIsRefused) {
    // One more than a power of two, so the sizes include the full tree of 32 and the lopsided one
    // that follows it.
    constexpr int kLeaves = 33;
    auto py = test::RunCommand({"python3", (test::SourceDir() / "tests/idserver/rfc9162.py").string(),
                                std::to_string(kLeaves)});
    ASSERT_EQ(py.exit_code, 0) << py.output;
    MemoryNodes tree;
    for (int i = 0; i < kLeaves; ++i) tree.Append("leaf-" + std::to_string(i));

    // Filled as "root" lines are read. The proof lines look their sizes up here, so a size's root
    // has to be printed before the proofs that use it; operator[] would otherwise supply a blank
    // hash.
    std::map<uint64_t, Hash> roots;
    std::stringstream lines(py.output);
    int checked = 0;
    for (std::string kind; lines >> kind;) {
        if (kind == "root") {
            uint64_t size;
            std::string hex;
            lines >> size >> hex;
            roots[size] = FromHex(hex);
            // The tree already holds 33 leaves, so this also shows that roots of earlier sizes can
            // still be computed after it has grown.
            EXPECT_EQ(Hex(*RootHash(tree, size)), hex);
            continue;
        }
        uint64_t a, b;
        std::string rest;
        lines >> a >> b;
        std::getline(lines, rest);
        // What is left of the line is a space and the hashes, or nothing when the proof is empty.
        // Without the npos case substr would throw on such a line; with it HashList gets an empty
        // string.
        const std::vector<Hash> expected = HashList(rest.substr(rest.find_first_not_of(' ') == std::string::npos
                                                                    ? rest.size()
                                                                    : rest.find_first_not_of(' ')));
        if (kind == "inclusion") {
            auto proof = InclusionProof(tree, a, b);
            ASSERT_TRUE(proof);
            EXPECT_EQ(*proof, expected) << a << " in " << b;
            const Hash leaf = tlog::LeafHash("leaf-" + std::to_string(a));
            // The verifier is given the Python proof, not the one made above, so a mistake shared
            // by prover and verifier cannot hide.
            EXPECT_TRUE(tlog::VerifyInclusion(a, b, leaf, expected, roots[b]));
            EXPECT_FALSE(tlog::VerifyInclusion(a, b, tlog::LeafHash("other"), expected, roots[b]));
            // The wrong index wraps round to stay inside the tree: leaf 4 of 5 becomes 0. In a
            // tree of one leaf it would be the right index again, so that size is left out.
            if (b > 1) {
                EXPECT_FALSE(tlog::VerifyInclusion((a + 1) % b, b, leaf, expected, roots[b]));
            }
            for (size_t k = 0; k < expected.size(); ++k) {
                auto bad = expected;
                // One flipped bit in one hash at a time shows that each hash of the proof counts.
                bad[k][0] ^= 1;
                EXPECT_FALSE(tlog::VerifyInclusion(a, b, leaf, bad, roots[b]));
            }
        } else {
            ASSERT_EQ(kind, "consistency");
            auto proof = ConsistencyProof(tree, a, b);
            ASSERT_TRUE(proof);
            EXPECT_EQ(*proof, expected) << a << " to " << b;
            EXPECT_TRUE(tlog::VerifyConsistency(a, b, roots[a], roots[b], expected));
            // A single changed bit is enough; the result stands in for the old root first and for
            // the new root next.
            Hash forked = roots[a];
            forked[31] ^= 0x80;
            EXPECT_FALSE(tlog::VerifyConsistency(a, b, forked, roots[b], expected));
            EXPECT_FALSE(tlog::VerifyConsistency(a, b, roots[a], forked, expected));
            // The altered old size stays below the new one, so the pair of sizes is still
            // plausible and the hashes have to give the lie away.
            if (a + 1 < b) {
                EXPECT_FALSE(tlog::VerifyConsistency(a + 1, b, roots[a], roots[b], expected));
            }
            for (size_t k = 0; k < expected.size(); ++k) {
                auto bad = expected;
                bad[k][5] ^= 1;
                EXPECT_FALSE(tlog::VerifyConsistency(a, b, roots[a], roots[b], bad));
            }
        }
        ++checked;
    }
    // Guards against a script that prints little or nothing: more than 33 * 33 / 2 = 544 proofs
    // must have been checked. Root lines are not counted.
    EXPECT_GT(checked, kLeaves * kLeaves / 2);
    // A rolled-back tree is no extension of the larger one it replaced.
    EXPECT_FALSE(tlog::VerifyConsistency(20, 10, roots[20], roots[10], {}));
}

TEST(TransparencyLog, CheckpointsAreSignedNotesThatOpenSslVerifies) {
    auto signer = tlog::GenerateSigner("ids.example.org/log");
    ASSERT_TRUE(signer);
    tlog::Checkpoint cp{"ids.example.org/log", 12345, tlog::LeafHash("x"), 1767535200};
    auto note = tlog::SignNote(tlog::FormatCheckpoint(cp), *signer);
    ASSERT_TRUE(note);

    auto parsed = tlog::ParseNote(*note);
    ASSERT_TRUE(parsed);
    // The key takes a detour through its text form, so formatting and parsing are tested along
    // with the signature.
    auto verifier = tlog::ParseVerifierKey(tlog::FormatVerifierKey(tlog::VerifierOf(*signer)));
    ASSERT_TRUE(verifier);
    EXPECT_TRUE(tlog::SignedBy(*parsed, *verifier));
    auto back = tlog::ParseCheckpoint(parsed->text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size, 12345u);
    EXPECT_EQ(back->root, cp.root);
    EXPECT_EQ(back->time, cp.time);

    // The signer's key survives its text form.
    auto again = tlog::ParseSignerKey(tlog::FormatSignerKey(*signer));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->publicKey, signer->publicKey);

    // OpenSSL checks the signature over the note's text from the raw key.
    test::TempDir dir;
    const auto& sig = parsed->signatures.at(0).signature;
    // The signature covers the exact bytes of the text, final newline included, so they are
    // written out unaltered.
    test::WriteFileBytes(dir / "msg", parsed->text);
    test::WriteFileBytes(dir / "sig", std::string(sig.begin(), sig.end()));
    // An Ed25519 SubjectPublicKeyInfo is a fixed 12-byte prefix and the key.
    const std::string spki = std::string("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12) +
                             std::string(signer->publicKey.begin(), signer->publicKey.end());
    test::WriteFileBytes(dir / "pub.der", spki);
    // Ed25519 signs the message itself and not a digest made beforehand, hence -rawin.
    auto ok = test::RunCommand({"openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey",
                                (dir / "pub.der").string(), "-rawin", "-in", (dir / "msg").string(), "-sigfile",
                                (dir / "sig").string()});
    EXPECT_EQ(ok.exit_code, 0) << ok.output;

    // A changed size, a wrong key or a cosigner's line alone do not pass.
    std::string forged = *note;
    // The new number has as many digits as the old, so the note still parses and only the
    // signature can fail.
    forged.replace(forged.find("12345"), 5, "12346");
    EXPECT_FALSE(tlog::SignedBy(*tlog::ParseNote(forged), *verifier));
    // It has the same name as the real signer but its own key, so a match by name alone would be
    // caught here.
    auto other = tlog::GenerateSigner("ids.example.org/log");
    EXPECT_FALSE(tlog::SignedBy(*parsed, tlog::VerifierOf(*other)));
    auto witness = tlog::GenerateSigner("witness.example");
    auto cosigned = tlog::Cosign(*note, *witness);
    ASSERT_TRUE(cosigned);
    auto both = tlog::ParseNote(*cosigned);
    // Cosigning adds a signature and leaves the first one valid, so both signers are found in the
    // one note.
    EXPECT_TRUE(tlog::SignedBy(*both, *verifier));
    EXPECT_TRUE(tlog::SignedBy(*both, tlog::VerifierOf(*witness)));
}

TEST(TransparencyLog, MalformedNotesAndKeysAreRefused) {
    // The bytes E2 80 94 are the dash that opens a signature line. The cases lack the blank line,
    // the signatures, the dash or the last newline, or carry base64 that is invalid or too short
    // to hold a key id and a signature.
    for (const char* text : {"", "a\n", "a\n\n", "a\n\nno dash\n", "a\n\n\xE2\x80\x94 k AAAA\n",
                             "a\n\n\xE2\x80\x94 k !!!!\n", "a\n\n\xE2\x80\x94 k AAAAAAAA"})
        EXPECT_FALSE(tlog::ParseNote(text)) << text;
    // Refused are missing parts, key data that is too short, a space in the name and a key id that
    // is not hexadecimal.
    for (const char* key : {"", "name", "name+00000000+AAAA", "na me+00000000+AQ==",
                            "name+zzzzzzzz+AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="})
        EXPECT_FALSE(tlog::ParseVerifierKey(key)) << key;
    // The cases leave out lines, write the size as 012 or x, or give a root that is not a whole
    // hash in base64.
    for (const char* cp : {"origin\n", "origin\n12\n", "origin\n012\nAAAA\n", "origin\nx\nAAAA\n",
                           "origin\n1\nnot-base64\n"})
        EXPECT_FALSE(tlog::ParseCheckpoint(cp)) << cp;
    EXPECT_EQ(Base64Encode("hello!?"), "aGVsbG8hPw==");
    // The last byte, 0x3F, is split into P (001111) and w (110000), whose low four bits carry
    // nothing. With x (110001) one of them is set, and accepting it would give the same bytes a
    // second spelling.
    EXPECT_FALSE(Base64Decode("aGVsbG8hPx=="));  // unused bits set
    // One character before the padding holds six bits, too few for a byte.
    EXPECT_FALSE(Base64Decode("aGVsbG8hP==="));
}

// A log of ID events on the server's side, as the client's checks see it.
struct ServerLog {
    // leaves[i] is the text of leaf i in the tree, so both must grow together, through Append.
    MemoryNodes tree;
    std::vector<std::string> leaves;
    std::optional<tlog::NoteSigner> key = tlog::GenerateSigner("ids.test/log");

    // Returns the new leaf's index, counted from 0, for use with Proof. Times rise by a second per
    // leaf: the third gets 1767535202.
    uint64_t Append(const std::string& id, net::LogEvent event) {
        leaves.push_back(net::FormatLogLeaf({id, event, 1767535200 + int64_t(leaves.size()), tlog::LeafHash(id)}));
        tree.Append(leaves.back());
        return leaves.size() - 1;
    }
    // Signer, size and root can be chosen separately, which lets a test sign an old size, an
    // invented root or use a foreign key. Without a root the true one for that size is taken.
    std::string Checkpoint(const tlog::NoteSigner& by, uint64_t size, const Hash* root = nullptr) {
        return *tlog::SignNote(tlog::FormatCheckpoint({by.name, size, root ? *root : *RootHash(tree, size), 0}), by);
    }
    // The inclusion proof and the checkpoint are both made for the present size; a proof for one
    // size does not fit the root of another.
    net::LogProof Proof(uint64_t index) {
        return {index, leaves[index], *InclusionProof(tree, index, tree.size()), Checkpoint(*key, tree.size())};
    }
    // The callbacks hold this, so the log must outlive the value returned. Consistency proofs come
    // from the honest tree even when a test has forged the checkpoint.
    net::LogFetch Fetch() {
        return {[this] { return std::optional<std::string>(tlog::FormatVerifierKey(tlog::VerifierOf(*key))); },
                [this](uint64_t a, uint64_t b) { return ConsistencyProof(tree, a, b); }};
    }
};

TEST(TransparencyLog, ClientTrustsTheKeyOnFirstUseAndFollowsTheLogAsItGrows) {
    test::TempDir dir;
    ServerLog log;
    net::LogTrust trust;
    trust.stateFolder = dir.path().string();
    const uint64_t alice = log.Append("ALICE", net::LogEvent::kPublished);
    // The state folder is still empty, so the client has no key to compare with; it accepts this
    // one and says so in the message.
    auto first = net::CheckLookupProof("ids.test", "ALICE", "published", log.Proof(alice), trust, log.Fetch());
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_NE(first.message.find("first use"), std::string::npos) << first.message;

    // The log grows from 1 leaf to 12 between the two checks, so the client has to be shown that
    // the larger tree extends the one it saw.
    for (int i = 0; i < 10; ++i) log.Append("B" + std::to_string(i), net::LogEvent::kPublished);
    const uint64_t revoked = log.Append("ALICE", net::LogEvent::kRevoked);
    auto later = net::CheckLookupProof("ids.test", "ALICE", "revoked", log.Proof(revoked), trust, log.Fetch());
    EXPECT_TRUE(later.ok) << later.message;
    EXPECT_TRUE(later.message.empty()) << later.message;  // the key is known now

    // The earlier "published" leaf is in the log but does not say "revoked".
    auto stale = net::CheckLookupProof("ids.test", "ALICE", "revoked", log.Proof(alice), trust, log.Fetch());
    EXPECT_FALSE(stale.ok);
    // The proof is genuine, but its leaf names ALICE, so it says nothing about BOB.
    auto other = net::CheckLookupProof("ids.test", "BOB", "published", log.Proof(alice), trust, log.Fetch());
    EXPECT_FALSE(other.ok);
}

// Each lie of a server is caught and its answer is not believed: a tampered
// leaf, a forked history, a rolled-back tree, a checkpoint signed by another
// key, and too few witnesses.
TEST(TransparencyLog, ClientDetectsAServerThatLies) {
    test::TempDir dir;
    ServerLog log;
    net::LogTrust trust;
    trust.stateFolder = dir.path().string();
    for (int i = 0; i < 7; ++i) log.Append("ID" + std::to_string(i), net::LogEvent::kPublished);
    // This honest answer has to come first: it leaves a view of the log at size 7 in the state
    // folder, against which the fork and the rollback are judged.
    ASSERT_TRUE(net::CheckLookupProof("ids.test", "ID3", "published", log.Proof(3), trust, log.Fetch()).ok);

    auto tampered = log.Proof(3);
    // The leaf is well formed and has the right ID and event; only its time and request hash
    // differ, so it no longer leads to the signed root.
    tampered.leaf = net::FormatLogLeaf({"ID3", net::LogEvent::kPublished, 1, tlog::LeafHash("x")});
    EXPECT_FALSE(net::CheckLookupProof("ids.test", "ID3", "published", tampered, trust, log.Fetch()).ok);

    const Hash forkedRoot = tlog::LeafHash("another history");
    auto forked = log.Proof(3);
    // The real key signs a second root for the same size 7, so the signature holds. The old
    // inclusion proof does not fit this root either, so the message is checked to pin down the
    // reason.
    forked.checkpoint = log.Checkpoint(*log.key, 7, &forkedRoot);
    auto fork = net::CheckLookupProof("ids.test", "ID3", "published", forked, trust, log.Fetch());
    EXPECT_FALSE(fork.ok);
    EXPECT_NE(fork.message.find("inconsistent with what it showed before"), std::string::npos) << fork.message;

    auto rolledBack = log.Proof(3);
    rolledBack.checkpoint = log.Checkpoint(*log.key, 5);
    // Root, proof and signature all agree at size 5. What gives the server away is that the client
    // has already seen 7 leaves.
    rolledBack.inclusion = *InclusionProof(log.tree, 3, 5);
    EXPECT_FALSE(net::CheckLookupProof("ids.test", "ID3", "published", rolledBack, trust, log.Fetch()).ok);

    // The name is the log's own, so only the key tells the two signers apart.
    auto stranger = tlog::GenerateSigner("ids.test/log");
    auto wrongKey = log.Proof(3);
    wrongKey.checkpoint = log.Checkpoint(*stranger, 7);
    auto refused = net::CheckLookupProof("ids.test", "ID3", "published", wrongKey, trust, log.Fetch());
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.message.find("not signed"), std::string::npos) << refused.message;

    auto witness = tlog::GenerateSigner("witness.test");
    // The copy keeps the same state folder, so the honest lookup at the end also shows that the
    // refused answers above did not spoil what was remembered.
    net::LogTrust witnessed = trust;
    witnessed.witnesses = {tlog::FormatVerifierKey(tlog::VerifierOf(*witness))};
    witnessed.witnessesRequired = 1;
    EXPECT_FALSE(net::CheckLookupProof("ids.test", "ID3", "published", log.Proof(3), witnessed, log.Fetch()).ok);
    auto cosigned = log.Proof(3);
    cosigned.checkpoint = *tlog::Cosign(cosigned.checkpoint, *witness);
    EXPECT_TRUE(net::CheckLookupProof("ids.test", "ID3", "published", cosigned, witnessed, log.Fetch()).ok);
}

// The tables give the same roots and proofs as the tree in memory, a
// transaction rolled back leaves no leaf behind, and a key made on first
// start is kept 0600 and read back on the next.
TEST(TransparencyLog, TheStoreKeepsTheLogWithItsChanges) {
    test::TempDir dir;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "log.sqlite").string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kLogSchema, nullptr, nullptr, nullptr), SQLITE_OK);
    // Skips waiting for the disk on each of the 300 commits; the file is thrown away anyway.
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    MemoryNodes memory;
    // Held in an optional so that it can be destroyed before the database is closed.
    std::optional<LogAppender> log(db);
    for (int i = 0; i < 300; ++i) {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        // The IDs repeat after 50, so each has six leaves.
        const net::LogLeaf leaf{"ID" + std::to_string(i % 50), net::LogEvent::kPublished, i, tlog::LeafHash("r")};
        uint64_t index = 0;
        ASSERT_TRUE(log->Append(leaf, &index));
        EXPECT_EQ(index, uint64_t(i));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        memory.Append(net::FormatLogLeaf(leaf));
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // The append itself succeeds; only the rollback takes it back, so the reader must find neither
    // the leaf nor a larger size.
    ASSERT_TRUE(log->Append({"GONE", net::LogEvent::kRevoked, 1, tlog::LeafHash("r")}));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);

    auto reader = std::make_unique<LogReader>(db);
    EXPECT_EQ(reader->Size(), 300u);
    EXPECT_FALSE(reader->LastLeafOf("GONE"));
    // ID7 has leaves 7, 57, 107, 157, 207 and 257, and the last one counts.
    EXPECT_EQ(*reader->LastLeafOf("ID7"), 257u);
    // 255, 256 and 257 lie around a full tree, where the shape changes most.
    for (uint64_t size : {1u, 2u, 255u, 256u, 257u, 300u}) {
        EXPECT_EQ(*reader->Root(size), *RootHash(memory, size));
        EXPECT_EQ(*reader->Inclusion(size - 1, size), *InclusionProof(memory, size - 1, size));
        // For sizes 1 and 2 the division gives 0, so growth from the empty tree is covered as
        // well; 300 gives 100.
        EXPECT_EQ(*reader->Consistency(size / 3, size), *ConsistencyProof(memory, size / 3, size));
    }
    // Follows the client's path: the stored text is hashed again and must lead to the stored root.
    EXPECT_TRUE(tlog::VerifyInclusion(257, 300, tlog::LeafHash(*reader->LeafText(257)), *reader->Inclusion(257, 300),
                                      *reader->Root(300)));

    CheckpointSigner signer, again;
    std::string error;
    ASSERT_TRUE(signer.Load((dir / "log.key").string(), "ids.test/log", &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat((dir / "log.key").string().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file exists now, so the key and its name come from there. The verifier key contains the
    // name, so the comparison below would fail if "ignored" had been used.
    ASSERT_TRUE(again.Load((dir / "log.key").string(), "ignored", &error)) << error;
    EXPECT_EQ(again.VerifierKey(), signer.VerifierKey());
    auto note = tlog::ParseNote(*signer.Checkpoint(300, *reader->Root(300), 5));
    ASSERT_TRUE(note);
    // Signed by the first object and checked with the key the second one read back.
    EXPECT_TRUE(tlog::SignedBy(*note, *tlog::ParseVerifierKey(again.VerifierKey())));
    EXPECT_EQ(tlog::ParseCheckpoint(note->text)->root, *reader->Root(300));
    // sqlite3_close refuses while prepared statements are open, so whatever the reader and the
    // appender hold on the database has to go first.
    reader.reset();
    log.reset();
    sqlite3_close(db);
}

TEST(TransparencyLog, LeavesAndProofAnswersHaveOneSpelling) {
    const net::LogLeaf leaf{"ABC", net::LogEvent::kErased, 42, tlog::LeafHash("r")};
    auto back = net::ParseLogLeaf(net::FormatLogLeaf(leaf));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, "ABC");
    EXPECT_EQ(back->event, net::LogEvent::kErased);
    EXPECT_EQ(back->time, 42);
    // Text after the last line is refused, since a leaf is hashed as text and a second form would
    // be a different leaf.
    EXPECT_FALSE(net::ParseLogLeaf(net::FormatLogLeaf(leaf) + "x\n"));
    // The request line holds a real hash, so the unknown event "sold" is what is wrong.
    EXPECT_FALSE(net::ParseLogLeaf("kestrix-id-log-leaf/v1\nid A\nevent sold\ntime 1\nrequest " +
                                   tlog::HashToBase64(leaf.request) + "\n"));
    // The leaf ends in a newline and the checkpoint has a blank line inside, so the parser must
    // not take either for the end of a field.
    const net::LogProof proof{9, "leaf\n", {tlog::LeafHash("a"), tlog::LeafHash("b")}, "cp\n\nsig\n"};
    auto parsed = net::ParseLogProof(net::FormatLogProof(proof));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->index, 9u);
    EXPECT_EQ(parsed->leaf, proof.leaf);
    EXPECT_EQ(parsed->inclusion, proof.inclusion);
    EXPECT_EQ(parsed->checkpoint, proof.checkpoint);
    // An answer that stops after the index is refused as a whole.
    EXPECT_FALSE(net::ParseLogProof("index 1\n"));
}

}  // namespace
}  // namespace kx::idserver
