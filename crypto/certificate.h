// Notary certificates: a notary's text signature over a statement that a
// public key (modulus and validity) belongs to a named subject. They arrive
// as text files, are kept per signature as its certificate list (".cel", the
// concatenated texts, at most one per notary key) and travel in the C block
// of signed files. `IssueCertificate` is the notary side that writes them.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "crypto/key_record.h"

namespace kx::crypto {

struct Certificate {
    int version = 1;            // 1, 0, or -1 for an unknown "V." suffix
    std::string issuer_name;    // "Issued by:"
    std::string subject_name;   // "Issued to:"
    std::string statement;      // with its placeholders, as signed
    std::array<uint32_t, 32> certified_n{};
    uint32_t certified_t0 = 0, certified_t1 = 0;
    std::string certified_id;
    std::array<uint32_t, 32> notary_n{};
    uint32_t notary_t0 = 0, notary_t1 = 0;
    std::string notary_id;
    uint32_t serial = 0;        // value B of the notary's signature
    uint32_t issue_date = 0;    // value A
    uint32_t valid_from = 0, valid_to = 0;  // C0, C1: the certificate's own period
    int validity_status = 0;    // 0 current, 1 expired, 2 not yet valid
    std::string text;           // the whole certificate text
};

// Results of ParseCertificate.
enum CertificateResult {
    kCertValid = 0, kCertNotaryExpired = 1, kCertNotaryNotYetValid = 2,
    kCertBadSignature = 101,
    kCertNoHeader = -1, kCertNoLineEnd = -2, kCertNoIssuer = -5, kCertBadNumber = -10,
    kCertBadSignatureWord = -11, kCertNoMarker = -12,
};
inline bool CertificateParsed(int result) { return result >= 0 && result <= 2; }

// Results of ReadCertificateText.
enum CertificateTextResult {
    kCertTextFound = 0,
    kCertTextNoMore = 1,        // no further header
    kCertTextReadError = -2,
    kCertTextUnterminated = -3, // end of file before the end marker
    kCertTextTooLong = -4,
};

// The next certificate text in `file` (lines of at most 500 characters, line
// ends made CR LF, at most 9999 characters).
int ReadCertificateText(FILE* file, std::string* text);

// Parses and checks `text` against the notary's signature at time `now`.
int ParseCertificate(const std::string& text, uint32_t now, Certificate* cert);

// The statement with <SERIALNUM>, <ISSUEDATE>, <SIGNATUREID>, <VALIDFROM>
// and <VALIDTO> replaced for display.
std::string ExpandStatement(const Certificate& cert);

// The list file of a signature: folder + ID + ".cel".
std::string CertificateListPath(const std::string& sig_folder, const std::string& id);

// Results of AddCertificateToList.
enum AddCertificateResult {
    kCertAdded = 0,
    kCertListForOtherSignature = 100,
    kCertKeptOld = 110,
    kCertAddCancelled = 120,
    kCertListWriteFailed = -2,
    kCertListReadFailed = -3,
    kCertAddInvalid = -4,  // the new certificate is invalid
};

// Adds `text` to the list file at `list_path`, asking through the current prompter about
// invalid old certificates and about replacing one from the same notary.
int AddCertificateToList(const std::string& list_path, const std::string& text, uint32_t now);

// Every certificate of the signature's list; true when the file exists, each
// one parses with 0-2 and there is at least one.
bool LoadCertificateList(const std::string& sig_folder, const std::string& id, uint32_t now,
                         std::vector<Certificate>* certs);

// What a notary puts into a certificate besides its own key.
struct CertificateRequest {
    std::string issuer_name, subject_name, statement;
    std::array<uint32_t, 32> certified_n{};
    uint32_t certified_t0 = 0, certified_t1 = 0;
    uint32_t valid_from = 0, valid_to = 0;
    uint32_t serial = 0, issue_date = 0;
};
// The version-1 certificate text signed with the notary's key; false when
// signing fails.
bool IssueCertificate(const CertificateRequest& request, const KeyRecord& notary, std::string* text);

}  // namespace kx::crypto
