// The ID server's transparency log over HTTP, for `kestrix lookup --status`,
// `verify --online` and the auditor's `kestrix idserver-log verify`:
//   GET /v1/log/key                         the log's verifier key
//   GET /v1/log/checkpoint                  the latest signed checkpoint
//   GET /v1/log/proof?id=ID                 "status WORD" and the entry's LogProof
//   GET /v1/log/consistency?old=A&new=B     one base64 hash a line
//   GET /v1/log/leaves?start=A&end=B        one base64 leaf a line (at most kLeavesPerPage)
#pragma once

#include <optional>
#include <string>

#include "net/id_log.h"

namespace kx::net {

constexpr uint64_t kLeavesPerPage = 1000;

// The log settings ("IdLogKey", "IdLogWitnesses" separated by blanks,
// "IdLogWitnessQuorum") with the client's memory in `userDataDir` + "idlog/".
LogTrust ReadLogTrust(const std::string& userDataDir);

// A body of at most `maxBytes` from base + path; nullopt with the reason.
std::optional<std::string> FetchLogText(const std::string& server, const std::string& pathAndQuery, size_t maxBytes,
                                        std::string* error);
LogFetch HttpLogFetch(const std::string& server);

struct LookupProofAnswer {
    std::string status;
    std::optional<LogProof> proof;  // none for "unknown" and "pending"
};
std::optional<LookupProofAnswer> FetchLookupProof(const std::string& server, const std::string& id,
                                                  std::string* error);

// The log part of a status answer ("published\n" + LogProof lines), checked
// for `id` against what this user trusts of `server`. An answer without a
// proof passes only while nothing of the server's log is known here (a
// server without a log); *notice says what was recorded on first use.
bool CheckStatusAnswer(const std::string& server, const std::string& id, const std::string& word,
                       const std::string& rest, std::string* error, std::string* notice);

}  // namespace kx::net
