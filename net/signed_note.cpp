/*
 * Signs, cosigns, parses and verifies text notes, and reads and writes the keys and log
 * checkpoints that go with them. A note is its text, an empty line and one or more signature
 * lines; each signature covers the text with its final newline and nothing after it. Keys and
 * signature lines carry the same 32-bit key hash, by which SignedBy finds the lines worth
 * verifying. ParseNote checks form only, so SignedBy has to succeed before the text, such as one
 * given to ParseCheckpoint, is relied on.
 */
#include "net/signed_note.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "net/base64.h"

namespace kx::tlog {

namespace {

constexpr unsigned char kEd25519 = 0x01;      // the signature type byte of a note key
// The dash takes three bytes in UTF-8, so the prefix is four bytes long; ParseNote compares and
// strips it by that size.
constexpr std::string_view kSigPrefix = "\xE2\x80\x94 ";  // an em dash and a blank

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// A name stands between '+' signs in a key and before a blank in a signature line, so either
// character inside it would break the parsing. Control characters and anything outside ASCII are
// refused too.
bool ValidName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == '+' || c >= 0x7F) return false;
    return true;
}

// SHA-256 over the name, a newline, the type byte and the public key, cut to four bytes. Existing
// keys and signature lines hold this value, so any change to the input makes them fail to match.
uint32_t KeyHash(std::string_view name, const Ed25519Key& pub) {
    unsigned char d[32];
    unsigned len = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const unsigned char sep[2] = {'\n', kEd25519};
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx, name.data(), name.size());
    EVP_DigestUpdate(ctx, sep, 2);
    EVP_DigestUpdate(ctx, pub.data(), pub.size());
    EVP_DigestFinal_ex(ctx, d, &len);
    EVP_MD_CTX_free(ctx);
    // Most significant byte first: digest bytes 01 02 03 04 give 0x01020304.
    return uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
}

std::string Hex8(uint32_t v) {
    char buf[9];
    // Zero padding supplies the eight digits ParseHex8 insists on: 0x1a2b becomes "00001a2b".
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

std::optional<uint32_t> ParseHex8(std::string_view s) {
    if (s.size() != 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        // Upper-case digits are refused, so each hash has just one accepted spelling, the one Hex8
        // writes.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v << 4 | unsigned(d);
    }
    return v;
}

// The last part is base64, which may hold '+' itself.
std::vector<std::string_view> SplitPlus(std::string_view s, size_t parts_wanted) {
    std::vector<std::string_view> parts;
    // Stops one short of the wanted count and leaves the rest whole: "a+b+c+d" with 3 gives "a",
    // "b" and "c+d". Too few plus signs give fewer parts, so callers must check the count. The
    // parts are views into the caller's text.
    for (size_t at; parts.size() + 1 < parts_wanted && (at = s.find('+')) != std::string_view::npos;
         s.remove_prefix(at + 1))
        parts.push_back(s.substr(0, at));
    parts.push_back(s);
    return parts;
}

// "KEYHASH+BASE64" with a type byte and 32 key bytes, checked against the name.
bool ParseKeyTail(std::string_view name, std::string_view hash, std::string_view b64, uint32_t& keyHash,
                  Ed25519Key& key) {
    // Only the form is checked here. Callers compare the hash themselves, because in a signer key
    // the tail holds the seed while the hash covers the public key.
    auto h = ParseHex8(hash);
    auto bytes = Base64Decode(b64);
    if (!ValidName(name) || !h || !bytes || bytes->size() != 33 || (*bytes)[0] != kEd25519) {
        // The decoded bytes may be a private seed, so they are wiped on the failing path as well
        // as on the good one.
        if (bytes) OPENSSL_cleanse(bytes->data(), bytes->size());
        return false;
    }
    std::memcpy(key.data(), bytes->data() + 1, 32);
    OPENSSL_cleanse(bytes->data(), bytes->size());
    keyHash = *h;
    return true;
}

std::string KeyTail(uint32_t keyHash, const Ed25519Key& key) {
    unsigned char raw[33];
    raw[0] = kEd25519;
    std::memcpy(raw + 1, key.data(), 32);
    std::string out = Hex8(keyHash) + "+" + Base64Encode(raw, sizeof raw);
    // The key may be a seed, so the stack copy is wiped before returning.
    OPENSSL_cleanse(raw, sizeof raw);
    return out;
}

bool PublicFromSeed(const Ed25519Key& seed, Ed25519Key& pub) {
    // An Ed25519 raw private key is its 32-byte seed, from which OpenSSL derives the public half.
    PKey k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
    size_t len = pub.size();
    return k && EVP_PKEY_get_raw_public_key(k.get(), pub.data(), &len) == 1 && len == 32;
}

std::optional<std::vector<unsigned char>> Ed25519Sign(const NoteSigner& s, std::string_view msg) {
    PKey k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, s.seed.data(), s.seed.size()), EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<unsigned char> sig(64);
    size_t len = sig.size();
    // Ed25519 does its own hashing, so no digest is named, and OpenSSL offers it only through the
    // one-shot EVP_DigestSign, not through updates.
    if (!k || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, reinterpret_cast<const unsigned char*>(msg.data()),
                       msg.size()) != 1 || len != 64)
        return std::nullopt;
    return sig;
}

