// Unshrink: the decoder of shrunk entries (method 1), dynamic LZW with
// 9- to 13-bit codes. Code 256 is followed by a control code: 1 widens the
// codes by one bit, 2 is a partial clear that frees every code that is
// nobody's parent. New codes go into the lowest free slot from 257 up.
//
// The code after a partial clear still extends the previous string even
// when that string's own code was just freed (freed codes keep their parent
// and suffix until the slot is reused). A damaged stream can link a code to
// itself; an expansion longer than the table ends the decoding instead.
#include <cstring>
#include <vector>

#include "zip/bit_reader.h"

namespace kx::zip {
namespace {

constexpr unsigned kCodes = 8192;
constexpr uint16_t kControl = 256;
constexpr uint16_t kFirstFree = 257;
constexpr uint16_t kRoot = 0xffff;  // parent of the single-byte codes
constexpr size_t kOutSize = 65536;

}  // namespace

int Unshrink(ByteSource& in, ByteSink& out) {
    // A freed code keeps its parent and suffix until the slot is reused, so
    // the string of a code freed just before it is extended can still be read.
    std::vector<uint16_t> parent(kCodes, kRoot);
    std::vector<uint8_t> suffix(kCodes, 0);
    std::vector<uint8_t> is_free(kCodes, 1);
    std::vector<uint8_t> stack(kCodes);
    std::vector<uint8_t> buffer(kOutSize);
    for (unsigned c = 0; c < 256; ++c) {
        suffix[c] = static_cast<uint8_t>(c);
        is_free[c] = 0;
    }
    size_t used = 0;
    auto put = [&](const uint8_t* data, size_t n) {
        while (n) {
            size_t k = std::min(n, kOutSize - used);
            std::memcpy(buffer.data() + used, data, k);
            used += k;
            data += k;
            n -= k;
            if (used == kOutSize) {
                if (out.Write(buffer.data(), used) != 0) out.Note("Unshrink Error!");
                used = 0;
            }
        }
    };

    BitReader bits(in);
    unsigned width = 9;
    uint32_t code;
    if (!bits.Get(width, &code) || code >= 256) return 0;
    uint8_t first = static_cast<uint8_t>(code);
    put(&first, 1);
    uint32_t prev = code;
    unsigned next_free = kFirstFree;

    while (bits.Get(width, &code)) {
        if (code == kControl) {
            uint32_t op;
            if (!bits.Get(width, &op)) break;
            if (op == 1 && width < 13) {
                ++width;
            } else if (op == 2) {
                std::vector<bool> is_parent(kCodes, false);
                for (unsigned c = kFirstFree; c < kCodes; ++c)
                    if (!is_free[c]) is_parent[parent[c]] = true;
                for (unsigned c = kFirstFree; c < kCodes; ++c)
                    if (!is_parent[c]) is_free[c] = 1;
                next_free = kFirstFree;
                while (next_free < kCodes && !is_free[next_free]) ++next_free;
            }
            continue;
        }

        // Expand the code by walking its parent chain backwards into `stack`.
        size_t top = kCodes;
        uint32_t c = code;
        bool undefined = is_free[c] != 0;  // also the control code itself
        if (undefined) {
            // Not yet defined: the previous string plus its own first character.
            c = prev;
            --top;  // the first character goes here once known
        }
        while (c != kRoot && top > 0) {
            stack[--top] = suffix[c];
            c = parent[c];
        }
        if (c != kRoot) break;  // a chain longer than the table: damaged data
        if (undefined) stack[kCodes - 1] = stack[top];
        put(stack.data() + top, kCodes - top);

        if (next_free < kCodes) {
            parent[next_free] = static_cast<uint16_t>(prev);
            suffix[next_free] = stack[top];
            is_free[next_free] = 0;
            while (next_free < kCodes && !is_free[next_free]) ++next_free;
        }
        prev = code;
    }
    if (used && out.Write(buffer.data(), used) != 0) out.Note("Unshrink Error!");
    return 0;
}

}  // namespace kx::zip
