// The encounter file: every signature the program meets leaves a chain of
// fixed-layout records (serial number, time, action, count, document text)
// that are appended to one file. The chain's first offset lives in the
// signature's trust record ("logrecbase"); this file only knows offsets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kx::crypto {

enum EncounterAction : int32_t {
    kEncounterVerify = 1,
    kEncounterSign = 3,
    kEncounterSignIdEntry = 5,  // a request to the ID server, shown as "Sign"
    kEncounterEncrypt = 6,
    kEncounterDecrypt = 7,
};

constexpr int32_t kNoChain = -1;
constexpr int32_t kMaxEncounterText = 4000;  // a reader rejects longer texts

struct EncounterRecord {
    int32_t serial = -1;   // -1 when not applicable
    uint32_t time = 0;     // signing time, seconds since 1970 GMT
    int32_t count = 1;
    int32_t action = kEncounterVerify;
    int32_t next = kNoChain;
    std::string text;      // "File: " + path, or a certificate line
};

// Adds one sighting to the chain that starts at `*chain_base` (kNoChain for
// none). A record with the same serial, time and action has its count raised
// in place; otherwise a record is appended and linked. `start_new_chain`
// appends a fresh record and makes it the chain's start. When the file does
// not exist it is created and `*created_file` is set: every stored chain base
// is then stale and the caller resets them. Returns false when the file
// cannot be opened or created; a chain that is damaged (unreadable record,
// loop) ends the walk without writing.
// "EncounterRecFile"'s default, inside the user-data folder (ending in "/").
std::string DefaultEncounterFile(const std::string& user_data_dir);

bool AppendEncounter(const std::string& path, int32_t* chain_base, bool start_new_chain,
                     const EncounterRecord& sighting, bool* created_file);

// The chain starting at `chain_base`, in chain order. Reading stops at the
// first record that cannot be read (short, text longer than 4000, a loop).
std::vector<EncounterRecord> ReadEncounterChain(const std::string& path, int32_t chain_base);

// Display forms of one record's fields.
std::string FormatEncounterSerial(int32_t serial);   // "%ld", "(NA)" when negative
std::string FormatEncounterTime(uint32_t time);      // "%Y-%m-%d %H:%M:%S", GMT
const char* EncounterActionName(int32_t action);     // "Verify", "Sign", ... "(NA)"

}  // namespace kx::crypto
