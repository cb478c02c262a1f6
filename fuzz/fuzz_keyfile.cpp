// Fuzzes the key-file readers: ReadKeyFile with a fixed pass phrase and
// ReadPublicKey must return their codes for any bytes, and a key that reads
// back must have the modulus stored in the clear.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/keyfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t des_key[8];
    static bool init = (kx::crypto::PassPhraseDesKey("fuzz pass phrase", des_key), true);
    (void)init;
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    kx::crypto::KeyRecord key;
    using namespace kx::crypto;
    int r = ReadKeyFile(des_key, f, &key);
    if (r != kKeyFileOk && r != kKeyFileReadError && r != kKeyFileWrongPassPhrase && r != kKeyFileNotKeyFile) std::abort();
    uint32_t n[32], t0, t1;
    int p = ReadPublicKey(f, n, &t0, &t1);
    if (p != kKeyFileOk && p != kKeyFileReadError && p != kKeyFileNotKeyFile) std::abort();
    if (r == 0 && (p != 0 || std::memcmp(n, key.n, sizeof n) != 0 || t0 != key.t0 || t1 != key.t1)) std::abort();
    std::fclose(f);
    return 0;
}
