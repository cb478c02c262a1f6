// URLs for the HTTP client: the four-part split the client and its callers
// share, and the checked form a request is built from.
#pragma once
#include <string>

namespace kx::net {

// Splits "scheme://host/path?query". Returns 1, or 0 when the URL has no
// "://" (all four outputs are then empty). A port written after the host
// ("host:8080") stays part of `host`; SplitHostPort takes it apart.
// `path` runs from the first "/" after the host up to the first "?" after
// that "/"; `query` is the text after the first "?".
int SplitUrl(const std::string& url, std::string& scheme, std::string& host, std::string& path,
             std::string& query);

// "name", "name:port", "[v6addr]" or "[v6addr]:port": the name to resolve
// and the port, `defaultPort` when none is written. False when the port is
// not 1 to 65535 in decimal digits.
bool SplitHostPort(const std::string& host, int defaultPort, std::string& name, int& port);

// One request's destination, checked.
struct HttpTarget {
    bool tls = false;         // "https": the exchange runs inside TLS
    std::string host;         // as written in the URL, port included: the Host line's value
    std::string name;         // what is resolved
    int port = 0;
    std::string requestPath;  // path, plus "?" + query when there is one; "/" for a bare host
};

// The file name a download of `url` (or of its path) is saved under: the
// text after the last "/", without a query or fragment; "default.htm" when
// that is empty, "." or "..", which name folders.
std::string DownloadFileName(const std::string& url);

// The port of an "https" URL that names none.
constexpr int kHttpsDefaultPort = 443;

// Split and check a URL for a request. Returns 0; -1 when it has no "://",
// holds a byte that is a space, a control character or above 0x7E (so that
// nothing typed can add header lines or a second request), or names an
// invalid port; -2 when the scheme is neither "http" nor "https" in any case.
// `defaultPort` is the port of an "http" URL that names none. A "#fragment"
// is the browser's business and never reaches the server.
int ParseHttpUrl(const std::string& url, int defaultPort, HttpTarget& target);

// The address a redirect's Location names, made absolute against the URL of
// the request it answered (an absolute URL, "//host/path", "/path" or a path
// relative to the request's folder).
std::string ResolveLocation(const std::string& base, const std::string& location);

// Whether a URL's scheme is "https" in any case.
bool IsHttpsUrl(const std::string& url);

}  // namespace kx::net
