// Fuzzes Inflate's Deflate64 form (a 64 KiB window, length code 285 with 16
// extra bits, distance codes 30 and 31) on a raw stream, fed in pieces of
// varying size so the second refill of a pair meets every piece boundary.
#include <cstdint>

#include "fuzz/fuzz_stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kx::fuzz::FuzzInflate(kx::zip::InflateFormat::kDeflate64, data, size);
}
