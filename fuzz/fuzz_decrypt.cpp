// Fuzzes DecryptWithPassword and DetectEncryption on arbitrary files: the
// result is one of the documented codes, and the target exists only after
// a complete, checked container.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypto/container.h"

namespace {

std::string TempName(const char* stem) {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/fuzz_decrypt_%s_%d", stem, static_cast<int>(getpid()));
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t key[24];
    static bool init = (kx::crypto::PasswordKey("fuzz password", key), true);
    (void)init;
    static const std::string source = TempName("in"), target = TempName("out");
    std::FILE* f = std::fopen(source.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::remove(target.c_str());

    kx::crypto::DetectEncryption(source);
    int r = kx::crypto::DecryptWithPassword(key, source, 0, target);
    if (r != 0 && r != 1 && r != 2 && r != 3 && r != -3) std::abort();
    bool exists = access(target.c_str(), F_OK) == 0;
    if (exists != (r == 0)) std::abort();
    return 0;
}
