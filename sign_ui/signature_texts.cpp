/*
 * Turns records from the crypto layer into finished English strings and row structs, so that a
 * dialog only has to place them. Text from a signed file or an encounter record is made visible
 * here, while trust rows and certificate titles stay raw and must be converted by whoever shows
 * them. LoadTrustRows fetches its own data from the trust store; the other functions work on what
 * they are given.
 */
#include "sign_ui/signature_texts.h"

#include <algorithm>
#include <cstdio>

#include "crypto/time_text.h"
#include "platform/visible_text.h"

namespace kx::sign_ui {

using namespace crypto;

std::string EncounterSummaryText(const EncounterSummary& s) {
    if (s.rows.empty()) return "No encounter record available for this signature.";
    // A total of 5 over 2 records reads "5 times with 2 different serial numbers and timestamps";
    // one of each drops the plural endings.
    const long long total = s.total_count, records = static_cast<long long>(s.rows.size());
    char text[256];
    std::snprintf(text, sizeof text,
                  "This program has encountered the signature %lld time%s with %lld different serial number%s and "
                  "timestamp%s.",
                  total, total > 1 ? "s" : "", records, records > 1 ? "s" : "", records > 1 ? "s" : "");
    return text;
}

std::vector<EncounterRow> EncounterRows(const EncounterSummary& s) {
    std::vector<EncounterRow> rows;
    for (const EncounterRecord& r : s.rows)
        rows.push_back({FormatEncounterSerial(r.serial), FormatEncounterTime(r.time), EncounterActionName(r.action),
                        std::to_string(r.count), platform::VisibleText(r.text)});
    return rows;
}

std::vector<TrustRow> LoadTrustRows() {
    std::vector<std::string> ids;
    std::vector<TrustRow> rows;
    if (ListTrustIds(&ids) < 0) return rows;
    for (const std::string& id : ids) {
        TrustRecord rec;
        TrustRow row;
        row.id = id;
        int32_t status = ReadTrustRecord(id, &rec);
        // A result other than trusted or distrusted counts as unknown, so a listed ID still gets
        // its row when its record gives no clear status.
        row.status = status == kTrusted || status == kDistrusted ? status : kUnknown;
        row.name = (IsOwnSignature(id) ? "*" : "") + rec.name;
        rows.push_back(std::move(row));
    }
    return rows;
}

static int StatusRank(int32_t status) { return status == kTrusted ? 0 : status == kDistrusted ? 2 : 1; }

void SortTrustRows(std::vector<TrustRow>* rows, int column, bool ascending) {
    // Equal rows compare false in both directions, as a sort predicate must, and keep their
    // earlier order. Sorting by name and then by status therefore leaves the names in order within
    // each status.
    std::stable_sort(rows->begin(), rows->end(), [&](const TrustRow& a, const TrustRow& b) {
        int c = column == 1 ? StatusRank(a.status) - StatusRank(b.status)
                : column == 2 ? a.name.compare(b.name)
                              : a.id.compare(b.id);
        return ascending ? c < 0 : c > 0;
    });
}

DetailFields SignatureDetailFields(const VerifyOutcome& o, const EncounterSummary& summary) {
    DetailFields f;
    const SignerEvidence& e = o.evidence;
    // Texts from the signed file are shown with their control characters visible.
    f.owner = platform::VisibleText(e.owner_name);
    f.id = o.id;
    f.validPeriod = GmtText(o.info.t0, "%Y-%m-%d %H:%M:%S -- ") + GmtText(o.info.t1, "%Y-%m-%d %H:%M:%S (GMT)");
    f.fileSigned = platform::VisibleText(o.info.original_name);
    f.dateSigned = GmtText(o.info.signing_time, "%Y-%m-%d %H:%M:%S GMT");
    // The cast to int32_t makes the serial signed, so 0xFFFFFFFF shows as -1.
    f.serial = std::to_string(static_cast<long>(static_cast<int32_t>(o.info.serial)));
    f.mode = (o.info.kind_flags & kKindTextDigest) ? "Text" : "Binary";
    if (e.certified) {
        const size_t n = e.certificates.size();
        char text[128];
        std::snprintf(text, sizeof text, "The signature is certified by %d digital certificate%s.", int(n),
                      n == 1 ? "" : "s");
        f.notarized = text;
    } else {
        f.notarized = "The signature is NOT notarized.";
        f.otherInfo = e.has_signer_info ? platform::VisibleLines(e.signer_other) : "";
    }
    f.encounters = EncounterSummaryText(summary);
    return f;
}

CertificateState CertificateStatus(const Certificate& cert, int32_t notary_trust, bool unknown_before) {
    constexpr uint32_t kTrust = 1, kDistrust = 2, kUnknownButton = 4;
    // Distrust is tested first and the period next, so an expired certificate of a trusted issuer
    // reads as expired. One within its period from a trusted issuer gives 2 | 4 = 6, which leaves
    // Distrust and Unknown available.
    if (notary_trust == kDistrusted) return {"The issuer's signature is DISTRUSTED.", kTrust | kUnknownButton};
    const uint32_t unknown = unknown_before ? kUnknownButton : 0;
    if (cert.validity_status == 1) return {"This certificate has expired.", unknown};
    if (cert.validity_status == 2) return {"This certificate is not yet valid.", unknown};
    if (notary_trust == kTrusted) return {"The issuer's signature is TRUSTED.", kDistrust | kUnknownButton};
    return {"The issuer's signature is UNKNOWN.", kTrust | kDistrust};
}

std::string CertificateTitle(const Certificate& cert, int index) {
    return "Digital Certificate #" + std::to_string(index) + " for Signature: ID = " + cert.certified_id;
}

std::string IssuerEncounterText(int count) {
    // Only a count of 1 is singular; 0 gives "0 different certificates".
    return "This program has encountered " + std::to_string(count) + " different " +
           (count == 1 ? "certificate" : "certificates") + " signed by the same issuer.";
}

}  // namespace kx::sign_ui
