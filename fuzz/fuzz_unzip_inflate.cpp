// Fuzzes Inflate on a raw Deflate stream, fed in pieces of varying size so
// the refill paths across piece boundaries run too.
#include <cstdint>

#include "fuzz/fuzz_stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kx::fuzz::FuzzInflate(kx::zip::InflateFormat::kDeflate, data, size);
}
