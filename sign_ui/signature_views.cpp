/*
 * Builds the modal signature dialogs and the sortable trust list control they share with other
 * callers. Each dialog is a stack object that fills its controls from the crypto readers and the
 * text helpers, then blocks in ShowModal, so button handlers may capture locals by reference. The
 * details dialog opens the encounter record on top of itself, but asks for the certificate view
 * only through its return value. Trust marks go to the stored trust records at once, with no
 * cancel step, and the `changed` callback runs after the write. The trust list depends on its row
 * vector and the control's rows having the same order.
 */
#include "sign_ui/signature_views.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "crypto/time_text.h"
#include "crypto/trust.h"
#include "net/id_server.h"
#include "platform/wx_accessible_table.h"
#include "platform/wx_visible_text.h"
#include "sign_ui/pane_pictures.h"
#include "sign_ui/sign_help.h"

namespace kx::sign_ui {

using namespace crypto;

namespace {

// Texts already made visible (the details fields, the encounter rows) or
// our own; a byte that is not UTF-8 still must not blank the field.
wxString U(const std::string& s) { return wxString::FromUTF8(platform::Utf8ForDisplay(s)); }
// Text from a certificate, a trust record or the encounter file.
wxString Shown(const std::string& s) { return platform::VisibleLabel(s); }

// A label and a read-only value on one row of a two-column grid.
void AddField(wxWindow* parent, wxFlexGridSizer* grid, const char* label, const std::string& value, const char* name) {
    // The grid fills from left to right, so the label and the value must be added as a pair, in
    // this order; a single extra item would shift all later rows by one cell.
    grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* v = new wxTextCtrl(parent, wxID_ANY, U(value), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    v->SetName(name);
    grid->Add(v, 1, wxEXPAND);
}

wxStaticText* AddText(wxWindow* parent, wxSizer* sizer, const std::string& text, const char* name) {
    // Created empty because a label given to the constructor takes "&" as the mark of a shortcut
    // letter. SetLabelText escapes it, so a name such as "R&D" keeps its ampersand.
    auto* t = new wxStaticText(parent, wxID_ANY, "");
    t->SetLabelText(U(text));  // a signer's text shows as it is, never as markup
    t->SetName(name);
    sizer->Add(t, 0, wxALL, 4);
    return t;
}

}  // namespace

void OpenLookup(const std::string& id, int32_t serial) {
    // An empty ID is ignored without a message.
    if (!id.empty()) net::LookupSignatureId(id, serial);
}

// ---------------------------------------------------------------------------
// Encounter record view
// ---------------------------------------------------------------------------

namespace {

// Every column widened to its header and its longest text, never narrowed,
// and the list made wide enough for them all (up to most of the screen).
void FitColumns(wxListCtrl* list) {
    // Sums the final column widths, so that the list's own minimum width can be worked out below.
    int total = 0;
    for (int c = 0; c < list->GetColumnCount(); ++c) {
        int width = list->GetColumnWidth(c);
        for (int mode : {int(wxLIST_AUTOSIZE_USEHEADER), int(wxLIST_AUTOSIZE)}) {
            // Without rows there is no text to measure, so an empty list is sized from its headers
            // and starting widths alone.
            if (mode == wxLIST_AUTOSIZE && list->GetItemCount() == 0) continue;
            // Autosizing can also shrink a column, so each result is only measured here and the
            // largest is set after the loop. A column that starts at 50, with a header needing 70
            // and texts needing 60, passes through 70 and 60 and ends at 70.
            list->SetColumnWidth(c, mode);
            width = std::max(width, list->GetColumnWidth(c));
        }
        list->SetColumnWidth(c, width);
        total += width;
    }
    const int most = wxGetDisplaySize().x * 3 / 4;
    // Room for a vertical scroll bar and a small margin is added, so that a full list does not
    // need a horizontal one. On a screen 1920 wide the limit is 1440: columns of 700 with a scroll
    // bar of 17 and a margin of 8 ask for 725, while columns of 2000 are held to 1440 and scroll.
    const int wanted = std::min(most, total + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list) + list->FromDIP(8));
    // The minimum width is only raised, and the height is kept. Sizers read this minimum, so the
    // call has to come before the dialog is fitted to take effect on its first size.
    if (wanted > list->GetMinSize().x) list->SetMinSize(wxSize(wanted, list->GetMinSize().y));
}

}  // namespace

void ShowEncounterRecord(wxWindow* parent, const std::string& id, const std::string& encounter_file) {
    EncounterSummary s = ReadEncounters(encounter_file, id);
    // The ID is made visible before it goes into the title, since it comes from the caller as raw
    // text. The controls created with new below belong to the dialog and are destroyed with it.
    wxDialog dlg(parent, wxID_ANY, Shown("Signature Encounter Record: " + id), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    dlg.SetName("EncounterRecord");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* list = new wxListCtrl(&dlg, wxID_ANY, wxDefaultPosition, dlg.FromDIP(wxSize(480, 200)), wxLC_REPORT);
    list->SetName("encounters");
    const char* columns[] = {"Serial #", "Timestamp (GMT)", "Action", "# of times", "Document:"};
    const int widths[] = {50, 80, 50, 60, 150};
    for (int c = 0; c < 5; ++c) list->AppendColumn(columns[c], wxLIST_FORMAT_LEFT, dlg.FromDIP(widths[c]));
    platform::ExposeAsTable(list, "Encounters");
    long row = 0;
    for (const EncounterRow& r : EncounterRows(s)) {
        // InsertItem creates the row and fills column 0; SetItem can fill the other columns only
        // once the row exists.
        list->InsertItem(row, U(r.serial));
        list->SetItem(row, 1, U(r.time));
        list->SetItem(row, 2, U(r.action));
        list->SetItem(row, 3, U(r.count));
        list->SetItem(row, 4, U(r.text));
        ++row;
    }
    // Done after the rows are in, so their texts are measured, and before SetSizerAndFit, so the
    // dialog opens wide enough for the columns.
    FitColumns(list);
    top->Add(list, 1, wxEXPAND | wxALL, 6);
    AddText(&dlg, top, "Total Number of Times Encountered: " + std::to_string(s.total_count), "total");
    AddText(&dlg, top, "Number of Different Serial Numbers and Timestamps: " + std::to_string(s.rows.size()), "records");
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(&dlg, wxID_OK, "OK"));
    buttons->Add(new wxButton(&dlg, wxID_HELP, "&Help"), 0, wxLEFT, 6);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 6);
    BindSignHelp(&dlg, kEncounterTemplate);
    dlg.SetSizerAndFit(top);
    dlg.ShowModal();
}

