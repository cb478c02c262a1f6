// kestrix get URL [-o FILE]: one download through HttpGetToFile, with a
// progress line on a terminal and Ctrl+C as the Abort button. The download
// goes to FILE.part and replaces FILE only once it is complete, so a failed
// or aborted download never destroys what FILE held.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/command.h"
#include "cli/terminal.h"
#include "net/http_client.h"
#include "net/http_url.h"
#include "platform/visible_text.h"

namespace kx::cli {
namespace {

// Used twice: RunGet prints it to stderr for wrong arguments, and the command registration shows
// it as help. The exit statuses listed at its end are the ones RunGet returns.
const char kGetHelp[] =
    "usage: kestrix get URL [-o FILE]\n"
    "\n"
    "Downloads URL over HTTP/1.0 or HTTPS and saves the response body.\n"
    "A port may follow the host (http://host:8080/file); without one, port 80 is\n"
    "used for http:// and 443 for https://. HTTPS checks the server's certificate\n"
    "against the system's trust store (SSL_CERT_FILE and SSL_CERT_DIR add to it)\n"
    "and its name against the host; there is no way to skip the check.\n"
    "Up to five redirects are followed, never from https:// to http://.\n"
    "A URL with a space, a control character or a non-ASCII byte is refused.\n"
    "\n"
    "  -o FILE   save into FILE; default: the last part of the URL's path in the\n"
    "            current folder, or default.htm when it is empty\n"
    "\n"
    "The download is written to FILE.part and renamed to FILE when it is complete\n"
    "with a status below 300. Otherwise FILE stays as it was and FILE.part keeps\n"
    "what arrived (a server's error page, or the part received before Ctrl+C).\n"
    "Exit status: 0 for a server status below 300, 1 for any other status, 2 for errors.\n";

// Ctrl+C asks the download to stop; a second one also ends a name
// resolution that does not answer.
void OnInterrupt(int) { net::DownloadAbortFlag = 1; }

// Words the results that are no server status: RunGet comes here with a negative code or
// kHttpAborted, after it has dealt with statuses itself. `file` is the FILE.part path, not the
// final name.
std::string ResultMessage(int result, const std::string& url, const std::string& host, const std::string& file,
                          const net::HttpReport& report) {
    // An abort or failure before the file was created leaves nothing behind.
    const std::string kept = std::filesystem::exists(file) ? "; partial file kept: " + file : "";
    // Only failures that can strike once the file exists append `kept`. The TLS, certificate and
    // redirect cases take their reason from report.failure, as the code alone does not tell it.
    switch (result) {
        case -1: return "malformed response from " + host;
        case -2: return "not an http or https URL: " + url;
        case net::kHttpTlsFailed: return "TLS connection to " + host + " failed: " + report.failure;
        case net::kHttpCertificateRefused: return "refused the connection to " + host + ": " + report.failure;
        case net::kHttpRedirectToHttp:
        case net::kHttpTooManyRedirects: return "refused a redirect: " + report.failure;
        case -3: return "cannot create a socket";
        case -4: return "cannot connect to " + host;
        case -10: return "receiving from " + host + " failed or the connection ended early" + kept;
        case -100: return "cannot create " + file;
        case -101: return "cannot write " + file + kept;
        case net::kHttpAborted: return "download aborted by the user" + kept;
        default: return "failed with result " + std::to_string(result);
    }
}

// Draws the progress of one transfer. The clock starts at construction, so RunGet creates the
// object right before the download, and the speed shown is the average since then, connecting time
// included.
class DownloadProgress {
public:
    // A total of 0 or less is treated as an unknown length: the line then shows the bytes received
    // and the speed, without bar or percentage.
    void Report(int64_t written, int64_t total) {
        using namespace std::chrono;
        const auto now = steady_clock::now();
        // About ten redraws a second, and always the last one of a known length.
        if (now - lastDraw_ < milliseconds(100) && !(total > 0 && written >= total)) return;
        lastDraw_ = now;
        const double seconds = duration<double>(now - start_).count();
        std::string text;
        if (total > 0) {
            // A server may send more than it announced; the bar stops at full.
            const int percent = static_cast<int>(std::min<int64_t>(written * 100 / total, 100));
            char bar[64];
            // The precision arguments cut both strings so that they fill 20 places together.
            // 1,500,000 of 4,000,000 bytes is 37 percent, which gives 37 / 5 = 7 hashes and 13
            // dashes. The longest text, at 100 percent, has 28 characters and fits the buffer.
            std::snprintf(bar, sizeof bar, "[%.*s%.*s] %d%% ", percent / 5, "####################",
                          20 - percent / 5, "--------------------", percent);
            text = bar + FormatBytes(written) + " of " + FormatBytes(total);
        } else {
            text = FormatBytes(written);
        }
        // Guards the division when the clock has not moved since the start.
        if (seconds > 0) {
            text += "  ";
            text += FormatBytes(static_cast<uint64_t>(written / seconds));
            text += "/s";
        }
        line_.Show(text);
    }
    void Done() { line_.Done(); }

private:
    ProgressLine line_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    // Starts at the clock's epoch, normally far more than 100 ms back, so the first report is
    // drawn at once.
    std::chrono::steady_clock::time_point lastDraw_{};
};

int RunGet(int argc, char** argv) {
    std::string url, file;
    for (int i = 1; i < argc; ++i) {
        // A "-o" without a value falls through to the next branch, because it starts with '-', and
        // prints the usage. A second URL ends there too, while a repeated -o replaces the earlier
        // name.
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            file = argv[++i];
        } else if (argv[i][0] == '-' || !url.empty()) {
            std::fputs(kGetHelp, stderr);
            return kExitUsage;
        } else {
            url = argv[i];
        }
    }
    if (url.empty()) {
        std::fputs(kGetHelp, stderr);
        return kExitUsage;
    }
    net::HttpTarget target;
    // HttpGetToFile is given the URL text again, but parsing it here refuses a bad URL before a
    // file is created and supplies the path for the default name and the host for messages.
    int checked = net::ParseHttpUrl(url, 80, target);
    if (checked == -2) {
        std::fprintf(stderr, "kestrix get: not an http or https URL: %s\n", url.c_str());
        return kExitUsage;
    }
    if (checked != 0) {
        std::fprintf(stderr,
                     "kestrix get: invalid URL (it needs \"http://\" or \"https://\", a host, a port from 1 to "
                     "65535 if any, and no spaces, control characters or non-ASCII bytes): %s\n",
                     url.c_str());
        return kExitUsage;
    }
    // The name comes from the URL as typed. A redirect does not change it, since it is fixed
    // before the request is sent.
    if (file.empty()) file = net::DownloadFileName(target.requestPath);
    // Lies in the same folder as FILE, so the final rename does not have to cross file systems.
    const std::string partial = file + ".part";

