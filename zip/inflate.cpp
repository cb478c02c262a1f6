// Inflate: the Deflate decoder (RFC 1951) of the reading side, and of
// Deflate64, its variant with a 64 KiB window and longer matches. One
// decoder templated on the format: Deflate's instantiation is not slowed by
// what Deflate64 needs.
//
// Why it is built this way:
// - A 64-bit bit buffer refilled with one unaligned 8-byte load while at
//   least 8 input bytes remain in the current piece; after a refill it holds
//   56 bits or more, enough for a whole Deflate length/distance pair (at
//   most 15 + 5 + 15 + 13 = 48 bits), so the main loop refills once per
//   symbol. A Deflate64 pair takes up to 15 + 16 + 15 + 14 = 60 bits, so its
//   instantiation refills once more between the length and the distance.
//   Near the end of a piece the refill takes single bytes and pulls the next
//   piece; past the end of the data it feeds zero bytes and counts them, and
//   more than 8 of them means the data ended early.
// - The bits above `bitsleft` may hold bytes loaded ahead but not counted.
//   They are always the stream's next bits, so OR-ing those bytes in again
//   later changes nothing.
// - Output goes into one linear buffer: the window's history (32 or 64 KiB)
//   followed by room for 128 KiB of new data. When that room is used, the
//   new data is flushed and the history moves to the front. Every distance
//   then points into the buffer (no wrap-around case), and a match may be
//   copied in 16-byte pieces that overrun its end by up to 31 bytes, since
//   nothing after the write position is history.
// - Two loops decode the codes: a fast one wherever a refill can load a
//   whole word of the current piece and the buffer has room for a match,
//   which needs no other check than the distance's; and a careful step for
//   the rest (piece boundaries, the end of the data, the flush).
// - Table entries carry the code length, the bits taken with the extra bits
//   and the value, so a symbol costs one lookup and one shift. The
//   fixed-code tables are built once for the process, per format.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "zip/decode_table.h"
#include "zip/decoders.h"
#include "zip/deflate_format.h"
#include "zip/input_check.h"

