// The header reader on its own, for the rules that a socket test cannot pin
// down deterministically: where the 5000-byte window ends and how the text
// and byte forms differ.
#include <gtest/gtest.h>

#include <string>

#include "net/http_header.h"

using namespace kx::net;

namespace {

int Bytes(const std::string& s, ResponseHeader& h) {
    return ParseResponseBytes(reinterpret_cast<const unsigned char*>(s.data()), s.size(), h);
}

}  // namespace

struct HeaderCase {
    std::string response;
    int text;     // ParseResponseText
    int bytes;    // ParseResponseBytes
    int64_t contentLength;
};

TEST(HttpHeader, BothFormsReadStatusAndContentLength) {
    const HeaderCase cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, 200, 5},
        {"http/1.1 404 Not Found\r\nContent-Length:\t12 \r\n\r\n", 404, 404, 12},
        {"HTTP/1.0 200 OK\r\n\r\n", 200, 200, -1},
        {"HTTP/1.0 200 OK\r\ncontent-length: 5\r\n\r\n", 200, 200, -1},  // other case: not recognised
        {"HTTP/1.0 200 OK\r\nContent-Length: 5x\r\n\r\n", -1, -1, -1},
        {"HTTP/1.0 200 OK\r\nContent-Length: \r\n\r\n", -1, -1, -1},
        {"HTTP/1.0 200\r\nContent-Length: 5\r\n\r\n", -1, -1, -1},  // code not followed by a blank
        {"HTTP/1.0 2x0 OK\r\n\r\n", -1, -1, -1},
        {"HTTP/1.0 99999999999 OK\r\n\r\n", -1, -1, -1},
        {"HTTP/1.0\r\n\r\n", -1, -1, -1},
        // A body that reads like a header line is body.
        {"HTTP/1.0 200 OK\r\n\r\nContent-Length: 1\r\n", 200, 200, -1},
        {"HTTP/1.0 200 OK\r\nX: 1\r\n", 0, 0, -1},  // no blank line yet
        {"HTTP", 0, 0, -1},
    };
    for (const HeaderCase& c : cases) {
        ResponseHeader t, b;
        EXPECT_EQ(ParseResponseText(c.response, t), c.text) << c.response;
        EXPECT_EQ(Bytes(c.response, b), c.bytes) << c.response;
        if (c.text > 0) {
            EXPECT_EQ(t.contentLength, c.contentLength) << c.response;
        }
        if (c.bytes > 0) {
            EXPECT_EQ(b.contentLength, c.contentLength) << c.response;
        }
    }
}

TEST(HttpHeader, TextFormRefusesAWrongStartAtOnceByteFormAtTheHeaderEnd) {
    ResponseHeader h;
    EXPECT_EQ(ParseResponseText("SMTP/ ready", h), -1);
    EXPECT_EQ(Bytes("SMTP/ ready", h), 0);
    EXPECT_EQ(Bytes("SMTP/ ready\r\n\r\n", h), -1);
}

TEST(HttpHeader, BodyStartsAfterTheBlankLineAndMayBeBinary) {
    std::string r = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n";
    const size_t headerSize = r.size();
    r += std::string("\x00\xFF\x80\x01", 4);
    ResponseHeader h;
    ASSERT_EQ(Bytes(r, h), 200);
    EXPECT_EQ(h.bodyOffset, headerSize);
}

TEST(HttpHeader, ByteFormStopsAtATopBitOrZeroByteInTheHeader) {
    ResponseHeader h;
    EXPECT_EQ(Bytes("HTTP/1.0 200 OK\r\nX: caf\xC3\xA9\r\n\r\n", h), -1);
    // A zero byte only ends the text: more bytes cannot complete it, so it waits.
    EXPECT_EQ(Bytes(std::string("HTTP/1.0 200 OK\r\nX: a\0b\r\n\r\n", 26), h), 0);
}

TEST(HttpHeader, ByteFormHeaderMustEndWithinTheFirst5000Bytes) {
    auto header = [](size_t size) {
        // "HTTP/1.0 200 OK\r\nX: aaaa...\r\n\r\n" of exactly `size` bytes.
        std::string start = "HTTP/1.0 200 OK\r\nX: ";
        return start + std::string(size - start.size() - 4, 'a') + "\r\n\r\n";
    };
    ResponseHeader h;
    // Exactly 5000 header bytes count however much body came with them.
    EXPECT_EQ(Bytes(header(5000), h), 200);
    EXPECT_EQ(Bytes(header(5000) + std::string(1000, 'b'), h), 200);
    EXPECT_EQ(Bytes(header(5001), h), -1);
    EXPECT_EQ(Bytes(header(5001).substr(0, 5000), h), 0);  // the next byte decides
    EXPECT_EQ(Bytes(std::string(5001, 'a'), h), -1);
    // Status 0 reads as "incomplete", but not past the window.
    EXPECT_EQ(Bytes("HTTP/1.0 0 Zero\r\n\r\n" + std::string(4000, 'b'), h), 0);
    EXPECT_EQ(Bytes("HTTP/1.0 0 Zero\r\n\r\n" + std::string(5000, 'b'), h), -1);
}
