// Witnessing: other parties cosign the log's checkpoints, so that a server
// cannot show one history to some clients and another to the rest without
// the witnesses seeing two. A witness cosigns a checkpoint of a log it
// knows only when it extends the last one it cosigned for that log (a
// consistency proof comes with it); a log server sends each new checkpoint
// to its witnesses and answers with the cosigned one.
//
//   POST /v1/witness/add-checkpoint
//     "old N\n", the consistency proof from size N (one base64 hash a line),
//     an empty line, the log's signed checkpoint.
//   200: the checkpoint with the witness's signature line added.
//   409: "size M", the size the witness holds for that log.
#pragma once

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "idserver/checkpoint_signer.h"
#include "idserver/id_store.h"
#include "net/signed_note.h"

namespace kx::idserver {

struct WitnessReply {
    int status = 200;
    std::string body;
};

// The witness's side.
class Witness {
public:
    // `keyFile` as for the log key (made on first use); `logKeys` the
    // verifier keys of the logs it witnesses; what it cosigned last is kept
    // in `stateFolder`.
    bool Load(const std::string& keyFile, const std::string& name, const std::vector<std::string>& logKeys,
              const std::string& stateFolder, std::string* error);
    WitnessReply AddCheckpoint(const std::string& body);
    std::string VerifierKey() const { return key_.VerifierKey(); }

private:
    CheckpointSigner key_;
    std::vector<tlog::NoteVerifier> logs_;
    std::string state_;
    std::mutex mutex_;
};

// The log server's side: a thread that has each new tree size cosigned.
class WitnessedCheckpoints {
public:
    WitnessedCheckpoints(IdStore& store, CheckpointSigner& signer, std::vector<std::string> witnessUrls,
                         std::function<int64_t()> now);
    ~WitnessedCheckpoints();
    void Start();
    struct Cosigned {
        uint64_t size = 0;
        tlog::Hash root{};
        std::string note;
    };
    // The latest checkpoint every witness cosigned, if any.
    std::optional<Cosigned> Latest();

private:
    void Run();
    bool Round();
    IdStore& store_;
    CheckpointSigner& signer_;
    std::vector<std::string> urls_;
    std::map<std::string, uint64_t> witnessed_;  // the size each witness holds
    std::function<int64_t()> now_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::optional<Cosigned> latest_;
    std::thread thread_;
};

}  // namespace kx::idserver
