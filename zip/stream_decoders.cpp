// BZip2 (method 12), LZMA (14), XZ (95) and Zstandard (93, and the older
// number 20) through libbz2, liblzma and libzstd. Each runs the library's
// streaming decoder between a ByteSource and a ByteSink with fixed buffers,
// so memory stays bounded whatever the entry claims: the library's own
// memory is capped, and output stops when the sink refuses it (the
// entry's declared size is reached).
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zip/decoders.h"
#include "zip/records.h"

namespace kx::zip {
namespace {

// Output in large pieces: fewer calls, and Zstandard copies less from its window.
constexpr size_t kOutputChunk = 1 << 20;
// The most memory a stream may ask of liblzma or libzstd; larger
// dictionaries than any common tool writes are refused as out of memory.
constexpr uint64_t kMemoryLimit = uint64_t{1} << 30;
constexpr int kZstdWindowLogMax = 30;

// The library's input from the source, a piece at a time.
struct Input {
    ByteSource& source;
    const uint8_t* data = nullptr;
    size_t length = 0;
    bool ended = false;
    // Refills when the library used up the last piece; false at the end.
    bool Refill() {
        if (length || ended) return length != 0;
        if (!source.Next(&data, &length)) {
            ended = true;
            length = 0;
        }
        return length != 0;
    }
};

// ---- BZip2 ------------------------------------------------------------------

int Bzip2(ByteSource& in, ByteSink& out) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return kStreamNoMemory;
    std::vector<char> buffer(kOutputChunk);
    Input input{in};
    int result = kStreamBadData;
    for (;;) {
        input.Refill();
        s.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data));
        s.avail_in = static_cast<unsigned>(std::min<size_t>(input.length, 1u << 30));
        s.next_out = buffer.data();
        s.avail_out = static_cast<unsigned>(buffer.size());
        const unsigned offered = s.avail_in;
        int r = BZ2_bzDecompress(&s);
        input.data += offered - s.avail_in;
        input.length -= offered - s.avail_in;
        size_t produced = buffer.size() - s.avail_out;
        if (produced && out.Write(reinterpret_cast<uint8_t*>(buffer.data()), produced) != 0) {
            result = kStreamWriteFailed;
            break;
        }
        if (r == BZ_STREAM_END) {
            result = kStreamOk;
            break;
        }
        if (r == BZ_MEM_ERROR) {
            result = kStreamNoMemory;
            break;
        }
        if (r != BZ_OK) break;
        if (input.ended && !produced) break;  // the data ended inside the stream
    }
    BZ2_bzDecompressEnd(&s);
    return result;
}

// ---- LZMA and XZ ------------------------------------------------------------

int RunLzma(lzma_stream& s, Input& input, ByteSink& out) {
    std::vector<uint8_t> buffer(kOutputChunk);
    int result = kStreamBadData;
    for (;;) {
        input.Refill();
        s.next_in = input.data;
        s.avail_in = input.length;
        s.next_out = buffer.data();
        s.avail_out = buffer.size();
        lzma_ret r = lzma_code(&s, input.ended ? LZMA_FINISH : LZMA_RUN);
        input.data = s.next_in;
        input.length = s.avail_in;
        size_t produced = buffer.size() - s.avail_out;
        if (produced && out.Write(buffer.data(), produced) != 0) {
            result = kStreamWriteFailed;
            break;
        }
        if (r == LZMA_STREAM_END) {
            result = kStreamOk;
            break;
        }
        if (r == LZMA_MEM_ERROR || r == LZMA_MEMLIMIT_ERROR) {
            result = kStreamNoMemory;
            break;
        }
        if (r != LZMA_OK) break;  // damage, or LZMA_BUF_ERROR: the data ended inside the stream
    }
    lzma_end(&s);
    return result;
}

