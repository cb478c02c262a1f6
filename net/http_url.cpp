/*
 * Takes URLs apart for the HTTP client and builds the checked target of a request. ParseHttpUrl
 * drops the fragment, splits with SplitUrl, checks scheme and bytes, then lets SplitHostPort
 * separate name and port, stopping at the first failure. ResolveLocation uses the same split to
 * make a redirect's address absolute, but leaves the checks to ParseHttpUrl.
 */
#include "net/http_url.h"

#include <strings.h>

#include <cstring>

namespace kx::net {

int SplitUrl(const std::string& url, std::string& scheme, std::string& host, std::string& path,
             std::string& query) {
    // The outputs are cleared before `url` is read, so none of them may be the same string as
    // `url`.
    scheme.clear();
    host.clear();
    path.clear();
    query.clear();
    size_t sep = url.find("://");
    if (sep == std::string::npos) return 0;
    scheme = url.substr(0, sep);
    std::string rest = url.substr(sep + 3);
    size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        host = rest;
        return 1;
    }
    host = rest.substr(0, slash);
    // For "h/a?b=1" the slash is at 1 and the mark at 3, which gives the path "/a" and the query
    // "b=1".
    size_t mark = rest.find('?');
    if (mark == std::string::npos) {
        path = rest.substr(slash);
        return 1;
    }
    query = rest.substr(mark + 1);
    // A "?" inside the host leaves the path to run to the end.
    path = mark > slash ? rest.substr(slash, mark - slash) : rest.substr(slash);
    return 1;
}

bool SplitHostPort(const std::string& host, int defaultPort, std::string& name, int& port) {
    std::string portText;
    bool hasPort = false;
    // Brackets keep the colons of an IPv6 address apart from the port's: in "[::1]:8080" the
    // bracket closes at 4, so the name is "::1" and the port text starts at 6.
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        if (close == std::string::npos) return false;
        name = host.substr(1, close - 1);
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':') return false;
            portText = host.substr(close + 2);
            hasPort = true;
        }
    } else {
        size_t colon = host.rfind(':');
        name = host.substr(0, colon);
        if (colon != std::string::npos) {
            portText = host.substr(colon + 1);
            hasPort = true;
        }
    }
    port = defaultPort;
    if (!hasPort || portText.empty()) return true;  // "host:" means the default port
    // Five digits reach 99999 at most, so `value` cannot overflow before the range check.
    if (portText.size() > 5) return false;
    int value = 0;
    for (char c : portText) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = value;
    return true;
}

namespace {

// Only printable ASCII without the blank may reach the request line.
bool IsRequestSafe(const std::string& text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c > 0x7E) return false;
    }
    return true;
}

// The lengths must agree first, otherwise "https" would match "http" on its first four letters.
bool SchemeIs(const std::string& scheme, const char* want) {
    return scheme.size() == std::strlen(want) && strncasecmp(scheme.data(), want, scheme.size()) == 0;
}

std::string WithoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

}  // namespace

int ParseHttpUrl(const std::string& url, int defaultPort, HttpTarget& target) {
    std::string scheme, path, query;
    // Clears what an earlier call left. A failed parse may still fill some fields, so the target
    // counts only when 0 is returned.
    target = HttpTarget{};
    if (!SplitUrl(WithoutFragment(url), scheme, target.host, path, query)) return -1;
    if (SchemeIs(scheme, "https")) {
        target.tls = true;
        defaultPort = kHttpsDefaultPort;
    } else if (!SchemeIs(scheme, "http")) {
        return -2;
    }
    if (!IsRequestSafe(target.host) || !IsRequestSafe(path) || !IsRequestSafe(query)) return -1;
    if (!SplitHostPort(target.host, defaultPort, target.name, target.port)) return -1;
    if (target.name.empty()) return -1;
    // A bare host asks for the root: a request line needs a path.
    if (path.empty()) path = "/";
    // An empty query loses its mark: "/a?" is requested as "/a".
    target.requestPath = query.empty() ? path : path + "?" + query;
    return 0;
}

bool IsHttpsUrl(const std::string& url) {
    size_t sep = url.find("://");
    return sep != std::string::npos && SchemeIs(url.substr(0, sep), "https");
}

std::string ResolveLocation(const std::string& base, const std::string& location) {
    size_t b = 0, e = location.size();
    while (b < e && (location[b] == ' ' || location[b] == '\t')) ++b;
    while (e > b && (location[e - 1] == ' ' || location[e - 1] == '\t')) --e;
    const std::string loc = location.substr(b, e - b);
    if (loc.find("://") != std::string::npos && loc.find("://") < loc.find('/')) return loc;
    std::string scheme, host, path, query;
    SplitUrl(WithoutFragment(base), scheme, host, path, query);
    if (loc.rfind("//", 0) == 0) return scheme + ":" + loc;
    if (!loc.empty() && loc[0] == '/') return scheme + "://" + host + loc;
    if (path.empty()) path = "/";
    // From the base path "/a/b.htm" the last slash is at 2, so "/a/" is kept and "c.htm" becomes
    // "/a/c.htm".
    return scheme + "://" + host + path.substr(0, path.rfind('/') + 1) + loc;
}

std::string DownloadFileName(const std::string& url) {
    const std::string path = url.substr(0, url.find_first_of("?#"));
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") return "default.htm";
    return name;
}

}  // namespace kx::net
