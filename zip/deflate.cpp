// Deflate compressor: LZ77 matching over a sliding window, then Huffman
// coding per block.
//
// Data flows through three stages:
//   1. the window: input is read into a 64 KiB buffer; the upper half slides
//      down when the current position nears the end, so that 32 KiB of
//      history always precede it;
//   2. the matcher: each position's 4-byte hash heads a chain of earlier
//      positions with the same hash; the chain is searched for the longest
//      match, and literals and (length, distance) pairs are tallied into the
//      symbol buffers;
//   3. the block writer: when the symbol buffers fill (or the symbols'
//      statistics change), trees are built from the tallied frequencies and
//      the block goes out stored, with fixed codes or with dynamic codes,
//      whichever is smallest.
//
// The chains hash four bytes, not the three of the shortest match: a chain
// then holds (hash collisions aside) only candidates that can give a match
// of four or more, so the chain limit of the level table is spent on
// candidates worth comparing; at levels 6 and 9 that visits 40 to 50% fewer
// candidates than three-byte chains, for output of about the same size. A
// second table keeps, per 3-byte hash, the latest position alone; it
// supplies the 3-byte matches (near ones only, as with three-byte chains)
// that the chains no longer hold. A chain's links hold its next four
// entries, so that walking it waits on memory once per four candidates
// (level 9 went 1.3 times as fast, level 6 1.1). Candidates are compared
// eight bytes at a time, and the bits go out through a 64-bit buffer.
//
// Incompressible input (random bytes, files already compressed) is found
// before the matcher spends time on it: at the start of a file, and again
// after every segment or block that came out stored (or symbols that code
// in eight bits a byte, seen by the split check), a probe looks at the
// next 16 KiB (byte statistics and sampled repeats, about a nanosecond a
// byte); when that cannot shrink by more than half a percent it goes out as
// a stored block without a search, and the next 16 KiB are probed. Data
// that compresses is only probed once per file, at its start.
//
// The output depends on the input and level alone: the bytes past the end
// of the input, which hashing and the 8-byte comparisons read, are zeroed
// first, so a deflater that compressed another file before gives the same
// bytes as a new one (the compressing threads rely on that).
#include "zip/deflate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "zip/deflate_format.h"
#include "zip/engine.h"

namespace kx::zip {

// Levels 2-7 keep the classic table. Level 1 stops at matches of 16, not
// 8: on the benchmark's corpora that came out 0.4-0.9% smaller and no
// slower (fewer, longer matches). Levels 8 and 9 search shorter chains
// than its 1024 and 4096: with four-byte chains, blocks that end where the
// data changes and the near three-byte matches, the deep searches bought
// nothing. Level 9 at 512 entries ran 1.6-1.9 times as fast as at 4096 on
// the benchmark's corpora (as fast on a log and on repetitive text) and
// came out within 0.1% (smaller on machine code), under zlib's level 9 on
// all four; level 8 at 384 keeps it between levels 7 and 9 on each (1024
// made it smaller than level 9 on machine code: deeper searches there find
// longer matches that cost more bits).
const DeflateLevel kDeflateLevels[10] = {
    {0, 0, 0, 0},          {4, 4, 16, 4},         {4, 5, 16, 8},       {4, 6, 32, 32},
    {4, 4, 16, 16},        {8, 16, 32, 32},      {8, 16, 128, 128},   {8, 32, 128, 256},
    {32, 128, 258, 384},   {32, 258, 258, 512},
};

namespace {

using namespace deflate_format;

// ---------------------------------------------------------------------------
// Compressor constants
// ---------------------------------------------------------------------------

constexpr unsigned kWSize = kWindowSize;     // dictionary size
constexpr unsigned kBufferWindow = 2 * kWSize;  // the buffer holds two dictionaries
constexpr unsigned kWMask = kWSize - 1;
constexpr unsigned kHashBits = 15;  // chains: hash of four bytes
constexpr unsigned kHashSize = 1u << kHashBits;
using Link = uint64_t;  // kWays positions
constexpr unsigned kWays = sizeof(Link) / 2;
constexpr unsigned kHash3Bits = 14;  // latest position per hash of three bytes
constexpr unsigned kHash3Size = 1u << kHash3Bits;
constexpr unsigned kMinLookahead = kMaxMatch + kMinMatch + 1;  // 262
constexpr unsigned kMaxDist = kWSize - kMinLookahead;          // 32506
constexpr unsigned kTooFar = 4096;
constexpr unsigned kClearByHashing = 2048;  // see ClearTables
// A block ends where its symbols change their statistics (the split check,
// every 2K symbols: text after machine code, say), and after at most 32K
// symbols. Without the check, blocks of 16K symbols were the best fixed
// length (twice as long made mixes of text and random bytes 3% larger);
// with it, 32K symbols are 0.06-0.1% smaller than 16K, and the check
// itself saves 0.2% on the corpora at levels 6 and 9. A split must save
// more than 600 bits, about a dynamic block's header: 200 split too often
// (1% larger; 3.5% with a check every 512 symbols), 1500 missed changes.
constexpr unsigned kLitBufSize = 32768;
constexpr unsigned kDistBufSize = 32768;
constexpr unsigned kSplitStep = 2048;
constexpr uint64_t kSplitPenalty = uint64_t{600} << 16;  // 16.16 fixed point, as EntropyBits
// Symbols since the last check whose entropy comes to eight bits a byte or
// more call the probe. Without that, a file that turns incompressible went
// through the matcher until a whole block came out stored: the
// already-compressed corpus went at 0.83 of its speed; with it, at 0.9 and
// still under zlib's size. At 7.98 bits it went at 1.0, but the probe then
// stored stretches that Huffman codes shrink a little: over zlib's size.
constexpr uint64_t kIncompressibleBits = uint64_t{8} << 16;
// Matches are compared in 8-byte words, which may read past the valid data.
constexpr unsigned kWindowPad = kMaxMatch + 16;
// Incompressible input is judged a segment at a time (see Probe): 16 KiB,
// so that a stored segment costs 5 bytes of framing (0.03%) and the window
// holds the segment and the history before it; under 4 KiB the sample is
// too small to judge and the matcher takes the rest.
constexpr unsigned kProbeSize = 16384;
constexpr unsigned kMinProbe = 4096;
constexpr unsigned kProbeHashBits = 12;

constexpr int kLCodes = kLitLenCodes;  // 286
constexpr int kDCodes = kDistanceCodes;
constexpr int kBLCodes = kPrecodeSymbols;
constexpr int kMaxBits = kMaxCodeBits;
constexpr int kMaxBLBits = kMaxPrecodeBits;
constexpr size_t kOutBufSize = 16384;

// Length and distance code tables, built once.
struct CodeTables {
    uint8_t length_code[256];   // match length - 3 -> length code 0..28
    uint16_t base_length[kLengthCodes];
    uint8_t dist_code[512];     // distance - 1 -> code, via DistCode
    uint16_t base_dist[kDCodes];
    uint16_t fixed_lcode[kLitLenSymbols];  // bit-reversed fixed codes
    uint8_t fixed_llen[kLitLenSymbols];
    uint16_t fixed_dcode[kDCodes];

