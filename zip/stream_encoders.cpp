// BZip2, LZMA and Zstandard compression for the writer. The input is
// taken in whole chunks of kChunk bytes (only the last is shorter), so the
// libraries see the same calls however the file's reads fall, and
// Zstandard, given a small file in one call, sizes its tables and its frame
// header to it.
#include "zip/stream_encoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zip/engine.h"
#include "zip/records.h"

namespace kx::zip {
namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kOutputChunk = 256 << 10;

// Fills `buffer` from `in` up to its size; `ended` once the input is done.
int Fill(DeflateInput& in, std::vector<uint8_t>& buffer, size_t& length, bool& ended) {
    length = 0;
    while (length < buffer.size()) {
        size_t got = 0;
        if (int rc = in.Read(buffer.data() + length, buffer.size() - length, got)) return rc;
        if (got == 0) {
            ended = true;
            break;
        }
        length += got;
    }
    return 0;
}

// The compressed bytes to `out`, counted.
struct Output {
    DeflateOutput& out;
    uint64_t& compressed;
    std::string& error;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kOutputChunk);
    bool Put(const uint8_t* data, size_t n) {
        if (n == 0) return true;
        compressed += n;
        if (out.Write(data, n)) return true;
        error = "write error on zip file";
        return false;
    }
};

int Fail(std::string& error, const char* text) {
    error = text;
    return kZipLogic;
}

// ---- BZip2: the level is the block size in units of 100 000 bytes, as
// the bzip2 tool's own levels.

int Bzip2(int level, DeflateInput& in, Output& out) {
    bz_stream s{};
    if (BZ2_bzCompressInit(&s, level, 0, 0) != BZ_OK) return Fail(out.error, "bzip2: out of memory");
    struct End {
        bz_stream& s;
        ~End() { BZ2_bzCompressEnd(&s); }
    } end{s};
    std::vector<uint8_t> chunk(kChunk);
    bool ended = false;
    while (!ended) {
        size_t length = 0;
        if (int rc = Fill(in, chunk, length, ended)) return rc;
        s.next_in = reinterpret_cast<char*>(chunk.data());
        s.avail_in = static_cast<unsigned>(length);
        const int action = ended ? BZ_FINISH : BZ_RUN;
        for (;;) {
            s.next_out = reinterpret_cast<char*>(out.buffer.data());
            s.avail_out = static_cast<unsigned>(out.buffer.size());
            const int r = BZ2_bzCompress(&s, action);
            if (r != BZ_RUN_OK && r != BZ_FINISH_OK && r != BZ_STREAM_END) return Fail(out.error, "bzip2 failed");
            if (!out.Put(out.buffer.data(), out.buffer.size() - s.avail_out)) return kZipLogic;
            if (ended ? r == BZ_STREAM_END : s.avail_in == 0) break;
        }
    }
    return kZipOk;
}

// ---- LZMA: liblzma's presets 1-9, the dictionary no larger than the file.
// The entry starts with the encoder's version, the size of the properties
// and the properties; the raw encoder ends the data with the end marker.

bool LzmaOptions(int level, uint64_t size, lzma_options_lzma& options) {
    if (lzma_lzma_preset(&options, static_cast<uint32_t>(level))) return false;
    options.dict_size = static_cast<uint32_t>(
        std::min<uint64_t>(options.dict_size, std::max<uint64_t>(size, LZMA_DICT_SIZE_MIN)));
    return true;
}

