// The command-line tool's access to the signature settings (names and
// defaults in crypto/signature_settings.h), read and written at once, and the
// entropy pool carried between runs in "bigrandstr".
#pragma once
#include <cstdint>
#include <string>

namespace kx::cli {

std::string UserDataDir();       // "UserDataDir", ending in "/"
std::string SigFolder();         // "SigFolder", default UserDataDir + "sig/"
std::string EncounterFile();     // "EncounterRecFile", default UserDataDir + "ENCOUNT.DAT"
std::string DefKeyId();          // "DefKeyID"
bool SetDefKeyId(const std::string& id);  // the setters: false when not stored
// "MySerialNum", read and moved on by one under the store's lock.
bool TakeSerialNumber(int32_t* serial);
std::string OwnerName();         // "Defname"

// Seeds the program's pool from "bigrandstr" for the life of the object and
// saves it back when it ends.
class PoolSession {
public:
    PoolSession();
    ~PoolSession();
    PoolSession(const PoolSession&) = delete;
    PoolSession& operator=(const PoolSession&) = delete;
};

}  // namespace kx::cli
