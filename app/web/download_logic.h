// The Get File From Web dialog's state without a window: the URL history,
// the folder and overwrite choice, the address and target path a download
// starts from, and what each result of the download means to the user.
#pragma once
#include <string>
#include <vector>

#include "net/http_client.h"

namespace kx::app {

// What one press of OK starts: the address requested and the file written.
struct DownloadRequest {
    std::string fullUrl;     // with its scheme
    std::string urlText;     // as kept in the history and shown in messages
    std::string targetPath;  // folder plus file name
};

class DownloadDialogLogic {
public:
    DownloadDialogLogic(std::vector<std::string> history, std::string folder, bool overwrite);

    // The combo box: its list, the chosen entry (-1: none) and the text.
    const std::vector<std::string>& history() const { return history_; }
    int selected() const { return selected_; }
    void Select(int index);
    const std::string& urlText() const { return urlText_; }
    void SetUrlText(std::string text) { urlText_ = std::move(text); }
    // The label in front of the address: the scheme it will be fetched with.
    std::string SchemeLabel() const;

    const std::string& folder() const { return folder_; }
    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    bool overwrite() const { return overwrite_; }
    void SetOverwrite(bool on) { overwrite_ = on; }

    // The OK steps before anything is fetched: the folder gets its trailing
    // "/", the chosen entry moves to the top, the address loses an "http://"
    // (an "https://" stays, so the history keeps the scheme) and gains a "/"
    // after a bare host, and a new address joins the top of the history.
    DownloadRequest Prepare();

    // After a download that was redirected, the history's entry for the
    // address typed becomes the address finally answered.
    void KeepFinalAddress(const std::string& urlText, const std::string& finalUrl);

private:
    std::vector<std::string> history_;
    int selected_ = -1;
    std::string urlText_;
    std::string folder_;
    bool overwrite_ = false;
};


// How the dialog answers the result of HttpGetToFile.
struct DownloadOutcome {
    bool success = false;  // the dialog ends with OK
    std::string status;    // the status line
    std::string message;   // a message box's text ("" for none)
    std::string title;
    bool warning = true;
};
DownloadOutcome DescribeDownloadResult(int result, const std::string& urlText, const net::HttpReport& report);

// The hint line during a download.
std::string DownloadProgressText(int64_t written, int64_t contentLength);

}  // namespace kx::app
