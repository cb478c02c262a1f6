/*
 * Fetches one file over HTTP while the window stays responsive, all on the calling thread. OK runs
 * StartDownload, which reads the controls, stores the choices in the settings and waits in
 * net::HttpGetToFile. The hooks given to that call yield to the event loop, so Cancel and the
 * close box still work and can set net::DownloadAbortFlag. The handlers look at downloading_ to
 * tell a running transfer from an idle dialog. The two functions at the end show the dialog and
 * pass the finished file on.
 */
#include "app/web/download_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>

#include "app/window/dialog_help.h"
#include "app/shell/settings.h"
#include "crypto/keyfile.h"
#include "crypto/web_signer.h"
#include "platform/prompter.h"
#include "platform/visible_text.h"
#include "platform/wx_visible_text.h"

namespace kx::app {

DownloadDialog::DownloadDialog(wxWindow* parent, const std::string& title, Settings& settings)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(title)),
      settings_(settings),
      logic_(settings.urlArray, settings.DownloadDir, settings.DownloadOverwrite != 0) {
    SetName("DownloadDialog");
    const int gap = FromDIP(6);

    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(new wxStaticText(this, wxID_ANY, "Enter or Select the URL of the File or Web Page to Get:"));
    auto* urlRow = new wxBoxSizer(wxHORIZONTAL);
    scheme_ = new wxStaticText(this, wxID_ANY, "http://");
    url_ = new wxComboBox(this, IDC_DOWNLOAD_URL, "", wxDefaultPosition, FromDIP(wxSize(360, -1)));
    urlRow->Add(scheme_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap / 2);
    urlRow->Add(url_, 1, wxEXPAND);
    left->Add(urlRow, 0, wxEXPAND | wxTOP, gap / 2);

    status_ = new wxStaticText(this, IDC_DOWNLOAD_STATUS, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    left->Add(status_, 0, wxEXPAND | wxTOP, gap);
    // The progress bar's place; it shows only while a download runs.
    progress_ = new wxGauge(this, IDC_DOWNLOAD_PROGRESS, 100);
    left->Add(progress_, 0, wxEXPAND | wxTOP, gap / 2);
    hint_ = new wxStaticText(this, IDC_DOWNLOAD_HINT, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    left->Add(hint_, 0, wxEXPAND | wxTOP, gap / 2);

    overwrite_ = new wxCheckBox(this, IDC_DOWNLOAD_OVERWRITE, "Overwrite");
    left->Add(overwrite_, 0, wxTOP, gap * 2);
    left->Add(new wxStaticText(this, wxID_ANY, "Save Downloaded File into Folder:"), 0, wxTOP, gap * 2);
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    folder_ = new wxTextCtrl(this, IDC_DOWNLOAD_FOLDER, "");
    browse_ = new wxButton(this, IDC_DOWNLOAD_BROWSE, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    folderRow->Add(folder_, 1, wxEXPAND);
    folderRow->Add(browse_, 0, wxLEFT, gap / 2);
    left->Add(folderRow, 0, wxEXPAND | wxTOP, gap / 2);

    auto* right = new wxBoxSizer(wxVERTICAL);
    ok_ = new wxButton(this, wxID_OK, "OK");
    ok_->SetDefault();
    cancel_ = new wxButton(this, wxID_CANCEL, "&Cancel");
    right->Add(ok_, 0, wxEXPAND);
    right->Add(cancel_, 0, wxEXPAND | wxTOP, gap);
    right->Add(new wxButton(this, wxID_HELP, "&Help"), 0, wxEXPAND | wxTOP, gap);

    auto* all = new wxBoxSizer(wxHORIZONTAL);
    all->Add(left, 1, wxEXPAND | wxALL, FromDIP(12));
    all->Add(right, 0, wxTOP | wxRIGHT | wxBOTTOM, FromDIP(12));
    SetSizerAndFit(all);
    // Hidden only after the sizer was fitted, so the window already has the height it needs when
    // SetDownloading shows the bar.
    progress_->Hide();

    FillHistory();
    overwrite_->SetValue(logic_.overwrite());
    folder_->SetValue(wxString::FromUTF8(logic_.folder()));
    hint_->SetLabel("Press F1 or click the \"Help\" button for help.");

    url_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (filling_) return;
        // The field was filled through shownUrls_.Show, so its text goes back through Read before
        // the logic gets it.
        logic_.SetUrlText(shownUrls_.Read(url_->GetValue()));
        scheme_->SetLabel(logic_.SchemeLabel());
    });
    url_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) {
        if (filling_) return;
        // FillHistory appends the history in order, so the position in the list is also the index
        // in the logic.
        logic_.Select(url_->GetSelection());
        scheme_->SetLabel(logic_.SchemeLabel());
    });
    BindHelpButton(this, kDownloadDialogTemplate);
    Bind(wxEVT_BUTTON, &DownloadDialog::OnBrowse, this, IDC_DOWNLOAD_BROWSE);
    Bind(wxEVT_BUTTON, &DownloadDialog::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &DownloadDialog::OnClose, this);
    // The dialog ends only on success. After a failure or a declined overwrite it stays open, with
    // the entries in place for another try.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        if (StartDownload()) EndModal(wxID_OK);
    }, wxID_OK);
    CentreOnParent();
}

