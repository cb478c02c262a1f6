// The response header reader of the HTTP client, in its two forms: text
// (the POST reply, re-read after every receive) and bytes (the GET header
// buffer, which may already hold binary body bytes).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kx::net {

// A GET response header must be complete within this many received bytes.
constexpr size_t kMaxHeaderBytes = 5000;

struct ResponseHeader {
    int64_t contentLength = -1;  // -1: the response names none
    size_t bodyOffset = 0;       // where the body starts: after "\r\n\r\n"
    std::string location;        // a "Location:" line's value (any case), for redirects
};

// The statuses whose Location the client follows.
bool IsRedirectStatus(int status);

// Both return the status code, 0 while the header is incomplete, or -1 when
// the response is malformed (not "HTTP/", a status code or Content-Length
// value that is not all digits). `header` is filled when the result is not
// 0 or -1.
int ParseResponseText(std::string_view text, ResponseHeader& header);

// Byte form: -1 also for n > kMaxHeaderBytes without a complete header, and
// for a byte with its top bit set before the header's end; never 0 for
// n > kMaxHeaderBytes. Only the leading run up to the first top-bit or zero
// byte is read as text.
int ParseResponseBytes(const unsigned char* data, size_t n, ResponseHeader& header);

}  // namespace kx::net
