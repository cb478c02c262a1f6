// Fuzzes Inflate on a raw Deflate stream, fed in pieces of varying size so
// the refill paths across piece boundaries run too.
#include <cstdint>

#include "fuzz/fuzz_stream_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static kx::zip::Inflater inflater;  // kept between runs, as between entries
    kx::fuzz::PieceSource src(data + 1, size - 1, 1 + data[0] % 64 * 37);
    kx::fuzz::BoundedSink sink;
    inflater.Run(src, sink);
    return 0;
}
