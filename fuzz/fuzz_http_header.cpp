// The HTTP response header reader in both forms: the byte form on up to one
// GET header buffer, the text form on the same bytes up to a zero byte, as
// the POST keeps them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "net/http_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kx::net;
    if (size > kMaxHeaderBytes + 1004) size = kMaxHeaderBytes + 1004;

    ResponseHeader bytes;
    int b = ParseResponseBytes(data, size, bytes);
    if (b == 0 && size > kMaxHeaderBytes) abort();  // the GET would receive past its buffer
    if (b > 0 && (bytes.bodyOffset > size || bytes.bodyOffset > kMaxHeaderBytes || bytes.contentLength < -1)) abort();

    std::string_view text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    ResponseHeader parsed;
    int t = ParseResponseText(text, parsed);
    if (t > 0 && (parsed.bodyOffset > text.size() || parsed.contentLength < -1)) abort();
    if (t < -1 || b < -1) abort();
    return 0;
}