// ---------------------------------------------------------------------------
// Show Signature Details
// ---------------------------------------------------------------------------

bool ShowSignatureDetails(wxWindow* parent, const VerifyOutcome& o, const std::string& encounter_file) {
    // This flag decides the dialog's name, the uncertified information box, the certificate button
    // and the help page, so the two forms of the dialog stay consistent.
    const bool certified = o.evidence.certified;
    DetailFields f = SignatureDetailFields(o, ReadEncounters(encounter_file, o.id));
    wxDialog dlg(parent, wxID_ANY, "Digital Signature Details");
    dlg.SetName(certified ? "CertifiedDetails" : "Details");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, dlg.FromDIP(4), dlg.FromDIP(8));
    // Column 1 holds the values, so it takes the spare width while the labels keep theirs.
    grid->AddGrowableCol(1);
    AddField(&dlg, grid, "Owner Name:", f.owner, "owner");
    AddField(&dlg, grid, "Signature ID:", f.id, "id");
    AddField(&dlg, grid, "Valid Period:", f.validPeriod, "valid");
    AddField(&dlg, grid, "File Signed:", f.fileSigned, "file");
    AddField(&dlg, grid, "Date Signed:", f.dateSigned, "date");
    AddField(&dlg, grid, "Serial #:", f.serial, "serial");
    AddField(&dlg, grid, "Mode:", f.mode, "mode");
    top->Add(grid, 0, wxEXPAND | wxALL, 8);
    AddText(&dlg, top, f.notarized, "notarized");
    if (!certified) {
        top->Add(new wxStaticText(&dlg, wxID_ANY, "Other information (not certified):"), 0, wxLEFT | wxRIGHT, 6);
        auto* other = new wxTextCtrl(&dlg, wxID_ANY, U(f.otherInfo), wxDefaultPosition, dlg.FromDIP(wxSize(380, 70)),
                                     wxTE_MULTILINE | wxTE_READONLY);
        other->SetName("other");
        top->Add(other, 0, wxEXPAND | wxALL, 6);
    }
    AddText(&dlg, top, f.encounters, "encounters");
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* record = new wxButton(&dlg, wxID_ANY, "Show Encounter Record");
    record->SetName("ShowEncounterRecord");
    // The record opens as a nested modal dialog over this one, which stays open and is usable
    // again when the record closes.
    record->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ShowEncounterRecord(&dlg, o.id, encounter_file); });
    buttons->Add(record);
    // Serves as both the button's ID and the modal result. It lies above the stock ID range, so it
    // cannot be confused with wxID_OK or wxID_CANCEL.
    constexpr int kViewCertificates = wxID_HIGHEST + 1;
    if (certified) {
        auto* view = new wxButton(&dlg, kViewCertificates, "View Digital Certificates");
        view->SetName("ViewDigitalCertificates");
        // wxDialog closes itself for wxID_OK but not for an ID of our own, so this button has to
        // end the modal loop explicitly.
        view->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dlg.EndModal(kViewCertificates); });
        buttons->Add(view, 0, wxLEFT, 6);
    }
    buttons->Add(new wxButton(&dlg, wxID_OK, "OK"), 0, wxLEFT, 6);
    buttons->Add(new wxButton(&dlg, wxID_HELP, "&Help"), 0, wxLEFT, 6);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 6);
    BindSignHelp(&dlg, certified ? kCertifiedDetailsTemplate : kDetailsTemplate);
    dlg.SetSizerAndFit(top);
    // OK and closing the window both give false. True is possible only for a certified signature,
    // because the button exists only then.
    return dlg.ShowModal() == kViewCertificates;
}

