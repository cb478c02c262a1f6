// The signature views: Show Signature Details, the encounter record view,
// the trust list (List All Signature IDs) with its marking, and the
// certificate view. Each is a modal dialog over `parent`.
#pragma once
#include <wx/listctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "crypto/certificate.h"
#include "crypto/verify_on_open.h"
#include "sign_ui/signature_texts.h"

namespace kx::sign_ui {

// Opens the lookup page of a Signature ID at the ID server in the browser.
void OpenLookup(const std::string& id, int32_t serial = -2);
using LookupFn = std::function<void(const std::string& id)>;

// "Digital Signature Details"; true when its "View Digital Certificates"
// button closed it (the caller opens the certificate view).
bool ShowSignatureDetails(wxWindow* parent, const crypto::VerifyOutcome& outcome, const std::string& encounter_file);

void ShowEncounterRecord(wxWindow* parent, const std::string& id, const std::string& encounter_file);

// The trust records as a sortable list: "Signature ID", "Trust Status",
// "Owner Name (* = Your own signature)". Shared by the trust list and the
// public-key recipient dialog.
class TrustListCtrl : public wxListCtrl {
public:
    explicit TrustListCtrl(wxWindow* parent);
    void Reload();
    // The rows selected, in display order.
    std::vector<TrustRow> Selected() const;
    const std::vector<TrustRow>& rows() const { return rows_; }
    // Marks every selected row (name, key and validity kept) and updates it.
    void MarkSelected(int32_t status);
    void SortBy(int column);

private:
    void Fill();
    std::vector<TrustRow> rows_;
    int sortColumn_ = -1;
    bool ascending_ = true;
};

// List All Signature IDs. `changed` runs after any marking.
void ShowTrustList(wxWindow* parent, const std::string& encounter_file, const LookupFn& lookup,
                   const std::function<void()>& changed);

// One certificate at a time with Previous and Next; the issuer's trust can
// be marked. `changed` runs after any marking.
void ShowCertificates(wxWindow* parent, const std::vector<crypto::Certificate>& certs, const std::string& encounter_file,
                      const std::function<void()>& changed);

}  // namespace kx::sign_ui
