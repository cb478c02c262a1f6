// Abort while the connection is still being made: a listener whose accept
// queue is full leaves further connects pending, as a far host that drops
// the first packets would.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "net/http_client.h"
#include "support/testsupport.h"

using namespace kx::net;

TEST(HttpConnectAbort, AbortEndsAGetWhoseConnectHangs) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // One connection that is never accepted fills the queue.
    int filler = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    kx::test::TempDir dir;
    int pumps = 0;
    HttpHooks hooks;
    // Well past the pause after connecting: had the connect succeeded, the file would exist.
    hooks.pump = [&] {
        if (++pumps == 20) DownloadAbortFlag = 1;
    };
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/f";
    EXPECT_EQ(HttpGetToFile(url, 80, (dir / "out").string(), hooks), kHttpAborted);
    EXPECT_EQ(pumps, 20);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
    close(filler);
    close(listener);
}
