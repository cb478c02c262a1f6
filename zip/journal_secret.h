// The user's journal secret: 32 random bytes in a 0600 file of the user's
// private data folder, made on first use. Journals carry an HMAC keyed by
// it, so that a journal another user planted beside an archive, however
// well it copies a real one's fields, is never taken for this user's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx::zip {

inline constexpr size_t kJournalMacSize = 32;

// The file (under $XDG_DATA_HOME/kestrix/).
std::string JournalSecretPath();
// HMAC-SHA256 of `data` keyed by the secret, made when missing. False
// (with the reason in `why`) when the secret cannot be read or made: a
// file that is not this user's own, not 0600, or of the wrong size is
// never used.
bool JournalMac(const std::string& data, uint8_t mac[kJournalMacSize], std::string& why);

}  // namespace kx::zip
