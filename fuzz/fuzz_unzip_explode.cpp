// Fuzzes Explode: the first byte picks the dictionary and tree flags, the
// next two the uncompressed size; the rest is the imploded data.
#include <cstdint>

#include "zip/decoders.h"

namespace {

class NullSink : public kx::zip::ByteSink {
public:
    int Write(const uint8_t*, size_t) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    uint16_t flags = static_cast<uint16_t>(data[0] & 0x06);
    uint32_t usize = static_cast<uint32_t>(data[1] | data[2] << 8) * 8;
    kx::zip::MemorySource src(data + 3, size - 3);
    NullSink sink;
    uint64_t used = 0;
    kx::zip::Explode(src, sink, flags, usize, static_cast<uint32_t>(size - 3), &used);
    return 0;
}