namespace kx::zip {
namespace {

using namespace deflate_format;

// The bit budgets the decoding steps rely on, from the formats' limits.
constexpr unsigned MaxOf(const uint8_t* values, unsigned count) {
    unsigned most = 0;
    for (unsigned i = 0; i < count; ++i) most = values[i] > most ? values[i] : most;
    return most;
}
constexpr unsigned kRefillBits = 56;  // counted in the bit buffer after a refill
constexpr unsigned kBufferBits = 64;  // all of them the stream's after a refill from the piece
static_assert(3 * kMaxCodeBits + kMaxCodeBits <= kBufferBits, "three literals and the next code");
static_assert(3 * kMaxCodeBits <= kRefillBits, "three literals in the careful step");
constexpr unsigned kHeaderBits = kHlitBits + kHdistBits + kHclenBits;
static_assert(kHeaderBits <= kRefillBits, "a dynamic block's counts");
constexpr unsigned kPrecodeStepBits = kMaxPrecodeBits + MaxOf(kPrecodeExtraBits, kPrecodeSymbols);
static_assert(kPrecodeStepBits == 14, "a code length code and its repeat count");
constexpr unsigned kStoredHeaderBits = 32;  // LEN and NLEN
static_assert(kStoredHeaderBits <= kRefillBits);

// Main-table widths: most literal/length codes and most distance codes
// resolve in one lookup. The fixed code's tables have the same widths, so
// the decoding loops know them at compile time.
constexpr unsigned kLitlenBits = 11;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPrecodeBits = 7;
// The main table, plus at most one subtable per symbol, none wider than
// 16 - main bits (BuildDecodeTable's widest).
constexpr unsigned TableCapacity(unsigned main_bits, unsigned symbols) {
    return (1u << main_bits) + symbols * (1u << (16 - main_bits));
}
constexpr unsigned kLitlenCapacity = TableCapacity(kLitlenBits, 288);
constexpr unsigned kDistCapacity = TableCapacity(kDistBits, 32);
constexpr unsigned kPrecodeCapacity = 128;

constexpr size_t kChunk = 128 << 10;  // new data between flushes; each flush moves the history

struct SymbolEntries {
    uint32_t litlen[kLitLenSymbols];
    uint32_t dist[kDistanceSymbols];
    uint32_t precode[kPrecodeSymbols];
};

// The entries before the table builder adds the code length (to bits 0-7,
// and alone to bits 8-11 for the length and distance tables). Lengths and
// distances carry their extra-bit count in bits 0-7, so that one shift
// consumes a code and its extra bits.
constexpr SymbolEntries MakeSymbolEntries(bool deflate64) {
    SymbolEntries s{};
    for (uint32_t i = 0; i < kLiterals; ++i) s.litlen[i] = MakeEntry(i, 0, kEntryLiteral);
    s.litlen[kEndOfBlock] = MakeEntry(0, 0, kEntryEndOfBlock);
    for (uint32_t i = 0; i < kLengthCodes; ++i)
        s.litlen[kFirstLengthSymbol + i] = MakeEntry(kLengthBase[i], 0, 0) | kLengthExtraBits[i];
    if (deflate64)
        s.litlen[kLitLenCodes - 1] = MakeEntry(kLongLengthBase64, 0, 0) | kLongLengthExtraBits64;
    for (uint32_t i = kLitLenCodes; i < kLitLenSymbols; ++i) s.litlen[i] = kEntryInvalid;
    for (uint32_t i = 0; i < kDistanceCodes; ++i) s.dist[i] = MakeEntry(kDistanceBase[i], 0, 0) | kDistanceExtraBits[i];
    for (uint32_t i = kDistanceCodes; i < kDistanceSymbols; ++i)
        s.dist[i] = deflate64 ? MakeEntry(kFarDistanceBase64[i - kDistanceCodes], 0, 0) | kFarDistanceExtraBits64
                              : kEntryInvalid;
    for (uint32_t i = 0; i < kPrecodeSymbols; ++i) s.precode[i] = MakeEntry(i, 0, 0);
    return s;
}

// What the decoding steps need to know of a format.
struct DeflateFormat {
    static constexpr size_t kHistory = kWindowSize;
    static constexpr unsigned kLongestMatch = kMaxMatch;
    static constexpr unsigned kUsableDistances = kDistanceCodes;
    static constexpr unsigned kLengthExtraMost = MaxOf(kLengthExtraBits, kLengthCodes);
    static constexpr unsigned kDistanceExtraMost = MaxOf(kDistanceExtraBits, kDistanceCodes);
    static constexpr SymbolEntries kSymbols = MakeSymbolEntries(false);
};
struct Deflate64Format {
    static constexpr size_t kHistory = kWindowSize64;
    static constexpr unsigned kLongestMatch = kMaxMatch64;
    static constexpr unsigned kUsableDistances = kDistanceCodes64;
    static constexpr unsigned kLengthExtraMost = kLongLengthExtraBits64;
    static constexpr unsigned kDistanceExtraMost = kFarDistanceExtraBits64;
    static constexpr SymbolEntries kSymbols = MakeSymbolEntries(true);
};

// Per format: whether a length/distance pair needs a second refill, and the
// input the fast loop must have for the refills of one turn.
template <class F>
struct PairBudget {
    static constexpr unsigned kLengthBits = kMaxCodeBits + F::kLengthExtraMost;
    static constexpr unsigned kDistanceBits = kMaxCodeBits + F::kDistanceExtraMost;
    static constexpr bool kRefillBetween = kLengthBits + kDistanceBits > kRefillBits;
    static constexpr ptrdiff_t kFastInput = kRefillBetween ? 16 : 8;
    // After the pair, the next code is looked up before the refill: from the
    // bits loaded ahead when one refill serves the pair, from the counted
    // ones when the distance had a refill of its own.
    static_assert(kRefillBetween ? kLengthBits <= kRefillBits && kDistanceBits + kMaxCodeBits <= kRefillBits
                                 : kBufferBits - (kLengthBits + kDistanceBits) >= kMaxCodeBits);
};
static_assert(!PairBudget<DeflateFormat>::kRefillBetween &&
              PairBudget<DeflateFormat>::kLengthBits + PairBudget<DeflateFormat>::kDistanceBits == 48);
static_assert(PairBudget<Deflate64Format>::kRefillBetween);

template <class F>
constexpr size_t kFlushAt = F::kHistory + kChunk;
// Past the flush point: one match, plus the overrun of its 16-byte copies.
constexpr size_t kBufferSize = std::max(kFlushAt<DeflateFormat> + DeflateFormat::kLongestMatch,
                                        kFlushAt<Deflate64Format> + Deflate64Format::kLongestMatch) + 32;

struct FixedTables {
    uint32_t litlen[kLitlenCapacity];
    uint32_t dist[kDistCapacity];
};

template <class F>
const FixedTables& GetFixedTables() {
    static FixedTables tables;
    static std::once_flag once;
    std::call_once(once, [] {
        uint8_t lens[kLitLenSymbols];
        for (unsigned i = 0; i < kLitLenSymbols; ++i) lens[i] = FixedLitLenLength(i);
        BuildDecodeTable(lens, kLitLenSymbols, F::kSymbols.litlen, kLitlenBits, tables.litlen, kLitlenCapacity, 15,
                         true);
        // Deflate's codes 30 and 31 are left out, so they decode as invalid.
        std::memset(lens, kFixedDistanceLength, F::kUsableDistances);
        BuildDecodeTable(lens, F::kUsableDistances, F::kSymbols.dist, kDistBits, tables.dist, kDistCapacity, 15, true);
    });
    return tables;
}

#if defined(__x86_64__)
const bool kHaveBmi2 = [] {
    __builtin_cpu_init();  // needed in a static initialiser
    return __builtin_cpu_supports("bmi2");
}();
#endif

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;  // little-endian hosts
}

}  // namespace