// ZIP's LZMA entry: a 4-byte header (the encoder's version, then the size
// of the properties, 5) and the properties (lc/lp/pb in one byte, the
// dictionary size) before the raw LZMA1 data. The end marker may or may
// not follow the data (flag bit 1 says which). Without it the known size
// ends the data; with it the marker does: liblzma, given both, refuses a
// marker that comes in a later call than the data's last byte. The sink
// stops a stream longer than its size either way.
int Lzma(ByteSource& in, ByteSink& out, uint64_t size, bool end_marker) {
    Input input{in};
    uint8_t header[9];
    size_t have = 0;
    while (have < sizeof header) {
        if (!input.Refill()) return kStreamBadData;
        size_t k = std::min(input.length, sizeof header - have);
        std::memcpy(header + have, input.data, k);
        have += k;
        input.data += k;
        input.length -= k;
    }
    if (header[2] != 5 || header[3] != 0) return kStreamBadData;
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 6)) return kStreamNoMemory;
    unsigned props = header[4];
    if (props >= 9 * 5 * 5) return kStreamBadData;
    options.lc = props % 9;
    options.lp = (props / 9) % 5;
    options.pb = props / 45;
    uint32_t dictionary = header[5] | header[6] << 8 | header[7] << 16 | static_cast<uint32_t>(header[8]) << 24;
    // No match reaches back past the entry's start, so a dictionary larger
    // than the entry is never needed.
    options.dict_size = static_cast<uint32_t>(
        std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(dictionary, std::max<uint64_t>(size, 1))));
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (!end_marker) {
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options.ext_size_low = static_cast<uint32_t>(size);
        options.ext_size_high = static_cast<uint32_t>(size >> 32);
    }
    if (lzma_raw_decoder_memusage(filters) > kMemoryLimit) return kStreamNoMemory;
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret r = lzma_raw_decoder(&s, filters);
    if (r == LZMA_MEM_ERROR) return kStreamNoMemory;
    if (r != LZMA_OK) return kStreamBadData;
    return RunLzma(s, input, out);
}

int Xz(ByteSource& in, ByteSink& out) {
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret r = lzma_stream_decoder(&s, kMemoryLimit, 0);
    if (r != LZMA_OK) return kStreamNoMemory;
    Input input{in};
    return RunLzma(s, input, out);
}

// ---- Zstandard --------------------------------------------------------------

int Zstd(ByteSource& in, ByteSink& out) {
    ZSTD_DCtx* d = ZSTD_createDCtx();
    if (!d) return kStreamNoMemory;
    ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, kZstdWindowLogMax);
    std::vector<uint8_t> buffer(kOutputChunk);
    Input input{in};
    int result = kStreamBadData;
    size_t hint = 1;        // 0 once a frame is decoded and flushed
    bool full = false;      // the last call filled the output: more may be held
    for (;;) {
        const bool have = input.Refill();
        if (!have && hint == 0) {
            result = kStreamOk;
            break;
        }
        if (!have && !full) break;  // the data ended inside a frame
        ZSTD_inBuffer i{input.data, input.length, 0};
        ZSTD_outBuffer o{buffer.data(), buffer.size(), 0};
        hint = ZSTD_decompressStream(d, &o, &i);
        input.data += i.pos;
        input.length -= i.pos;
        if (ZSTD_isError(hint)) {
            if (ZSTD_getErrorCode(hint) == ZSTD_error_memory_allocation ||
                ZSTD_getErrorCode(hint) == ZSTD_error_frameParameter_windowTooLarge)
                result = kStreamNoMemory;
            break;
        }
        full = o.pos == o.size;
        if (o.pos && out.Write(buffer.data(), o.pos) != 0) {
            result = kStreamWriteFailed;
            break;
        }
    }
    ZSTD_freeDCtx(d);
    return result;
}

}  // namespace

int DecodeStream(uint16_t method, ByteSource& in, ByteSink& out, uint64_t size, uint16_t flags) {
    switch (method) {
        case kMethodBzip2: return Bzip2(in, out);
        case kMethodLzma: return Lzma(in, out, size, (flags & 2) != 0);
        case kMethodXz: return Xz(in, out);
        case kMethodZstd:
        case kMethodZstdOld: return Zstd(in, out);
        default: return kStreamBadData;
    }
}

}  // namespace kx::zip
