// The public signature text ("ID.txt") that `certify` reads: a text that
// reads gives a key whose own text reads back as the same key.
#include <cstdlib>
#include <cstring>

#include "crypto/keyfile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t n[32], t0 = 0, t1 = 0;
    if (!kx::crypto::ReadPublicSignatureText(kx::fuzz::AsText(data, size), n, &t0, &t1)) return 0;
    uint32_t n2[32], a = 0, b = 0;
    if (!kx::crypto::ReadPublicSignatureText(kx::crypto::PublicSignatureText(n, t0, t1), n2, &a, &b) ||
        std::memcmp(n, n2, sizeof n) != 0 || a != t0 || b != t1)
        std::abort();
    return 0;
}