    CodeTables() {
        unsigned length = 0;
        for (unsigned code = 0; code < kLengthCodes - 1; ++code) {
            base_length[code] = static_cast<uint16_t>(length);
            for (unsigned n = 0; n < (1u << kLengthExtraBits[code]); ++n) length_code[length++] = static_cast<uint8_t>(code);
        }
        // Length 258 has its own code, overriding the last slot of code 27.
        length_code[255] = kLengthCodes - 1;
        base_length[kLengthCodes - 1] = 255;
        unsigned dist = 0;
        int code = 0;
        for (; code < 16; ++code) {
            base_dist[code] = static_cast<uint16_t>(dist);
            for (unsigned n = 0; n < (1u << kDistanceExtraBits[code]); ++n) dist_code[dist++] = static_cast<uint8_t>(code);
        }
        dist >>= 7;
        for (; code < kDCodes; ++code) {
            base_dist[code] = static_cast<uint16_t>(dist << 7);
            for (unsigned n = 0; n < (1u << (kDistanceExtraBits[code] - 7)); ++n)
                dist_code[256 + dist++] = static_cast<uint8_t>(code);
        }
        for (unsigned n = 0; n < kLitLenSymbols; ++n) fixed_llen[n] = FixedLitLenLength(n);
        uint8_t dlen[kDCodes];
        std::fill(dlen, dlen + kDCodes, kFixedDistanceLength);
        MakeCodes(fixed_llen, kLitLenSymbols, fixed_lcode);
        MakeCodes(dlen, kDCodes, fixed_dcode);
    }

    // Canonical codes from code lengths, bit-reversed for LSB-first output.
    static void MakeCodes(const uint8_t* len, int n, uint16_t* code) {
        uint16_t count[kMaxBits + 1] = {};
        for (int i = 0; i < n; ++i) count[len[i]]++;
        count[0] = 0;
        uint16_t next[kMaxBits + 2] = {};
        unsigned c = 0;
        for (int bits = 1; bits <= kMaxBits; ++bits) {
            c = (c + count[bits - 1]) << 1;
            next[bits] = static_cast<uint16_t>(c);
        }
        for (int i = 0; i < n; ++i) {
            int l = len[i];
            if (l == 0) { code[i] = 0; continue; }
            unsigned v = next[l]++, r = 0;
            for (int b = 0; b < l; ++b) { r = (r << 1) | (v & 1); v >>= 1; }
            code[i] = static_cast<uint16_t>(r);
        }
    }
};

const CodeTables& Tables() {
    static const CodeTables tables;
    return tables;
}

inline unsigned DistCode(const CodeTables& t, unsigned dist_minus_1) {
    return dist_minus_1 < 256 ? t.dist_code[dist_minus_1] : t.dist_code[256 + (dist_minus_1 >> 7)];
}

inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Code lengths of a Huffman code for `freq`, no longer than `max_bits`.
// When the optimal tree is too deep, the frequencies are halved (kept
// non-zero) and the tree rebuilt: that flattens it while keeping every code
// complete, and it is rare enough not to cost measurable size. Trees always
// get at least two codes, which every decoder accepts.
void BuildLengths(const uint32_t* freq_in, int n, int max_bits, uint8_t* len) {
    uint32_t freq[kLCodes];
    int used = 0;
    for (int i = 0; i < n; ++i) {
        freq[i] = freq_in[i];
        used += freq[i] != 0;
    }
    for (int i = 0; used < 2 && i < n; ++i)
        if (freq[i] == 0) { freq[i] = 1; ++used; }

    for (;;) {
        // Leaves sorted by weight, then merged with the two-queue method.
        uint16_t leaf[kLCodes];
        int nleaf = 0;
        for (int i = 0; i < n; ++i)
            if (freq[i]) leaf[nleaf++] = static_cast<uint16_t>(i);
        std::sort(leaf, leaf + nleaf, [&](uint16_t a, uint16_t b) {
            return freq[a] != freq[b] ? freq[a] < freq[b] : a < b;
        });
        uint64_t weight[2 * kLCodes];  // 0..nleaf-1 leaves, then internal nodes
        int parent[2 * kLCodes];
        for (int i = 0; i < nleaf; ++i) weight[i] = freq[leaf[i]];
        int next_leaf = 0, next_node = nleaf, nodes = nleaf;
        auto take = [&]() {
            if (next_leaf < nleaf && (next_node >= nodes || weight[next_leaf] <= weight[next_node]))
                return next_leaf++;
            return next_node++;
        };
        while (nodes < 2 * nleaf - 1) {
            int a = take(), b = take();
            weight[nodes] = weight[a] + weight[b];
            parent[a] = parent[b] = nodes;
            ++nodes;
        }
        int depth[2 * kLCodes];
        int root = nodes - 1;
        depth[root] = 0;
        for (int i = root - 1; i >= 0; --i) depth[i] = depth[parent[i]] + 1;
        int deepest = 0;
        for (int i = 0; i < nleaf; ++i) deepest = std::max(deepest, depth[i]);
        if (deepest <= max_bits) {
            std::fill(len, len + n, 0);
            for (int i = 0; i < nleaf; ++i) len[leaf[i]] = static_cast<uint8_t>(depth[i]);
            return;
        }
        for (int i = 0; i < n; ++i)
            if (freq[i]) freq[i] = (freq[i] + 1) >> 1;
    }
}

// log2(x) in 16.16 fixed point, from the top eight bits after the leading
// one (exact for x < 512, within 0.006 bits above).
uint32_t Log2Fixed(uint32_t x) {
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        for (int m = 0; m < 256; ++m) t[m] = static_cast<uint16_t>(std::lround(std::log2(1.0 + m / 256.0) * 65536.0));
        return t;
    }();
    const unsigned e = 31 - static_cast<unsigned>(__builtin_clz(x));
    const unsigned m = e >= 8 ? (x >> (e - 8)) & 255 : (x << (8 - e)) & 255;
    return (e << 16) + table[m];
}

// Bits, in 16.16 fixed point, that ideal codes for these counts would take.
uint64_t EntropyBits(const uint32_t* lit, const uint32_t* dist) {
    uint64_t total = 0, sum = 0;
    uint32_t n = 0;
    for (int i = 0; i < static_cast<int>(kLitLenCodes); ++i)
        if (lit[i]) { n += lit[i]; sum += static_cast<uint64_t>(lit[i]) * Log2Fixed(lit[i]); }
    if (n) total += static_cast<uint64_t>(n) * Log2Fixed(n) - sum;
    n = 0;
    sum = 0;
    for (int i = 0; i < static_cast<int>(kDistanceCodes); ++i)
        if (dist[i]) { n += dist[i]; sum += static_cast<uint64_t>(dist[i]) * Log2Fixed(dist[i]); }
    if (n) total += static_cast<uint64_t>(n) * Log2Fixed(n) - sum;
    return total;
}

// Run-length coded code lengths: symbols 0-18 with their repeat counts.
struct LengthRuns {
    uint8_t sym[kLCodes + kDCodes];
    uint8_t extra[kLCodes + kDCodes];
    int count = 0;

