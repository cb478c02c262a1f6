// Fuzzes Inflate on a raw Deflate stream, fed in pieces of varying size so
// the refill paths across piece boundaries run too.
#include <cstdint>
#include <cstring>

#include "zip/decoders.h"

namespace {

class PieceSource : public kx::zip::ByteSource {
public:
    PieceSource(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
    bool Next(const uint8_t** data, size_t* length) override {
        if (pos_ >= size_) return false;
        *data = data_ + pos_;
        *length = std::min(piece_, size_ - pos_);
        pos_ += *length;
        return true;
    }
private:
    const uint8_t* data_;
    size_t size_, piece_, pos_ = 0;
};

class CountSink : public kx::zip::ByteSink {
public:
    int Write(const uint8_t* data, size_t n) override {
        total += n;
        return total > (64u << 20) ? 50 : 0;  // stop runaway output
    }
    size_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t piece = 1 + data[0] % 64 * 37;
    static kx::zip::Inflater inflater;  // kept between runs, as between entries
    PieceSource src(data + 1, size - 1, piece);
    CountSink sink;
    inflater.Run(src, sink);
    return 0;
}
