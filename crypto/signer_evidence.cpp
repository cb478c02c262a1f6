/*
 * Turns the outcome of reading a signed file into what is shown about its signer. EvaluateSigner
 * takes the name from one source, either the certificates or the plain signer information in the
 * block at cert_path, and gathers its findings in a SignerEvidence. ShownTrust then derives the
 * trust from those findings and the stored trust records. RecordVerifyEncounters works on the
 * finished evidence and may create or change trust records, so a later ShownTrust call can meet
 * other records than the first one did.
 */
#include "crypto/signer_evidence.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "crypto/signer_info.h"
#include "crypto/trust.h"

namespace kx::crypto {
namespace {

// The certificates of a C block; 0, kCertificateMismatch or kCertificateBlockUnreadable.
int ReadCertificates(const std::string& path, const SignatureInfo& info, uint32_t now, SignerEvidence* e) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) return kCertificateBlockUnreadable;
    for (;;) {
        std::string text;
        int r = ReadCertificateText(f.get(), &text);
        if (r == kCertTextNoMore) return 0;
        if (r == kCertTextReadError) return kCertificateBlockUnreadable;
        Certificate cert;
        // Any other read result becomes kCertNoHeader, so the one CertificateParsed check below
        // handles both cases.
        int parsed = r == kCertTextFound ? ParseCertificate(text, now, &cert) : kCertNoHeader;
        if (!CertificateParsed(parsed)) return kCertificateMismatch;
        // The certificate must be for this very key, modulus and both t values, or another key's
        // certificate could lend its owner name to this signature.
        if (!std::equal(cert.certified_n.begin(), cert.certified_n.end(), info.modulus) ||
            cert.certified_t0 != info.t0 || cert.certified_t1 != info.t1)
            return kCertificateMismatch;
        // Class 0 needs both conditions: kCertValid with validity_status 1 counts as expired. Each
        // pass that gets this far adds one entry to both vectors, and ShownTrust relies on their
        // equal indexes.
        if (parsed == kCertValid && cert.validity_status == 0) {
            ++e->valid;
            e->certificate_class.push_back(0);
        } else if (parsed == kCertNotaryExpired || cert.validity_status == 1) {
            ++e->expired;
            e->certificate_class.push_back(1);
        } else {
            ++e->not_yet_valid;
            e->certificate_class.push_back(2);
        }
        e->certificates.push_back(std::move(cert));
    }
}

}  // namespace

SignerEvidence EvaluateSigner(int result, const SignatureInfo& info, const std::string& cert_path, uint32_t now) {
    SignerEvidence e;
    e.result = result;
    // Any other result, such as 500, keeps the defaults: no owner name, and trust 3 because
    // ShownTrust is not reached.
    if (result < 0 || result > 2) return e;
    if (!(info.status_flags & kStatusNoCertificate)) {
        if (info.status_flags & kStatusCertificateOutputFailed) {
            e.result = kCertificateBlockUnreadable;
        } else if (info.kind_flags & kKindNotarized) {
            // On failure the certificates read so far stay in the evidence, but certified stays
            // false, so they cannot raise the trust.
            int r = ReadCertificates(cert_path, info, now, &e);
            if (r != 0) e.result = r;
            if (r == 0 && !e.certificates.empty()) {
                e.certified = true;
                e.owner_name = e.certificates.front().subject_name;
            }
        } else {
            int r = ReadSignerInfoBlock(cert_path, &e.signer_name, &e.signer_other);
            if (r == kSignerInfoOk) {
                e.has_signer_info = true;
                e.owner_name = e.signer_name + " (not certified)";
            } else {
                e.result = r == kSignerInfoMissing ? kNotSignedFile : kCertificateBlockUnreadable;
            }
        }
    }
    // Has to come last, since it reads result, certified and the certificates set above.
    ShownTrust(&e, info);
    return e;
}

int32_t ShownTrust(SignerEvidence* e, const SignatureInfo& info) {
    e->valid_trusted_issuer = 0;
    for (size_t i = 0; i < e->certificates.size(); ++i) {
        const Certificate& c = e->certificates[i];
        if (e->certificate_class[i] == 0 && TrustState(c.notary_n.data(), c.notary_t0, c.notary_t1) == kTrusted)
            ++e->valid_trusted_issuer;
    }
    const int32_t signer = TrustState(info.modulus, info.t0, info.t1);
    e->trust = signer;
    // Example: an unknown signer with result 0 and one counted certificate becomes kTrusted, while
    // result 1 or 2 leaves the signer's own state.
    if (e->certified && e->result == 0 && signer != kDistrusted && e->valid_trusted_issuer > 0) e->trust = kTrusted;
    return e->trust;
}

void RecordVerifyEncounters(const std::string& encounter_file, const SignatureInfo& info,
                            const SignerEvidence& evidence, const std::string& path) {
    // Takes signer_name where there is one, because owner_name then carries the " (not certified)"
    // suffix, which would end up in the trust record.
    RecordSignatureSeen(encounter_file, evidence.has_signer_info ? evidence.signer_name : evidence.owner_name, info.modulus,
                        info.t0, info.t1,
                        {static_cast<int32_t>(info.serial), info.signing_time, kEncounterVerify, "File: " + path});
    for (const Certificate& c : evidence.certificates)
        RecordSignatureSeen(encounter_file, c.issuer_name, c.notary_n.data(), c.notary_t0, c.notary_t1,
                            {static_cast<int32_t>(c.serial), c.issue_date, kEncounterVerify,
                             "Digital Certificate for: " + c.certified_id + " of " + c.subject_name});
}

}  // namespace kx::crypto
