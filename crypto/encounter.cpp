// Encounter records: 28-byte little-endian headers followed by the document
// text, linked per signature through their "next" offsets. The file is only
// ever appended to or patched in place (a count, a next offset); chains are
// restarted, never compacted. Every offset read from the file is checked
// against its size and against the offsets already visited, so a damaged
// file can end a walk but never make it loop or write elsewhere.
//
// Runs at once: a change holds the file's exclusive lock from reading the
// chain to its last write, a walk the shared one, and a record goes out in
// one unbuffered write, so no reader meets half a record.
#include "crypto/encounter.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>

#include "crypto/byte_order.h"
#include "crypto/keyfile.h"
#include "crypto/stdio_file.h"
#include "crypto/time_text.h"

namespace kx::crypto {
namespace {

constexpr long kHeaderSize = 28;
constexpr long kNoOffset = -1;  // the file's size or a new record's offset is unknown

long FileSize(FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return kNoOffset;
    return std::ftell(f);
}

// Reads the record at `offset`; false when it lies outside the file, is
// short, or claims a text longer than the format allows.
bool ReadRecord(FILE* f, long size, long offset, EncounterRecord* rec) {
    if (offset < 0 || offset > size - kHeaderSize) return false;
    unsigned char h[kHeaderSize];
    if (std::fseek(f, offset, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) != sizeof h) return false;
    int32_t length = static_cast<int32_t>(GetLe32(h + 24));
    if (length < 0 || length > kMaxEncounterText || length > size - offset - kHeaderSize) return false;
    rec->serial = static_cast<int32_t>(GetLe32(h));
    rec->time = GetLe32(h + 4);
    rec->count = static_cast<int32_t>(GetLe32(h + 8));
    rec->action = static_cast<int32_t>(GetLe32(h + 12));
    rec->next = static_cast<int32_t>(GetLe32(h + 20));
    rec->text.assign(static_cast<size_t>(length), '\0');
    return length == 0 || std::fread(rec->text.data(), 1, rec->text.size(), f) == rec->text.size();
}

// Writes the 28-byte header of `rec` (and its text when `with_text`) at `offset`.
bool WriteRecord(FILE* f, long offset, const EncounterRecord& rec, bool with_text) {
    unsigned char h[kHeaderSize];
    PutLe32(h, static_cast<uint32_t>(rec.serial));
    PutLe32(h + 4, rec.time);
    PutLe32(h + 8, static_cast<uint32_t>(rec.count));
    PutLe32(h + 12, static_cast<uint32_t>(rec.action));
    PutLe32(h + 16, 0);
    PutLe32(h + 20, static_cast<uint32_t>(rec.next));
    PutLe32(h + 24, static_cast<uint32_t>(rec.text.size()));
    std::string bytes(reinterpret_cast<const char*>(h), sizeof h);
    if (with_text) bytes += rec.text;
    if (std::fseek(f, offset, SEEK_SET) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        return false;
    return std::fflush(f) == 0;
}

// Appends a fresh record (count 1, end of chain) and returns its offset, or kNoOffset.
long AppendRecord(FILE* f, long size, const EncounterRecord& sighting) {
    if (size < 0 || size > INT32_MAX - kHeaderSize - kMaxEncounterText) return kNoOffset;
    EncounterRecord rec = sighting;
    if (rec.text.size() > static_cast<size_t>(kMaxEncounterText)) rec.text.resize(kMaxEncounterText);
    rec.count = 1;
    rec.next = kNoChain;
    return WriteRecord(f, size, rec, true) ? size : kNoOffset;
}

}  // namespace

std::string DefaultEncounterFile(const std::string& user_data_dir) { return user_data_dir + "ENCOUNT.DAT"; }

bool AppendEncounter(const std::string& path, int32_t* chain_base, bool start_new_chain,
                     const EncounterRecord& sighting, bool* created_file) {
    *created_file = false;
    File f(std::fopen(path.c_str(), "r+b"));
    if (!f) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0) return false;  // there but not writable: keep it
        f.reset(CreateFileWithMode(path, 0644, "w+b"));
        if (!f) return false;
        *created_file = true;
    }
    std::setvbuf(f.get(), nullptr, _IONBF, 0);
    while (flock(fileno(f.get()), LOCK_EX) != 0)
        if (errno != EINTR) return false;
    long size = FileSize(f.get());
    if (size < 0) return false;

    long base = *chain_base;
    if (*created_file || start_new_chain || base < 0 || base >= size) {
        long at = AppendRecord(f.get(), size, sighting);
        if (at >= 0) *chain_base = static_cast<int32_t>(at);
        return true;
    }

    std::set<long> visited;
    long offset = base;
    EncounterRecord rec;
    for (;;) {
        if (!visited.insert(offset).second || !ReadRecord(f.get(), size, offset, &rec)) return true;
        if (rec.serial == sighting.serial && rec.time == sighting.time && rec.action == sighting.action) {
            if (rec.count < INT32_MAX) ++rec.count;
            WriteRecord(f.get(), offset, rec, false);
            return true;
        }
        if (rec.next == kNoChain) break;
        offset = rec.next;
    }
    long at = AppendRecord(f.get(), size, sighting);
    if (at >= 0) {
        rec.next = static_cast<int32_t>(at);
        WriteRecord(f.get(), offset, rec, false);
    }
    return true;
}

std::vector<EncounterRecord> ReadEncounterChain(const std::string& path, int32_t chain_base) {
    std::vector<EncounterRecord> rows;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f || chain_base < 0) return rows;
    while (flock(fileno(f.get()), LOCK_SH) != 0 && errno == EINTR) {}
    long size = FileSize(f.get());
    std::set<long> visited;
    for (long offset = chain_base; offset != kNoChain && visited.insert(offset).second;) {
        EncounterRecord rec;
        if (!ReadRecord(f.get(), size, offset, &rec)) break;
        offset = rec.next;
        rows.push_back(std::move(rec));
    }
    return rows;
}

std::string FormatEncounterSerial(int32_t serial) {
    return serial < 0 ? "(NA)" : std::to_string(serial);
}

std::string FormatEncounterTime(uint32_t time) { return GmtText(time, "%Y-%m-%d %H:%M:%S"); }

const char* EncounterActionName(int32_t action) {
    switch (action) {
        case 1: case 2: return "Verify";
        case 3: case 4: case 5: return "Sign";
        case 6: return "Encrypt";
        case 7: return "Decrypt";
        default: return "(NA)";
    }
}

}  // namespace kx::crypto
