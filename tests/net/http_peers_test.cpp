// Downloads from real servers nobody here wrote, started on 127.0.0.1:
// nginx and Python's http.server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/http_client.h"
#include "tests/net/http_servers.h"

using namespace kx::net;
using namespace kx::test;

namespace {

// Downloads files from two independent web servers and compares the results with the originals, by
// content for small files and by MD5 for large ones. The HttpPeer tests run once per server, with
// the fixture building the folder to serve before it starts the server. The nginx tests after them
// start their own server, for virtual hosts and for a download big enough to exercise progress
// reports over a long transfer.
enum class Peer { kNginx, kPythonHttpServer };

// Each test gets a fresh folder with a small text file and 3 MB of random bytes, whose MD5 is kept
// for comparison. The files are written before the server starts.
class HttpPeer : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root_);
        WriteFileBytes(root_ / "small.txt", "A small text file.\n");
        largeMd5_ = WriteRandomFile(root_ / "large.bin", 3);
        if (GetParam() == Peer::kNginx)
            server_ = std::make_unique<NginxServer>(dir_, root_);
        else
            server_ = std::make_unique<PythonHttpServer>(root_);
    }
    // The order of these members matters: root_ is built from dir_, and server_ comes last so that
    // the server is stopped before its folder goes away.
    TempDir dir_;
    std::filesystem::path root_ = dir_ / "www";
    std::string largeMd5_;
    std::unique_ptr<ServerProcess> server_;
};

}  // namespace

TEST_P(HttpPeer, DownloadsSmallAndLargeFiles) {
    const std::string out = (dir_ / "out").string();
    ASSERT_EQ(HttpGetToFile(server_->Url("/small.txt"), 80, out), 200);
    EXPECT_EQ(ReadFileBytes(out), "A small text file.\n");
    // Both servers ignore a query on a static file. The download goes over the previous one in
    // `out`, as does the large file after it.
    ASSERT_EQ(HttpGetToFile(server_->Url("/small.txt?v=2&x=%41"), 80, out), 200);
    EXPECT_EQ(ReadFileBytes(out), "A small text file.\n");
    ASSERT_EQ(HttpGetToFile(server_->Url("/large.bin"), 80, out), 200);
    EXPECT_EQ(Md5Of(out), largeMd5_);
}

TEST_P(HttpPeer, SavesTheErrorPageOfA404) {
    const std::string out = (dir_ / "out").string();
    ASSERT_EQ(HttpGetToFile(server_->Url("/missing.zip"), 80, out), 404);
    EXPECT_NE(ReadFileBytes(out).find("404"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, HttpPeer, ::testing::Values(Peer::kNginx, Peer::kPythonHttpServer),
                         [](const auto& info) { return info.param == Peer::kNginx ? "nginx" : "PythonHttpServer"; });

TEST(HttpNginx, VirtualHostAnswersOnlyWithItsOwnHost) {
    TempDir dir;
    std::filesystem::create_directories(dir / "default");
    std::filesystem::create_directories(dir / "site");
    WriteFileBytes(dir / "default" / "who.txt", "default server\n");
    WriteFileBytes(dir / "site" / "who.txt", "localhost site\n");
    NginxServer server(dir, dir / "default", dir / "site");
    const std::string out = (dir / "out").string();
    // Both URLs lead to the same address and port; the host name, passed on in the Host line, is
    // what selects the site.
    ASSERT_EQ(HttpGetToFile(server.Url("/who.txt", "localhost"), 80, out), 200);
    EXPECT_EQ(ReadFileBytes(out), "localhost site\n");
    ASSERT_EQ(HttpGetToFile(server.Url("/who.txt", "127.0.0.1"), 80, out), 200);
    EXPECT_EQ(ReadFileBytes(out), "default server\n");
}

TEST(HttpNginx, Downloads200MegabytesIntact) {
    TempDir dir;
    std::filesystem::create_directories(dir / "www");
    const std::string md5 = WriteRandomFile(dir / "www" / "big.bin", 200);
    NginxServer server(dir, dir / "www");
    int64_t lastWritten = 0, total = 0;
    HttpHooks hooks;
    hooks.progress = [&](int64_t written, int64_t length) { lastWritten = written, total = length; };
    ASSERT_EQ(HttpGetToFile(server.Url("/big.bin"), 80, (dir / "big.out").string(), hooks), 200);
    // 200 << 20 is 209715200, which still fits an int; 2048 << 20 would not.
    EXPECT_EQ(total, 200 << 20);
    EXPECT_EQ(lastWritten, 200 << 20);
    EXPECT_EQ(Md5Of(dir / "big.out"), md5);
}
