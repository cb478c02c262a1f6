// HTTPS against real TLS servers started on 127.0.0.1 (nginx and openssl
// s_server), with certificates made by the openssl command for each run:
// downloads checked by MD5, every certificate check that must refuse,
// redirects, a stalled handshake, and bodies cut short.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "net/http_client.h"
#include "tests/net/http_servers.h"

using namespace kx::net;
using namespace kx::test;

namespace {

// The certificate folder is made once and shared by the whole suite, while the document root and
// the output path lie in a folder new for each test, so no test meets another's downloads. Trust
// in the tests' authority reaches the client through SSL_CERT_FILE, set before each test body.
class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs_ = new TempDir;
        auto r = RunCommand({"python3", NetScript("tls_certs.py"), certs_->path().string()});
        ASSERT_EQ(r.exit_code, 0) << r.output;
    }
    static void TearDownTestSuite() {
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override {
        // The tests' authority joins the trust store the way a user adds one.
        setenv("SSL_CERT_FILE", Cert("ca.pem").c_str(), 1);
        std::filesystem::create_directories(root_);
        WriteFileBytes(root_ / "small.txt", "A small text file.\n");
        // Three blocks of 1 MiB, new random bytes for each test. Python computes the digest while
        // writing, so the later comparison does not rest on the client's own code.
        largeMd5_ = WriteRandomFile(root_ / "large.bin", 3);
    }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    static std::string Cert(const std::string& name) { return (certs_->path() / name).string(); }
    std::string Out() const { return (dir_ / "out").string(); }

    static TempDir* certs_;
    TempDir dir_;
    // Initialised from dir_, so it has to stay declared after it.
    std::filesystem::path root_ = dir_ / "www";
    std::string largeMd5_;
};
TempDir* Https::certs_ = nullptr;

TEST_F(Https, DownloadsFromNginxAndOpensslByNameAndAddress) {
    NginxTlsServer nginx(dir_, root_, Cert("good.pem"), Cert("good.key"));
    OpensslServer openssl(root_, Cert("good.pem"), Cert("good.key"));
    for (const ServerProcess* server : {static_cast<const ServerProcess*>(&nginx),
                                        static_cast<const ServerProcess*>(&openssl)}) {
        for (const char* host : {"127.0.0.1", "localhost"}) {
            EXPECT_EQ(HttpGetToFile(server->Url("/large.bin", host), 80, Out()), 200) << host;
            // A TLS record carries at most 16 KiB, so the 3 MiB body needs at least 192 of them;
            // the digest shows they were joined whole and in order.
            EXPECT_EQ(Md5Of(Out()), largeMd5_) << host;
        }
        EXPECT_EQ(HttpGetToFile(server->Url("/small.txt"), 80, Out()), 200);
        EXPECT_EQ(ReadFileBytes(Out()), "A small text file.\n");
    }
    // A 404 is saved with its status, as over plain HTTP.
    EXPECT_EQ(HttpGetToFile(nginx.Url("/missing.zip"), 80, Out()), 404);
    EXPECT_NE(ReadFileBytes(Out()).find("404"), std::string::npos);
}

TEST_F(Https, RefusesEveryCertificateABrowserRefuses) {
    // Each row names a certificate pair, the host put in the URL and a phrase the failure text
    // must hold. The wrongname pair is tried as an address and as a name, because the two are
    // matched against different kinds of subjectAltName entry.
    const struct {
        const char* cert;
        const char* host;
        const char* why;
    } cases[] = {
        {"wrongname", "127.0.0.1", "not valid for the name 127.0.0.1"},
        {"wrongname", "localhost", "not valid for the name localhost"},
        {"cnonly", "localhost", "must be in its subjectAltName"},
        {"expired", "127.0.0.1", "has expired"},
        {"selfsigned", "127.0.0.1", "self-signed"},
        {"untrusted", "127.0.0.1", "authority that is not trusted"},
    };
    for (const auto& c : cases) {
        // Each round's server is stopped by its destructor. All of them share dir_, which works
        // because NginxTlsServer numbers its folders.
        NginxTlsServer server(dir_, root_, Cert(std::string(c.cert) + ".pem"), Cert(std::string(c.cert) + ".key"));
        HttpReport report;
        EXPECT_EQ(HttpGetToFile(server.Url("/small.txt", c.host), 80, Out(), {}, &report), kHttpCertificateRefused) << c.cert;
        EXPECT_NE(report.failure.find(c.why), std::string::npos) << c.cert << ": " << report.failure;
    }
}

