// ReadSignedFile on arbitrary bytes stored in a temporary file, with both
// outputs requested: any result code, never a crash, a hang or a leak.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "crypto/signed_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        char templ[] = "/tmp/kxfuzz-signed-XXXXXX";
        const char* made = mkdtemp(templ);
        return std::string(made ? made : "/tmp");
    }();
    const std::string in = dir + "/in", orig = dir + "/orig", cert = dir + "/cert";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    kx::crypto::SignatureInfo info;
    kx::crypto::ReadSignedFile(in, orig, cert, info);
    return 0;
}
