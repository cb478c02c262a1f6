// Unshrink: the decoder of shrunk entries (method 1), dynamic LZW with
// 9- to 13-bit codes. Code 256 is followed by a control code: 1 widens the
// codes by one bit, 2 is a partial clear that frees every code that is
// nobody's parent. New codes go into the lowest free slot from 257 up.
//
// The code after a partial clear still extends the previous string even
// when that string's own code was just freed (freed codes keep their parent
// and suffix until the slot is reused). Damage ends the decoding and is
// reported: a first code that is not a byte, a control code with an
// operation other than widening (up to 13 bits) and partial clearing, and
// a code linked to itself, whose expansion would be longer than the table.
#include <algorithm>
#include <cstring>
#include <vector>

#include "zip/bit_reader.h"
#include "zip/input_check.h"

namespace kx::zip {
namespace {

constexpr unsigned kCodes = 8192;
constexpr uint16_t kControl = 256;
constexpr uint16_t kFirstFree = 257;
constexpr uint16_t kRoot = 0xffff;  // parent of the single-byte codes
constexpr size_t kOutSize = 65536;

// The decoder's tables and output buffer for one entry.
class Unshrinker {
public:
    explicit Unshrinker(ByteSink& out)
        : out_(out), parent_(kCodes, kRoot), suffix_(kCodes, 0), is_free_(kCodes, 1), stack_(kCodes), buffer_(kOutSize) {
        for (unsigned c = 0; c < 256; ++c) {
            suffix_[c] = static_cast<uint8_t>(c);
            is_free_[c] = 0;
        }
    }

    int Decode(ByteSource& in) {
        BitReader bits(in);
        unsigned width = 9;
        uint32_t code;
        if (!bits.Get(width, &code)) return kUnshrinkOk;  // no data at all
        KX_CHECK(code < 256, kUnshrinkBadData);
        const uint8_t first = static_cast<uint8_t>(code);
        Put(&first, 1);
        uint32_t prev = code;
        unsigned next_free = kFirstFree;

        while (bits.Get(width, &code)) {
            if (code == kControl) {
                uint32_t op;
                if (!bits.Get(width, &op)) break;
                KX_CHECK((op == 1 && width < 13) || op == 2, kUnshrinkBadData);
                if (op == 1) {
                    ++width;
                } else {
                    PartialClear();
                    next_free = kFirstFree;
                    while (next_free < kCodes && !is_free_[next_free]) ++next_free;
                }
                continue;
            }

            // Expand the code by walking its parent chain backwards into `stack_`.
            size_t top = kCodes;
            uint32_t c = code;
            const bool undefined = is_free_[c] != 0;
            if (undefined) {
                // Not yet defined: the previous string plus its own first character.
                c = prev;
                --top;  // the first character goes here once known
            }
            while (c != kRoot && top > 0) {
                stack_[--top] = suffix_[c];
                c = parent_[c];
            }
            KX_CHECK(c == kRoot, kUnshrinkBadData);
            if (undefined) stack_[kCodes - 1] = stack_[top];
            Put(stack_.data() + top, kCodes - top);

            if (next_free < kCodes) {
                parent_[next_free] = static_cast<uint16_t>(prev);
                suffix_[next_free] = stack_[top];
                is_free_[next_free] = 0;
                while (next_free < kCodes && !is_free_[next_free]) ++next_free;
            }
            prev = code;
        }
        return kUnshrinkOk;
    }

    void Flush() {
        if (used_ && out_.Write(buffer_.data(), used_) != 0) out_.Note("Unshrink Error!");
        used_ = 0;
    }

private:
    void Put(const uint8_t* data, size_t n) {
        while (n) {
            size_t k = std::min(n, kOutSize - used_);
            std::memcpy(buffer_.data() + used_, data, k);
            used_ += k;
            data += k;
            n -= k;
            if (used_ == kOutSize) Flush();
        }
    }

    // Frees every code that is nobody's parent.
    void PartialClear() {
        std::vector<bool> is_parent(kCodes, false);
        for (unsigned c = kFirstFree; c < kCodes; ++c)
            if (!is_free_[c]) is_parent[parent_[c]] = true;
        for (unsigned c = kFirstFree; c < kCodes; ++c)
            if (!is_parent[c]) is_free_[c] = 1;
    }

    ByteSink& out_;
    // A freed code keeps its parent and suffix until the slot is reused, so
    // the string of a code freed just before it is extended can still be read.
    std::vector<uint16_t> parent_;
    std::vector<uint8_t> suffix_;
    std::vector<uint8_t> is_free_;  // the control code counts as free: it is never a string
    std::vector<uint8_t> stack_;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
};

}  // namespace

int Unshrink(ByteSource& in, ByteSink& out) {
    Unshrinker decoder(out);
    const int result = decoder.Decode(in);
    decoder.Flush();  // what was decoded before any damage still reaches the sink
    return result;
}

}  // namespace kx::zip
