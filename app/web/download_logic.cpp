/*
 * Keeps the address history, folder and overwrite choice behind the download window and makes one
 * request out of them. Stored addresses share one form, made by HistoryForm, so a comparison that
 * ignores case is enough to find duplicates. Prepare runs before the transfer and puts a selected
 * or new address at the front; KeepFinalAddress runs after a successful one and replaces it with
 * the address the server led to. Two free functions turn the result and the byte counts into text
 * for the user.
 */
#include "app/web/download_logic.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "net/http_url.h"

namespace kx::app {
namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && strncasecmp(text.data(), prefix, n) == 0;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Trim(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The history's form of an address: no scheme for "http", "https://" kept.
std::string HistoryForm(std::string text) {
    if (StartsWithNoCase(text, "http://")) text.erase(0, 7);
    const size_t hostStart = StartsWithNoCase(text, "https://") ? 8 : 0;
    if (text.find('/', hostStart) == std::string::npos) text += "/";
    return text;
}

}  // namespace

DownloadDialogLogic::DownloadDialogLogic(std::vector<std::string> history, std::string folder, bool overwrite)
    : history_(std::move(history)), folder_(std::move(folder)), overwrite_(overwrite) {
    // The label in front shows "http://": an entry never repeats it.
    for (std::string& h : history_) h = HistoryForm(h);
    if (!history_.empty()) Select(0);
}

void DownloadDialogLogic::Select(int index) {
    // An index outside the list clears the selection but leaves the address text alone.
    if (index < 0 || size_t(index) >= history_.size()) {
        selected_ = -1;
        return;
    }
    selected_ = index;
    urlText_ = history_[size_t(index)];
}

std::string DownloadDialogLogic::SchemeLabel() const {
    // Trimmed first, since this runs on text as it is typed and a leading blank would hide the
    // scheme.
    return StartsWithNoCase(Trim(urlText_), "https://") ? "https://" : "http://";
}

DownloadRequest DownloadDialogLogic::Prepare() {
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    if (selected_ > 0 && size_t(selected_) < history_.size()) {
        // Brings the selected entry to the front and keeps the order of the others: {a, b, c} with
        // 2 selected becomes {c, a, b}.
        std::rotate(history_.begin(), history_.begin() + selected_, history_.begin() + selected_ + 1);
        selected_ = 0;
    }
    urlText_ = HistoryForm(Trim(urlText_));
    const bool known = std::any_of(history_.begin(), history_.end(),
                                   [&](const std::string& h) { return EqualNoCase(h, urlText_); });
    if (!known) {
        history_.insert(history_.begin(), urlText_);
        selected_ = 0;
    }
    DownloadRequest r;
    r.urlText = urlText_;
    r.fullUrl = StartsWithNoCase(urlText_, "https://") ? urlText_ : "http://" + urlText_;
    // The folder is empty or ends in a slash after the first step, so the name can be joined on
    // directly.
    r.targetPath = folder_ + net::DownloadFileName(urlText_);
    return r;
}

void DownloadDialogLogic::KeepFinalAddress(const std::string& urlText, const std::string& finalUrl) {
    const std::string final = HistoryForm(finalUrl);
    if (EqualNoCase(final, urlText)) return;
    // Both addresses are removed first so that the final one stands in the list once. When a/
    // leads to c/, the history {a/, b/, c/} becomes {c/, b/}.
    history_.erase(std::remove_if(history_.begin(), history_.end(),
                                  [&](const std::string& h) { return EqualNoCase(h, urlText) || EqualNoCase(h, final); }),
                   history_.end());
    history_.insert(history_.begin(), final);
    selected_ = 0;
    urlText_ = final;
}

DownloadOutcome DescribeDownloadResult(int result, const std::string& urlText, const net::HttpReport& report) {
    DownloadOutcome o;
    o.title = "Error Downloading File";
    if (result == net::kHttpAborted) {
        o.status = o.message = "Operation Aborted By the User.";
        o.title = "Operation Aborted";
        return o;
    }
    o.status = "Error downloading: " + urlText;
    // Results from 0 to 299 count as success; a 404 falls to the next test, and only negative
    // results reach the switch.
    if (result >= 0 && result < 300) {
        o.success = true;
        o.status.clear();
        o.title.clear();
        return o;
    }
    if (result >= 300) {
        o.message = o.status + "\nThe file may not exist or the access is denied.";
        return o;
    }
    switch (result) {
        // The secure connection was refused: say which check failed rather
        // than blame the user's connection.
        case net::kHttpTlsFailed:
        case net::kHttpCertificateRefused:
        case net::kHttpRedirectToHttp:
        case net::kHttpTooManyRedirects:
            o.message = o.status + "\nThe download was refused because " + report.failure + ".";
            return o;
        default:
            o.message = o.status +
                        "\nThe host may not be available or your Internet connection may be down. Please make sure "
                        "that your (dialup) Internet connention is up and try again.";
            return o;
    }
}

std::string DownloadProgressText(int64_t written, int64_t contentLength) {
    // The fixed words take 36 characters and two 64-bit numbers at most 20 each, so 96 is enough.
    // The casts match %lld where int64_t is a plain long.
    char text[96];
    std::snprintf(text, sizeof text, "Received %lld bytes out of total %lld bytes.", static_cast<long long>(written),
                  static_cast<long long>(contentLength));
    return text;
}

}  // namespace kx::app