    void Add(const uint8_t* len, int n) {
        for (int i = 0; i < n;) {
            uint8_t v = len[i];
            int run = 1;
            while (i + run < n && len[i + run] == v) ++run;
            i += run;
            if (v == 0) {
                while (run >= 11) { int r = std::min(run, 138); Push(kRepeatZeroLong, r - 11); run -= r; }
                if (run >= 3) { Push(kRepeatZero, run - 3); run = 0; }
                while (run-- > 0) Push(0, 0);
            } else {
                Push(v, 0);
                --run;
                while (run >= 3) { int r = std::min(run, 6); Push(kRepeatPrevious, r - 3); run -= r; }
                while (run-- > 0) Push(v, 0);
            }
        }
    }
    void Push(int s, int e) {
        sym[count] = static_cast<uint8_t>(s);
        extra[count++] = static_cast<uint8_t>(e);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Compressor state: allocated once, reused for every file
// ---------------------------------------------------------------------------

struct Deflater::State {
    // The buffers indexed by position (window, links, symbols, output) have
    // no initializer: each byte is written before it is read, so a deflater
    // that only ever sees small files never touches (or holds) most of their
    // pages. The compressing threads keep one deflater per worker; zeroing
    // them had 15 workers hold 6 MB more when adding 100,000 small files.
    // Window and hash chains.
    uint8_t window[kBufferWindow + kWindowPad];
    // Per hash, the latest kWays positions with it, latest first: the
    // chain's start, which entering a position shifts along.
    Link heads[kHashSize]{};
    // Per position, the next kWays entries of its chain, oldest last. Only
    // entered positions are ever reached through a chain.
    Link links[kWSize];
    uint16_t head3[kHash3Size]{};
    // The probe's sample positions in the segment, and its table of them by hash.
    uint16_t samples[kProbeSize]{};
    unsigned sample_count = 0;
    uint16_t probe_table[1u << kProbeHashBits]{};
    // Symbol buffers: per symbol a literal or length - 3, and a distance (0 = literal).
    uint8_t lc_buf[kLitBufSize];
    uint16_t dist_buf[kLitBufSize];
    // Trees of the current block.
    uint32_t lfreq[kLCodes]{};
    uint32_t dfreq[kDCodes]{};
    // The block's counts, symbols and bytes at its last split check.
    uint32_t check_lfreq[kLCodes]{};
    uint32_t check_dfreq[kDCodes]{};
    unsigned check_symbols = 0, check_bytes = 0;
    unsigned block_bytes = 0;  // input bytes the block's symbols stand for
    uint8_t llen[kLCodes]{};
    uint8_t dlen[kDCodes]{};
    uint16_t lcode[kLCodes]{};
    uint16_t dcode[kDCodes]{};
    // Output.
    uint8_t outbuf[kOutBufSize + 16];

    const CodeTables* t = nullptr;
    DeflateLevel cfg{};
    int level = 0;
    bool lazy = false;  // the lazy matcher (levels 4-9)
    // The tables hold no positions; or, without a slide since they did,
    // only positions before strstart + lookahead, whose bytes still lie
    // where they were hashed.
    bool tables_clean = false;
    bool slid_since_clear = true;  // (or a new deflater): nothing known of the tables
    uint16_t* attributes = nullptr;
    uint16_t* method = nullptr;

    DeflateInput* in = nullptr;
    DeflateOutput* out = nullptr;
    int stop_code = 0;   // input's stop code
    bool write_failed = false;
    bool eof = false;
    bool judged_binary = false;

    unsigned strstart = 0, lookahead = 0, match_start = 0, prev_length = 0;
    unsigned head3_match = 0;  // head3's entry for the last inserted position
    long block_start = 0;
    bool first_block = true;
    bool probe_due = true;  // the next clean point probes for incompressible data
    bool ended = false;     // the final block went out as a stored segment
    bool whole_stream = true;  // false: a piece, which ends on a byte boundary without a final block
    unsigned symbols = 0, dists = 0;

    uint64_t bitbuf = 0;
    unsigned bitcount = 0;
    size_t outpos = 0;
    uint64_t written = 0;

    // ---- output --------------------------------------------------------

    void FlushOut() {
        if (outpos == 0) return;
        if (!write_failed && !out->Write(outbuf, outpos)) write_failed = true;
        written += outpos;
        outpos = 0;
    }
    void PutBits(uint32_t value, unsigned n) {
        bitbuf |= static_cast<uint64_t>(value) << bitcount;
        bitcount += n;
        if (bitcount >= 32) {
            uint32_t w = static_cast<uint32_t>(bitbuf);
            std::memcpy(outbuf + outpos, &w, 4);
            outpos += 4;
            bitbuf >>= 32;
            bitcount -= 32;
            if (outpos >= kOutBufSize) FlushOut();
        }
    }
    // Flushes whole bytes of the bit buffer, then pads to a byte boundary.
    void AlignToByte() {
        while (bitcount > 0) {
            outbuf[outpos++] = static_cast<uint8_t>(bitbuf);
            bitbuf >>= 8;
            bitcount = bitcount > 8 ? bitcount - 8 : 0;
            if (outpos >= kOutBufSize) FlushOut();
        }
        bitbuf = 0;
    }
    void PutBytes(const uint8_t* p, size_t n) {
        FlushOut();
        if (!write_failed && n && !out->Write(p, n)) write_failed = true;
        written += n;
    }

    // ---- window --------------------------------------------------------

    // Moves the window's upper half down (strstart at least kWSize).
    void Slide() {
        slid_since_clear = true;
        std::memcpy(window, window + kWSize, kWSize);
        match_start -= kWSize;
        strstart -= kWSize;
        block_start -= kWSize;
        SlideDown(reinterpret_cast<uint16_t*>(heads), kWays * kHashSize);
        if (cfg.chain > kWays) SlideDown(reinterpret_cast<uint16_t*>(links), kWays * kWSize);
        SlideDown(head3, kHash3Size);
    }
    void FillWindow() {
        if (strstart >= kWSize + kMaxDist) Slide();
        unsigned more = kBufferWindow - lookahead - strstart;
        size_t got = 0;
        int rc = in->Read(window + strstart + lookahead, more, got);
        if (rc != 0) {
            stop_code = rc;
            eof = true;
        } else if (got == 0) {
            eof = true;
            // What lies past the input is left from earlier data; hashing
            // and comparisons read into it, so it must not vary.
            std::memset(window + strstart + lookahead, 0, kWindowPad);
        } else {
            lookahead += static_cast<unsigned>(got);
        }
    }
    void Refill() {
        while (lookahead < kMinLookahead && !eof) FillWindow();
    }
    // Positions after the window's upper half moved down; those that fell
    // out of it become 0, "none".
    static void SlideDown(uint16_t* table, unsigned n) {
        // A saturating subtraction, which the compiler vectorises.
        for (unsigned i = 0; i < n; ++i) {
            unsigned v = table[i];
            table[i] = static_cast<uint16_t>(v >= kWSize ? v - kWSize : 0);
        }
    }

    // ---- matcher -------------------------------------------------------

    // Empties the hash tables for a new file. After a small one (without
    // a slide) only the entries its positions hashed to are cleared: the
    // tables are 288 KiB, and clearing them whole made files of 1 KB 18%
    // slower; beyond 2 KB, hashing again costs more than clearing.
    void ClearTables() {
        if (tables_clean) return;
        const unsigned end = strstart + lookahead;
        if (!slid_since_clear && end <= kClearByHashing) {
            for (unsigned p = 0; p < end; ++p) {
                heads[Hash4(window + p)] = 0;
                head3[Hash3(window + p)] = 0;
            }
        } else {
            std::fill(heads, heads + kHashSize, 0);
            std::fill(head3, head3 + kHash3Size, 0);
        }
        slid_since_clear = false;
        tables_clean = true;
    }


    // Multiplicative hashes of the four and of the three bytes at `p`.
    static unsigned Hash4(const uint8_t* p) { return (Load32(p) * 0x9E3779B1u) >> (32 - kHashBits); }
    static unsigned Hash3(const uint8_t* p) { return ((Load32(p) << 8) * 0x9E3779B1u) >> (32 - kHash3Bits); }

    // Enters position `s` in its chain; returns the chain's first kWays
    // entries before it (0: none), and sets head3_match. Levels whose
    // chain limit those entries meet keep no links: the walk never needs
    // them, and storing them cost 7% of level 1's time.
    Link InsertString(unsigned s) {
        unsigned h = Hash4(window + s);
        // The next position's entry is fetched while this one is searched:
        // 2-4% faster at every level.
        __builtin_prefetch(&heads[Hash4(window + s + 1)]);
        const Link latest = heads[h];
        if (cfg.chain > kWays) links[s & kWMask] = latest;
        heads[h] = latest << 16 | s;
        unsigned h3 = Hash3(window + s);
        head3_match = head3[h3];
        head3[h3] = static_cast<uint16_t>(s);
        return latest;
    }

    // Whether head3_match gives a 3-byte match near enough to be worth it.
    bool NearThreeByteMatch() const {
        return head3_match != 0 && lookahead >= kMinMatch && strstart - head3_match <= kTooFar &&
               std::memcmp(window + head3_match, window + strstart, kMinMatch) == 0;
    }

    // ---- incompressible input ------------------------------------------

    // Reads until more than a segment lies ahead or the input ends, moving
    // the window down early when a segment would not fit; returns the
    // segment's size. Reading stops at the same bytes whatever sizes the
    // input's reads return, so the segments depend on the data alone.
    unsigned FillSegment() {
        while (!eof && lookahead <= kProbeSize) {
            if (strstart + lookahead >= kBufferWindow) Slide();  // strstart >= kWSize here
            FillWindow();
        }
        return std::min(lookahead, kProbeSize);
    }

    // Samples are the positions whose byte is below 16, so that a repeat
    // has its samples where its original had them: one in 16 in the data
    // that reaches this test, whose byte values are all about equally
    // common. They are found eight at a time, without a branch per byte (a
    // branch taken at random one time in 16 cost more than the rest of the
    // probe).
    void FindSamples(const uint8_t* p, unsigned n) {
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
        unsigned count = 0;
        for (unsigned a = 0; a + 4 <= n; a += 8) {
            const uint64_t high = Load64(p + a) & 0xF0F0F0F0F0F0F0F0ull;
            // The top bit of each byte whose high four bits are all clear.
            uint64_t clear = ~(((high & kLow7) + kLow7) | high | kLow7);
            for (; clear; clear &= clear - 1) {
                const unsigned i = a + (static_cast<unsigned>(__builtin_ctzll(clear)) >> 3);
                if (i + 4 > n) break;
                samples[count++] = static_cast<uint16_t>(i);
            }
        }
        sample_count = count;
    }

    // Bits that Huffman codes for these byte counts would save against 8
    // bits a byte, estimated from the entropy (with the small-sample
    // correction, which keeps 4 KiB of random bytes from looking skewed).
    static double LiteralSavings(const uint32_t* hist, unsigned n) {
        double bits = static_cast<double>(n) * std::log2(static_cast<double>(n));
        int used = 0;
        for (int b = 0; b < 256; ++b)
            if (hist[b]) {
                bits -= hist[b] * std::log2(static_cast<double>(hist[b]));
                ++used;
            }
        bits += (used - 1) / (2 * std::numbers::ln2);
        return 8.0 * n - bits;
    }

    // Whether the n bytes at strstart would shrink by less than half a
    // percent; `hist` gets their byte counts. Literal statistics tell what
    // Huffman codes could save, repeats found from the samples (among the
    // segment's earlier samples and in the chains) what matches could,
    // rather over- than under-estimated. Most data shows it compresses within its
    // first 4 KiB (fewer than 250 byte values, or skewed counts), so that is
    // all the probe costs a file that compresses.
    bool Incompressible(unsigned n, uint32_t* hist) {
        const uint8_t* p = window + strstart;
        // Four partial counts, so that runs of a byte do not wait on one counter.
        uint32_t part[4][256] = {};
        unsigned i = 0;
        auto count = [&](unsigned end) {
            for (; i + 4 <= end; i += 4) {
                part[0][p[i]]++;
                part[1][p[i + 1]]++;
                part[2][p[i + 2]]++;
                part[3][p[i + 3]]++;
            }
            for (; i < end; ++i) part[0][p[i]]++;
            int used = 0;
            for (int b = 0; b < 256; ++b) {
                hist[b] = part[0][b] + part[1][b] + part[2][b] + part[3][b];
                used += hist[b] != 0;
            }
            return used;
        };
        if (count(kMinProbe) < 250 || LiteralSavings(hist, kMinProbe) > 0.02 * 8 * kMinProbe) return false;
        count(n);
        double savings = LiteralSavings(hist, n);
        FindSamples(p, n);
        std::fill(probe_table, probe_table + (1u << kProbeHashBits), 0);
        for (unsigned k = 0; k < sample_count; ++k) {
            const unsigned a = samples[k];
            if (a + 16 > n) break;
            const uint32_t product = Load32(p + a) * 0x9E3779B1u;
            const uint16_t slot = static_cast<uint16_t>(product >> (32 - kProbeHashBits));
            // The latest sample in the segment with these four bytes, and
            // the chain's head (`product` is Hash4's).
            const unsigned earlier = probe_table[slot];
            probe_table[slot] = static_cast<uint16_t>(a + 1);
            const unsigned chained = heads[product >> (32 - kHashBits)] & 0xFFFF;
            const uint8_t* candidates[2] = {earlier ? p + earlier - 1 : nullptr,
                                            chained && strstart + a - chained <= kMaxDist ? window + chained : nullptr};
            for (const uint8_t* q : candidates) {
                if (!q) continue;
                uint64_t diff = Load64(q) ^ Load64(p + a);
                unsigned len = diff ? __builtin_ctzll(diff) >> 3 : 8;
                if (len == 8 && (diff = Load64(q + 8) ^ Load64(p + a + 8)) != 0) len += __builtin_ctzll(diff) >> 3;
                else if (len == 8) len = 16;
                // A sample stands for the 16 positions around it; twice
                // the bits of its length beyond three, to be safe.
                if (len > kMinMatch) savings += 16.0 * (len - kMinMatch);
            }
        }
        return savings < 0.005 * 8 * n;
    }

    // At a point where no match is pending: probes the next segment and,
    // when it is incompressible, writes it as a stored block (or, when it is
    // the whole file, stored whole); returns whether it did. Its samples are
    // entered in the chains, so that a later copy of it is still found.
    bool StoreIncompressibleSegment() {
        probe_due = false;
        const unsigned n = FillSegment();
        uint32_t hist[256];
        if (stop_code || n < kMinProbe || !Incompressible(n, hist)) return false;
        if (symbols) FlushBlock(false);
        const bool last = whole_stream && eof && lookahead == n;
        if (first_block) JudgeText(hist);
        const uint8_t* p = window + strstart;
        if (first_block && last && out->CanSeek()) {
            PutBytes(p, n);
            if (method) *method = 0;
        } else {
            WriteStored(p, n, last);
        }
        first_block = false;
        for (unsigned k = 0; k < sample_count; ++k) InsertString(strstart + samples[k]);
        strstart += n;
        lookahead -= n;
        block_start = strstart;
        probe_due = true;
        if (last) {
            ended = true;
            FlushOut();
        }
        return true;
    }

    // The longest match at strstart among its chain's entries, the first
    // kWays of which are `entries` (the first known to be near enough). The
    // chain's links hold kWays entries each, so the walk waits on one load
    // for every kWays candidates instead of on each.
    unsigned LongestMatch(Link entries) {
        unsigned cur_match = static_cast<unsigned>(entries & 0xFFFF);
        unsigned chain = cfg.chain;
        const uint8_t* scan = window + strstart;
        unsigned best_len = prev_length;
        unsigned nice = std::min<unsigned>(cfg.nice, lookahead);
        unsigned limit = strstart > kMaxDist ? strstart - kMaxDist : 0;
        if (prev_length >= cfg.good) chain >>= 2;
        // A candidate can only be longer when it agrees on the two bytes
        // ending at best_len and on the first two: 16-bit loads test both.
        uint16_t scan_start = Load16(scan), scan_end = Load16(scan + best_len - 1);
        for (;;) {
            const unsigned last = static_cast<unsigned>(entries >> (16 * (kWays - 1)));
            if (last > limit) __builtin_prefetch(&links[last & kWMask]);
            for (unsigned k = 0; k < kWays; ++k, entries >>= 16) {
                if (k > 0) {
                    cur_match = static_cast<unsigned>(entries & 0xFFFF);
                    if (cur_match <= limit) return std::min(best_len, lookahead);
                }
                const uint8_t* match = window + cur_match;
                if (Load16(match + best_len - 1) != scan_end || Load16(match) != scan_start) {
                    if (--chain == 0) return std::min(best_len, lookahead);
                    continue;
                }
                unsigned len = 2;
                for (;;) {
                    uint64_t diff = Load64(scan + len) ^ Load64(match + len);
                    if (diff) {
                        len += static_cast<unsigned>(__builtin_ctzll(diff)) >> 3;
                        break;
                    }
                    len += 8;
                    if (len >= kMaxMatch) break;
                }
                len = std::min(len, kMaxMatch);
                if (len > best_len) {
                    match_start = cur_match;
                    best_len = len;
                    if (len >= nice) return std::min(best_len, lookahead);
                    scan_end = Load16(scan + best_len - 1);
                }
                if (--chain == 0) return std::min(best_len, lookahead);
            }
            if (last <= limit) return std::min(best_len, lookahead);
            entries = links[last & kWMask];
            cur_match = static_cast<unsigned>(entries & 0xFFFF);
            if (cur_match <= limit) return std::min(best_len, lookahead);
        }
    }

    // Records one symbol; returns true when the block should be flushed.
    bool Tally(unsigned dist, unsigned lc) {
        lc_buf[symbols] = static_cast<uint8_t>(lc);
        dist_buf[symbols] = static_cast<uint16_t>(dist);
        ++symbols;
        if (dist == 0) {
            lfreq[lc]++;
        } else {
            ++dists;
            lfreq[t->length_code[lc] + kFirstLengthSymbol]++;
            dfreq[DistCode(*t, dist - 1)]++;
        }
        block_bytes += dist ? lc + kMinMatch : 1;
        if ((symbols & (kSplitStep - 1)) == 0) SplitCheck();
        return symbols == kLitBufSize - 1 || dists == kDistBufSize;
    }

    // Every kSplitStep symbols: when the symbols since the last check would
    // cost, by their entropy, clearly less in a block of their own than
    // joined to the block before them, that block ends at the check and
    // they begin the next one.
    void SplitCheck() {
        uint32_t chunk_l[kLCodes], chunk_d[kDCodes];
        for (int i = 0; i < kLCodes; ++i) chunk_l[i] = lfreq[i] - check_lfreq[i];
        for (int i = 0; i < kDCodes; ++i) chunk_d[i] = dfreq[i] - check_dfreq[i];
        const uint64_t chunk_bits = EntropyBits(chunk_l, chunk_d);
        // Symbols that code in eight bits a byte: the data may have turned
        // incompressible, which the probe tells at the next clean point. A
        // small sample's entropy comes out low by about half a bit (over
        // ln 2) for each symbol used beyond the first.
        unsigned used = 0;
        for (int i = 0; i < kLCodes; ++i) used += chunk_l[i] != 0;
        const uint64_t sample_bias = static_cast<uint64_t>(used) * 47274;  // 65536 / (2 ln 2)
        if (chunk_bits + sample_bias >= kIncompressibleBits * (block_bytes - check_bytes)) probe_due = true;
        if (check_symbols && EntropyBits(check_lfreq, check_dfreq) + chunk_bits + kSplitPenalty < EntropyBits(lfreq, dfreq))
            EndBlockAtCheck(chunk_l, chunk_d);
        std::copy(lfreq, lfreq + kLCodes, check_lfreq);
        std::copy(dfreq, dfreq + kDCodes, check_dfreq);
        check_symbols = symbols;
        check_bytes = block_bytes;
    }

    // Writes the block's symbols up to the last check as a block; those
    // after it, with counts `chunk_l` and `chunk_d`, stay for the next.
    void EndBlockAtCheck(const uint32_t* chunk_l, const uint32_t* chunk_d) {
        const unsigned all = symbols, bytes = block_bytes, first = check_symbols, first_bytes = check_bytes;
        std::copy(check_lfreq, check_lfreq + kLCodes, lfreq);
        std::copy(check_dfreq, check_dfreq + kDCodes, dfreq);
        symbols = first;
        WriteBlock(block_start >= 0 ? window + block_start : nullptr, first_bytes, false);  // resets the block
        block_start += first_bytes;
        std::copy(chunk_l, chunk_l + kLCodes, lfreq);
        std::copy(chunk_d, chunk_d + kDCodes, dfreq);
        lfreq[kEndOfBlock] = 1;
        symbols = all - first;
        for (unsigned i = 0; i < symbols; ++i) {
            lc_buf[i] = lc_buf[first + i];
            dist_buf[i] = dist_buf[first + i];
            dists += dist_buf[i] != 0;
        }
        block_bytes = bytes - first_bytes;
    }

    void FlushBlock(bool last) {
        const uint8_t* buf = block_start >= 0 ? window + block_start : nullptr;
        uint64_t stored_len = static_cast<uint64_t>(static_cast<long>(strstart) - block_start);
        WriteBlock(buf, stored_len, last);
        block_start = strstart;
    }

    // The input's end: the final block, or for a piece its last block and,
    // unless that ended on one, an empty stored block to reach a byte
    // boundary.
    void Finish() {
        if (whole_stream) {
            if (!ended) FlushBlock(true);
            return;
        }
        if (symbols) FlushBlock(false);
        if (bitcount) {
            PutBits(kBlockStored << 1, kBlockHeaderBits);
            AlignToByte();
            static constexpr uint8_t kEmpty[4] = {0, 0, 0xFF, 0xFF};
            PutBytes(kEmpty, sizeof kEmpty);
        }
        FlushOut();
    }

    void DeflateFast() {
        while (lookahead != 0) {
            if (probe_due && StoreIncompressibleSegment()) {
                Refill();
                if (stop_code) return;
                continue;
            }
            const Link candidates = InsertString(strstart);
            const unsigned hash_head = static_cast<unsigned>(candidates & 0xFFFF);
            unsigned match_length = 0;
            if (hash_head != 0 && strstart - hash_head <= kMaxDist) {
                match_length = LongestMatch(candidates);
                if (match_length == kMinMatch && strstart - match_start > kTooFar) match_length = 0;
            }
            if (match_length < kMinMatch && NearThreeByteMatch()) {
                match_length = kMinMatch;
                match_start = head3_match;
            }
            bool flush;
            if (match_length >= kMinMatch) {
                flush = Tally(strstart - match_start, match_length - kMinMatch);
                lookahead -= match_length;
                if (match_length <= cfg.lazy && lookahead >= kMinMatch) {
                    --match_length;
                    do {
                        ++strstart;
                        InsertString(strstart);
                    } while (--match_length != 0);
                    ++strstart;
                } else {
                    strstart += match_length;
                }
            } else {
                flush = Tally(0, window[strstart]);
                --lookahead;
                ++strstart;
            }
            if (flush) FlushBlock(false);
            Refill();
            if (stop_code) return;
        }
        Finish();
    }

    void DeflateLazy() {
        unsigned match_length = kMinMatch - 1;
        bool match_available = false;
        while (lookahead != 0) {
            if (probe_due && !match_available && StoreIncompressibleSegment()) {
                Refill();
                if (stop_code) return;
                continue;
            }
            const Link candidates = InsertString(strstart);
            const unsigned hash_head = static_cast<unsigned>(candidates & 0xFFFF);
            prev_length = match_length;
            unsigned prev_match = match_start;
            match_length = kMinMatch - 1;
            if (hash_head != 0 && prev_length < cfg.lazy && strstart - hash_head <= kMaxDist) {
                match_length = LongestMatch(candidates);
                if (match_length == kMinMatch && strstart - match_start > kTooFar) match_length = kMinMatch - 1;
            }
            // No longer match here or just before: a near 3-byte one may do.
            if (match_length < kMinMatch && prev_length < kMinMatch && NearThreeByteMatch()) {
                match_length = kMinMatch;
                match_start = head3_match;
            }
            if (prev_length >= kMinMatch && match_length <= prev_length) {
                bool flush = Tally(strstart - 1 - prev_match, prev_length - kMinMatch);
                lookahead -= prev_length - 1;
                prev_length -= 2;
                do {
                    ++strstart;
                    InsertString(strstart);
                } while (--prev_length != 0);
                match_available = false;
                match_length = kMinMatch - 1;
                ++strstart;
                if (flush) FlushBlock(false);
            } else if (match_available) {
                if (Tally(0, window[strstart - 1])) FlushBlock(false);
                ++strstart;
                --lookahead;
            } else {
                match_available = true;
                ++strstart;
                --lookahead;
            }
            Refill();
            if (stop_code) return;
        }
        if (match_available) Tally(0, window[strstart - 1]);
        Finish();
    }

    // ---- block writer --------------------------------------------------

    void ResetBlock() {
        std::fill(lfreq, lfreq + kLCodes, 0);
        std::fill(dfreq, dfreq + kDCodes, 0);
        lfreq[kEndOfBlock] = 1;
        symbols = dists = 0;
        std::fill(check_lfreq, check_lfreq + kLCodes, 0);
        std::fill(check_dfreq, check_dfreq + kDCodes, 0);
        check_symbols = check_bytes = block_bytes = 0;
    }

    // Bits of the symbols under the given code lengths, extra bits included.
    uint64_t SymbolBits(const uint8_t* ll, const uint8_t* dl) const {
        uint64_t bits = 0;
        for (int i = 0; i < kLCodes; ++i) {
            bits += static_cast<uint64_t>(lfreq[i]) * ll[i];
            if (i >= static_cast<int>(kFirstLengthSymbol))
                bits += static_cast<uint64_t>(lfreq[i]) * kLengthExtraBits[i - kFirstLengthSymbol];
        }
        for (int d = 0; d < kDCodes; ++d) bits += static_cast<uint64_t>(dfreq[d]) * (dl[d] + kDistanceExtraBits[d]);
        return bits;
    }

    // From the counts of the 256 byte values.
    void JudgeText(const uint32_t* counts) {
        uint64_t bin = 0, ascii = 0;
        int n = 0;
        for (; n < 7; ++n) bin += counts[n];
        for (; n < 128; ++n) ascii += counts[n];
        for (; n < static_cast<int>(kLiterals); ++n) bin += counts[n];
        bool text = bin <= (ascii >> 2);
        judged_binary = !text;
        if (attributes) *attributes = static_cast<uint16_t>((*attributes & ~1u) | (text ? 1u : 0u));
    }

    void WriteBlock(const uint8_t* buf, uint64_t stored_len, bool last) {
        if (first_block) JudgeText(lfreq);

        BuildLengths(lfreq, kLCodes, kMaxBits, llen);
        BuildLengths(dfreq, kDCodes, kMaxBits, dlen);
        int lcodes = kLCodes, dcodes = kDCodes;
        while (lcodes > static_cast<int>(kFirstLengthSymbol) && llen[lcodes - 1] == 0) --lcodes;
        while (dcodes > 1 && dlen[dcodes - 1] == 0) --dcodes;
        LengthRuns runs;
        runs.Add(llen, lcodes);
        runs.Add(dlen, dcodes);
        uint32_t blfreq[kBLCodes] = {};
        for (int i = 0; i < runs.count; ++i) blfreq[runs.sym[i]]++;
        uint8_t bllen[kBLCodes];
        BuildLengths(blfreq, kBLCodes, kMaxBLBits, bllen);
        int blcodes = kBLCodes;
        while (blcodes > static_cast<int>(kMinPrecodes) && bllen[kPrecodeOrder[blcodes - 1]] == 0) --blcodes;

        uint64_t header_bits = kHlitBits + kHdistBits + kHclenBits + kPrecodeLengthBits * static_cast<uint64_t>(blcodes);
        for (int i = 0; i < runs.count; ++i) header_bits += bllen[runs.sym[i]] + kPrecodeExtraBits[runs.sym[i]];
        uint64_t dyn_bits = header_bits + SymbolBits(llen, dlen);
        uint8_t fixed_dlen[kDCodes];
        std::fill(fixed_dlen, fixed_dlen + kDCodes, kFixedDistanceLength);
        uint64_t fixed_bits = SymbolBits(t->fixed_llen, fixed_dlen);
        uint64_t opt_lenb = (dyn_bits + kBlockHeaderBits + 7) >> 3;
        uint64_t static_lenb = (fixed_bits + kBlockHeaderBits + 7) >> 3;
        if (static_lenb <= opt_lenb) opt_lenb = static_lenb;

        if (stored_len <= opt_lenb && last && first_block && buf && out->CanSeek()) {
            // The whole file fits in one block that does not compress:
            // the entry is stored instead (no block header at all).
            PutBytes(buf, stored_len);
            if (method) *method = 0;
        } else if (stored_len + 4 <= opt_lenb && buf) {
            WriteStored(buf, stored_len, last);
            probe_due = true;  // the data may have turned incompressible
        } else if (static_lenb == opt_lenb) {
            PutBits((kBlockFixed << 1) | (last ? 1u : 0u), kBlockHeaderBits);
            WriteSymbols(t->fixed_lcode, t->fixed_llen, t->fixed_dcode, fixed_dlen);
        } else {
            PutBits((kBlockDynamic << 1) | (last ? 1u : 0u), kBlockHeaderBits);
            CodeTables::MakeCodes(llen, kLCodes, lcode);
            CodeTables::MakeCodes(dlen, kDCodes, dcode);
            uint16_t blcode[kBLCodes];
            CodeTables::MakeCodes(bllen, kBLCodes, blcode);
            PutBits(static_cast<uint32_t>(lcodes - kFirstLengthSymbol), kHlitBits);
            PutBits(static_cast<uint32_t>(dcodes - 1), kHdistBits);
            PutBits(static_cast<uint32_t>(blcodes - kMinPrecodes), kHclenBits);
            for (int i = 0; i < blcodes; ++i) PutBits(bllen[kPrecodeOrder[i]], kPrecodeLengthBits);
            for (int i = 0; i < runs.count; ++i) {
                int s = runs.sym[i];
                PutBits(blcode[s], bllen[s]);
                if (kPrecodeExtraBits[s]) PutBits(runs.extra[i], kPrecodeExtraBits[s]);
            }
            WriteSymbols(lcode, llen, dcode, dlen);
        }
        first_block = false;
        ResetBlock();
        if (last) {
            AlignToByte();
            FlushOut();
        }
    }

    void WriteStored(const uint8_t* buf, uint64_t len, bool last) {
        // A stored block holds at most 65535 bytes; longer input takes several.
        do {
            unsigned n = static_cast<unsigned>(std::min<uint64_t>(len, kMaxStoredBlock));
            len -= n;
            bool final_part = last && len == 0;
            PutBits((kBlockStored << 1) | (final_part ? 1u : 0u), kBlockHeaderBits);
            AlignToByte();
            uint8_t hdr[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                              static_cast<uint8_t>(~n >> 8)};
            PutBytes(hdr, 4);
            PutBytes(buf, n);
            buf += n;
        } while (len > 0);
    }

    // The block's symbols under the given codes. A length's code and extra
    // bits are joined into one value per length, a distance's likewise, and
    // whole bytes go out once per symbol: a match adds at most 48 bits to
    // the 7 or fewer left over, so the 64-bit buffer never overflows.
    void WriteSymbols(const uint16_t* lc, const uint8_t* ll, const uint16_t* dc, const uint8_t* dl) {
        uint32_t len_code[kMaxMatch - kMinMatch + 1];
        uint8_t len_bits[kMaxMatch - kMinMatch + 1];
        for (unsigned v = 0; v <= kMaxMatch - kMinMatch; ++v) {
            const unsigned code = t->length_code[v], sym = code + kFirstLengthSymbol;
            len_code[v] = lc[sym] | static_cast<uint32_t>(v - t->base_length[code]) << ll[sym];
            len_bits[v] = static_cast<uint8_t>(ll[sym] + kLengthExtraBits[code]);
        }
        uint64_t bb = bitbuf;
        unsigned bc = bitcount;
        auto put_bytes = [&] {
            std::memcpy(outbuf + outpos, &bb, 8);
            outpos += bc >> 3;
            bb >>= bc & ~7u;
            bc &= 7;
        };
        put_bytes();
        for (unsigned i = 0; i < symbols; ++i) {
            const unsigned dist = dist_buf[i], v = lc_buf[i];
            if (dist == 0) {
                bb |= static_cast<uint64_t>(lc[v]) << bc;
                bc += ll[v];
            } else {
                bb |= static_cast<uint64_t>(len_code[v]) << bc;
                bc += len_bits[v];
                const unsigned d = dist - 1, code = DistCode(*t, d);
                const uint64_t dv = dc[code] | static_cast<uint64_t>(d - t->base_dist[code]) << dl[code];
                bb |= dv << bc;
                bc += dl[code] + kDistanceExtraBits[code];
            }
            put_bytes();
            if (outpos >= kOutBufSize) FlushOut();
        }
        bitbuf = bb;
        bitcount = bc;
        PutBits(lc[kEndOfBlock], ll[kEndOfBlock]);
    }
};

// ---------------------------------------------------------------------------
// Public interface
// ---------------------------------------------------------------------------


// Default-initialized, not value-initialized: see State.
Deflater::Deflater() : s_(new State) { s_->t = &Tables(); }
Deflater::~Deflater() = default;

int Deflater::Init(int level, uint16_t& flags) {
    if (level < 1 || level > 9) {
        error_ = "bad pack level";
        return kZipLogic;
    }
    State& s = *s_;
    s.level = level;
    s.cfg = kDeflateLevels[level];
    s.lazy = level > 3;
    if (level <= 2) flags |= 4;
    if (level >= 8) flags |= 2;
    s.ClearTables();
    s.attributes = nullptr;
    s.method = nullptr;
    return kZipOk;
}

void Deflater::TreeInit(uint16_t& internal_attributes, uint16_t& method) {
    s_->attributes = &internal_attributes;
    s_->method = &method;
}

int Deflater::Deflate(DeflateInput& in, DeflateOutput& out, uint64_t& compressed) {
    return Run(in, out, nullptr, 0, true, compressed);
}

int Deflater::Run(DeflateInput& in, DeflateOutput& out, const uint8_t* dict, size_t dict_len, bool whole_stream,
                  uint64_t& compressed) {
    State& s = *s_;
    if (!whole_stream) s.ClearTables();  // Init cleared them for a whole stream
    s.tables_clean = false;
    s.in = &in;
    s.out = &out;
    s.stop_code = 0;
    s.write_failed = false;
    s.eof = false;
    s.strstart = s.lookahead = s.match_start = s.head3_match = 0;
    s.prev_length = kMinMatch - 1;
    s.block_start = 0;
    s.first_block = true;
    s.probe_due = true;
    s.ended = false;
    s.whole_stream = whole_stream;
    s.bitbuf = 0;
    s.bitcount = 0;
    s.outpos = 0;
    s.written = 0;
    s.ResetBlock();
    std::memset(s.window + kBufferWindow, 0, kWindowPad);
    judged_binary_ = false;
    // A piece after the first judges nothing: the file's first block did.
    uint16_t* const attributes = s.attributes;
    if (dict_len) s.attributes = nullptr;
    if (dict_len) std::memcpy(s.window, dict, dict_len);
    s.strstart = static_cast<unsigned>(dict_len);
    s.block_start = static_cast<long>(dict_len);

    s.FillWindow();
    s.Refill();
    // The dictionary's strings, entered once the data after it is in
    // (the last ones hash bytes of it).
    for (unsigned pos = 0; pos < dict_len; ++pos) s.InsertString(pos);
    if (!s.stop_code) {
        if (s.lazy)
            s.DeflateLazy();
        else
            s.DeflateFast();
    }
    s.attributes = attributes;
    if (s.stop_code) return s.stop_code;
    if (!dict_len) judged_binary_ = s.judged_binary;
    compressed = s.written;
    return s.write_failed ? WriteFailed() : kZipOk;
}

static_assert(kPieceDictionary == kWSize, "a piece's dictionary fills the history half of the window");

int Deflater::DeflatePiece(const uint8_t* dict, size_t dict_len, const uint8_t* data, size_t len, DeflateOutput& out,
                           uint64_t& compressed) {
    if (dict_len > kPieceDictionary) {
        dict += dict_len - kPieceDictionary;
        dict_len = kPieceDictionary;
    }
    BufferInput in(data, len);
    return Run(in, out, dict, dict_len, false, compressed);
}

int Deflater::WriteFailed() {
    error_ = "write error on zip file";
    return kZipLogic;
}

int ReadPiece(DeflateInput& in, uint8_t* into, size_t& len) {
    len = 0;
    while (len < kDeflatePieceSize) {
        size_t got = 0;
        if (int rc = in.Read(into + len, kDeflatePieceSize - len, got)) return rc;
        if (got == 0) break;
        len += got;
    }
    return 0;
}

int DeflateInPieces(Deflater& deflater, DeflateInput& in, DeflateOutput& out, uint64_t& compressed) {
    // The piece after the 32 KiB before it, which are its dictionary.
    std::vector<uint8_t> buffer(kPieceDictionary + kDeflatePieceSize);
    uint8_t* const piece = buffer.data() + kPieceDictionary;
    size_t dict_len = 0, len = 0;
    compressed = 0;
    for (;;) {
        if (int rc = ReadPiece(in, piece, len)) return rc;
        if (len == 0) break;
        uint64_t written = 0;
        if (int rc = deflater.DeflatePiece(piece - dict_len, dict_len, piece, len, out, written)) return rc;
        compressed += written;
        if (len < kDeflatePieceSize) break;
        std::memcpy(buffer.data(), piece + kDeflatePieceSize - kPieceDictionary, kPieceDictionary);
        dict_len = kPieceDictionary;
    }
    if (!out.Write(kPiecesEnd, sizeof kPiecesEnd)) return deflater.WriteFailed();
    compressed += sizeof kPiecesEnd;
    return kZipOk;
}

// ---------------------------------------------------------------------------
// Memory-to-memory helper
// ---------------------------------------------------------------------------


int DeflateBuffer(Deflater& deflater, const void* data, size_t size, int level, std::string& out, bool seekable,
                  bool* stored_whole) {
    uint16_t flags = 0, attributes = 0, method = 8;
    int rc = deflater.Init(level, flags);
    if (rc) return rc;
    deflater.TreeInit(attributes, method);
    BufferInput in(data, size);
    StringDeflateOutput sink(out, seekable);
    out.clear();
    uint64_t compressed = 0;
    rc = deflater.Deflate(in, sink, compressed);
    if (stored_whole) *stored_whole = method == 0;
    return rc;
}

}  // namespace kx::zip