void DownloadDialog::FillHistory() {
    // Clearing the list reports an empty text: that is not the user's.
    filling_ = true;
    url_->Clear();
    for (const std::string& u : logic_.history()) url_->Append(shownUrls_.Show(u));
    if (logic_.selected() >= 0) url_->SetSelection(logic_.selected());
    // Set after the selection, so the field ends up showing the logic's own address even if the
    // selected item differs. ChangeValue, unlike SetValue, sends no text event.
    url_->ChangeValue(shownUrls_.Show(logic_.urlText()));
    scheme_->SetLabel(logic_.SchemeLabel());
    filling_ = false;
}

void DownloadDialog::FromControls() {
    logic_.SetUrlText(shownUrls_.Read(url_->GetValue()));
    logic_.SetFolder(folder_->GetValue().utf8_string());
    logic_.SetOverwrite(overwrite_->GetValue());
}

bool DownloadDialog::StartDownload() {
    // The transfer yields to the event loop, so this method could be entered again while the first
    // call is still waiting.
    if (downloading_) return false;
    FromControls();
    const DownloadRequest request = logic_.Prepare();
    // Stored before anything can fail, so the address, folder and overwrite choice are remembered
    // even when the download is refused or aborted.
    settings_.DownloadOverwrite = logic_.overwrite() ? 1 : 0;
    settings_.DownloadDir = logic_.folder();
    settings_.urlArray = logic_.history();
    // Prepare may have reordered the history and completed the address and the folder, so the
    // controls are filled again with what will really be used.
    FillHistory();
    folder_->SetValue(wxString::FromUTF8(logic_.folder()));

    // A result of 0 ends the attempt with the dialog still open. With an empty folder there is
    // nothing to create, and the target path is the file name alone.
    if (!logic_.folder().empty() && crypto::EnsureFolder(logic_.folder(), true) == 0) return false;
    // The test is made on the final name, not on the ".part" name. No is the preset answer, and
    // anything but Yes leaves the existing file alone.
    if (!logic_.overwrite() && wxFileExists(wxString::FromUTF8(request.targetPath)) &&
        platform::Ask("File: " + platform::VisibleText(request.targetPath) + "\nalready exists. Do you want to overwrite it?",
                      "Overwrite Existing File?", platform::PromptButtons::YesNo, platform::PromptIcon::Question,
                      platform::PromptAnswer::No) != platform::PromptAnswer::Yes)
        return false;

    status_->SetLabel(platform::VisibleLabel("Downloading: " + request.urlText));
    SetDownloading(true);
    net::HttpHooks hooks;
    // The pump and the progress report keep clocks of their own: sharing one,
    // the pump (called far more often) would take every slot.
    pumpClock_.Restart();
    progressClock_.Restart();
    hooks.pump = [this] {
        // Yield(true) returns quietly when a yield is already under way, which can happen because
        // events handled in one hook may lead to another yield.
        if (pumpClock_.Due()) wxTheApp->Yield(true);
    };
    hooks.progress = [this](int64_t written, int64_t total) { ShowProgress(written, total); };
    net::HttpReport report;
    // The file arrives as NAME.part and becomes NAME only when it is whole
    // and the server said yes: an error page or a cut download is never
    // taken for the file asked for.
    const std::string partial = request.targetPath + ".part";
    const int result = net::HttpGetToFile(request.fullUrl, 80, partial, hooks, &report);
    // The controls come back before the result is looked at, so each way out below leaves the
    // dialog usable.
    SetDownloading(false);

    DownloadOutcome outcome = DescribeDownloadResult(result, request.urlText, report);
    // Both names are in the same folder, so this is a plain rename that replaces an existing
    // target in one step. If it fails, the complete data stays under the ".part" name and the
    // message says where.
    if (outcome.success && ::rename(partial.c_str(), request.targetPath.c_str()) != 0) {
        outcome.success = false;
        outcome.status = "Error downloading: " + request.urlText;
        outcome.message = "Cannot save the download as:\n" + request.targetPath + "\nIt is kept as:\n" + partial;
        outcome.title = "Error Downloading File";
    }
    if (outcome.success) {
        targetPath_ = request.targetPath;
        // The history was already stored above, but a redirect can change it here, so it is stored
        // a second time.
        logic_.KeepFinalAddress(request.urlText, report.finalUrl);
        settings_.urlArray = logic_.history();
        return true;
    }
    status_->SetLabel(platform::VisibleLabel(outcome.status));
    platform::Ask(platform::VisibleLines(outcome.message), outcome.title, platform::PromptButtons::Ok, platform::PromptIcon::Warning);
    return false;
}

