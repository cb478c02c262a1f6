// A signature's certificate list (".cel"): every certificate text in it is
// read and checked; a list that loads holds certificates that parsed.
#include <cstdlib>
#include <vector>

#include "crypto/certificate.h"
#include "crypto/stdio_file.h"
#include "fuzz_support.h"

namespace kc = kx::crypto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = (kx::fuzz::PrivateDir() / "sig").string();
    std::filesystem::create_directories(folder);
    const std::string id = "ABCDE-FGHIJ-KLMNOP-QRSTU-VWXYZ-01";
    kx::fuzz::WriteInput(kc::CertificateListPath(folder, id), data, size);
    std::vector<kc::Certificate> certs;
    if (kc::LoadCertificateList(folder, id, 1000000000u, &certs)) {
        if (certs.empty()) std::abort();
        for (const kc::Certificate& c : certs)
            if (c.text.empty() || c.validity_status < 0 || c.validity_status > 2) std::abort();
    }
    // The texts one by one, as adding a certificate reads the old list.
    FILE* f = std::fopen(kc::CertificateListPath(folder, id).c_str(), "rb");
    if (!f) return 0;
    std::string text;
    for (int n = 0; n < 100 && kc::ReadCertificateText(f, &text) == kc::kCertTextFound; ++n) {
        if (text.size() > 9999 + 500) std::abort();
        kc::Certificate cert;
        kc::ParseCertificate(text, 1000000000u, &cert);
    }
    std::fclose(f);
    return 0;
}
