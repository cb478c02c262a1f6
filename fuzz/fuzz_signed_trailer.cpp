// The trailer parser on arbitrary bytes as a file's last 5000 bytes.
#include <cstdint>

#include "crypto/signed_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 5000) return 0;  // the reader never parses more
    kx::crypto::SignatureInfo info;
    size_t marker = 0;
    if (kx::crypto::ParseSignatureTrailer(data, size, info, &marker) == 0 && marker + 12 > size) __builtin_trap();
    return 0;
}
