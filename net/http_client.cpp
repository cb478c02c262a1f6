#include "net/http_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "net/http_connection.h"
#include "net/http_header.h"
#include "net/http_socket.h"
#include "net/http_url.h"

namespace kx::net {

volatile std::sig_atomic_t DownloadAbortFlag = 0;

namespace {

// Bytes of the GET header buffer: the header window plus one more receive.
constexpr size_t kHeaderBufferSize = kMaxHeaderBytes + kTlsReceiveSize + 4;

// The connection sequence both operations share: check the URL, connect
// (and for "https" shake hands), send. Returns 0, or the failure result.
int OpenAndSend(const HttpTarget& target, bool post, const std::string& body, HttpConnection& connection,
                HttpReport& report) {
    if (int r = connection.Open(target, report.failure); r != 0) return r;
    const std::string request = post ? BuildPostRequest(target.requestPath, target.host, body)
                                     : BuildGetRequest(target.requestPath, target.host);
    // A failed send shows up as a failed or empty response.
    connection.Send(request);
    return 0;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Writes all of a chunk; false on a short write.
bool WriteChunk(FILE* f, const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

// The next address of a redirect, or a failure result: at most
// kMaxRedirects in a row, and never from TLS back to plain text.
int FollowRedirect(const HttpTarget& from, const std::string& location, int redirects, std::string& url,
                   HttpReport& report) {
    const std::string next = ResolveLocation(url, location);
    if (redirects >= kMaxRedirects) {
        report.failure = "more than " + std::to_string(kMaxRedirects) + " redirects in a row, the last to " + next;
        return kHttpTooManyRedirects;
    }
    if (from.tls && !IsHttpsUrl(next)) {
        report.failure = "the server redirected from https:// to an address that is not https: " + next;
        return kHttpRedirectToHttp;
    }
    url = next;
    return 0;
}

// One GET exchange into `file`: the status, a redirect's Location in
// `header`, or a failure result.
int GetOnce(const HttpTarget& target, const SocketWait& wait, const std::string& filePath, const HttpHooks& hooks,
            ResponseHeader& header, HttpReport& report) {
    HttpConnection connection(wait);
    if (int r = OpenAndSend(target, false, {}, connection, report); r != 0) return r;
    if (wait.Aborted()) return kHttpAborted;

    File file(std::fopen(filePath.c_str(), "wb"));
    if (!file) return -100;
    // Large stdio buffer: the file sees few big writes however small the receives.
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 18);

    // Header: receive until it parses, is malformed, or the peer closes.
    const size_t receiveSize = connection.ReceiveSize();
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kHeaderBufferSize]);
    size_t n = 0;
    long last = -1;
    int status = 0;
    for (;;) {
        status = ParseResponseBytes(buffer.get(), n, header);
        if (status != 0 || last == 0) break;
        last = connection.Receive(buffer.get() + n, std::min(receiveSize, kHeaderBufferSize - n));
        if (last == kReceiveAborted) return kHttpAborted;
        if (last < 0) return -10;
        n += static_cast<size_t>(last);
    }
    // A connection that closes before a complete header leaves no response to speak of.
    if (status <= 0) return -1;
    if (IsRedirectStatus(status) && !header.location.empty()) return status;

    int64_t received = static_cast<int64_t>(n - header.bodyOffset);
    if (!WriteChunk(file.get(), buffer.get() + header.bodyOffset, n - header.bodyOffset)) return -101;
    int64_t written = received;
    if (hooks.progress) hooks.progress(written, header.contentLength);

    // Body: to the Content-Length when there is one, else to the close.
    while (header.contentLength < 0 || received < header.contentLength) {
        long got = connection.Receive(buffer.get(), receiveSize);
        if (got == kReceiveAborted) return kHttpAborted;
        if (got < 0) return -10;
        received += got;
        if (!WriteChunk(file.get(), buffer.get(), static_cast<size_t>(got))) return -101;
        written += got;
        if (hooks.progress) hooks.progress(written, header.contentLength);
        if (got == 0) {
            // Closed before the announced length, or (TLS) cut without the
            // close message: the body may be short.
            if (header.contentLength >= 0 || !connection.EndIsTrustworthy()) return -10;
            break;
        }
    }
    if (std::fclose(file.release()) != 0) return -101;  // buffered bytes that did not reach the disk
    return status;
}

}  // namespace

std::string BuildGetRequest(const std::string& path, const std::string& host) {
    return "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
}

