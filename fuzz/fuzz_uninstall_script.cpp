// Fuzzes the uninstall-script reader: every line piece stays within the
// 1998-byte limit, holds no line end or NUL, and the pieces follow the input
// exactly (a piece ends after a line feed or at the limit). Removal itself is
// not fuzzed: it deletes what the input names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "uninstall/uninstall_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* script = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!script) return 0;  // fmemopen refuses an empty buffer
    const char* input = reinterpret_cast<const char*>(data);
    size_t pos = 0;
    std::string line;
    while (kx::ReadScriptLine(line, script)) {
        if (pos >= size) std::abort();  // a line after the end of the input
        size_t piece = 0;
        while (pos + piece < size && piece < kx::kScriptLineMax) {
            if (input[pos + piece++] == '\n') break;
        }
        const std::string raw(input + pos, piece);
        const std::string expected = raw.substr(0, std::strcspn(raw.c_str(), "\r\n"));
        if (line != expected) std::abort();
        pos += piece;
    }
    if (pos != size || !line.empty()) std::abort();
    std::fclose(script);
    return 0;
}
