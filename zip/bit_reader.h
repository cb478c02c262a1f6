// A plain least-significant-bit-first reader over a ByteSource, for the
// decoders whose speed does not matter (Explode, Unshrink). Past the end of
// the data it yields zero bits and says so.
#pragma once
#include <cstdint>

#include "zip/decoders.h"

namespace kx::zip {

class BitReader {
public:
    explicit BitReader(ByteSource& src) : src_(src) {}

    // Makes `n` (<= 32) bits available; false when the data ended first.
    bool Need(unsigned n) {
        while (count_ < n) {
            if (in_ == end_) {
                size_t len;
                if (ended_ || !src_.Next(&in_, &len)) {
                    ended_ = true;
                    return false;
                }
                end_ = in_ + len;
            }
            buf_ |= uint64_t{*in_++} << count_;
            count_ += 8;
            ++bytes_taken_;
        }
        return true;
    }
    uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(buf_ & ((uint64_t{1} << n) - 1)); }
    uint64_t Raw() const { return buf_; }
    unsigned Available() const { return count_; }
    void Drop(unsigned n) {
        buf_ >>= n;
        count_ -= n;
    }
    // Reads `n` bits; false at the end of the data.
    bool Get(unsigned n, uint32_t* value) {
        if (!Need(n)) return false;
        *value = Peek(n);
        Drop(n);
        return true;
    }
    // Reads up to 32 bits that may run past the end (zeros there); for table lookups.
    void Fill(unsigned n) { Need(n); }
    // Compressed bytes used so far, not counting whole bytes still held.
    uint64_t BytesUsed() const { return bytes_taken_ - count_ / 8; }

private:
    ByteSource& src_;
    const uint8_t* in_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t buf_ = 0;
    unsigned count_ = 0;
    bool ended_ = false;
    uint64_t bytes_taken_ = 0;
};

}  // namespace kx::zip