struct Inflater::State {
    uint32_t litlen[kLitlenCapacity];
    uint32_t dist[kDistCapacity];
    uint32_t precode[kPrecodeCapacity];
    alignas(64) uint8_t window[kBufferSize];
};

Inflater::Inflater() : state_(new State) {}
Inflater::~Inflater() = default;

namespace {

// Writes a literal entry's byte and consumes its code.
inline void Literal(uint8_t* out, size_t& wp, uint64_t& bitbuf, unsigned& bitsleft, uint32_t e) {
    out[wp++] = static_cast<uint8_t>(e >> 16);
    bitbuf >>= e & 0x3f;
    bitsleft -= e & 0x3f;
}

// A length or distance entry's value plus its extra bits, which follow its
// code (the code length is in bits 8-11); consumes both.
inline uint32_t ValueWithExtra(uint64_t& bitbuf, unsigned& bitsleft, uint32_t e) {
    const unsigned total = e & 0x3f, code = (e >> 8) & 0xf;
    const uint64_t taken = bitbuf & ((uint64_t{1} << total) - 1);
    bitbuf >>= total;
    bitsleft -= total;
    return (e >> 16) + static_cast<uint32_t>(taken >> code);
}

// The decoder of one stream; lives for one Run call.
template <class F>
class InflateRun {
public:
    // Decodes into the room the sink lends when it is large enough for a
    // chunk and a match, else (and once that room runs short) into `window`.
    InflateRun(ByteSource& in, ByteSink& out, uint8_t* window) : src_(in), sink_(out), window_(window), out_(window) {
        size_t room = 0;
        uint8_t* lent = sink_.Lend(&room);
        if (lent && room >= kLentReserve + kChunk) {
            out_ = lent;
            lent_room_ = room;
            flush_at_ = kChunk;
        }
    }
    int Decode(uint32_t* litlen, uint32_t* dist, uint32_t* precode);

private:
    // ---- input ----------------------------------------------------------
    // Brings bitsleft_ to 56 or more (past the end of the data, with zeros).
    inline bool Refill() {
        if (in_end_ - in_ >= 8) {
            bitbuf_ |= Load64(in_) << bitsleft_;
            in_ += 7 - ((bitsleft_ >> 3) & 7);
            bitsleft_ |= 56;
            return true;
        }
        return SlowRefill();
    }
    bool SlowRefill();
    inline void Consume(unsigned n) {
        bitbuf_ >>= n;
        bitsleft_ -= n;
    }
    inline uint32_t Bits(unsigned n) const { return static_cast<uint32_t>(bitbuf_ & ((uint64_t{1} << n) - 1)); }
    // True when the decoder has used bits that were never in the data.
    bool Overrun() const { return overrun_ * 8 > bitsleft_; }

