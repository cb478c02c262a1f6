// Explode: the decoder of imploded entries (method 6). Sliding-dictionary
// matches of 4 or 8 KiB with Shannon-Fano coded lengths, distances and, with
// three trees, literals. Shannon-Fano codes are the canonical prefix codes
// of their lengths with every bit inverted, so the tables are the shared
// canonical tables (decode_table.h) looked up with the inverted input bits.
// References before the start of the output read as zero bytes.
#include <cstring>
#include <vector>

#include "zip/bit_reader.h"
#include "zip/decode_table.h"
#include "zip/input_check.h"
#include "zip/records.h"

namespace kx::zip {
namespace {

constexpr unsigned kTableCapacity = 8192;
constexpr size_t kDictionary = 8192;
constexpr size_t kChunk = 32768;

// Reads one tree: a count byte N, then N + 1 bytes each giving a bit length
// (low 4 bits + 1) for a run of codes (high 4 bits + 1).
int ReadTree(BitReader& bits, unsigned size, unsigned main_bits, uint32_t* table) {
    uint32_t n;
    KX_CHECK(bits.Get(8, &n), kExplodeBadLengths);
    uint8_t lengths[256];
    unsigned k = 0;
    for (uint32_t i = 0; i <= n; ++i) {
        uint32_t b;
        KX_CHECK(bits.Get(8, &b), kExplodeBadLengths);
        unsigned run = (b >> 4) + 1, len = (b & 0x0f) + 1;
        KX_CHECK(run <= size - k, kExplodeBadLengths);
        std::memset(lengths + k, static_cast<int>(len), run);
        k += run;
    }
    KX_CHECK(k == size, kExplodeBadLengths);
    uint32_t symbols[256];
    for (unsigned i = 0; i < size; ++i) symbols[i] = MakeEntry(i, 0, 0);
    int r = BuildDecodeTable(lengths, size, symbols, main_bits, table, kTableCapacity, 16);
    if (r == kTableIncomplete) return kExplodeIncompleteTable;
    if (r == kTableTooBig) return kExplodeNoMemory;
    if (r != kTableComplete) return kExplodeBadTable;
    return kExplodeOk;
}

// Decodes one Shannon-Fano code; false at the end of the data or on a bad code.
bool DecodeSymbol(BitReader& bits, const uint32_t* table, unsigned main_bits, uint32_t* symbol) {
    bits.Fill(16);
    uint32_t e = LookupEntry(table, main_bits, ~bits.Raw());
    KX_CHECK(!(e & kEntryInvalid) && (e & 0xff) <= bits.Available(), false);
    bits.Drop(e & 0xff);
    *symbol = e >> 16;
    return true;
}

}  // namespace

int Explode(ByteSource& in, ByteSink& out, uint16_t flags, uint32_t uncompressed_size, uint32_t compressed_size,
            uint64_t* bytes_used) {
    const bool big_dictionary = flags & kFlagImplode8K;
    const bool literal_tree = flags & kFlagImplode3Trees;
    const unsigned low_bits = big_dictionary ? 7 : 6;
    const unsigned min_match = literal_tree ? 3 : 2;
    const unsigned lit_bits = 9, len_bits = 7, dist_bits = compressed_size > 200000 ? 8 : 7;

    std::vector<uint32_t> tables;
    std::vector<uint8_t> window;
    try {
        tables.resize(3 * kTableCapacity);
        window.resize(kDictionary + kChunk);
    } catch (const std::bad_alloc&) {
        return kExplodeNoMemory;
    }
    uint32_t* lit_table = tables.data();
    uint32_t* len_table = lit_table + kTableCapacity;
    uint32_t* dist_table = len_table + kTableCapacity;

    BitReader bits(in);
    int r = kExplodeOk;
    if (literal_tree) r = ReadTree(bits, 256, lit_bits, lit_table);
    if (r == kExplodeOk) r = ReadTree(bits, 64, len_bits, len_table);
    if (r == kExplodeOk) r = ReadTree(bits, 64, dist_bits, dist_table);
    if (r != kExplodeOk) {
        *bytes_used = bits.BytesUsed();
        return r;
    }

    // Output: window[0, wp) holds the last kDictionary bytes before
    // window[kDictionary...]; `produced` counts every byte so far.
    uint8_t* w = window.data();
    size_t wp = 0, flushed_to = 0;
    uint64_t produced = 0;
    bool write_failed = false;
    auto flush = [&](bool final) {
        if (wp > flushed_to && out.Write(w + flushed_to, wp - flushed_to) != 0) write_failed = true;
        if (!final && wp > kDictionary) {
            std::memmove(w, w + wp - kDictionary, kDictionary);
            wp = kDictionary;
        }
        flushed_to = wp;
    };
    auto emit = [&](uint8_t byte) {
        w[wp++] = byte;
        ++produced;
        if (wp == window.size()) flush(false);
    };

    while (produced < uncompressed_size && !write_failed) {
        uint32_t flag;
        if (!bits.Get(1, &flag)) break;
        if (flag) {
            uint32_t lit;
            if (literal_tree ? !DecodeSymbol(bits, lit_table, lit_bits, &lit) : !bits.Get(8, &lit)) break;
            emit(static_cast<uint8_t>(lit));
            continue;
        }
        uint32_t low, high, length;
        if (!bits.Get(low_bits, &low) || !DecodeSymbol(bits, dist_table, dist_bits, &high) ||
            !DecodeSymbol(bits, len_table, len_bits, &length))
            break;
        uint32_t distance = (high << low_bits | low) + 1;
        if (length == 63) {
            uint32_t more;
            if (!bits.Get(8, &more)) break;
            length += more;
        }
        length += min_match;
        for (uint32_t i = 0; i < length && produced < uncompressed_size; ++i) {
            // wp >= distance whenever distance <= produced, since the window keeps 8 KiB.
            emit(distance <= produced ? w[wp - distance] : 0);
        }
    }
    flush(true);
    *bytes_used = bits.BytesUsed();
    if (!write_failed && produced >= uncompressed_size && *bytes_used < compressed_size) return kExplodeSizeMismatch;
    return kExplodeOk;
}

}  // namespace kx::zip
