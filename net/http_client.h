// A minimal HTTP/1.0 client with two operations: HttpGetToFile saves one
// URL's response body in a file, HttpPost sends a form-encoded body and
// returns the whole reply. One connection per request, closed when the call
// ends; no proxies, chunked decoding or timeouts of our own. "http://" is
// the plain exchange with its 1000-byte receives; "https://" runs the same
// exchange inside TLS with full certificate checks (net/http_tls.h). A GET
// follows up to five redirects in a row, never from "https" to "http".
//
// Both run on the caller's thread. Every wait on the socket is sliced (see
// net/http_socket.h) and runs the caller's pump in each slice, so a window
// stays responsive; a GET also ends with 1000 within one slice of
// DownloadAbortFlag being set, during connect, send and receive alike.
//
// Results: 0 and up are the server's status code (POST: 0 when the
// connection closed before a complete reply header); -1 malformed URL or
// response, -2 scheme not "http", -3 no socket, -4 cannot connect, -10 a
// receive failed or the connection ended before the Content-Length was
// reached (or, over TLS, a body of unknown length ended without TLS's close
// message), -100 GET output file cannot be created, -101 GET short write,
// 1000 GET aborted by the user; and for TLS and redirects the results below.
#pragma once
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

namespace kx::net {

// Set to 1 (from a button handler or a signal handler) to abort the running
// HttpGetToFile; it resets the flag when it starts. HttpPost ignores it.
extern volatile std::sig_atomic_t DownloadAbortFlag;

struct HttpHooks {
    // Runs pending user-interface events; called in every wait slice.
    std::function<void()> pump;
    // GET: after each write to the file (bytes written so far, content
    // length or -1 when the server named none).
    std::function<void(int64_t written, int64_t contentLength)> progress;
    // POST: the request has been sent and the reply is awaited.
    std::function<void()> sent;
};

constexpr int kHttpAborted = 1000;
constexpr int kHttpTlsFailed = -5;           // the TLS handshake failed (HttpReport::failure says why)
constexpr int kHttpCertificateRefused = -6;  // the server's certificate did not pass a check
constexpr int kHttpRedirectToHttp = -7;      // a redirect from "https://" to "http://"
constexpr int kHttpTooManyRedirects = -8;    // more than kMaxRedirects redirects in a row
constexpr int kHttpReplyTooLarge = -9;       // POST: the reply passed kPostReplyLimit

constexpr int kMaxRedirects = 5;

// What a request found beyond its result.
struct HttpReport {
    std::string finalUrl;  // the address finally answered, after redirects
    std::string failure;   // for TLS failures and refused redirects: what went wrong
};

// Each receive asks for at most this many bytes.
constexpr size_t kReceiveSize = 1000;

// The POST request text plus a terminating zero must fit in this many bytes;
// callers keep the body within it (PostRequestFits).
constexpr size_t kPostRequestLimit = 10000;

// HttpPost keeps the reply in memory, so a hostile server could fill it:
// a reply, header included, beyond this many bytes ends the call with
// kHttpReplyTooLarge.
constexpr size_t kPostReplyLimit = 64 * 1024;

// What a negative result means, in words for a message (with the report's
// failure where it has one).
std::string HttpFailureText(int result, const HttpReport& report);

// `port` is the port of an "http" URL that names none ("https": 443).
int HttpGetToFile(const std::string& url, int port, const std::string& filePath, const HttpHooks& hooks = {},
                  HttpReport* report = nullptr);

int HttpPost(const std::string& body, const std::string& url, int port, std::string& response,
             const HttpHooks& hooks = {}, HttpReport* report = nullptr);

// The request texts, byte for byte. `host` is the URL's host as written
// (with its port, if any); `path` is the request path with any query.
std::string BuildGetRequest(const std::string& path, const std::string& host);
std::string BuildPostRequest(const std::string& path, const std::string& host, const std::string& body);

// Whether HttpPost's request for this body and URL stays within kPostRequestLimit.
bool PostRequestFits(const std::string& body, const std::string& url);

}  // namespace kx::net
