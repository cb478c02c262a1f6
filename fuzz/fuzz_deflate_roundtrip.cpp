// Fuzzes Deflate against our Inflate: whatever the input, the stream must
// inflate back to it. The input is the payload, then noise (which the
// deflater stores without a search), then the payload again (which it
// must still find); compressed whole or as two pieces joined, as the
// compressing threads join them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zip/decoders.h"
#include "zip/deflate.h"

namespace {

struct StringSink : kx::zip::ByteSink {
    std::string data;
    int Write(const uint8_t* p, size_t n) override {
        data.append(reinterpret_cast<const char*>(p), n);
        return 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int level = 1 + data[0] % 9;
    const bool pieces = data[1] & 1;
    const size_t noise = data[2] % 8 * 8192;
    std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
    uint32_t x = 0x9E3779B9u ^ data[1];
    for (size_t i = 0; i < noise; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        input += static_cast<char>(x);
    }
    input.append(reinterpret_cast<const char*>(data + 3), size - 3);

    static kx::zip::Deflater deflater;  // kept between runs, as between files
    std::string stream;
    if (!pieces) {
        if (kx::zip::DeflateBuffer(deflater, input.data(), input.size(), level, stream) != 0) abort();
    } else {
        uint16_t flags = 0;
        if (deflater.Init(level, flags) != 0) abort();
        const auto* p = reinterpret_cast<const uint8_t*>(input.data());
        const size_t half = input.size() / 2;
        const size_t dict = std::min(half, kx::zip::kPieceDictionary);
        kx::zip::StringDeflateOutput out(stream, false);
        uint64_t compressed = 0;
        if (deflater.DeflatePiece(nullptr, 0, p, half, out, compressed) != 0 ||
            deflater.DeflatePiece(p + half - dict, dict, p + half, input.size() - half, out, compressed) != 0)
            abort();
        stream.append(reinterpret_cast<const char*>(kx::zip::kPiecesEnd), sizeof kx::zip::kPiecesEnd);
    }
    static kx::zip::Inflater inflater;
    kx::zip::MemorySource in(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    StringSink back;
    if (inflater.Run(in, back) != kx::zip::kInflateOk || back.data != input) abort();
    return 0;
}