int Lzma(int level, uint64_t size, DeflateInput& in, Output& out) {
    lzma_options_lzma options{};
    if (!LzmaOptions(level, size, options)) return Fail(out.error, "lzma: bad level");
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t header[9] = {LZMA_VERSION_MAJOR, LZMA_VERSION_MINOR, 5, 0};
    if (lzma_properties_encode(filters, header + 4) != LZMA_OK) return Fail(out.error, "lzma: bad properties");
    lzma_stream s = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_raw_encoder(&s, filters);
    if (init != LZMA_OK) return Fail(out.error, init == LZMA_MEM_ERROR ? "lzma: out of memory" : "lzma failed");
    struct End {
        lzma_stream& s;
        ~End() { lzma_end(&s); }
    } end{s};
    if (!out.Put(header, sizeof header)) return kZipLogic;
    std::vector<uint8_t> chunk(kChunk);
    bool ended = false;
    while (!ended) {
        size_t length = 0;
        if (int rc = Fill(in, chunk, length, ended)) return rc;
        s.next_in = chunk.data();
        s.avail_in = length;
        const lzma_action action = ended ? LZMA_FINISH : LZMA_RUN;
        for (;;) {
            s.next_out = out.buffer.data();
            s.avail_out = out.buffer.size();
            const lzma_ret r = lzma_code(&s, action);
            if (r != LZMA_OK && r != LZMA_STREAM_END)
                return Fail(out.error, r == LZMA_MEM_ERROR ? "lzma: out of memory" : "lzma failed");
            if (!out.Put(out.buffer.data(), out.buffer.size() - s.avail_out)) return kZipLogic;
            if (ended ? r == LZMA_STREAM_END : s.avail_in == 0) break;
        }
    }
    return kZipOk;
}

// ---- Zstandard: levels 1-9 spread over the library's 1-19, with 6 at its
// default, 3.

constexpr int kZstdLevels[10] = {0, 1, 1, 2, 2, 3, 3, 9, 15, 19};

int Zstd(int level, DeflateInput& in, Output& out) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    if (!c) return Fail(out.error, "zstd: out of memory");
    struct End {
        ZSTD_CCtx* c;
        ~End() { ZSTD_freeCCtx(c); }
    } end{c};
    if (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, kZstdLevels[level])))
        return Fail(out.error, "zstd: bad level");
    std::vector<uint8_t> chunk(kChunk);
    bool ended = false;
    while (!ended) {
        size_t length = 0;
        if (int rc = Fill(in, chunk, length, ended)) return rc;
        ZSTD_inBuffer i{chunk.data(), length, 0};
        const ZSTD_EndDirective mode = ended ? ZSTD_e_end : ZSTD_e_continue;
        for (;;) {
            ZSTD_outBuffer o{out.buffer.data(), out.buffer.size(), 0};
            const size_t left = ZSTD_compressStream2(c, &o, &i, mode);
            if (ZSTD_isError(left)) return Fail(out.error, "zstd failed");
            if (!out.Put(out.buffer.data(), o.pos)) return kZipLogic;
            if (ended ? left == 0 : i.pos == i.size) break;
        }
    }
    return kZipOk;
}

}  // namespace

uint16_t EncodedMethodFlags(uint16_t method) { return method == kMethodLzma ? 2 : 0; }

uint64_t EncoderMemory(uint16_t method, int level) {
    level = std::clamp(level, 1, 9);
    if (method == kMethodZstd) {
        // As measured with libzstd 1.5 on large files, rounded up.
        constexpr uint64_t kMiB = 1 << 20;
        constexpr uint64_t kZstdMemory[10] = {0, 8, 8, 8, 8, 8, 8, 24, 88, 112};
        return kZstdMemory[level] * kMiB;
    }
    if (method != kMethodLzma) return 0;
    lzma_options_lzma options{};
    if (!LzmaOptions(level, UINT64_MAX, options)) return 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const uint64_t memory = lzma_raw_encoder_memusage(filters);
    return memory == UINT64_MAX ? 0 : memory;
}

int EncodeWhole(uint16_t method, int level, const std::string& data, std::string& packed, bool& stored,
                std::string& error) {
    BufferInput in(data.data(), data.size());
    packed.clear();
    packed.reserve(data.size() + 64);
    StringDeflateOutput sink(packed, false);
    uint64_t compressed = 0;
    if (int rc = EncodeStream(method, level, data.size(), in, sink, compressed, error)) return rc;
    stored = packed.size() >= data.size();
    if (stored) packed = data;
    return kZipOk;
}

int EncodeStream(uint16_t method, int level, uint64_t size, DeflateInput& in, DeflateOutput& out,
                 uint64_t& compressed, std::string& error) {
    compressed = 0;
    level = std::clamp(level, 1, 9);
    Output output{out, compressed, error};
    switch (method) {
        case kMethodBzip2: return Bzip2(level, in, output);
        case kMethodLzma: return Lzma(level, size, in, output);
        case kMethodZstd: return Zstd(level, in, output);
        default: return Fail(error, "no such compression method");
    }
}

}  // namespace kx::zip
