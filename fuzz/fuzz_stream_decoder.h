// The decoders' fuzz targets share this: the input after its first
// byte is one entry's data, fed in pieces whose size that byte's low six
// bits choose (its bit 6 is the entry's end-marker flag), to a sink that
// stops runaway output as a declared size would.
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>

#include "zip/decoders.h"

namespace kx::fuzz {

class PieceSource : public zip::ByteSource {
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

class BoundedSink : public zip::ByteSink {
public:
    int Write(const uint8_t*, size_t n) override {
        total += n;
        return total > (16u << 20) ? 50 : 0;
    }
    size_t total = 0;
};

// Lends the decoder a room of its own (exactly sized, so the address
// sanitizer catches a write past it); past the room, as BoundedSink.
class LendingSink : public BoundedSink {
public:
    uint8_t* Lend(size_t* room) override {
        *room = sizeof room_;
        return room_;
    }
private:
    uint8_t room_[300000];
};

// One Inflater for the whole run, kept between inputs as between entries.
// The first byte's top bit has the output decoded into lent room.
inline int FuzzInflate(zip::InflateFormat format, const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static zip::Inflater inflater;
    PieceSource src(data + 1, size - 1, 1 + data[0] % 64 * 37);
    if (data[0] & 0x80) {
        auto sink = std::make_unique<LendingSink>();
        inflater.Run(src, *sink, format);
    } else {
        BoundedSink sink;
        inflater.Run(src, sink, format);
    }
    return 0;
}

inline int FuzzStreamDecoder(uint16_t method, const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    PieceSource src(data + 1, size - 1, 1 + data[0] % 64 * 37);
    BoundedSink sink;
    zip::DecodeStream(method, src, sink, 1u << 20, (data[0] & 0x40) ? 2 : 0);
    return 0;
}

}  // namespace kx::fuzz
