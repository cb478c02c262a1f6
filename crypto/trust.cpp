// Trust records live in the registry under "Trust\<ID>"; their encounter
// chains in the encounter file. A value that cannot be read takes its
// default; a write that cannot be stored is reported to the caller.
#include "crypto/trust.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "crypto/signature_id.h"
#include "crypto/signer_evidence.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/prompter.h"
#include "platform/registry.h"

namespace kx::crypto {
namespace {

// Keeps one registry section per Signature ID and ties it to that ID's chain in the encounter file
// through the stored "logrecbase". A verified signature enters at RecordSignatureSeen, which
// settles the trust record first and then lets AppendToChain add the sighting; RecordEncounter
// does the second half alone. Both hold a registry batch as a lock while they read and change the
// section, and show dialogs only outside it. TrustState answers from the same records, but only
// for a key whose modulus matches the stored one.
constexpr char kTrustSection[] = "Trust";

std::string Section(const std::string& id) { return std::string(kTrustSection) + "\\" + id; }

std::string KeyWordName(int i) {
    char name[8];
    std::snprintf(name, sizeof name, "K%02d", i);
    return name;
}

bool SetChainBase(const std::string& id, int32_t base) {
    return platform::ProfileWriteInt(Section(id), "logrecbase", base);
}

// A new encounter file invalidates every chain.
bool ResetAllChainBases() {
    std::vector<std::string> ids;
    // Without a Trust section there are no chains to reset, which counts as success.
    if (ListTrustIds(&ids) < 0) return true;
    platform::RegistryBatch batch(platform::Hive::CurrentUser);
    for (const std::string& id : ids) SetChainBase(id, kNoChain);
    return batch.Finish();
}

}  // namespace

const char* TrustStatusName(int32_t status) {
    return status == kTrusted ? "TRUSTED" : status == kDistrusted ? "DISTRUSTED" : "UNKNOWN";
}

int32_t ReadTrustRecord(const std::string& id, TrustRecord* rec) {
    *rec = TrustRecord{};
    std::string section = Section(id);
    rec->status = platform::ProfileGetInt(section, "stat", kNoTrustRecord);
    // "stat" alone decides whether a record exists. When it is absent the caller gets 15 and a
    // record of defaults, even if other values such as "laststamp" are stored in the section.
    if (rec->status == kNoTrustRecord) return rec->status;
    rec->name = platform::ProfileGetString(section, "name", "");
    // The registry holds signed integers, so words are cast both ways: 0xFFFFFFFF is stored as -1
    // and reads back unchanged. A missing word reads as 0.
    for (int i = 0; i < 32; ++i) rec->n[i] = static_cast<uint32_t>(platform::ProfileGetInt(section, KeyWordName(i), 0));
    rec->t0 = static_cast<uint32_t>(platform::ProfileGetInt(section, "T0", 0));
    rec->t1 = static_cast<uint32_t>(platform::ProfileGetInt(section, "T1", 0));
    return rec->status;
}

bool WriteTrustRecord(int32_t status, const std::string& name, const uint32_t* n, uint32_t t0, uint32_t t1) {
    std::string section = Section(SignatureId(n, t0, t1));
    platform::RegistryBatch batch(platform::Hive::CurrentUser);
    // With kKeepStatus the write is skipped and counts as success. In the lines below the write
    // stands before "&& ok", so one failure does not stop the remaining values from being
    // attempted.
    bool ok = status == kKeepStatus || platform::ProfileWriteInt(section, "stat", status);
    ok = platform::ProfileWriteString(section, "name", name) && ok;
    for (int i = 0; i < 32; ++i) ok = platform::ProfileWriteInt(section, KeyWordName(i), static_cast<int32_t>(n[i])) && ok;
    ok = platform::ProfileWriteInt(section, "T0", static_cast<int32_t>(t0)) && ok;
    ok = platform::ProfileWriteInt(section, "T1", static_cast<int32_t>(t1)) && ok;
    // Finish comes first so that it runs even when a write has failed.
    return batch.Finish() && ok;
}

bool SetTrustStatus(const std::string& id, int32_t status) {
    return platform::ProfileWriteInt(Section(id), "stat", status);
}

bool IsOwnSignature(const std::string& id) { return platform::ProfileGetInt(Section(id), "Its_Me", 0) == 1; }

bool MarkOwnSignature(const std::string& id, int own) { return platform::ProfileWriteInt(Section(id), "Its_Me", own); }

uint32_t RevokedByOwnerSince(const std::string& id) {
    return static_cast<uint32_t>(platform::ProfileGetInt(Section(id), "RevokedSeen", 0));
}

bool RememberRevokedByOwner(const std::string& id, uint32_t seen) {
    if (RevokedByOwnerSince(id) != 0) return true;  // the first sighting stands
    return platform::ProfileWriteInt(Section(id), "RevokedSeen", static_cast<int32_t>(seen));
}

// Gives 0 when no time is stored, so a first sighting with a non-zero time counts as newer.
uint32_t LastStamp(const std::string& id) {
    return static_cast<uint32_t>(platform::ProfileGetInt(Section(id), "laststamp", 0));
}

int ListTrustIds(std::vector<std::string>* ids) {
    ids->clear();
    platform::RegKey key;
    if (!platform::ProfileSectionKey(kTrustSection, false, key)) return kNoTrustSection;
    std::string name;
    for (uint32_t i = 0; platform::RegEnumKey(key, i, name) == platform::kRegOk; ++i)
        if (name.size() <= 50) ids->push_back(name);
    // An existing section without usable names gives 0, which differs from kNoTrustSection. Names
    // over 50 characters are left out of the count too.
    return static_cast<int>(ids->size());
}

int32_t TrustState(const uint32_t* n, uint32_t t0, uint32_t t1) {
    TrustRecord rec;
    int32_t status = ReadTrustRecord(SignatureId(n, t0, t1), &rec);
    // Two keys can share an ID, so the stored modulus must equal the given one before its status
    // applies; otherwise one key would inherit the trust of another.
    if (status == kNoTrustRecord || !std::equal(rec.n.begin(), rec.n.end(), n)) return kUnknown;
    return status == kTrusted || status == kDistrusted ? status : kUnknown;
}

namespace {

// Carries the outcome out of the locked region, so that Said can show the message for kNoFile
// afterwards.
enum class Appended { kStored, kNotStored, kNoFile };

// The chain's base and the last stamp are read and written under the
// store's lock (the caller's batch), so runs recording at once each add
// their record to the chain another has just moved.
Appended AppendToChain(const std::string& encounter_file, const std::string& id, const Sighting& sighting,
                       bool start_new_chain) {
    std::string section = Section(id);
    // The stamp only moves forward: with 1000 stored, a sighting at 900 or 1000 writes nothing and
    // still counts as stored.
    bool stored = sighting.time <= LastStamp(id) ||
                  platform::ProfileWriteInt(section, "laststamp", static_cast<int32_t>(sighting.time));
    int32_t base = platform::ProfileGetInt(section, "logrecbase", kNoChain);
    EncounterRecord rec;
    rec.serial = sighting.serial;
    rec.time = sighting.time;
    rec.action = sighting.action;
    rec.text = sighting.text;
    bool created = false;
    // AppendEncounter may move base, and the old value shows whether the registry needs a new one.
    int32_t before = base;
    // The user-data folder is made by the window program's start-up; a
    // first `kestrix verify` may come before that.
    if (std::string folder = std::filesystem::path(encounter_file).parent_path().string(); !folder.empty())
        platform::MakePrivateFolders(folder);
    if (!AppendEncounter(encounter_file, &base, start_new_chain, rec, &created)) return Appended::kNoFile;
    // The reset must come before SetChainBase below, or it would wipe the base just stored. After
    // a reset the base is written even if it equals the earlier one, since the stored value has
    // been overwritten.
    if (created) stored = ResetAllChainBases() && stored;
    if (created || base != before) stored = SetChainBase(id, base) && stored;
    return stored ? Appended::kStored : Appended::kNotStored;
}

// Said once the store's lock is released: no other process waits on a dialog.
bool Said(Appended appended) {
    if (appended != Appended::kNoFile) return appended == Appended::kStored;
    platform::Ask("Error opening encounter record file. The record is not available.", "Kestrix",
                  platform::PromptButtons::Ok, platform::PromptIcon::Error);
    return false;
}

}  // namespace

bool RecordEncounter(const std::string& encounter_file, const std::string& id, const Sighting& sighting,
                     bool start_new_chain) {
    Appended appended;
    {
        platform::RegistryBatch batch(platform::Hive::CurrentUser);
        appended = AppendToChain(encounter_file, id, sighting, start_new_chain);
        // A failed Finish downgrades only kStored; kNoFile must survive so that Said still shows
        // its message.
        if (!batch.Finish() && appended == Appended::kStored) appended = Appended::kNotStored;
    }
    return Said(appended);
}

EncounterSummary ReadEncounters(const std::string& encounter_file, const std::string& id) {
    EncounterSummary summary;
    summary.rows = ReadEncounterChain(encounter_file, platform::ProfileGetInt(Section(id), "logrecbase", kNoChain));
    // A row can stand for several sightings: two rows with counts 3 and 1 give a total of 4.
    for (const EncounterRecord& r : summary.rows) summary.total_count += r.count;
    return summary;
}

bool RecordSignatureSeen(const std::string& encounter_file, const std::string& name, const uint32_t* n,
                         uint32_t t0, uint32_t t1, const Sighting& sighting) {
    std::string id = SignatureId(n, t0, t1);
    TrustRecord rec;
    // The rare question is asked before the store is locked.
    bool store_new_key = false;
    // This read is only for the question. The record is read again under the lock, because another
    // run may change it while the dialog is open; a clash that first appears then keeps the old
    // key.
    if (ReadTrustRecord(id, &rec) != kNoTrustRecord && !std::equal(rec.n.begin(), rec.n.end(), n)) {
        std::string q = "You have encountered an extremely rare case where two signatures have the same ID:\n" + id +
            ". Since only one signature can be stored under one signature ID, "
            "you may choose to store the new signature or keep the old one. Do you want to store the new signature?"
            " under this signature ID?";
        store_new_key = platform::Ask(q, "Kestrix", platform::PromptButtons::YesNo, platform::PromptIcon::Warning,
                                      platform::PromptAnswer::No) == platform::PromptAnswer::Yes;
    }
    // The record and its chain are read and changed under the store's lock:
    // runs that meet a new signature at once agree on one record and one chain.
    Appended appended;
    bool stored = true;
    {
        platform::RegistryBatch batch(platform::Hive::CurrentUser);
        bool new_chain = false;
        const bool known = ReadTrustRecord(id, &rec) != kNoTrustRecord;
        // A file without signer information says nothing about the name: a
        // name stored earlier stays.
        const std::string& kept = known && name == kOwnerNotAvailable && !rec.name.empty() ? rec.name : name;
        // A new or replaced key starts as UNKNOWN with its own chain, so it takes over neither the
        // trust nor the encounters of an earlier key. If the user keeps the old key, the record
        // stays and the sighting joins the existing chain.
        if (!known) {
            stored = WriteTrustRecord(kUnknown, name, n, t0, t1);
            new_chain = true;
        } else if (!std::equal(rec.n.begin(), rec.n.end(), n)) {
            if (store_new_key) {
                stored = WriteTrustRecord(kUnknown, name, n, t0, t1);
                new_chain = true;
            }
        } else if (LastStamp(id) < sighting.time) {
            // Only a later signing time refreshes the name, and kKeepStatus preserves the user's
            // trust decision. The comparison must precede AppendToChain, which raises the stamp to
            // this sighting's time.
            stored = WriteTrustRecord(kKeepStatus, kept, n, t0, t1);
        }
        appended = AppendToChain(encounter_file, id, sighting, new_chain);
        stored = batch.Finish() && stored;
    }
    // Said runs first so that its message appears even when storing the record has failed.
    return Said(appended) && stored;
}

bool InstallBuiltInTrustRecords() {
    bool stored = true;
    for (const BuiltInRecord& b : kBuiltInRecords) {
        TrustRecord rec;
        // An existing record is skipped, so a status the user has changed survives later starts.
        if (ReadTrustRecord(b.id, &rec) != kNoTrustRecord) continue;
        // WriteTrustRecord derives the section from the key, while the check above and the stamp
        // use b.id, so the table's ID must equal SignatureId of its key. With "stored" last, a
        // failed record does not stop the next one from being installed.
        stored = WriteTrustRecord(kTrusted, b.name, b.n, b.t0, b.t1) &&
                 platform::ProfileWriteInt(Section(b.id), "laststamp", static_cast<int32_t>(kBuiltInLastStamp)) && stored;
    }
    return stored;
}

}  // namespace kx::crypto
