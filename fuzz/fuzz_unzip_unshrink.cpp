// Fuzzes Unshrink on arbitrary LZW code streams.
#include <cstdint>

#include "zip/decoders.h"

namespace {

class NullSink : public kx::zip::ByteSink {
public:
    int Write(const uint8_t*, size_t) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kx::zip::MemorySource src(data, size);
    NullSink sink;
    kx::zip::Unshrink(src, sink);
    return 0;
}