bool Ed25519Verify(const Ed25519Key& pub, std::string_view msg, const std::vector<unsigned char>& sig) {
    PKey k(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pub.data(), pub.size()), EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // ParseNote admits signatures from one byte up, so the length is settled here. Verification
    // can also return 0 or a negative error, hence the comparison with 1.
    return k && ctx && sig.size() == 64 &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(msg.data()),
                            msg.size()) == 1;
}

std::string SignatureLine(const NoteSigner& s, const std::vector<unsigned char>& sig) {
    std::vector<unsigned char> raw(4 + sig.size());
    // The key hash goes first, high byte first, as ParseNote reads it back. With a 64-byte
    // signature that makes 68 bytes to encode.
    for (int i = 0; i < 4; ++i) raw[i] = (s.keyHash >> (24 - 8 * i)) & 0xFF;
    std::memcpy(raw.data() + 4, sig.data(), sig.size());
    return std::string(kSigPrefix) + s.name + " " + Base64Encode(raw.data(), raw.size()) + "\n";
}

}  // namespace

// The seed is the private key. OPENSSL_cleanse is used because a compiler may drop an ordinary
// memset on an object about to vanish.
NoteSigner::~NoteSigner() { OPENSSL_cleanse(seed.data(), seed.size()); }

std::optional<NoteVerifier> ParseVerifierKey(std::string_view text) {
    auto parts = SplitPlus(text, 3);
    NoteVerifier v;
    if (parts.size() != 3 || !ParseKeyTail(parts[0], parts[1], parts[2], v.keyHash, v.publicKey)) return std::nullopt;
    v.name = parts[0];
    // Ties name and key together: a key string whose name was edited no longer matches its hash.
    if (KeyHash(v.name, v.publicKey) != v.keyHash) return std::nullopt;
    return v;
}

std::string FormatVerifierKey(const NoteVerifier& key) { return key.name + "+" + KeyTail(key.keyHash, key.publicKey); }

std::optional<NoteSigner> ParseSignerKey(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // Five parts because the "PRIVATE+KEY+" marker holds two plus signs itself; name, hash and
    // base64 follow. Line ends are stripped first, so a key read from a file with its newline
    // still parses.
    auto parts = SplitPlus(text, 5);
    NoteSigner s;
    if (parts.size() != 5 || parts[0] != "PRIVATE" || parts[1] != "KEY" ||
        !ParseKeyTail(parts[2], parts[3], parts[4], s.keyHash, s.seed) || !PublicFromSeed(s.seed, s.publicKey))
        return std::nullopt;
    s.name = parts[2];
    // The hash is checked against the public key derived from the seed, so a mistyped seed is
    // caught here.
    if (KeyHash(s.name, s.publicKey) != s.keyHash) return std::nullopt;
    return s;
}

std::string FormatSignerKey(const NoteSigner& key) {
    // The result contains the private seed in base64 and must be kept as secret as the signer
    // itself.
    return "PRIVATE+KEY+" + key.name + "+" + KeyTail(key.keyHash, key.seed);
}

std::optional<NoteSigner> GenerateSigner(const std::string& name) {
    NoteSigner s;
    // The seed is used only if RAND_bytes returns 1, its sole success value.
    if (!ValidName(name) || RAND_bytes(s.seed.data(), int(s.seed.size())) != 1 || !PublicFromSeed(s.seed, s.publicKey))
        return std::nullopt;
    s.name = name;
    s.keyHash = KeyHash(name, s.publicKey);
    return s;
}

NoteVerifier VerifierOf(const NoteSigner& signer) { return {signer.name, signer.keyHash, signer.publicKey}; }

