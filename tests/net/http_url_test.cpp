/*
 * Runs tables of URLs through SplitUrl, ParseHttpUrl and ResolveLocation and compares the pieces
 * that come back. SplitUrl only cuts the text: letter case is kept and a port stays inside the
 * host. ParseHttpUrl is the strict step, giving 0 with a filled HttpTarget or a negative code.
 * ResolveLocation turns a redirect's target into an absolute URL, using the address that sent it
 * as the base.
 */
#include <gtest/gtest.h>

#include "net/http_url.h"

using namespace kx::net;

struct SplitCase {
    const char* url;
    int result;
    const char *scheme, *host, *path, *query;
};

TEST(HttpSplitUrl, SplitsIntoSchemeHostPathAndQuery) {
    const SplitCase cases[] = {
        {"http://host/dir/file.zip", 1, "http", "host", "/dir/file.zip", ""},
        {"HTTP://Host/", 1, "HTTP", "Host", "/", ""},
        {"http://host", 1, "http", "host", "", ""},
        {"http://host:8080/x", 1, "http", "host:8080", "/x", ""},
        {"http://host/cgi?ID=1&S=2/3", 1, "http", "host", "/cgi", "ID=1&S=2/3"},
        {"http://host/a?", 1, "http", "host", "/a", ""},
        {"ftp://h/f", 1, "ftp", "h", "/f", ""},
        {"host/file", 0, "", "", "", ""},
        {"", 0, "", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        // Starting from "x" shows that SplitUrl writes all four outputs, even when it returns 0:
        // "host/file" has to leave them empty.
        std::string scheme = "x", host = "x", path = "x", query = "x";
        EXPECT_EQ(SplitUrl(c.url, scheme, host, path, query), c.result) << c.url;
        EXPECT_EQ(scheme, c.scheme) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(query, c.query) << c.url;
    }
}

// The caller passes port 80 in every row. A number in the URL replaces it, an empty one as in
// "host:" counts as absent, and https without a port gets 443 although 80 was passed. The brackets
// of an IPv6 address do not reach name.
TEST(HttpParseUrl, TakesThePortFromTheUrlOverTheCallers) {
    const struct {
        const char* url;
        const char *name, *requestPath;
        int port;
    } cases[] = {
        {"http://host/x", "host", "/x", 80},
        {"http://host:8080/x?q=1", "host", "/x?q=1", 8080},
        {"http://host:/x", "host", "/x", 80},
        {"http://[::1]:9000/", "::1", "/", 9000},
        {"http://[::1]/", "::1", "/", 80},
        {"https://host/x", "host", "/x", 443},
        {"HTTPS://host:8443/x", "host", "/x", 8443},
        // A bare host asks for "/"; a fragment stays in the browser.
        {"http://host", "host", "/", 80},
        {"http://host/a/b.zip?v=1#part2", "host", "/a/b.zip?v=1", 80},
        {"http://host#top", "host", "/", 80},
    };
    for (const auto& c : cases) {
        HttpTarget t;
        ASSERT_EQ(ParseHttpUrl(c.url, 80, t), 0) << c.url;
        EXPECT_EQ(t.name, c.name) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
        EXPECT_EQ(t.requestPath, c.requestPath) << c.url;
    }
    HttpTarget t;
    ASSERT_EQ(ParseHttpUrl("http://host:8080/x", 80, t), 0);
    EXPECT_EQ(t.host, "host:8080");  // the Host line names the port as written
}

TEST(HttpParseUrl, RefusesWhatCouldReshapeTheRequest) {
    const struct {
        // A std::string is needed for the row with an embedded NUL: its 15 characters include the
        // "b" after the NUL, where a plain C string would end at "a".
        std::string url;
        int result;
    } cases[] = {
        {"ftp://host/x", -2},
        {"host/x", -1},
        {"http://host/a b", -1},
        {"http://host/a\r\nX-Injected: 1", -1},
        {"http://host/a\tb", -1},
        {"http://host/a?q=\n", -1},
        {"http://ho st/", -1},
        {"http://host/caf\xC3\xA9", -1},
        {"http://host/\x7F", -1},
        {std::string("http://host/a\0b", 15), -1},
        {"http://host:http/x", -1},
        {"http://host:0/x", -1},
        {"http://host:65536/x", -1},
        {"http://[::1/x", -1},
        {"http://host/~a%20b!$&'()*+,;=:@", 0},
    };
    for (const auto& c : cases) {
        HttpTarget t;
        EXPECT_EQ(ParseHttpUrl(c.url, 80, t), c.result) << c.url;
    }
}

TEST(HttpParseUrl, KnowsOnlyHttpAndHttps) {
    // The one target is reused, so the last http parse must also clear the tls flag that the https
    // parse before it set.
    HttpTarget t;
    EXPECT_EQ(ParseHttpUrl("httpx://host/x", 80, t), -2);
    EXPECT_EQ(ParseHttpUrl("http://:8080/x", 80, t), -1);
    ASSERT_EQ(ParseHttpUrl("https://host/x", 80, t), 0);
    EXPECT_TRUE(t.tls);
    ASSERT_EQ(ParseHttpUrl("http://host/x", 80, t), 0);
    EXPECT_FALSE(t.tls);
}

TEST(HttpResolveLocation, MakesEveryFormOfLocationAbsolute) {
    const struct {
        const char *base, *location, *expected;
    } cases[] = {
        {"http://a/d/f.zip", "https://b/g.zip", "https://b/g.zip"},
        {"https://a:8443/d/f.zip", "//b/g.zip", "https://b/g.zip"},
        {"http://a:81/d/f.zip?x=1", "/g/h.zip", "http://a:81/g/h.zip"},
        {"http://a/d/f.zip?x=/y", "g.zip", "http://a/d/g.zip"},
        {"http://a", "g.zip", "http://a/g.zip"},
        {"http://a/d/f#frag", " h.zip ", "http://a/d/h.zip"},
        {"http://a/d/f", "/path?next=http://x", "http://a/path?next=http://x"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveLocation(c.base, c.location), c.expected) << c.location;
}