TEST_F(Https, RefusesAServerThatOffersOnlyTls10) {
    // Recent OpenSSL releases speak TLS 1.0 only at security level 0, so the cipher string lowers
    // the server's level. Otherwise the handshake could fail on the server's side and the client's
    // minimum version would not be exercised.
    OpensslServer old(root_, Cert("good.pem"), Cert("good.key"), {"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"});
    HttpReport report;
    EXPECT_EQ(HttpGetToFile(old.Url("/small.txt"), 80, Out(), {}, &report), kHttpTlsFailed);
    EXPECT_NE(report.failure.find("TLS version of 1.2 or newer"), std::string::npos) << report.failure;
}

TEST_F(Https, FollowsRedirectsButNeverBackToPlainText) {
    // The chain from five1 to five5 takes five redirects to reach small.txt, and six1 puts one
    // more in front. The target "moved" of /other is relative, so it has to be resolved to /moved,
    // which redirects again. /found changes the host to localhost, so the certificate must match
    // there too.
    NginxTlsServer tls(dir_, root_, Cert("good.pem"), Cert("good.key"),
                       "location = /moved { return 301 /small.txt; }\n"
                       "location = /found { return 302 https://localhost:$server_port/small.txt; }\n"
                       "location = /other { return 303 moved; }\n"
                       "location = /temp { return 307 /small.txt; }\n"
                       "location = /perm { return 308 /small.txt; }\n"
                       "location ~ ^/hop([1-5])$ { return 302 /hop$1x; }\n"
                       "location ~ ^/hop([1-5])x$ { set $n $1; return 302 /step$n; }\n"
                       "location ~ ^/loop(\\d)$ { return 302 /loop$1$1; }\n"
                       "location = /five1 { return 302 /five2; }\n"
                       "location = /five2 { return 302 /five3; }\n"
                       "location = /five3 { return 302 /five4; }\n"
                       "location = /five4 { return 302 /five5; }\n"
                       "location = /five5 { return 302 /small.txt; }\n"
                       "location = /six1 { return 302 /five1; }\n");
    // The order of the servers matters: a port is known only once its server runs, so tls comes
    // before plain, which redirects to it, and plain before downgrade.
    const std::string https = "https://127.0.0.1:" + std::to_string(tls.port());
    NginxPlainServer plain(dir_, root_, "location = /secure { return 301 " + https + "/small.txt; }\n");
    NginxTlsServer downgrade(dir_, root_, Cert("good.pem"), Cert("good.key"),
                             "location = /down { return 302 http://127.0.0.1:" + std::to_string(plain.port()) +
                                 "/small.txt; }\n");
    for (const char* path : {"/moved", "/found", "/other", "/temp", "/perm", "/five1"}) {
        HttpReport report;
        ASSERT_EQ(HttpGetToFile(tls.Url(path), 80, Out(), {}, &report), 200) << path;
        EXPECT_EQ(ReadFileBytes(Out()), "A small text file.\n") << path;
        EXPECT_NE(report.finalUrl.find("/small.txt"), std::string::npos) << report.finalUrl;
    }
    HttpReport report;
    ASSERT_EQ(HttpGetToFile(plain.Url("/secure"), 80, Out(), {}, &report), 200);
    EXPECT_EQ(report.finalUrl, https + "/small.txt");
    // Five redirects were followed above; this path needs a sixth, so the limit lies exactly
    // between the two.
    EXPECT_EQ(HttpGetToFile(tls.Url("/six1"), 80, Out(), {}, &report), kHttpTooManyRedirects);
    // The target exists, since plain serves the same root_, and following the redirect would give
    // 200. The refusal must therefore come from the step from https down to http.
    EXPECT_EQ(HttpGetToFile(downgrade.Url("/down"), 80, Out(), {}, &report), kHttpRedirectToHttp);
    EXPECT_NE(report.failure.find("not https"), std::string::npos) << report.failure;
}

