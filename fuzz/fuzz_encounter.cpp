// Fuzzes the encounter-chain reader and writer on a file of arbitrary
// bytes: walking from any start offset ends (loops and wild offsets
// included), and adding a sighting grows the file by at most one record.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypto/encounter.h"

namespace {

std::string TempPath() {
    static std::string path = [] {
        char name[] = "/tmp/fuzz_encounter_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int32_t base = static_cast<int32_t>(uint32_t(data[0]) | uint32_t(data[1]) << 8);
    std::string path = TempPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 4, 1, size - 4, f);
    std::fclose(f);

    auto rows = kx::crypto::ReadEncounterChain(path, base);
    // Records may overlap, but every offset is visited once at most.
    if (rows.size() > size) std::abort();
    kx::crypto::EncounterRecord seen;
    seen.serial = data[2];
    seen.time = data[3];
    seen.text = "File: /fuzz";
    bool created = false;
    kx::crypto::AppendEncounter(path, &base, data[2] & 1, seen, &created);
    f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long grown = std::ftell(f) - static_cast<long>(size - 4);
    std::fclose(f);
    if (grown != 0 && grown != 28 + static_cast<long>(seen.text.size())) std::abort();
    return 0;
}