    DownloadProgress progress;
    net::HttpHooks hooks;
    int64_t saved = 0;
    // `saved` is set before Report, which may skip a redraw, so the final message has the last
    // count reported. The lambda refers to locals that outlive the transfer.
    hooks.progress = [&](int64_t written, int64_t total) {
        saved = written;
        progress.Report(written, total);
    };
    net::HttpReport report;
    int result;
    {
        // The inner block limits the guard to the transfer, the one step that acts on the abort
        // flag.
        InterruptGuard interrupt(OnInterrupt);
        result = net::HttpGetToFile(url, 80, partial, hooks, &report);
    }
    progress.Done();

    // kHttpAborted is excluded by name here and in the range tests below, so that it cannot pass
    // for a server status.
    if (report.finalUrl != url && result > 0 && result != net::kHttpAborted)
        std::printf("redirected to %s\n", platform::VisibleText(report.finalUrl).c_str());
    if (result >= 0 && result < 300 && result != net::kHttpAborted) {
        // This form of rename reports a failure through `error` instead of throwing. The complete
        // download then remains in FILE.part.
        std::error_code error;
        std::filesystem::rename(partial, file, error);
        if (error) {
            std::fprintf(stderr, "kestrix get: cannot rename %s to %s: %s\n", partial.c_str(), file.c_str(),
                         error.message().c_str());
            return kExitUsage;
        }
        std::printf("%s: %lld bytes saved (status %d)\n", platform::VisibleText(file).c_str(), static_cast<long long>(saved), result);
        return kExitOk;
    }
    // A 404, for example, leaves the server's error page in FILE.part, FILE as it was, and exit
    // status 1.
    if (result >= 300 && result != net::kHttpAborted) {
        std::fprintf(stderr, "kestrix get: server answered status %d; its reply is saved in %s\n", result,
                     partial.c_str());
        return kExitCheckFailed;
    }
    std::fprintf(stderr, "kestrix get: %s\n", platform::VisibleText(ResultMessage(result, url, target.host, partial, report)).c_str());
    return kExitUsage;
}

}  // namespace

KX_CLI_COMMAND({"get", "download a URL over HTTP or HTTPS into a file", kGetHelp, &RunGet});

}  // namespace kx::cli
