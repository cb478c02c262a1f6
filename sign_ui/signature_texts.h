// The texts and rows of the signature views, without a window: the
// encounter summary and rows, the trust list's rows and their order, the
// details dialog's fields, and the certificate view's status line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/certificate.h"
#include "crypto/trust.h"
#include "crypto/verify_on_open.h"

namespace kx::sign_ui {

// "This program has encountered the signature %d time%s with %d different
// serial number%s and timestamp%s.", or "No encounter record available for
// this signature." for an empty chain.
std::string EncounterSummaryText(const crypto::EncounterSummary& summary);

struct EncounterRow {
    std::string serial, time, action, count, text;
};
std::vector<EncounterRow> EncounterRows(const crypto::EncounterSummary& summary);

// One row of the trust list: the Signature ID, its status and the owner
// name with "*" in front for the user's own signatures.
struct TrustRow {
    std::string id;
    int32_t status = crypto::kUnknown;
    std::string name;
    const char* statusName() const { return crypto::TrustStatusName(status); }
};
std::vector<TrustRow> LoadTrustRows();
// Sorts by column 0 (ID), 1 (status: TRUSTED, UNKNOWN, DISTRUSTED) or 2 (name).
void SortTrustRows(std::vector<TrustRow>* rows, int column, bool ascending);

// Show Signature Details.
struct DetailFields {
    std::string owner, id, validPeriod, fileSigned, dateSigned, serial, mode, notarized, otherInfo, encounters;
};
DetailFields SignatureDetailFields(const crypto::VerifyOutcome& outcome, const crypto::EncounterSummary& summary);

// The certificate view's status line and its Trust (1), Distrust (2) and
// Unknown (4) buttons; Unknown keeps its state (`unknown_before`) for a
// certificate out of its period.
struct CertificateState {
    std::string text;
    uint32_t buttons = 0;
};
CertificateState CertificateStatus(const crypto::Certificate& cert, int32_t notary_trust, bool unknown_before);
// "Digital Certificate #%d for Signature: ID = " + certified ID.
std::string CertificateTitle(const crypto::Certificate& cert, int index);
// "This program has encountered %d different %s signed by the same issuer."
std::string IssuerEncounterText(int count);

}  // namespace kx::sign_ui