// ---------------------------------------------------------------------------
// Trust list
// ---------------------------------------------------------------------------

TrustListCtrl::TrustListCtrl(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, parent->FromDIP(wxSize(460, 220)), wxLC_REPORT) {
    SetName("trustList");
    AppendColumn("Signature ID", wxLIST_FORMAT_LEFT, FromDIP(120));
    AppendColumn("Trust Status", wxLIST_FORMAT_LEFT, FromDIP(85));
    AppendColumn("Owner Name (* = Your own signature)", wxLIST_FORMAT_LEFT, FromDIP(200));
    platform::ExposeAsTable(this, "Trust list");
    Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { SortBy(e.GetColumn()); });
    // Comes last because filling and fitting need the three columns to exist.
    Reload();
}

void TrustListCtrl::Reload() {
    rows_ = LoadTrustRows();
    // A sort column of -1 means that no header has been clicked yet, and the rows stay in the
    // order in which they were loaded. Afterwards a reload keeps the user's chosen order.
    if (sortColumn_ >= 0) SortTrustRows(&rows_, sortColumn_, ascending_);
    Fill();
    FitColumns(this);
}

void TrustListCtrl::Fill() {
    // Removes the rows but keeps the columns and their widths. The selection is lost, so a sort or
    // a reload leaves nothing selected.
    DeleteAllItems();
    for (size_t i = 0; i < rows_.size(); ++i) {
        // Control row i must show rows_[i]: Selected and MarkSelected use the control's row number
        // as an index into the vector. Any change to the order of rows_ therefore needs a new
        // Fill.
        const long row = InsertItem(long(i), Shown(rows_[i].id));
        SetItem(row, 1, rows_[i].statusName());
        SetItem(row, 2, Shown(rows_[i].name));
    }
}

