// The server's signature on its log: checkpoints (origin, size, root, time)
// as signed notes with the log key, one signature for each tree size.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "net/signed_note.h"

namespace kx::idserver {

class CheckpointSigner {
public:
    // Reads the key from `keyFile` ("PRIVATE+KEY+..."), making one named
    // `name` (mode 0600) when the file does not exist; false with the reason.
    bool Load(const std::string& keyFile, const std::string& name, std::string* error);
    std::string VerifierKey() const;
    std::optional<std::string> Checkpoint(uint64_t size, const tlog::Hash& root, int64_t now);
    // The signed note with this key's signature line added (a witness's).
    std::optional<std::string> Cosign(const std::string& signedNote);

private:
    std::optional<tlog::NoteSigner> key_;
    std::mutex mutex_;
    uint64_t lastSize_ = UINT64_MAX;
    tlog::Hash lastRoot_{};
    std::string lastNote_;
};

}  // namespace kx::idserver
