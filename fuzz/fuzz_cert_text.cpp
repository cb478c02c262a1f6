// Fuzzes the certificate readers: certificate texts read out of a file
// (bounded pieces, CR LF line ends, at most 9999 characters) and parsed,
// and the signer-information block parser. The parser must return one of
// its codes for any text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "crypto/certificate.h"
#include "crypto/signer_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    kx::crypto::Certificate cert;
    int direct = kx::crypto::ParseCertificate(input, 1800000000, &cert);
    static const int kCodes[] = {0, 1, 2, 101, -1, -2, -5, -10, -11, -12};
    bool known = false;
    for (int c : kCodes) known = known || c == direct;
    if (!known) std::abort();

    std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f) {
        std::string text;
        for (int i = 0; i < 100 && kx::crypto::ReadCertificateText(f, &text) == 0; ++i) {
            if (text.size() > 9999 + 500) std::abort();
            kx::crypto::ParseCertificate(text, 1800000000, &cert);
        }
        std::fclose(f);
    }
    std::string name, other;
    if (kx::crypto::ParseSignerInfoBlock(input, &name, &other) == 0 && name.size() + other.size() > 2 * size + 2)
        std::abort();
    return 0;
}
