/*
 * Checks an ID server's answers against its transparency log and keeps, for each server, the key
 * and checkpoint last accepted. CheckLookupProof is the full path: AcceptCheckpoint settles which
 * key to trust, verifies signatures and consistency with the remembered checkpoint, and records
 * the new one. Only then is the leaf read and its inclusion proved against the accepted root. The
 * Format and Parse functions turn leaves and proofs into text and back. The state file carries
 * what is remembered from one call to the next.
 */
#include "net/id_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "net/base64.h"
#include "platform/folders.h"

namespace kx::net {

namespace {

// Part of the hashed leaf text, and ParseLogLeaf demands it exactly, so a change here alters the
// hash of every leaf written afterwards.
constexpr std::string_view kLeafHeader = "kestrix-id-log-leaf/v1";

// "key V" and "checkpoint BASE64" lines: what a client last accepted from one server.
struct Memory {
    std::string key;
    // Held as the signed note's own text. It spans several lines, so the file stores it in Base64
    // to keep one field on one line.
    std::string checkpoint;
};

// Each server gets its own file: "id.example:8080" becomes "id.example%3A8080.idlog". A slash is
// escaped too, so the name stays inside the folder, and so is "%", so two different server strings
// cannot give one name.
std::string MemoryPath(const std::string& folder, const std::string& server) {
    std::string name;
    for (unsigned char c : server) {
        if (std::isalnum(c) || c == '.' || c == '-') {
            name += char(c);
        } else {
            // Room for "%", two hex digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            name += buf;
        }
    }
    return platform::WithSlash(folder) + name + ".idlog";
}

std::optional<std::string> Field(std::string_view line, std::string_view name) {
    // The blank after the name is required, so "keys x" is not a "key" line. "key" alone is no
    // field, but "key " is one with an empty value.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ' ')
        return std::nullopt;
    return std::string(line.substr(name.size() + 1));
}

Memory ReadMemory(const std::string& path) {
    Memory m;
    // A missing file simply yields no lines, and the empty Memory returned then means that this
    // server has not been seen before.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (auto k = Field(line, "key")) m.key = *k;
        if (auto c = Field(line, "checkpoint"))
            if (auto bytes = Base64Decode(*c)) m.checkpoint.assign(bytes->begin(), bytes->end());
    }
    return m;
}

bool WriteMemory(const std::string& path, const Memory& m) {
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (platform::MakeFolders(folder) == platform::FolderResult::Failed) return false;
    // Written beside the old file and renamed over it, so an interrupted write leaves the previous
    // memory in place.
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "key " << m.key << "\ncheckpoint " << Base64Encode(m.checkpoint) << "\n";
        // Flushed before the test so that a full disk shows up here. The block then closes the
        // file before it is renamed.
        out.flush();
        if (!out) return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

const char* LogEventName(LogEvent event) {
    switch (event) {
        case LogEvent::kPublished: return "published";
        case LogEvent::kRevoked: return "revoked";
        case LogEvent::kErased: return "erased";
    }
    return "";
}

std::string FormatLogLeaf(const LogLeaf& leaf) {
    return std::string(kLeafHeader) + "\nid " + leaf.id + "\nevent " + LogEventName(leaf.event) + "\ntime " +
           std::to_string(leaf.time) + "\nrequest " + tlog::HashToBase64(leaf.request) + "\n";
}

std::optional<LogLeaf> ParseLogLeaf(std::string_view text) {
    std::vector<std::string> lines;
    std::stringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // getline does not tell whether the last line ended in a newline, so that is checked on the
    // text. Empty text has already failed the line count, which keeps back() valid.
    if (lines.size() != 5 || lines[0] != kLeafHeader || text.back() != '\n') return std::nullopt;
    LogLeaf leaf;
    auto id = Field(lines[1], "id");
    auto event = Field(lines[2], "event");
    auto time = Field(lines[3], "time");
    auto request = Field(lines[4], "request");
    if (!id || !event || !time || !request) return std::nullopt;
    leaf.id = *id;
    if (*event == "published") leaf.event = LogEvent::kPublished;
    else if (*event == "revoked") leaf.event = LogEvent::kRevoked;
    else if (*event == "erased") leaf.event = LogEvent::kErased;
    else return std::nullopt;
    char* end = nullptr;
    leaf.time = std::strtoll(time->c_str(), &end, 10);
    auto digest = tlog::HashFromBase64(*request);
    if (time->empty() || *end || !digest) return std::nullopt;
    leaf.request = *digest;
    // Formatting the parsed leaf again catches what strtoll lets through: "+5" and "007" come back
    // as "5" and "7", and a number too large for 64 bits comes back as the largest one.
    if (FormatLogLeaf(leaf) != text) return std::nullopt;  // one spelling of each leaf
    return leaf;
}

std::string FormatLogProof(const LogProof& p) {
    std::string inclusion;
    // An empty path, as for a log with a single entry, leaves "inclusion" with nothing after its
    // blank, which ParseLogProof accepts.
    for (const auto& h : p.inclusion) inclusion += (inclusion.empty() ? "" : ",") + tlog::HashToBase64(h);
    return "index " + std::to_string(p.index) + "\nleaf " + Base64Encode(p.leaf) + "\ninclusion " + inclusion +
           "\ncheckpoint " + Base64Encode(p.checkpoint) + "\n";
}

// Lines may come in any order, and unknown ones are skipped. The inclusion line may be absent,
// since an empty path is valid, but the other three are required.
std::optional<LogProof> ParseLogProof(std::string_view text) {
    LogProof p;
    bool haveIndex = false, haveLeaf = false, haveCheckpoint = false;
    std::stringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (auto v = Field(line, "index")) {
            char* end = nullptr;
            p.index = std::strtoull(v->c_str(), &end, 10);
            // A malformed number does not return at once: the flag stays false and the proof is
            // refused at the end.
            haveIndex = !v->empty() && !*end;
        } else if (auto l = Field(line, "leaf")) {
            auto bytes = Base64Decode(*l);
            if (!bytes) return std::nullopt;
            p.leaf.assign(bytes->begin(), bytes->end());
            haveLeaf = true;
        } else if (line == "inclusion" || line.rfind("inclusion ", 0) == 0) {
            // "inclusion " is 10 characters long, so the hashes start at index 10.
            std::stringstream hashes(line.size() > 10 ? line.substr(10) : "");
            for (std::string h; std::getline(hashes, h, ',');) {
                auto hash = tlog::HashFromBase64(h);
                // A tree whose size fits in 64 bits has no audit path longer than 64 hashes, so a
                // longer list is refused rather than stored.
                if (!hash || p.inclusion.size() >= 64) return std::nullopt;
                p.inclusion.push_back(*hash);
            }
        } else if (auto c = Field(line, "checkpoint")) {
            auto bytes = Base64Decode(*c);
            if (!bytes) return std::nullopt;
            p.checkpoint.assign(bytes->begin(), bytes->end());
            haveCheckpoint = true;
        }
    }
    if (!haveIndex || !haveLeaf || !haveCheckpoint) return std::nullopt;
    return p;
}

// Nothing is written until every check has passed. A refused checkpoint therefore leaves the
// remembered key and checkpoint as they were, and a key offered on first use is kept only if it
// signed an acceptable checkpoint.
LogCheck AcceptCheckpoint(const std::string& server, const std::string& signedCheckpoint, const LogTrust& trust,
                          const LogFetch& fetch) {
    LogCheck check;
    const std::string path = MemoryPath(trust.stateFolder, server);
    Memory memory = ReadMemory(path);
    // The user's key wins over the remembered one, and the server is asked for a key only when
    // both are empty.
    std::string keyText = !trust.pinnedKey.empty() ? trust.pinnedKey : memory.key;
    std::string firstUse;
    if (keyText.empty()) {
        auto offered = fetch.key ? fetch.key() : std::nullopt;
        if (!offered || !tlog::ParseVerifierKey(*offered)) {
            check.message = "the ID server offers no valid log key";
            return check;
        }
        keyText = *offered;
        firstUse = "first use of the ID server's log: its key " + keyText + " is now trusted for " + server;
    }
    auto key = tlog::ParseVerifierKey(keyText);
    auto note = tlog::ParseNote(signedCheckpoint);
    if (!key) {
        check.message = "the ID server's log key setting is not a valid key";
        return check;
    }
    if (!note || !tlog::SignedBy(*note, *key)) {
        check.message = "the ID server's checkpoint is not signed by its log key " + key->name;
        return check;
    }
    int witnessed = 0;
    // A witness key that does not parse counts as not signed. With three listed, two required and
    // one valid signature, the checkpoint is refused. A requirement of 0 passes without any.
    for (const std::string& w : trust.witnesses)
        if (auto wk = tlog::ParseVerifierKey(w); wk && tlog::SignedBy(*note, *wk)) ++witnessed;
    if (witnessed < trust.witnessesRequired) {
        check.message = "the ID server's checkpoint has " + std::to_string(witnessed) + " of the " +
                        std::to_string(trust.witnessesRequired) + " witness cosignatures required";
        return check;
    }
    auto cp = tlog::ParseCheckpoint(note->text);
    // The origin names the log, so another note signed with the same key is not taken for a
    // checkpoint of this one.
    if (!cp || cp->origin != key->name) {
        check.message = "the ID server's checkpoint is not one of its log";
        return check;
    }
    constexpr const char* kInconsistent = "the ID server's log is inconsistent with what it showed before";
    if (auto seenNote = tlog::ParseNote(memory.checkpoint)) {
        auto seen = tlog::ParseCheckpoint(seenNote->text);
        if (seen) {
            std::optional<std::vector<tlog::Hash>> proof;
            // Only growth needs a proof. With 10 entries seen, 12 now fetches the proof from 10 to
            // 12, 10 must show the same root, and 8 is refused without asking. A proof that cannot
            // be fetched counts as inconsistent.
            if (cp->size > seen->size && fetch.consistency) proof = fetch.consistency(seen->size, cp->size);
            const bool consistent =
                cp->size == seen->size ? cp->root == seen->root
                                       : cp->size > seen->size && proof &&
                                             tlog::VerifyConsistency(seen->size, cp->size, seen->root, cp->root, *proof);
            if (!consistent) {
                check.message = std::string(kInconsistent) + " (it showed " + std::to_string(seen->size) +
                                " entries, now " + std::to_string(cp->size) + ")";
                return check;
            }
        }
    }
    // A key from the user's setting is recorded too, so it stays the remembered key if the setting
    // is later emptied.
    memory.key = keyText;
    memory.checkpoint = signedCheckpoint;
    // Failing to record is a refusal, because a later answer could not be compared with a
    // checkpoint that was not kept.
    if (!WriteMemory(path, memory)) {
        check.message = "cannot record the ID server's checkpoint in " + path;
        return check;
    }
    check.ok = true;
    check.message = firstUse;
    check.checkpoint = *cp;
    return check;
}

// Signatures are not checked again here, since AcceptCheckpoint verifies them before it writes the
// file.
std::optional<tlog::Checkpoint> LastSeenCheckpoint(const LogTrust& trust, const std::string& server) {
    auto note = tlog::ParseNote(ReadMemory(MemoryPath(trust.stateFolder, server)).checkpoint);
    if (!note) return std::nullopt;
    return tlog::ParseCheckpoint(note->text);
}

LogCheck CheckLookupProof(const std::string& server, const std::string& id, const std::string& status,
                          const LogProof& proof, const LogTrust& trust, const LogFetch& fetch) {
    // From here on the checkpoint is remembered, even if the leaf is refused below.
    LogCheck check = AcceptCheckpoint(server, proof.checkpoint, trust, fetch);
    if (!check.ok) return check;
    auto leaf = ParseLogLeaf(proof.leaf);
    // An erased entry also answers "revoked", while "published" needs exactly that event. Any
    // other status matches no leaf and is refused.
    const bool tells = leaf && (status == "published" ? leaf->event == LogEvent::kPublished
                                                      : status == "revoked" && leaf->event != LogEvent::kPublished);
    if (!leaf || leaf->id != id || !tells) {
        check.ok = false;
        check.message = "the ID server's log entry does not say that " + id + " is " + status;
        return check;
    }
    // The checks above read only what the leaf claims. This one ties its exact text to the signed
    // root.
    if (!tlog::VerifyInclusion(proof.index, check.checkpoint.size, tlog::LeafHash(proof.leaf), proof.inclusion,
                               check.checkpoint.root)) {
        check.ok = false;
        check.message = "the ID server's answer for " + id + " is not in its signed log";
    }
    return check;
}

}  // namespace kx::net
