/*
 * Takes the signer out of a signed file and stores the key and its certificates. StoreWebSigner
 * reads the file, draws the names from the certificate block, then records the key and finally
 * fills the certificate list. Nothing is recorded before the signature has proved good. The block
 * lives in a temporary file that is removed on both the failing and the successful path.
 */
#include "crypto/web_signer.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "crypto/certificate.h"
#include "crypto/keyfile.h"
#include "crypto/signature_id.h"
#include "crypto/signer_info.h"
#include "crypto/trust.h"

namespace kx::crypto {
namespace {

constexpr const char* kNotAvailable = "(Not Available)";

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// The certificates of a C block, in their order; those that do not parse are left out.
std::vector<Certificate> ReadChain(const std::string& path, uint32_t now) {
    std::vector<Certificate> chain;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return chain;
    std::string text;
    // Reading ends at the first result other than a found text, while a text that does not parse
    // is skipped and the next one read.
    while (ReadCertificateText(f.get(), &text) == kCertTextFound) {
        Certificate cert;
        if (CertificateParsed(ParseCertificate(text, now, &cert))) chain.push_back(std::move(cert));
    }
    return chain;
}

}  // namespace

int StoreWebSigner(const std::string& signed_file, const std::string& certificate_path,
                   const std::string& encounter_file, const std::string& sig_folder, uint32_t now, WebSigner* signer,
                   const DigestProgress& progress) {
    *signer = WebSigner{};
    SignatureInfo info;
    const int read = ReadSignedFile(signed_file, "", certificate_path, info, progress);
    // Expired and not yet valid signatures pass as well, since the range covers results 0 to 2.
    if (read < kSignedValid || read > kSignedNotYetValid) {
        std::remove(certificate_path.c_str());
        return read;
    }
    std::vector<Certificate> chain;
    // Both names start as the placeholder, so a notarized file keeps it for the organisation, and
    // an unreadable block keeps it for both.
    signer->name = signer->organisation = kNotAvailable;
    // The flag tells what the block holds: certificates when notarized, otherwise the signer
    // information text.
    if (info.kind_flags & kSignNotarized) {
        chain = ReadChain(certificate_path, now);
        if (!chain.empty()) signer->name = chain.front().subject_name;
    } else {
        std::string name, other;
        if (ReadSignerInfoBlock(certificate_path, &name, &other) == kSignerInfoOk) {
            signer->name = name;
            signer->organisation = other;
        }
    }
    // The certificates are in memory by now, so the list can be filled without the file.
    std::remove(certificate_path.c_str());

    signer->id = SignatureId(info.modulus, info.t0, info.t1);
    Sighting sighting;
    sighting.serial = static_cast<int32_t>(info.serial);
    sighting.time = info.signing_time;
    sighting.text = "Web File: " + info.original_name;
    RecordSignatureSeen(encounter_file, signer->name, info.modulus, info.t0, info.t1, sighting);
    // A certificate only counts for the key it certifies.
    const std::string list = CertificateListPath(sig_folder, signer->id);
    if (!chain.empty()) EnsureFolder(sig_folder, false);
    for (const Certificate& cert : chain) {
        // The block may also carry certificates for other keys, such as an issuer's, which do not
        // belong in this signer's list.
        if (cert.certified_id != signer->id) continue;
        if (AddCertificateToList(list, cert.text, now) == kCertAdded) ++signer->certificates;
    }
    return read;
}

}  // namespace kx::crypto
