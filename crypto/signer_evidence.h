// What a good signature says about its signer beyond the arithmetic: the
// owner name from the certificates or the signer information of the block,
// whether notary certificates fit the signature, and the trust state. This
// is the evaluation after ReadSignedFile that verification on open and
// `kestrix verify` share, with the encounters it records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/certificate.h"
#include "crypto/signed_file.h"

namespace kx::crypto {

constexpr int kCertificateMismatch = 501;   // a notary certificate does not fit the signature
constexpr int kCertificateBlockUnreadable = -1;
inline constexpr const char* kOwnerNotAvailable = "(Not Available)";

struct SignerEvidence {
    int result = 0;  // ReadSignedFile's result, or from the block kCertificateMismatch,
                     // kCertificateBlockUnreadable, kNotSignedFile
    std::string owner_name = kOwnerNotAvailable;
    bool certified = false;
    int32_t trust = 3;                   // the state shown: kTrusted, kDistrusted or kUnknown
    std::vector<Certificate> certificates;
    std::vector<int> certificate_class;  // per certificate: 0 valid, 1 expired, 2 not yet valid
    int valid = 0, valid_trusted_issuer = 0, expired = 0, not_yet_valid = 0;
    bool has_signer_info = false;
    std::string signer_name, signer_other;
};

// `result` and `info` from ReadSignedFile, which wrote the block to `cert_path`.
SignerEvidence EvaluateSigner(int result, const SignatureInfo& info, const std::string& cert_path, uint32_t now);

// The trust state shown: the signer's own, or TRUSTED for a current
// certified signature with a valid certificate from a TRUSTED issuer,
// unless the signer is DISTRUSTED. Recounts the valid certificates whose
// issuer is TRUSTED from the records as they are now.
int32_t ShownTrust(SignerEvidence* evidence, const SignatureInfo& info);

// One Verify encounter for the signer ("File: " + path) and one for the
// issuer of every certificate.
void RecordVerifyEncounters(const std::string& encounter_file, const SignatureInfo& info,
                            const SignerEvidence& evidence, const std::string& path);

}  // namespace kx::crypto
