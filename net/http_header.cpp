// Status line and Content-Length, read the way HTTP/1.0 servers write them:
// "HTTP/" first (any case), the status code as the blank-delimited token
// after the first blank, and "Content-Length:" in exactly that case. A
// Content-Length in other case is simply not found, so the body is then read
// to the end of the connection.
#include "net/http_header.h"

#include <strings.h>

namespace kx::net {
namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kContentLength = "Content-Length:";
constexpr std::string_view kLocationLine = "\r\nlocation:";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Decimal digits only, at least one, and at most `maxDigits` so the value fits.
bool ParseDigits(std::string_view s, size_t maxDigits, int64_t& value) {
    if (s.empty() || s.size() > maxDigits) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool StartsWithHttp(std::string_view text) { return strncasecmp(text.data(), "HTTP/", 5) == 0; }

// The value of the first "Location:" line, whose name is matched in any case
// (unlike Content-Length, it was never read the old way).
std::string FindLocation(std::string_view lines) {
    for (size_t at = 0; at + kLocationLine.size() <= lines.size(); ++at) {
        if (strncasecmp(lines.data() + at, kLocationLine.data(), kLocationLine.size()) != 0) continue;
        std::string_view value = lines.substr(at + kLocationLine.size());
        return std::string(Trim(value.substr(0, value.find("\r\n"))));
    }
    return {};
}

// The steps shared by both forms, once "\r\n\r\n" is at `end` in `text`.
int ParseComplete(std::string_view text, size_t end, ResponseHeader& header) {
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return -1;
    std::string_view afterBlank = text.substr(blank + 1);
    // The status code must be followed by a blank, as in "HTTP/1.0 200 OK".
    int64_t status = 0;
    if (!ParseDigits(Trim(afterBlank.substr(0, afterBlank.find(' '))), 9, status)) return -1;

    // Content-Length is looked for in the header lines only: body text that
    // happens to read "Content-Length:" must not cut a download short.
    std::string_view lines = blank < end ? text.substr(blank + 1, end + 2 - (blank + 1)) : std::string_view();
    header.contentLength = -1;
    size_t at = lines.find(kContentLength);
    if (at != std::string_view::npos) {
        std::string_view value = lines.substr(at + kContentLength.size());
        value = Trim(value.substr(0, value.find("\r\n")));
        if (!ParseDigits(value, 18, header.contentLength)) return -1;
    }
    header.location = IsRedirectStatus(static_cast<int>(status)) ? FindLocation(text.substr(0, end + 2)) : "";
    header.bodyOffset = end + kHeaderEnd.size();
    return static_cast<int>(status);
}

}  // namespace

bool IsRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int ParseResponseText(std::string_view text, ResponseHeader& header) {
    if (text.size() < 5) return 0;
    if (!StartsWithHttp(text)) return -1;
    size_t end = text.find(kHeaderEnd);
    if (end == std::string_view::npos) return 0;
    return ParseComplete(text, end, header);
}

int ParseResponseBytes(const unsigned char* data, size_t n, ResponseHeader& header) {
    if (n < 5) return 0;
    size_t run = 0;
    while (run < n && data[run] != 0 && data[run] < 0x80) ++run;
    std::string_view text(reinterpret_cast<const char*>(data), run);
    // Only a header that ends within the first kMaxHeaderBytes counts, however
    // the bytes were split into receives.
    size_t end = text.substr(0, kMaxHeaderBytes).find(kHeaderEnd);
    if (end == std::string_view::npos || end + kHeaderEnd.size() > kMaxHeaderBytes) {
        if (n > kMaxHeaderBytes) return -1;
        if (run < n && data[run] != 0) return -1;  // a top-bit byte inside the header
        return 0;
    }
    if (!StartsWithHttp(text)) return -1;
    int status = ParseComplete(text, end, header);
    // A status code of 0 reads as "incomplete"; past the window nothing more may be received.
    if (status == 0 && n > kMaxHeaderBytes) return -1;
    return status;
}

}  // namespace kx::net
