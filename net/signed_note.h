// Signed notes and log checkpoints in the text forms that transparency logs
// share (C2SP signed-note and tlog-checkpoint): a checkpoint names the log,
// its size and root hash; its signers (the log, and witnesses who cosign
// what they saw) append one line each, Ed25519 over the text above them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/merkle_proof.h"

namespace kx::tlog {

using Ed25519Key = std::array<unsigned char, 32>;

// A public key as "NAME+KEYHASH+BASE64", the form users copy into settings.
struct NoteVerifier {
    std::string name;
    uint32_t keyHash = 0;
    Ed25519Key publicKey{};
};

// A private key as "PRIVATE+KEY+NAME+KEYHASH+BASE64"; kept 0600 by the server.
struct NoteSigner {
    std::string name;
    uint32_t keyHash = 0;
    Ed25519Key seed{};
    Ed25519Key publicKey{};
    ~NoteSigner();
};

std::optional<NoteVerifier> ParseVerifierKey(std::string_view text);
std::string FormatVerifierKey(const NoteVerifier& key);
std::optional<NoteSigner> ParseSignerKey(std::string_view text);
std::string FormatSignerKey(const NoteSigner& key);
std::optional<NoteSigner> GenerateSigner(const std::string& name);  // from the OS random source
NoteVerifier VerifierOf(const NoteSigner& signer);

struct NoteSignature {
    std::string name;
    uint32_t keyHash = 0;
    std::vector<unsigned char> signature;
};

struct Note {
    std::string text;  // ends in a newline
    std::vector<NoteSignature> signatures;
};

std::optional<Note> ParseNote(std::string_view signedNote);
// `text` must end in a newline and hold no blank line.
std::optional<std::string> SignNote(const std::string& text, const NoteSigner& signer);
// One more signature line on a signed note (a witness's cosignature).
std::optional<std::string> Cosign(std::string_view signedNote, const NoteSigner& signer);
bool SignedBy(const Note& note, const NoteVerifier& key);

struct Checkpoint {
    std::string origin;
    uint64_t size = 0;
    Hash root{};
    int64_t time = 0;  // seconds since 1970, an extension line "time N"
};

std::string FormatCheckpoint(const Checkpoint& checkpoint);
std::optional<Checkpoint> ParseCheckpoint(std::string_view noteText);

}  // namespace kx::tlog
