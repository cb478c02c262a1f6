#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"

using namespace kx::net;

TEST(HttpPostRequest, FitsWhenTextAndTerminatingZeroStayWithin10000Bytes) {
    // 257 header bytes with a four-digit Content-length, 9742 body bytes, one zero.
    const std::string url = "http://ids.example/cgi-bin/submitid.cgi";
    EXPECT_TRUE(PostRequestFits(std::string(9742, 'a'), url));
    EXPECT_FALSE(PostRequestFits(std::string(9743, 'a'), url));
}
