/*
 * Holds one signing key and uses it to sign tree heads or to add its signature to a note. Load has
 * to succeed first: without a key, Cosign returns nothing and VerifierKey an empty text.
 * Checkpoint remembers its last note under a mutex, so threads that ask for the same head get one
 * signature.
 */
#include "idserver/checkpoint_signer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace kx::idserver {

bool CheckpointSigner::Load(const std::string& keyFile, const std::string& name, std::string* error) {
    std::ifstream in(keyFile);
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        key_ = tlog::ParseSignerKey(text);
        std::fill(text.begin(), text.end(), '\0');
        // A file that opens but does not parse is an error and stays as it is; a new key is made
        // only when the file cannot be opened.
        if (!key_) *error = "the log key " + keyFile + " is not a PRIVATE+KEY line";
        return bool(key_);
    }
    key_ = tlog::GenerateSigner(name);
    if (!key_) {
        *error = "cannot make a log key named '" + name + "' (no blanks or '+')";
        return false;
    }
    const std::string text = tlog::FormatSignerKey(*key_) + "\n";
    // O_EXCL: two servers starting on one folder keep one key between them.
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) return Load(keyFile, name, error);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    // Saved before close, which may change errno while the message is still to be built.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) *error = "cannot write the log key " + keyFile + ": " + std::strerror(err);
    return ok;
}

std::string CheckpointSigner::VerifierKey() const { return key_ ? tlog::FormatVerifierKey(tlog::VerifierOf(*key_)) : ""; }

std::optional<std::string> CheckpointSigner::Checkpoint(uint64_t size, const tlog::Hash& root, int64_t now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeat of the last size and root gets the stored note even when `now` differs, so its time
    // stays that of the first signing.
    if (size == lastSize_ && root == lastRoot_) return lastNote_;
    if (!key_) return std::nullopt;
    auto note = tlog::SignNote(tlog::FormatCheckpoint({key_->name, size, root, now}), *key_);
    if (!note) return std::nullopt;
    lastSize_ = size;
    lastRoot_ = root;
    lastNote_ = *note;
    return note;
}

std::optional<std::string> CheckpointSigner::Cosign(const std::string& signedNote) {
    if (!key_) return std::nullopt;
    return tlog::Cosign(signedNote, *key_);
}

}  // namespace kx::idserver
