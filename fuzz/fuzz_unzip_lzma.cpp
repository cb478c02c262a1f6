// Fuzzes the LZMA (with ZIP's properties header) decoder on one entry's data fed in pieces.
#include "fuzz/fuzz_stream_decoder.h"
#include "zip/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return kx::fuzz::FuzzStreamDecoder(kx::zip::kMethodLzma, data, size);
}