    // ---- output ---------------------------------------------------------
    bool Flush(bool final);

    // ---- blocks ---------------------------------------------------------
    int StoredBlock();
    int DynamicTables(uint32_t* litlen, uint32_t* dist, uint32_t* precode);
    int FastCodes(const uint32_t* litlen, const uint32_t* dist);
    int FastCodesBody(const uint32_t* litlen, const uint32_t* dist);
#if defined(__x86_64__)
    int FastCodesBmi2(const uint32_t* litlen, const uint32_t* dist);
#endif
    int Codes(const uint32_t* litlen, const uint32_t* dist);

    ByteSource& src_;
    ByteSink& sink_;
    const uint8_t* in_ = nullptr;
    const uint8_t* in_end_ = nullptr;
    uint64_t bitbuf_ = 0;
    unsigned bitsleft_ = 0;
    unsigned overrun_ = 0;  // zero bytes fed past the end of the data
    bool failed_ = false;   // the sink refused data

    // Past the flush point: one match, plus the overrun of its 16-byte copies.
    static constexpr size_t kLentReserve = F::kLongestMatch + 32;
    uint8_t* const window_;
    uint8_t* out_;                         // window_, or the sink's lent room
    size_t lent_room_ = 0;                 // the lent room's size while out_ is in it
    size_t flush_at_ = kFlushAt<F>;        // where the next flush is due
    size_t wp_ = 0;                        // write position in out_
    size_t flushed_to_ = 0;                // out_[flushed_to_, wp_) is not yet written
};

template <class F>
bool InflateRun<F>::SlowRefill() {
    while (bitsleft_ <= 56) {
        uint8_t b;
        if (in_ < in_end_) {
            b = *in_++;
        } else {
            size_t n;
            if (overrun_ == 0 && src_.Next(&in_, &n)) {
                in_end_ = in_ + n;
                if (n >= 8) {
                    bitbuf_ &= (uint64_t{1} << bitsleft_) - 1;  // bytes ahead belonged to the old piece's end
                    return Refill();
                }
                continue;
            }
            if (++overrun_ > 8) return false;
            in_ = in_end_ = nullptr;
            b = 0;
        }
        bitbuf_ &= (uint64_t{1} << bitsleft_) - 1;
        bitbuf_ |= uint64_t{b} << bitsleft_;
        bitsleft_ += 8;
    }
    return true;
}

template <class F>
bool InflateRun<F>::Flush(bool final) {
    if (wp_ > flushed_to_ && sink_.Write(out_ + flushed_to_, wp_ - flushed_to_) != 0) failed_ = true;
    if (final) return !failed_;
    if (lent_room_ && wp_ + kLentReserve < lent_room_) {
        flush_at_ = std::min(wp_ + kChunk, lent_room_ - kLentReserve);  // the history stays where it is
    } else {
        // From the window: the history goes to its front, from the lent room too.
        const size_t keep = std::min(wp_, F::kHistory);
        std::memmove(window_, out_ + wp_ - keep, keep);
        out_ = window_;
        lent_room_ = 0;
        wp_ = keep;
        flush_at_ = kFlushAt<F>;
    }
    flushed_to_ = wp_;
    return !failed_;
}

template <class F>
int InflateRun<F>::StoredBlock() {
    // Drop to a byte boundary; the whole bytes left in the bit buffer come first.
    Consume(bitsleft_ & 7);
    KX_CHECK(bitsleft_ >= kStoredHeaderBits || Refill(), kInflateBadData);
    uint32_t len = Bits(16);
    Consume(16);
    uint32_t nlen = Bits(16);
    Consume(16);
    KX_CHECK(!Overrun() && len == (~nlen & 0xffff), kInflateBadData);
    while (len && bitsleft_ >= 8) {
        KX_CHECK(bitsleft_ > overrun_ * 8, kInflateBadData);  // only fed zeros left
        out_[wp_++] = static_cast<uint8_t>(bitbuf_);
        Consume(8);
        --len;
        if (wp_ >= flush_at_ && !Flush(false)) return kInflateOk;
    }
    if (!len) return kInflateOk;
    KX_CHECK(!overrun_, kInflateBadData);
    bitbuf_ = 0;  // empty now; bytes loaded ahead are read again from in_
    bitsleft_ = 0;
    while (len) {
        if (in_ == in_end_) {
            size_t n;
            if (!src_.Next(&in_, &n)) {
                in_ = in_end_ = nullptr;
                return kInflateBadData;
            }
            in_end_ = in_ + n;
        }
        size_t n = std::min<size_t>({len, static_cast<size_t>(in_end_ - in_), flush_at_ - wp_});
        std::memcpy(out_ + wp_, in_, n);
        in_ += n;
        wp_ += n;
        len -= static_cast<uint32_t>(n);
        if (wp_ >= flush_at_ && !Flush(false)) return kInflateOk;
    }
    return kInflateOk;
}

template <class F>
int InflateRun<F>::DynamicTables(uint32_t* litlen, uint32_t* dist, uint32_t* precode) {
    KX_CHECK(Refill(), kInflateBadData);
    unsigned nlit = Bits(kHlitBits) + kFirstLengthSymbol;
    Consume(kHlitBits);
    unsigned ndist = Bits(kHdistBits) + 1;
    Consume(kHdistBits);
    unsigned nclen = Bits(kHclenBits) + kMinPrecodes;
    Consume(kHclenBits);
    KX_CHECK(nlit <= kLitLenSymbols && ndist <= kDistanceSymbols, kInflateBadData);

    uint8_t lens[kLitLenSymbols + kDistanceSymbols] = {};
    for (unsigned i = 0; i < nclen; ++i) {
        KX_CHECK(bitsleft_ >= kPrecodeLengthBits || Refill(), kInflateBadData);
        lens[kPrecodeOrder[i]] = static_cast<uint8_t>(Bits(kPrecodeLengthBits));
        Consume(kPrecodeLengthBits);
    }
    KX_CHECK(BuildDecodeTable(lens, kPrecodeSymbols, F::kSymbols.precode, kPrecodeBits, precode, kPrecodeCapacity,
                              kMaxPrecodeBits) <= kTableIncomplete,
             kInflateBadData);

    // Literal/length and distance lengths form one sequence; repeats may cross between them.
    const unsigned total = nlit + ndist;
    std::memset(lens, 0, sizeof lens);
    for (unsigned i = 0; i < total;) {
        KX_CHECK(bitsleft_ >= kPrecodeStepBits || Refill(), kInflateBadData);
        uint32_t e = LookupEntry(precode, kPrecodeBits, bitbuf_);
        KX_CHECK(!(e & kEntryInvalid), kInflateBadData);
        Consume(e & 0xff);
        unsigned sym = e >> 16;
        if (sym < kRepeatPrevious) {
            lens[i++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        const unsigned extra = kPrecodeExtraBits[sym];
        if (sym == kRepeatPrevious) {
            KX_CHECK(i > 0, kInflateBadData);
            value = lens[i - 1];
            repeat = 3 + Bits(extra);
        } else if (sym == kRepeatZero) {
            repeat = 3 + Bits(extra);
        } else {
            repeat = 11 + Bits(extra);
        }
        Consume(extra);
        KX_CHECK(repeat <= total - i, kInflateBadData);
        std::memset(lens + i, value, repeat);
        i += repeat;
    }
    KX_CHECK(!Overrun(), kInflateBadData);

    int r = BuildDecodeTable(lens, nlit, F::kSymbols.litlen, kLitlenBits, litlen, kLitlenCapacity, 15, true);
    if (r == kTableIncomplete) {
        sink_.Note("(incomplete l-tree)  ");
        return kInflateBadData;
    }
    KX_CHECK(r == kTableComplete, kInflateBadData);
    bool any_dist = false;
    for (unsigned i = 0; i < ndist; ++i) any_dist |= lens[nlit + i] != 0;
    // No distance code at all is allowed while no match follows: every
    // entry is then invalid, so a match is bad data.
    r = BuildDecodeTable(lens + nlit, ndist, F::kSymbols.dist, kDistBits, dist, kDistCapacity, 15, true);
    if (r == kTableIncomplete && any_dist) sink_.Note("(incomplete d-tree)  ");
    else
        KX_CHECK(r <= kTableIncomplete, kInflateBadData);
    return kInflateOk;
}

// ---------------------------------------------------------------------------
// The main loop: literals and length/distance pairs
// ---------------------------------------------------------------------------

// Copies a match of `length` (3-258, or up to 65538 in Deflate64) from
// `distance` back, with 8- or 16-byte stores that may write up to 31 bytes
// past its end. The source only ever reads bytes the copy has already
// written, so overlapping matches repeat their period.
inline void CopyMatch(uint8_t* dst, size_t distance, size_t length) {
    const uint8_t* from = dst - distance;
    uint8_t* const end = dst + length;
    // Most matches are short: the first pieces are stored without a test,
    // so only longer matches reach a loop whose exit is hard to predict.
    if (distance >= 16) {
        std::memcpy(dst, from, 16);
        std::memcpy(dst + 16, from + 16, 16);
        dst += 32;
        from += 32;
        while (dst < end) {
            std::memcpy(dst, from, 16);
            dst += 16;
            from += 16;
        }
    } else if (distance >= 8) {
        std::memcpy(dst, from, 8);
        std::memcpy(dst + 8, from + 8, 8);
        dst += 16;
        from += 16;
        while (dst < end) {
            std::memcpy(dst, from, 8);
            dst += 8;
            from += 8;
        }
    } else if (distance == 1) {
        const uint64_t word = *from * uint64_t{0x0101010101010101};
        do {
            std::memcpy(dst, &word, 8);
            std::memcpy(dst + 8, &word, 8);
            dst += 16;
        } while (dst < end);
    } else {
        // A period of 2-7: 16 bytes of the pattern, stored at a stride that
        // is a whole number of periods.
        uint8_t pattern[16];
        for (size_t i = 0; i < 16; ++i) pattern[i] = i < distance ? from[i] : pattern[i - distance];
        static constexpr uint8_t kStride[8] = {0, 0, 16, 15, 16, 15, 12, 14};  // 16 - 16 % period
        const size_t stride = kStride[distance];
        do {
            std::memcpy(dst, pattern, 16);
            dst += stride;
        } while (dst < end);
    }
}

// The fast loop. It runs while each refill of a turn can load 8 bytes of
// the current piece and the output is short of the flush point (the buffer
// has room for one more match past it), so it checks neither per code.
// After a refill all 64 bits of the bit buffer are the stream's, at least
// 56 of them counted: enough for three literals and the next code
// (45 + 15), or for a Deflate length and distance with their extra bits
// (48); a Deflate64 pair refills between the two. The next code's entry
// is looked up before a match is copied, so the lookup overlaps the copy.
// Returns kInflateOk when the careful step is to go on (a condition
// failed, or an end of block or a bad code came), kInflateBadData for a
// bad distance code or a distance before the start of the output.
//
// Functions of their own: with nothing but locals and no calls the whole
// state stays in registers. Compiled twice: BMI2's shifts by a register and
// its mask instruction shorten the chain from one code to the next.
template <class F>
__attribute__((always_inline)) inline int InflateRun<F>::FastCodesBody(const uint32_t* litlen, const uint32_t* dist) {
    uint64_t bitbuf = bitbuf_;
    // Only the low byte counts the bits left: whole entries are subtracted
    // (their low byte is what they consume), which saves masking each one.
    uint32_t bitsleft = bitsleft_;
    const uint8_t* in = in_;
    const uint8_t* const in_last = in_end_ - PairBudget<F>::kFastInput;  // a turn starts at or before it
    uint8_t* const out = out_;
    const size_t flush_at = flush_at_;
    size_t wp = wp_;
    auto refill = [&] {
        bitbuf |= Load64(in) << (bitsleft & 63);
        in += 7 - ((bitsleft >> 3) & 7);
        bitsleft |= 56;
    };
    auto literal = [&](uint32_t entry) {
        out[wp++] = static_cast<uint8_t>(entry >> 16);
        bitbuf >>= entry & 0x3f;
        bitsleft -= entry;
    };
    auto value = [&](uint32_t entry) {  // as ValueWithExtra
        const unsigned total = entry & 0x3f, code = (entry >> 8) & 0xf;
        const uint64_t taken = bitbuf & ((uint64_t{1} << total) - 1);
        bitbuf >>= total;
        bitsleft -= entry;
        return (entry >> 16) + static_cast<uint32_t>(taken >> code);
    };
    int result = kInflateOk;
    refill();
    uint32_t e = LookupEntry(litlen, kLitlenBits, bitbuf);
    // Each turn refills once, at its end, with the bytes its condition proved.
    while (in <= in_last && wp < flush_at) {
        if (e & kEntryLiteral) {
            literal(e);
            e = LookupEntry(litlen, kLitlenBits, bitbuf);
            if (e & kEntryLiteral) {
                literal(e);
                e = LookupEntry(litlen, kLitlenBits, bitbuf);
                if (e & kEntryLiteral) {
                    literal(e);
                    e = LookupEntry(litlen, kLitlenBits, bitbuf);
                }
            }
            refill();
            continue;
        }
        if (e & kEntryExceptional) break;  // end of block or a bad code: the careful step decides
        const uint32_t length = value(e);
        if constexpr (PairBudget<F>::kRefillBetween) refill();
        const uint32_t d = LookupEntry(dist, kDistBits, bitbuf);
        if (d & kEntryExceptional) {
            result = kInflateBadData;
            break;
        }
        const uint32_t distance = value(d);
        if (distance > wp) {
            result = kInflateBadData;
            break;
        }
        e = LookupEntry(litlen, kLitlenBits, bitbuf);  // 15 bits are left for it (PairBudget)
        refill();
        CopyMatch(out + wp, distance, length);
        wp += length;
    }
    bitsleft &= 0xff;
    bitbuf_ = bitbuf;
    bitsleft_ = bitsleft;
    in_ = in;
    wp_ = wp;
    return result;
}

template <class F>
__attribute__((noinline)) int InflateRun<F>::FastCodes(const uint32_t* litlen, const uint32_t* dist) {
#if defined(__x86_64__)
    if (kHaveBmi2) return FastCodesBmi2(litlen, dist);
#endif
    return FastCodesBody(litlen, dist);
}

#if defined(__x86_64__)
template <class F>
__attribute__((noinline, target("bmi2"))) int InflateRun<F>::FastCodesBmi2(const uint32_t* litlen,
                                                                            const uint32_t* dist) {
    return FastCodesBody(litlen, dist);
}
#endif

template <class F>
int InflateRun<F>::Codes(const uint32_t* litlen, const uint32_t* dist) {
    for (;;) {
        if (in_end_ - in_ >= PairBudget<F>::kFastInput && wp_ < flush_at_)
            KX_CHECK(FastCodes(litlen, dist) == kInflateOk, kInflateBadData);

        // The careful step: one code, every bound checked.
        if (wp_ >= flush_at_ && !Flush(false)) return kInflateOk;
        KX_CHECK(Refill(), kInflateBadData);
        uint32_t e = LookupEntry(litlen, kLitlenBits, bitbuf_);
        if (e & kEntryLiteral) {
            // Up to three literals fit in the 56 bits of one refill.
            Literal(out_, wp_, bitbuf_, bitsleft_, e);
            e = LookupEntry(litlen, kLitlenBits, bitbuf_);
            if (!(e & kEntryLiteral)) continue;
            Literal(out_, wp_, bitbuf_, bitsleft_, e);
            e = LookupEntry(litlen, kLitlenBits, bitbuf_);
            if (!(e & kEntryLiteral)) continue;
            Literal(out_, wp_, bitbuf_, bitsleft_, e);
            continue;
        }
        if (e & kEntryExceptional) {
            KX_CHECK(!Overrun() && (e & kEntryEndOfBlock), kInflateBadData);
            Consume(e & 0xff);
            KX_CHECK(!Overrun(), kInflateBadData);
            return kInflateOk;
        }
        const uint32_t length = ValueWithExtra(bitbuf_, bitsleft_, e);
        if constexpr (PairBudget<F>::kRefillBetween) KX_CHECK(Refill(), kInflateBadData);
        const uint32_t d = LookupEntry(dist, kDistBits, bitbuf_);
        KX_CHECK(!(d & kEntryExceptional), kInflateBadData);
        const uint32_t distance = ValueWithExtra(bitbuf_, bitsleft_, d);
        KX_CHECK(distance <= wp_ && !Overrun(), kInflateBadData);
        CopyMatch(out_ + wp_, distance, length);
        wp_ += length;
    }
}

template <class F>
int InflateRun<F>::Decode(uint32_t* litlen, uint32_t* dist, uint32_t* precode) {
    const FixedTables& fixed = GetFixedTables<F>();
    for (;;) {
        KX_CHECK(bitsleft_ >= kBlockHeaderBits || Refill(), kInflateBadData);
        bool final = Bits(1);
        unsigned type = (bitbuf_ >> 1) & 3;
        Consume(kBlockHeaderBits);
        int r;
        if (type == kBlockStored) {
            r = StoredBlock();
        } else if (type == kBlockFixed) {
            r = Codes(fixed.litlen, fixed.dist);
        } else if (type == kBlockDynamic) {
            r = DynamicTables(litlen, dist, precode);
            if (r == kInflateOk) r = Codes(litlen, dist);
        } else {
            return kInflateBadBlockType;
        }
        if (r != kInflateOk || failed_) {
            Flush(true);  // what was decoded still reaches the sink (and its CRC)
            return r;
        }
        if (final) break;
    }
    Flush(true);
    return kInflateOk;
}

}  // namespace

int Inflater::Run(ByteSource& in, ByteSink& out, InflateFormat format) {
    if (format == InflateFormat::kDeflate64) {
        InflateRun<Deflate64Format> run(in, out, state_->window);
        return run.Decode(state_->litlen, state_->dist, state_->precode);
    }
    InflateRun<DeflateFormat> run(in, out, state_->window);
    return run.Decode(state_->litlen, state_->dist, state_->precode);
}

}  // namespace kx::zip
