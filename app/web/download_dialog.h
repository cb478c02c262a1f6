// The Get File From Web dialog over DownloadDialogLogic: the address with
// its history, the folder, the overwrite choice, and the download itself
// with its progress bar, byte count and Abort. It ends with OK only after a
// successful download; targetPath() then names the file.
#pragma once
#include <wx/dialog.h>

#include <functional>
#include <string>

#include "app/web/download_logic.h"
#include "app/window/paced_updates.h"
#include "app/window/shown_names.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

namespace kx::app {

struct Settings;

// Control ids of the dialog's template.
enum : int {
    IDC_DOWNLOAD_OVERWRITE = 1020,
    IDC_DOWNLOAD_URL = 1145,
    IDC_DOWNLOAD_PROGRESS = 1147,
    IDC_DOWNLOAD_STATUS = 1148,
    IDC_DOWNLOAD_HINT = 1149,
    IDC_DOWNLOAD_BROWSE = 1180,
    IDC_DOWNLOAD_FOLDER = 1182,
};

class DownloadDialog : public wxDialog {
public:
    // Reads and, as the download starts, writes the history, folder and
    // overwrite choice of `settings`.
    DownloadDialog(wxWindow* parent, const std::string& title, Settings& settings);

    const std::string& targetPath() const { return targetPath_; }
    bool downloading() const { return downloading_; }

    // The OK button's work: prepare, ask, download; true when it succeeded.
    bool StartDownload();

private:
    void FromControls();
    void FillHistory();
    void SetDownloading(bool on);
    void OnCancel(wxCommandEvent&);
    void OnClose(wxCloseEvent&);
    void OnBrowse(wxCommandEvent&);
    void AskAbort();
    void ShowProgress(int64_t written, int64_t contentLength);

    Settings& settings_;
    DownloadDialogLogic logic_;
    std::string targetPath_;
    bool downloading_ = false;
    PaceClock progressClock_, pumpClock_;
    bool filling_ = false;  // FillHistory is setting the address field

    wxComboBox* url_;
    ShownNames shownUrls_;  // the history may hold a server's redirect target
    wxStaticText *scheme_, *status_, *hint_;
    wxCheckBox* overwrite_;
    wxTextCtrl* folder_;
    wxButton *ok_, *cancel_, *browse_;
    wxGauge* progress_;
};

// The Get File From Web command: the dialog, then the downloaded file opened
// as the document through `open`, with the File Open folder left as it was.
void GetFileFromWeb(wxWindow* parent, Settings& settings, const std::function<void(const std::string&)>& open);

// The recipient dialog's "Get the Public Key From a Signed Web Page": the
// download dialog, then the signer of the downloaded file stored as a
// recipient (its certificate block read through "dnldcert.cer" in
// `tempDir`). Returns the signer's Signature ID, or "" when nothing was stored.
std::string GetPublicKeyFromWeb(wxWindow* parent, Settings& settings, const std::string& tempDir);

}  // namespace kx::app