std::string BuildPostRequest(const std::string& path, const std::string& host, const std::string& body) {
    char length[48];
    std::snprintf(length, sizeof length, "%d\r\n\r\n", static_cast<int>(body.size()));
    return "POST " + path + " HTTP/1.0\r\n" + "Connection: Keep-Alive\r\n" +
           "User-Agent: Vellamark/1.2 (Win95; I)\r\n" + "Host: " + host + "\r\n" +
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n" +
           "Content-type: application/x-www-form-urlencoded\r\n" + "Content-length: " + length + body;
}

bool PostRequestFits(const std::string& body, const std::string& url) {
    HttpTarget target;
    if (ParseHttpUrl(url, 80, target) != 0) return true;  // HttpPost refuses it before building anything
    return BuildPostRequest(target.requestPath, target.host, body).size() + 1 <= kPostRequestLimit;
}

int HttpGetToFile(const std::string& url, int port, const std::string& filePath, const HttpHooks& hooks,
                  HttpReport* report) {
    DownloadAbortFlag = 0;
    HttpReport own;
    HttpReport& out = report ? *report : own;
    out = HttpReport{url, {}};
    const SocketWait wait{&hooks.pump, &DownloadAbortFlag};
    for (int redirects = 0;; ++redirects) {
        HttpTarget target;
        if (int r = ParseHttpUrl(out.finalUrl, port, target); r != 0) return r;
        ResponseHeader header;
        const int status = GetOnce(target, wait, filePath, hooks, header, out);
        if (!IsRedirectStatus(status) || header.location.empty()) return status;
        if (int r = FollowRedirect(target, header.location, redirects, out.finalUrl, out); r != 0) return r;
    }
}

namespace {

int TooLarge(HttpReport& report) {
    report.failure = "the reply is larger than " + std::to_string(kPostReplyLimit / 1024) + " KB; the rest was not read";
    return kHttpReplyTooLarge;
}

}  // namespace

int HttpPost(const std::string& body, const std::string& url, int port, std::string& response,
             const HttpHooks& hooks, HttpReport* report) {
    response.clear();
    HttpReport own;
    HttpReport& out = report ? *report : own;
    out = HttpReport{url, {}};
    const SocketWait wait{&hooks.pump, nullptr};
    HttpTarget target;
    if (int r = ParseHttpUrl(url, port, target); r != 0) return r;
    HttpConnection connection(wait);
    if (int r = OpenAndSend(target, true, body, connection, out); r != 0) return r;
    if (hooks.sent) hooks.sent();

    const size_t receiveSize = connection.ReceiveSize();
    std::unique_ptr<char[]> buffer(new char[receiveSize]);
    ResponseHeader header;
    int status = 0;
    for (;;) {
        status = ParseResponseText(response, header);
        if (status != 0) break;
        long got = connection.Receive(buffer.get(), receiveSize);
        if (got < 0) return -10;
        if (got == 0) break;
        // The reply is text: a zero byte ends what is kept of this receive.
        response.append(buffer.get(), strnlen(buffer.get(), static_cast<size_t>(got)));
        if (response.size() > kPostReplyLimit) return TooLarge(out);
    }
    if (status <= 0) return status;

    int64_t bodyBytes = static_cast<int64_t>(response.size() - header.bodyOffset);
    while (header.contentLength < 0 || bodyBytes < header.contentLength) {
        long got = connection.Receive(buffer.get(), receiveSize);
        if (got < 0) return -10;
        if (got == 0) {
            if (header.contentLength >= 0 || !connection.EndIsTrustworthy()) return -10;
            break;
        }
        bodyBytes += got;
        response.append(buffer.get(), strnlen(buffer.get(), static_cast<size_t>(got)));
        if (response.size() > kPostReplyLimit) return TooLarge(out);
    }
    return status;
}

std::string HttpFailureText(int result, const HttpReport& report) {
    const std::string why = report.failure.empty() ? "" : ": " + report.failure;
    switch (result) {
    case -1: return "the address or the reply is malformed";
    case -2: return "the address is not http:// or https://";
    case -3: return "no socket can be made";
    case -4: return "the connection failed";
    case -10: return "the connection broke off";
    case kHttpTlsFailed: return "the TLS handshake failed" + why;
    case kHttpCertificateRefused: return "certificate refused" + why;
    case kHttpRedirectToHttp: return "a redirect from https:// to http:// was refused";
    case kHttpTooManyRedirects: return "too many redirects";
    case kHttpReplyTooLarge: return "the reply is larger than " + std::to_string(kPostReplyLimit / 1024) + " KB";
    default: return "error " + std::to_string(result);
    }
}

}  // namespace kx::net