void TrustListCtrl::SortBy(int column) {
    // The same header again reverses the order.
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    // Stored only after the comparison above has used the old column. Clicking header 1, 1 and 2
    // in turn gives ascending, descending, then ascending again.
    sortColumn_ = column;
    SortTrustRows(&rows_, column, ascending_);
    Fill();
    ShowSortIndicator(column, ascending_);
}

std::vector<TrustRow> TrustListCtrl::Selected() const {
    std::vector<TrustRow> out;
    // Starting from -1 includes row 0 in the search, and a result of -1 ends it. With rows 1 and 3
    // selected, i takes the values 1, 3 and -1.
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        if (size_t(i) < rows_.size()) out.push_back(rows_[size_t(i)]);
    // The rows are copies, so the result stays usable after the list is sorted or reloaded.
    return out;
}

void TrustListCtrl::MarkSelected(int32_t status) {
    for (long i = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
         i = GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (size_t(i) >= rows_.size()) continue;
        // The stored record, the row in memory and the visible cell are updated together. Only the
        // one cell is rewritten, because a Fill would drop the selection that this loop is
        // walking. The rows are not sorted again either, so after a sort by status a marked row
        // keeps its place until the next sort or reload.
        SetTrustStatus(rows_[size_t(i)].id, status);
        rows_[size_t(i)].status = status;
        SetItem(i, 1, rows_[size_t(i)].statusName());
    }
}

void ShowTrustList(wxWindow* parent, const std::string& encounter_file, const LookupFn& lookup,
                   const std::function<void()>& changed) {
    wxDialog dlg(parent, wxID_ANY, "List All Signature IDs", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    dlg.SetName("TrustList");
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* list = new TrustListCtrl(&dlg);
    top->Add(list, 1, wxEXPAND | wxALL, 6);
    auto* side = new wxBoxSizer(wxVERTICAL);
    // Returns the button so that its handler can be bound and its state switched later; OK and
    // Help are added without it, as they stay enabled.
    auto add = [&](const char* label, const char* name) {
        auto* b = new wxButton(&dlg, wxID_ANY, label);
        b->SetName(name);
        side->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
        return b;
    };
    wxButton* record = add("       &Show Encounter Record\n(You may also double-click the item)", "ShowEncounterRecord");
    wxButton* look = add("  &Lookup in\nthe ID Server", "Lookup");
    wxButton* trusted = add("&Trusted", "Trusted");
    wxButton* unknown = add("&Unknown", "Unknown");
    wxButton* distrusted = add("&Distrusted", "Distrusted");
    side->AddStretchSpacer();
    side->Add(new wxButton(&dlg, wxID_OK, "Close"), 0, wxEXPAND | wxBOTTOM, 4);
    side->Add(new wxButton(&dlg, wxID_HELP, "&Help"), 0, wxEXPAND);
    top->Add(side, 0, wxEXPAND | wxALL, 6);
    BindSignHelp(&dlg, kTrustListTemplate);

    // The five buttons that act on a selection are enabled only while at least one row is
    // selected. Captures are by value, which here means copying the control pointers.
    auto refresh = [=] {
        const bool any = list->GetSelectedItemCount() > 0;
        for (wxButton* b : {record, look, trusted, unknown, distrusted}) b->Enable(any);
    };
    list->Bind(wxEVT_LIST_ITEM_SELECTED, [=](wxListEvent& e) { refresh(); e.Skip(); });
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, [=](wxListEvent& e) { refresh(); e.Skip(); });
    // The encounter record and the lookup work on one signature, the topmost selected row, while
    // marking applies to all selected rows. An empty string means that nothing is selected, and
    // the callers then do nothing.
    auto first = [list]() -> std::string {
        std::vector<TrustRow> s = list->Selected();
        return s.empty() ? std::string() : s.front().id;
    };
    // Refers to the dialog and the file name by reference, which holds because its handlers run
    // only while this function is waiting in ShowModal.
    auto showRecord = [&, first] {
        if (std::string id = first(); !id.empty()) ShowEncounterRecord(&dlg, id, encounter_file);
    };
    record->Bind(wxEVT_BUTTON, [=](wxCommandEvent&) { showRecord(); });
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [=](wxListEvent&) { showRecord(); });
    look->Bind(wxEVT_BUTTON, [=](wxCommandEvent&) {
        // The lookup callback may be empty; the button then has no effect.
        if (std::string id = first(); !id.empty() && lookup) lookup(id);
    });
    auto mark = [=](int32_t status) {
        // The records are written before the callback runs, so a caller that reads trust again in
        // `changed` sees the new status.
        list->MarkSelected(status);
        if (changed) changed();
    };
    trusted->Bind(wxEVT_BUTTON, [=](wxCommandEvent&) { mark(kTrusted); });
    unknown->Bind(wxEVT_BUTTON, [=](wxCommandEvent&) { mark(kUnknown); });
    distrusted->Bind(wxEVT_BUTTON, [=](wxCommandEvent&) { mark(kDistrusted); });
    // No selection event has arrived yet, so the buttons' first state has to be set by hand.
    refresh();
    dlg.SetSizerAndFit(top);
    dlg.ShowModal();
}

