// Trust records and encounters. Every Signature ID the program meets has a
// record in the registry section "Trust\<ID>" (its public key, owner name,
// trust status, latest signing time seen, whether it is the user's own, and
// the start of its encounter chain); the chains themselves are in the
// encounter file (crypto/encounter.h).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/encounter.h"

namespace kx::crypto {

enum TrustStatus : int32_t {
    kTrusted = 1, kDistrusted = 2, kUnknown = 3,
    kNoTrustRecord = 15,  // the default "stat" reads as when there is no record
};
constexpr int32_t kKeepStatus = -1;  // WriteTrustRecord leaves "stat" alone

struct TrustRecord {
    int32_t status = kNoTrustRecord;
    std::string name;
    std::array<uint32_t, 32> n{};
    uint32_t t0 = 0, t1 = 0;
};

const char* TrustStatusName(int32_t status);  // "TRUSTED", "DISTRUSTED", "UNKNOWN"

// The status (15 when absent) and, when present, the rest of the record.
int32_t ReadTrustRecord(const std::string& id, TrustRecord* rec);
// The writers return false when the record could not be stored (nothing of
// the change is then kept).
// Writes the record of the ID computed from n, T0, T1 (SignatureId).
bool WriteTrustRecord(int32_t status, const std::string& name, const uint32_t* n, uint32_t t0, uint32_t t1);
// Only "stat" of an existing record.
bool SetTrustStatus(const std::string& id, int32_t status);
bool IsOwnSignature(const std::string& id);
// When the ID server was first seen to answer that the owner revoked the
// signature (0: never). Kept in the signer's record, so that every later
// check shows the revocation without asking again.
uint32_t RevokedByOwnerSince(const std::string& id);
bool RememberRevokedByOwner(const std::string& id, uint32_t seen);
bool MarkOwnSignature(const std::string& id, int own);
uint32_t LastStamp(const std::string& id);
// The number of IDs in the Trust section, or kNoTrustSection.
constexpr int kNoTrustSection = -1;
int ListTrustIds(std::vector<std::string>* ids);

// TRUSTED, DISTRUSTED or UNKNOWN for a key: the record must hold the same modulus.
int32_t TrustState(const uint32_t* n, uint32_t t0, uint32_t t1);

// One sighting to record.
struct Sighting {
    int32_t serial = -1;
    uint32_t time = 0;
    int32_t action = kEncounterVerify;
    std::string text;
};

// Adds the sighting to the ID's chain in `encounter_file`. False (with the
// message shown) when the file cannot be opened or created, or when the
// chain's start or the latest time could not be stored.
bool RecordEncounter(const std::string& encounter_file, const std::string& id, const Sighting& sighting,
                     bool start_new_chain);

struct EncounterSummary {
    std::vector<EncounterRecord> rows;  // chain order
    int64_t total_count = 0;            // sum of the counts
};
EncounterSummary ReadEncounters(const std::string& encounter_file, const std::string& id);

// The verifier's entry point: creates or refreshes the trust record of the
// signer (asking through the current prompter when another key holds the same ID) and
// records the encounter. False when part of it could not be stored.
bool RecordSignatureSeen(const std::string& encounter_file, const std::string& name, const uint32_t* n,
                         uint32_t t0, uint32_t t1, const Sighting& sighting);

// The maker's and the notary service's keys, installed at start-up when absent.
struct BuiltInRecord {
    const char* id;
    const char* name;
    uint32_t n[32];
    uint32_t t0, t1;
};
extern const BuiltInRecord kBuiltInRecords[2];
constexpr uint32_t kBuiltInLastStamp = 897006058;
bool InstallBuiltInTrustRecords();  // false when one could not be stored

}  // namespace kx::crypto
