#include "net/http_client.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "net/http_header.h"
#include "net/http_socket.h"
#include "net/http_url.h"

namespace kx::net {

volatile std::sig_atomic_t DownloadAbortFlag = 0;

namespace {

// The pause between connecting and sending that the protocol's first
// servers were given; it waits in slices like every other wait.
constexpr int kPauseAfterConnectMs = 500;

// Bytes of the GET header buffer: the header window plus one more receive.
constexpr size_t kHeaderBufferSize = kMaxHeaderBytes + kReceiveSize + 4;

// The connection sequence both operations share: split and check the URL,
// connect, pause, send. Returns 0 with `fd` set, or the failure result.
int OpenAndSend(const std::string& url, int port, const SocketWait& wait, bool post, const std::string& body,
                int& fd) {
    fd = -1;
    HttpTarget target;
    if (int r = ParseHttpUrl(url, port, target); r != 0) return r;
    if (int r = ConnectSocket(target.name, target.port, wait, fd); r != 0) return r;
    if (!Pause(kPauseAfterConnectMs, wait)) return kHttpAborted;
    const std::string request = post ? BuildPostRequest(target.requestPath, target.host, body)
                                     : BuildGetRequest(target.requestPath, target.host);
    // A failed send shows up as a failed or empty response.
    SendAll(fd, request, wait);
    if (wait.Aborted()) return kHttpAborted;
    return 0;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Writes all of a chunk; false on a short write.
bool WriteChunk(FILE* f, const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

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

int HttpGetToFile(const std::string& url, int port, const std::string& filePath, const HttpHooks& hooks) {
    DownloadAbortFlag = 0;
    const SocketWait wait{&hooks.pump, &DownloadAbortFlag};
    int fd = -1;
    int opened = OpenAndSend(url, port, wait, false, {}, fd);
    SocketCloser closer(fd);
    if (opened != 0) return opened;

    File file(std::fopen(filePath.c_str(), "wb"));
    if (!file) return -100;
    // Large stdio buffer: the file sees few big writes however small the receives.
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 18);

    // Header: receive until it parses, is malformed, or the peer closes.
    unsigned char buffer[kHeaderBufferSize];
    size_t n = 0;
    long last = -1;
    ResponseHeader header;
    int status = 0;
    for (;;) {
        status = ParseResponseBytes(buffer, n, header);
        if (status != 0 || last == 0) break;
        last = ReceiveSome(fd, buffer + n, kReceiveSize, wait);
        if (last == kReceiveAborted) return kHttpAborted;
        if (last < 0) return -10;
        n += static_cast<size_t>(last);
    }
    // A connection that closes before a complete header leaves no response to speak of.
    if (status <= 0) return -1;

    int64_t received = static_cast<int64_t>(n - header.bodyOffset);
    if (!WriteChunk(file.get(), buffer + header.bodyOffset, n - header.bodyOffset)) return -101;
    int64_t written = received;
    if (hooks.progress) hooks.progress(written, header.contentLength);

    // Body: to the Content-Length when there is one, else to the close.
    while (header.contentLength < 0 || received < header.contentLength) {
        long got = ReceiveSome(fd, buffer, kReceiveSize, wait);
        if (got == kReceiveAborted) return kHttpAborted;
        if (got < 0) return -10;
        received += got;
        if (!WriteChunk(file.get(), buffer, static_cast<size_t>(got))) return -101;
        written += got;
        if (hooks.progress) hooks.progress(written, header.contentLength);
        if (got == 0) {
            // Closed before the announced length: the body is cut short.
            if (header.contentLength >= 0) return -10;
            break;
        }
    }
    if (std::fclose(file.release()) != 0) return -101;  // buffered bytes that did not reach the disk
    return status;
}

int HttpPost(const std::string& body, const std::string& url, int port, std::string& response,
             const HttpHooks& hooks) {
    response.clear();
    const SocketWait wait{&hooks.pump, nullptr};
    int fd = -1;
    int opened = OpenAndSend(url, port, wait, true, body, fd);
    SocketCloser closer(fd);
    if (opened != 0) return opened;
    if (hooks.sent) hooks.sent();

    char buffer[kReceiveSize];
    ResponseHeader header;
    int status = 0;
    for (;;) {
        status = ParseResponseText(response, header);
        if (status != 0) break;
        long got = ReceiveSome(fd, buffer, kReceiveSize, wait);
        if (got < 0) return -10;
        if (got == 0) break;
        // The reply is text: a zero byte ends what is kept of this receive.
        response.append(buffer, strnlen(buffer, static_cast<size_t>(got)));
    }
    if (status <= 0) return status;

    int64_t bodyBytes = static_cast<int64_t>(response.size() - header.bodyOffset);
    while (header.contentLength < 0 || bodyBytes < header.contentLength) {
        long got = ReceiveSome(fd, buffer, kReceiveSize, wait);
        if (got < 0) return -10;
        if (got == 0) {
            if (header.contentLength >= 0) return -10;
            break;
        }
        bodyBytes += got;
        response.append(buffer, strnlen(buffer, static_cast<size_t>(got)));
    }
    return status;
}

}  // namespace kx::net
