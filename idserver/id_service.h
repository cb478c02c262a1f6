// What the ID server answers, without the HTTP around it: a submission
// body from a client address becomes a stored change and a reply, a lookup
// becomes a page or a JSON document. Everything a request claims is checked
// before anything is stored; a refused request changes nothing and its
// reply says why. Mails are queued with the change and sent by the mail
// worker, never while a request waits.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <memory>
#include <string>

#include "idserver/checkpoint_signer.h"
#include "idserver/id_store.h"
#include "idserver/witness.h"
#include "idserver/mail_queue.h"
#include "idserver/rate_limit.h"
#include "net/id_request.h"

namespace kx::idserver {

struct ServiceOptions {
    std::string dataDir;
    std::string sendmail;               // empty: mails go to dataDir/outbox/
    std::string mailFrom;               // the mails' From address
    std::string publicUrl;              // this server as clients reach it, for the links in mails
    int mailTimeLimit = 30;             // seconds the mail command may take
    uint32_t submitsPerMinute = 10;     // per client address; 0 means no limit
    uint32_t submitsPerIdPerHour = 5;   // Add and Confirm per Signature ID (never Revoke or Erase)
    uint32_t mailsPerRecipientPerDay = 5;
    uint32_t mailsPerClientPerDay = 20;  // mails a client address makes the server send
    uint32_t lookupsPerSecond = 100;    // per client address
    int64_t requestWindow = 86400;      // Add and Confirm signed further from the server's time are refused
    int64_t pendingSeconds = 7 * 86400;  // unconfirmed additions expire
    std::string store;                  // "sqlite:DIR", "postgresql://..."; empty: SQLite in dataDir
    std::string logKeyFile;             // the log's signing key; empty: dataDir/log.key
    std::string logName;                // the log's name in its checkpoints, for a new key
    std::vector<std::string> witnesses;  // URLs of the witnesses that cosign this log's checkpoints
    std::vector<std::string> witnessLogs;  // as a witness: the verifier keys of the logs it cosigns
    std::string witnessKeyFile;         // as a witness: its key; empty: dataDir/witness.key
    std::string witnessName = "kestrix-witness";
};

// A request body longer than this is refused: the client sends at most a
// 10000-byte request, headers included.
constexpr size_t kMaxSubmissionBody = 10000;

struct Reply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    int64_t retryAfter = 0;  // seconds, for a 429
};

// The 413 reply for a body above kMaxSubmissionBody.
Reply TooLargeReply();
// A JSON error document {"error": ...}.
Reply JsonError(int status, const std::string& message);

class IdService {
public:
    explicit IdService(ServiceOptions options);
    ~IdService();
    // Creates the data folder (0700), its outbox and the store, and starts
    // the mail worker; false with the reason.
    bool Open(std::string* error);

    Reply Submit(const std::string& body, const std::string& client);
    // `format` "status" answers with the status word alone (published,
    // revoked, unknown: a pending entry is unknown to others); otherwise the
    // HTML page. The ID is taken without regard to case.
    Reply Lookup(const std::string& id, const std::string& format, const std::string& client);
    // GET /v1/ids/{ID}: the entry as JSON.
    Reply LookupJson(const std::string& id, const std::string& client);
    // The link mailed to a listed address: GET shows a button, POST verifies.
    Reply AddressLinkPage(const std::string& token);
    Reply VerifyAddress(const std::string& token, const std::string& client);

    // POST /v1/witness/add-checkpoint, when this server is a witness.
    Reply WitnessAdd(const std::string& body);
    Reply WitnessKey();
    // GET /v1/log/...: the log's key, checkpoint, consistency proofs and leaves.
    Reply Log(const std::string& what, const std::map<std::string, std::string>& params);

    IdStore& store() { return *store_; }
    // Where the SQLite store's file is; empty for PostgreSQL.
    const std::string& storeFile() const { return storeFile_; }

    // The clocks, replaceable for tests: wall time in seconds since 1970 and
    // a monotonic one for the limits.
    std::function<uint32_t()> now;
    std::function<double()> monotonic;

private:
    Reply Add(const net::ParsedIdRequest& r, const AppliedRequest& applied, const std::string& client, Quotas* quotas);
    Reply Confirm(const net::ParsedIdRequest& r, const AppliedRequest& applied, Quotas* quotas);
    Reply Revoke(const net::ParsedIdRequest& r, const AppliedRequest& applied, bool erase);
    int64_t Limit(const std::string& key, uint32_t limit, int64_t window);
    // A quota for a change to count in its own transaction (none when `limit` is 0).
    void AddQuota(Quotas* quotas, const std::string& key, uint32_t limit, int64_t window);
    ServiceOptions options_;
    // The entry's proof with the checkpoint that answers carry: cosigned by
    // every witness when there are witnesses, else signed now. `entry` gets
    // the entry, read with the proof.
    struct Logged {
        EntryLogProof proof;
        std::string checkpoint;
    };
    std::optional<Logged> LoggedProof(const std::string& id, bool withPath, PublicEntry* entry);
    std::unique_ptr<IdStore> store_;
    std::string storeFile_;
    CheckpointSigner checkpoints_;
    std::unique_ptr<Witness> witness_;
    // Declared after the store and the signer it uses, so it stops first.
    std::unique_ptr<WitnessedCheckpoints> witnessed_;
    std::unique_ptr<MailQueue> mails_;
    RateLimiter lookupsPerAddress_;
};

}  // namespace kx::idserver