std::optional<Note> ParseNote(std::string_view signedNote) {
    // Searching from the end finds the empty line before the signatures. In "a\n\n" followed by
    // signature lines, split is 1, the text is "a\n" and the signatures start at 3.
    const size_t split = signedNote.rfind("\n\n");
    if (split == std::string_view::npos || signedNote.size() > 1 << 16) return std::nullopt;
    Note note;
    note.text = signedNote.substr(0, split + 1);
    // Refuses a text with an empty line of its own, so there is a single way to divide a note.
    if (note.text.find("\n\n") != std::string::npos) return std::nullopt;
    std::string_view sigs = signedNote.substr(split + 2);
    // The final newline is required, which guarantees that the search for a line end in the loop
    // succeeds.
    if (sigs.empty() || sigs.back() != '\n') return std::nullopt;
    while (!sigs.empty()) {
        const size_t nl = sigs.find('\n');
        std::string_view line = sigs.substr(0, nl);
        sigs.remove_prefix(nl + 1);
        if (line.substr(0, kSigPrefix.size()) != kSigPrefix) return std::nullopt;
        line.remove_prefix(kSigPrefix.size());
        const size_t sp = line.find(' ');
        if (sp == std::string_view::npos) return std::nullopt;
        auto raw = Base64Decode(line.substr(sp + 1));
        // Four bytes of key hash and at least one of signature. A single malformed line rejects
        // the whole note, while a well-formed line from an unknown key is kept.
        if (!ValidName(line.substr(0, sp)) || !raw || raw->size() < 5) return std::nullopt;
        NoteSignature sig;
        sig.name = line.substr(0, sp);
        sig.keyHash = uint32_t((*raw)[0]) << 24 | uint32_t((*raw)[1]) << 16 | uint32_t((*raw)[2]) << 8 | (*raw)[3];
        sig.signature.assign(raw->begin() + 4, raw->end());
        note.signatures.push_back(std::move(sig));
    }
    return note;
}

std::optional<std::string> SignNote(const std::string& text, const NoteSigner& signer) {
    // The same shape ParseNote demands: without the final newline, the "\n" added below would not
    // form an empty line.
    if (text.empty() || text.back() != '\n' || text.find("\n\n") != std::string::npos) return std::nullopt;
    auto sig = Ed25519Sign(signer, text);
    if (!sig) return std::nullopt;
    return text + "\n" + SignatureLine(signer, *sig);
}

std::optional<std::string> Cosign(std::string_view signedNote, const NoteSigner& signer) {
    auto note = ParseNote(signedNote);
    if (!note) return std::nullopt;
    // Signs the text alone, not the earlier signature lines, so cosigners do not depend on each
    // other's order. The existing signatures are not verified here; a caller who cares must use
    // SignedBy first.
    auto sig = Ed25519Sign(signer, note->text);
    if (!sig) return std::nullopt;
    return std::string(signedNote) + SignatureLine(signer, *sig);
}

bool SignedBy(const Note& note, const NoteVerifier& key) {
    // Name and hash only select candidates; the Ed25519 check decides. A line that fails does not
    // end the search, as another may carry the same name and hash.
    for (const NoteSignature& s : note.signatures)
        if (s.name == key.name && s.keyHash == key.keyHash && Ed25519Verify(key.publicKey, note.text, s.signature))
            return true;
    return false;
}

std::string FormatCheckpoint(const Checkpoint& c) {
    return c.origin + "\n" + std::to_string(c.size) + "\n" + HashToBase64(c.root) + "\ntime " + std::to_string(c.time) +
           "\n";
}

std::optional<Checkpoint> ParseCheckpoint(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t nl; (nl = text.find('\n')) != std::string_view::npos; text.remove_prefix(nl + 1))
        lines.push_back(text.substr(0, nl));
    // Text left over means the last line lacked its newline. Origin, size and root are required,
    // in that order.
    if (!text.empty() || lines.size() < 3 || lines[0].empty()) return std::nullopt;
    Checkpoint c;
    c.origin = lines[0];
    // At most 19 digits, so the sum below cannot overflow 64 bits. Leading zeros are refused: "0"
    // passes, "07" does not.
    if (lines[1].empty() || lines[1].size() > 19 || (lines[1].size() > 1 && lines[1][0] == '0')) return std::nullopt;
    for (char ch : lines[1]) {
        if (ch < '0' || ch > '9') return std::nullopt;
        c.size = c.size * 10 + uint64_t(ch - '0');
    }
    auto root = HashFromBase64(lines[2]);
    if (!root) return std::nullopt;
    c.root = *root;
    // Further lines are optional and unknown ones are skipped. Without a "time " line c.time keeps
    // its default, and with several the last one wins.
    for (size_t i = 3; i < lines.size(); ++i)
        if (lines[i].substr(0, 5) == "time ") c.time = std::strtoll(std::string(lines[i].substr(5)).c_str(), nullptr, 10);
    return c;
}

}  // namespace kx::tlog
