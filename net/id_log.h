// The ID server's transparency log as its clients see it: the leaf that
// records one change of an entry's public state, the proof a lookup answer
// carries, and the check a client makes of it. The client trusts one log key
// per server (recorded on first use, or set by the user) and remembers the
// last checkpoint it accepted, so a server that signs a history other than
// the one it showed before, or shows an entry it did not log, is caught.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/merkle_proof.h"
#include "net/signed_note.h"

namespace kx::net {

enum class LogEvent { kPublished, kRevoked, kErased };
const char* LogEventName(LogEvent event);  // "published", "revoked", "erased"

// One change: "kestrix-id-log-leaf/v1\nid ...\nevent ...\ntime N\nrequest BASE64\n".
struct LogLeaf {
    std::string id;
    LogEvent event = LogEvent::kPublished;
    int64_t time = 0;
    tlog::Hash request{};  // SHA-256 of the signed request text that caused it
};
std::string FormatLogLeaf(const LogLeaf& leaf);
std::optional<LogLeaf> ParseLogLeaf(std::string_view text);

// The log part of a lookup answer: the entry's last leaf, its index and
// audit path, and the signed checkpoint the path leads to. Text lines
// "index N", "leaf BASE64", "inclusion BASE64,BASE64,...", "checkpoint BASE64".
struct LogProof {
    uint64_t index = 0;
    std::string leaf;
    std::vector<tlog::Hash> inclusion;
    std::string checkpoint;  // the signed note
};
std::string FormatLogProof(const LogProof& proof);
std::optional<LogProof> ParseLogProof(std::string_view text);

// What a client needs of the server beyond the answer.
struct LogFetch {
    std::function<std::optional<std::string>()> key;  // the log's verifier key text
    std::function<std::optional<std::vector<tlog::Hash>>(uint64_t from, uint64_t to)> consistency;
};

struct LogTrust {
    std::string stateFolder;           // where each server's key and last checkpoint are kept
    std::string pinnedKey;             // the user's setting; empty: recorded on first use
    std::vector<std::string> witnesses;  // verifier keys of witnesses
    int witnessesRequired = 0;
};

struct LogCheck {
    bool ok = false;
    std::string message;  // why it failed, or what was recorded on first use
    tlog::Checkpoint checkpoint;
};

// A new checkpoint checked and remembered: signed by the server's key and
// the required witnesses, and consistent with the last one seen.
LogCheck AcceptCheckpoint(const std::string& server, const std::string& signedCheckpoint, const LogTrust& trust,
                          const LogFetch& fetch);

// The checkpoint last accepted from `server`, if any.
std::optional<tlog::Checkpoint> LastSeenCheckpoint(const LogTrust& trust, const std::string& server);

// A lookup answer: the checkpoint accepted as above, the leaf in it at the
// index given, about `id`, and telling `status` ("published", "revoked").
LogCheck CheckLookupProof(const std::string& server, const std::string& id, const std::string& status,
                          const LogProof& proof, const LogTrust& trust, const LogFetch& fetch);

}  // namespace kx::net