// ---------------------------------------------------------------------------
// Certificate view
// ---------------------------------------------------------------------------

void ShowCertificates(wxWindow* parent, const std::vector<Certificate>& certs, const std::string& encounter_file,
                      const std::function<void()>& changed) {
    // The code below reads certs[index] from index 0 on, so it needs at least one certificate.
    if (certs.empty()) return;
    wxDialog dlg(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    dlg.SetName("CertificateView");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, dlg.FromDIP(4), dlg.FromDIP(8));
    grid->AddGrowableCol(1);
    // Creates an empty field and returns it, since the same controls are refilled for each
    // certificate instead of being rebuilt.
    auto field = [&](const char* label, const char* name) {
        grid->Add(new wxStaticText(&dlg, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        auto* v = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, dlg.FromDIP(wxSize(340, -1)), wxTE_READONLY);
        v->SetName(name);
        grid->Add(v, 1, wxEXPAND);
        return v;
    };
    wxTextCtrl* issuer = field("Issuer:", "issuer");
    wxTextCtrl* serial = field("Serial #:", "serial");
    wxTextCtrl* issued = field("Issue Date:", "issued");
    wxTextCtrl* validity = field("Certificate Valid:", "validity");
    wxTextCtrl* notary = field("Issuer's Signature ID:", "notary");
    wxTextCtrl* notaryValid = field("Issuer's Signature Valid:", "notaryValid");
    top->Add(grid, 0, wxEXPAND | wxALL, 8);
    auto* statement = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, dlg.FromDIP(wxSize(460, 110)),
                                     wxTE_MULTILINE | wxTE_READONLY);
    statement->SetName("statement");
    top->Add(statement, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* stateRow = new wxBoxSizer(wxHORIZONTAL);
    auto* picture = new wxStaticBitmap(&dlg, wxID_ANY, wxNullBitmap, wxDefaultPosition, dlg.FromDIP(wxSize(24, 24)));
    stateRow->Add(picture, 0, wxALL, 4);
    wxStaticText* status = AddText(&dlg, stateRow, "", "status");
    top->Add(stateRow, 0, wxLEFT | wxTOP, 4);
    wxStaticText* seen = AddText(&dlg, top, "", "seen");
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto button = [&](const char* label, const char* name, int id = wxID_ANY) {
        auto* b = new wxButton(&dlg, id, label);
        b->SetName(name);
        buttons->Add(b, 0, wxRIGHT, 4);
        return b;
    };
    wxButton* previous = button("< &Previous", "Previous");
    wxButton* next = button("&Next >", "Next");
    wxButton* trust = button("&Trust", "Trust");
    wxButton* unknown = button("&Unknown", "Unknown");
    wxButton* distrust = button("&Distrust", "Distrust");
    button("OK", "OK", wxID_OK);
    button("&Help", "Help", wxID_HELP);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 6);
    BindSignHelp(&dlg, kCertificateTemplate);

    // Zero-based, and kept below certs.size() by the checks in the Previous and Next handlers.
    size_t index = 0;
    // Rewrites the whole view from certs[index] and from freshly read trust and encounter data. It
    // runs at the start, after each move and after each marking, so no control needs an update of
    // its own elsewhere.
    auto show = [&] {
        const Certificate& c = certs[index];
        // The title counts from 1, so index 0 is shown as certificate #1.
        dlg.SetTitle(Shown(CertificateTitle(c, int(index + 1))));
        issuer->ChangeValue(Shown(c.issuer_name));
        serial->ChangeValue(std::to_string(c.serial));
        issued->ChangeValue(U(GmtText(c.issue_date)));
        // The format of the first date ends in " -- ", which joins the two dates into one range.
        validity->ChangeValue(U(GmtText(c.valid_from, "%b %d, %Y %H:%M:%S -- ") + GmtText(c.valid_to)));
        notary->ChangeValue(Shown(c.notary_id));
        notaryValid->ChangeValue(U(GmtText(c.notary_t0, "%b %d, %Y %H:%M:%S -- ") + GmtText(c.notary_t1)));
        statement->ChangeValue(platform::VisibleLabelLines(ExpandStatement(c)));
        // Asked anew on each call, because a marking made in this dialog may just have changed it.
        const int32_t trustNow = TrustState(c.notary_n.data(), c.notary_t0, c.notary_t1);
        // The Unknown button's state is read here, before it is overwritten below, as
        // CertificateStatus may carry it over. On the first call it is true, since a new button
        // starts enabled.
        CertificateState st = CertificateStatus(c, trustNow, unknown->IsEnabled());
        status->SetLabelText(U(st.text));
        // The first match wins: distrust outranks everything, and a nonzero validity status
        // outranks trust. A trusted issuer with a nonzero validity status therefore gets the
        // caution picture, and the good picture needs both trust and a status of 0.
        PanePicture pic = trustNow == kDistrusted    ? PanePicture::kBad
                          : c.validity_status != 0   ? PanePicture::kCaution
                          : trustNow == kTrusted     ? PanePicture::kGood
                                                     : PanePicture::kCaution;
        picture->SetBitmap(PanePictureBitmap(pic, dlg.FromDIP(24)));
        // Each button has its own bit. A value of 5 is 1 + 4, which enables Trust and Unknown and
        // disables Distrust.
        trust->Enable(st.buttons & 1);
        distrust->Enable(st.buttons & 2);
        unknown->Enable(st.buttons & 4);
        // Counts the encounter rows found for the issuer's ID, not the total number of times it
        // was met.
        seen->SetLabelText(U(IssuerEncounterText(int(ReadEncounters(encounter_file, c.notary_id).rows.size()))));
        previous->Enable(index > 0);
        // With three certificates, index 2 gives 3 < 3, so Next is disabled on the last one.
        next->Enable(index + 1 < certs.size());
        // The status and encounter texts change length between certificates, so the sizers have to
        // place the controls again.
        dlg.Layout();
    };
    previous->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { if (index > 0) { --index; show(); } });
    next->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { if (index + 1 < certs.size()) { ++index; show(); } });
    auto mark = [&](int32_t status) {
        const Certificate& c = certs[index];
        TrustRecord rec;
        // Read first so that marking does not replace a name already on record.
        ReadTrustRecord(c.notary_id, &rec);
        // The issuer's name from the certificate is used only when the record has none. The key
        // and the validity period are taken from the certificate in both cases.
        WriteTrustRecord(status, rec.name.empty() ? c.issuer_name : rec.name, c.notary_n.data(), c.notary_t0,
                         c.notary_t1);
        if (changed) changed();
        // Redraws the same certificate, so its status line, picture and buttons follow the new
        // mark.
        show();
    };
    trust->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { mark(kTrusted); });
    unknown->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { mark(kUnknown); });
    distrust->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { mark(kDistrusted); });
    // Runs before SetSizerAndFit so that the dialog is sized around the first certificate's texts
    // instead of empty labels.
    show();
    dlg.SetSizerAndFit(top);
    dlg.ShowModal();
}

}  // namespace kx::sign_ui
