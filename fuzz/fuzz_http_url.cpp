// URL checks: whatever is typed, an accepted URL yields a GET request of
// exactly one request line and one Host line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http_client.h"
#include "net/http_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kx::net;
    const std::string url(reinterpret_cast<const char*>(data), size);
    HttpTarget target;
    if (ParseHttpUrl(url, 80, target) != 0) return 0;
    if (target.port < 1 || target.port > 65535) abort();
    const std::string request = BuildGetRequest(target.requestPath, target.host);
    size_t lines = 0;
    for (size_t at = request.find('\n'); at != std::string::npos; at = request.find('\n', at + 1)) ++lines;
    if (lines != 3 || request.find("\r\n\r\n") != request.size() - 4) abort();
    for (unsigned char c : request)
        if (c < 0x20 && c != '\r' && c != '\n') abort();
    return 0;
}