void DownloadDialog::SetDownloading(bool on) {
    downloading_ = on;
    // The casts give the braced list a single element type; with the different control pointers
    // the loop could not deduce one.
    for (wxWindow* w : {static_cast<wxWindow*>(url_), static_cast<wxWindow*>(ok_), static_cast<wxWindow*>(folder_),
                        static_cast<wxWindow*>(browse_), static_cast<wxWindow*>(overwrite_)})
        w->Enable(!on);
    cancel_->SetLabel(on ? "Abort" : "Cancel");
    // Abort is the one control left: it holds the focus, so Esc and Enter reach it.
    if (on) cancel_->SetFocus();
    progress_->SetValue(0);
    progress_->Show(on);
    // Showing or hiding the bar does not move its neighbours until the sizer is run again.
    Layout();
}

void DownloadDialog::ShowProgress(int64_t written, int64_t contentLength) {
    // A receive is a kilobyte or a TLS record: draw and pump on the clock,
    // and always the last report of a known length.
    const bool last = contentLength > 0 && written >= contentLength;
    if (!progressClock_.Due() && !last) return;
    hint_->SetLabel(wxString::FromUTF8(DownloadProgressText(written, contentLength)));
    // The gauge runs from 0 to 100, so 512 of 2048 bytes sets 25. The cap covers a server that
    // sends more than it announced. With an unknown length the bar stays at the 0 that
    // SetDownloading gave it.
    if (contentLength > 0) progress_->SetValue(int(std::min<int64_t>(written * 100 / contentLength, 100)));
    wxTheApp->Yield(true);
}

// Setting the flag is all that happens here: the dialog stays in its downloading state until
// HttpGetToFile returns to StartDownload. The question is opened from an event handled inside a
// hook, so the transfer waits while it is on screen.
void DownloadDialog::AskAbort() {
    if (platform::Ask("Are you sure you want to abort the operation?", "Abort Confirm",
                      platform::PromptButtons::YesNo, platform::PromptIcon::Question,
                      platform::PromptAnswer::No) == platform::PromptAnswer::Yes)
        net::DownloadAbortFlag = 1;
}

void DownloadDialog::OnCancel(wxCommandEvent&) {
    // During a transfer StartDownload is still on the call stack and goes on to use the controls,
    // so the button asks for an abort instead of ending the dialog.
    if (downloading_)
        AskAbort();
    else
        EndModal(wxID_CANCEL);
}

void DownloadDialog::OnClose(wxCloseEvent& e) {
    if (downloading_ && e.CanVeto()) {
        e.Veto();
        AskAbort();
        return;
    }
    // A modal dialog has to leave through EndModal so that ShowModal returns; otherwise Skip hands
    // the event to the default handling.
    if (IsModal()) EndModal(wxID_CANCEL);
    else e.Skip();
}

void DownloadDialog::OnBrowse(wxCommandEvent&) {
    // Trailing slashes, such as the one Prepare adds, are taken off for the folder dialog, but a
    // lone "/" stays because it is the root.
    std::string start = folder_->GetValue().utf8_string();
    while (start.size() > 1 && start.back() == '/') start.pop_back();
    wxDirDialog dlg(this, "Select Folder to Store Downloaded File", wxString::FromUTF8(start),
                    wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dlg.ShowModal() == wxID_OK) folder_->SetValue(dlg.GetPath());
}

void GetFileFromWeb(wxWindow* parent, Settings& settings, const std::function<void(const std::string&)>& open) {
    DownloadDialog dialog(parent, "Get File From Web", settings);
    if (dialog.ShowModal() != wxID_OK) return;
    // A download never changes the File Open folder.
    const std::string openDir = settings.DefFileOpenDir;
    open(dialog.targetPath());
    settings.DefFileOpenDir = openDir;
}

std::string GetPublicKeyFromWeb(wxWindow* parent, Settings& settings, const std::string& tempDir) {
    DownloadDialog dialog(parent, "Get File From Web", settings);
    if (dialog.ShowModal() != wxID_OK) return {};
    std::string certificate = tempDir;
    // The slash is added only when needed, and an empty tempDir leaves the bare file name.
    if (!certificate.empty() && certificate.back() != '/') certificate += '/';
    certificate += "dnldcert.cer";
    crypto::WebSigner signer;
    const int read = crypto::StoreWebSigner(dialog.targetPath(), certificate, settings.EncounterRecFile,
                                            settings.SigFolder, static_cast<uint32_t>(time(nullptr)), &signer);
    // This range test depends on the order of the crypto constants: a result from kSignedValid up
    // to kSignedNotYetValid returns the signer's id, one outside it returns "". Adding or moving a
    // constant between them changes what is accepted.
    return read >= crypto::kSignedValid && read <= crypto::kSignedNotYetValid ? signer.id : std::string();
}

}  // namespace kx::app