TEST_F(Https, AbortEndsAHandshakeThatStalls) {
    // A server that accepts and never answers the TLS hello.
    RawServer silent(dir_, "", "stall");
    // Built by hand because the server is started without TLS options, so its Url() would say
    // http.
    const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/f";
    const auto start = std::chrono::steady_clock::now();
    HttpHooks hooks;
    // The abort is raised from inside the call: the client has to keep calling pump while it waits
    // for the handshake, or nothing would set the flag.
    hooks.pump = [&] {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300)) DownloadAbortFlag = 1;
    };
    EXPECT_EQ(HttpGetToFile(url, 80, Out(), hooks), kHttpAborted);
    // The flag goes up after about 300 ms, which leaves the client some 500 ms to notice it and
    // return.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));
}

TEST_F(Https, ACutConnectionIsNeverACompleteDownload) {
    const std::string body(5000, 'b');
    const std::string cert = Cert("good.pem"), key = Cert("good.key");
    // A reply without Content-Length ends where the connection ends, so only the TLS close message
    // tells a finished body from a cut one: notify gives 200, cut gives -10. With a length the
    // count decides: 5000 bytes of a promised 9000 fail even after a proper close, while 5000 of
    // 5000 pass after a bare one.
    const struct {
        const char* name;
        std::string response;
        const char* close;
        int result;
    } cases[] = {
        {"short of its length, with close message", "HTTP/1.0 200 OK\r\nContent-Length: 9000\r\n\r\n" + body,
         "notify", -10},
        {"short of its length, bare close", "HTTP/1.0 200 OK\r\nContent-Length: 9000\r\n\r\n" + body, "cut", -10},
        {"no length, bare close", "HTTP/1.0 200 OK\r\n\r\n" + body, "cut", -10},
        {"no length, close message", "HTTP/1.0 200 OK\r\n\r\n" + body, "notify", 200},
        {"whole length, bare close", "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + body, "cut", 200},
    };
    for (const auto& c : cases) {
        TempDir work;
        RawServer server(work, c.response, "send", {cert, key, c.close});
        EXPECT_EQ(HttpGetToFile(server.Url("/f"), 80, Out()), c.result) << c.name;
        std::string reply;
        EXPECT_EQ(HttpPost("a=1", server.Url("/cgi"), 80, reply), c.result) << "POST " << c.name;
        if (c.result == 200) {
            EXPECT_EQ(ReadFileBytes(Out()), body) << c.name;
        }
    }
}

TEST_F(Https, PostsThroughTls) {
    RawServer server(dir_, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "send",
                     {Cert("good.pem"), Cert("good.key"), "notify"});
    std::string reply;
    ASSERT_EQ(HttpPost("name=a%20b", server.Url("/cgi-bin/submitid.cgi"), 80, reply), 200);
    EXPECT_EQ(reply, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const std::string request = server.LastRequest();
    EXPECT_EQ(request.substr(0, 40), "POST /cgi-bin/submitid.cgi HTTP/1.0\r\nCon");
    // The body follows the blank line unchanged: %20 is not encoded a second time.
    EXPECT_NE(request.find("\r\n\r\nname=a%20b"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Https, CommandLineSaysWhichCheckFailed) {
    NginxTlsServer good(dir_, root_, Cert("good.pem"), Cert("good.key"));
    NginxTlsServer expired(dir_, root_, Cert("expired.pem"), Cert("expired.key"));
    const std::vector<std::string> env = {"SSL_CERT_FILE=" + Cert("ca.pem")};
    // Besides showing that the good server is accepted, this fills Out() with the content that the
    // refused download below must leave alone.
    auto ok = RunCommand({ProgramPath("kestrix").string(), "get", good.Url("/small.txt"), "-o", Out()}, "", env);
    EXPECT_EQ(ok.exit_code, 0) << ok.output;
    EXPECT_EQ(ReadFileBytes(Out()), "A small text file.\n");
    auto refused = RunCommand({ProgramPath("kestrix").string(), "get", expired.Url("/small.txt"), "-o", Out()}, "", env);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.output.find("refused the connection to 127.0.0.1:" + std::to_string(expired.port()) +
                                  ": the server's certificate has expired"),
              std::string::npos)
        << refused.output;
    EXPECT_EQ(ReadFileBytes(Out()), "A small text file.\n");  // the earlier download stays
}

}  // namespace
