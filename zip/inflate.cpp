// Inflate: the Deflate decoder (RFC 1951) of the reading side.
//
// Why it is built this way:
// - A 64-bit bit buffer refilled with one unaligned 8-byte load while at
//   least 8 input bytes remain in the current piece; after a refill it holds
//   56 bits or more, enough for a whole length/distance pair (at most
//   15 + 5 + 15 + 13 = 48 bits), so the main loop refills once per symbol.
//   Near the end of a piece the refill takes single bytes and pulls the next
//   piece; past the end of the data it feeds zero bytes and counts them, and
//   more than 8 of them means the data ended early.
// - The bits above `bitsleft` may hold bytes loaded ahead but not counted.
//   They are always the stream's next bits, so OR-ing those bytes in again
//   later changes nothing.
// - Output goes into one linear buffer: 32 KiB of history followed by room
//   for 64 KiB of new data. When that room is used, the new data is flushed
//   and the last 32 KiB move to the front. Every distance then points into
//   the buffer (no wrap-around case), and a match may be copied in 8-byte
//   words that overrun its end by up to 7 bytes, since nothing after the
//   write position is history.
// - Table entries carry the whole code length, the extra-bit count and the
//   value, so a symbol costs one lookup and one shift (decode_table.h). The
//   fixed-code tables are built once for the process.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "zip/decode_table.h"
#include "zip/decoders.h"
#include "zip/deflate_format.h"

namespace kx::zip {
namespace {

using namespace deflate_format;

constexpr unsigned kLitlenBits = 9;
constexpr unsigned kDistBits = 6;
constexpr unsigned kPrecodeBits = 7;
constexpr unsigned kFixedLitlenBits = 7;
constexpr unsigned kFixedDistBits = 5;
constexpr unsigned kLitlenCapacity = 2048;
constexpr unsigned kDistCapacity = 1024;
constexpr unsigned kPrecodeCapacity = 128;

constexpr size_t kHistory = kWindowSize;
constexpr size_t kChunk = 65536;
constexpr size_t kFlushAt = kHistory + kChunk;
constexpr size_t kBufferSize = kFlushAt + kMaxMatch + 16;  // room for a match's word-copy overrun

struct SymbolEntries {
    uint32_t litlen[kLitLenSymbols];
    uint32_t dist[kDistanceSymbols];
    uint32_t precode[kPrecodeSymbols];
};

constexpr SymbolEntries MakeSymbolEntries() {
    SymbolEntries s{};
    for (uint32_t i = 0; i < kLiterals; ++i) s.litlen[i] = MakeEntry(i, 0, kEntryLiteral);
    s.litlen[kEndOfBlock] = MakeEntry(0, 0, kEntryEndOfBlock);
    for (uint32_t i = 0; i < kLengthCodes; ++i)
        s.litlen[kFirstLengthSymbol + i] = MakeEntry(kLengthBase[i], kLengthExtraBits[i], 0);
    for (uint32_t i = kLitLenCodes; i < kLitLenSymbols; ++i) s.litlen[i] = kEntryInvalid;
    for (uint32_t i = 0; i < kDistanceCodes; ++i) s.dist[i] = MakeEntry(kDistanceBase[i], kDistanceExtraBits[i], 0);
    for (uint32_t i = kDistanceCodes; i < kDistanceSymbols; ++i) s.dist[i] = kEntryInvalid;
    for (uint32_t i = 0; i < kPrecodeSymbols; ++i) s.precode[i] = MakeEntry(i, 0, 0);
    return s;
}
constexpr SymbolEntries kSymbols = MakeSymbolEntries();

struct FixedTables {
    uint32_t litlen[kLitlenCapacity];
    uint32_t dist[kDistCapacity];
};

const FixedTables& GetFixedTables() {
    static FixedTables tables;
    static std::once_flag once;
    std::call_once(once, [] {
        uint8_t lens[kLitLenSymbols];
        for (unsigned i = 0; i < kLitLenSymbols; ++i) lens[i] = FixedLitLenLength(i);
        BuildDecodeTable(lens, kLitLenSymbols, kSymbols.litlen, kFixedLitlenBits, tables.litlen, kLitlenCapacity);
        std::memset(lens, kFixedDistanceLength, kDistanceCodes);
        BuildDecodeTable(lens, kDistanceCodes, kSymbols.dist, kFixedDistBits, tables.dist, kDistCapacity);
    });
    return tables;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;  // little-endian hosts
}

}  // namespace

struct Inflater::State {
    uint8_t window[kBufferSize];
    uint32_t litlen[kLitlenCapacity];
    uint32_t dist[kDistCapacity];
    uint32_t precode[kPrecodeCapacity];
};

Inflater::Inflater() : state_(new State) {}
Inflater::~Inflater() = default;

namespace {

// The decoder of one stream; lives for one Run call.
class InflateRun {
public:
    InflateRun(ByteSource& in, ByteSink& out, uint8_t* window) : src_(in), sink_(out), out_(window) {}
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
    int DynamicTables(uint32_t* litlen, uint32_t* dist, uint32_t* precode, bool* dist_empty);
    int Codes(const uint32_t* litlen, unsigned litlen_bits, const uint32_t* dist, unsigned dist_bits, bool dist_empty);

    ByteSource& src_;
    ByteSink& sink_;
    const uint8_t* in_ = nullptr;
    const uint8_t* in_end_ = nullptr;
    uint64_t bitbuf_ = 0;
    unsigned bitsleft_ = 0;
    unsigned overrun_ = 0;  // zero bytes fed past the end of the data
    bool failed_ = false;   // the sink refused data

    uint8_t* out_;
    size_t wp_ = 0;          // write position in out_
    size_t flushed_to_ = 0;  // out_[flushed_to_, wp_) is not yet written
};

bool InflateRun::SlowRefill() {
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

bool InflateRun::Flush(bool final) {
    if (wp_ > flushed_to_ && sink_.Write(out_ + flushed_to_, wp_ - flushed_to_) != 0) failed_ = true;
    if (final) return !failed_;
    if (wp_ > kHistory) {
        std::memmove(out_, out_ + wp_ - kHistory, kHistory);
        wp_ = kHistory;
    }
    flushed_to_ = wp_;
    return !failed_;
}

int InflateRun::StoredBlock() {
    // Drop to a byte boundary; the whole bytes left in the bit buffer come first.
    Consume(bitsleft_ & 7);
    if (bitsleft_ < 32 && !Refill()) return kInflateBadData;
    uint32_t len = Bits(16);
    Consume(16);
    uint32_t nlen = Bits(16);
    Consume(16);
    if (Overrun() || len != (~nlen & 0xffff)) return kInflateBadData;
    while (len && bitsleft_ >= 8) {
        if (bitsleft_ <= overrun_ * 8) return kInflateBadData;  // only fed zeros left
        out_[wp_++] = static_cast<uint8_t>(bitbuf_);
        Consume(8);
        --len;
        if (wp_ >= kFlushAt && !Flush(false)) return kInflateOk;
    }
    if (!len) return kInflateOk;
    if (overrun_) return kInflateBadData;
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
        size_t n = std::min<size_t>({len, static_cast<size_t>(in_end_ - in_), kFlushAt - wp_});
        std::memcpy(out_ + wp_, in_, n);
        in_ += n;
        wp_ += n;
        len -= static_cast<uint32_t>(n);
        if (wp_ >= kFlushAt && !Flush(false)) return kInflateOk;
    }
    return kInflateOk;
}

int InflateRun::DynamicTables(uint32_t* litlen, uint32_t* dist, uint32_t* precode, bool* dist_empty) {
    if (!Refill()) return kInflateBadData;
    unsigned nlit = Bits(kHlitBits) + kFirstLengthSymbol;
    Consume(kHlitBits);
    unsigned ndist = Bits(kHdistBits) + 1;
    Consume(kHdistBits);
    unsigned nclen = Bits(kHclenBits) + kMinPrecodes;
    Consume(kHclenBits);
    if (nlit > kLitLenSymbols || ndist > kDistanceSymbols) return kInflateBadData;

    uint8_t lens[kLitLenSymbols + kDistanceSymbols] = {};
    for (unsigned i = 0; i < nclen; ++i) {
        if (bitsleft_ < kPrecodeLengthBits && !Refill()) return kInflateBadData;
        lens[kPrecodeOrder[i]] = static_cast<uint8_t>(Bits(kPrecodeLengthBits));
        Consume(kPrecodeLengthBits);
    }
    if (BuildDecodeTable(lens, kPrecodeSymbols, kSymbols.precode, kPrecodeBits, precode, kPrecodeCapacity,
                         kMaxPrecodeBits) >
        kTableIncomplete)
        return kInflateBadData;

    // Literal/length and distance lengths form one sequence; repeats may cross between them.
    const unsigned total = nlit + ndist;
    std::memset(lens, 0, sizeof lens);
    for (unsigned i = 0; i < total;) {
        if (bitsleft_ < 14 && !Refill()) return kInflateBadData;
        uint32_t e = LookupEntry(precode, kPrecodeBits, bitbuf_);
        if (e & kEntryInvalid) return kInflateBadData;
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
            if (i == 0) return kInflateBadData;
            value = lens[i - 1];
            repeat = 3 + Bits(extra);
        } else if (sym == kRepeatZero) {
            repeat = 3 + Bits(extra);
        } else {
            repeat = 11 + Bits(extra);
        }
        Consume(extra);
        if (repeat > total - i) return kInflateBadData;
        std::memset(lens + i, value, repeat);
        i += repeat;
    }
    if (Overrun()) return kInflateBadData;

    int r = BuildDecodeTable(lens, nlit, kSymbols.litlen, kLitlenBits, litlen, kLitlenCapacity);
    if (r == kTableIncomplete) {
        sink_.Note("(incomplete l-tree)  ");
        return kInflateBadData;
    }
    if (r != kTableComplete) return kInflateBadData;
    bool any_dist = false;
    for (unsigned i = 0; i < ndist; ++i) any_dist |= lens[nlit + i] != 0;
    *dist_empty = !any_dist;
    r = BuildDecodeTable(lens + nlit, ndist, kSymbols.dist, kDistBits, dist, kDistCapacity);
    if (r == kTableIncomplete && any_dist) sink_.Note("(incomplete d-tree)  ");
    else if (r > kTableIncomplete) return kInflateBadData;
    return kInflateOk;
}

// ---------------------------------------------------------------------------
// The main loop: literals and length/distance pairs
// ---------------------------------------------------------------------------

int InflateRun::Codes(const uint32_t* litlen, unsigned litlen_bits, const uint32_t* dist, unsigned dist_bits,
                      bool dist_empty) {
    // The hot state lives in locals: stores through the output pointer may
    // alias any member, which would force every member back to memory after
    // each byte written. Members are synchronised around the rare calls.
    uint64_t bitbuf = bitbuf_;
    unsigned bitsleft = bitsleft_;
    const uint8_t* in = in_;
    const uint8_t* in_end = in_end_;
    uint8_t* const out = out_;
    size_t wp = wp_;
    unsigned overrun_bits = overrun_ * 8;  // changes only in SlowRefill
    auto save = [&] {
        bitbuf_ = bitbuf;
        bitsleft_ = bitsleft;
        in_ = in;
        in_end_ = in_end;
        wp_ = wp;
    };
    auto load = [&] {
        bitbuf = bitbuf_;
        bitsleft = bitsleft_;
        in = in_;
        in_end = in_end_;
        wp = wp_;
        overrun_bits = overrun_ * 8;
    };
    auto consume = [&](unsigned n) {
        bitbuf >>= n;
        bitsleft -= n;
    };
    auto bits = [&](unsigned n) { return static_cast<uint32_t>(bitbuf & ((uint64_t{1} << n) - 1)); };
    auto overrun = [&] { return overrun_bits > bitsleft; };
    int result;

    for (;;) {
        if (wp >= kFlushAt) {
            save();
            bool ok = Flush(false);
            load();
            if (!ok) {
                result = kInflateOk;
                break;
            }
        }
        if (in_end - in >= 8) {
            bitbuf |= Load64(in) << bitsleft;
            in += 7 - ((bitsleft >> 3) & 7);
            bitsleft |= 56;
        } else {
            save();
            bool ok = SlowRefill();
            load();
            if (!ok) {
                result = kInflateBadData;
                break;
            }
        }
        uint32_t e = LookupEntry(litlen, litlen_bits, bitbuf);
        if (e & kEntryLiteral) {
            // Up to three literals fit in the 56 bits of one refill.
            consume(e & 0xff);
            out[wp++] = static_cast<uint8_t>(e >> 16);
            e = LookupEntry(litlen, litlen_bits, bitbuf);
            if (!(e & kEntryLiteral)) continue;
            consume(e & 0xff);
            out[wp++] = static_cast<uint8_t>(e >> 16);
            e = LookupEntry(litlen, litlen_bits, bitbuf);
            if (!(e & kEntryLiteral)) continue;
            consume(e & 0xff);
            out[wp++] = static_cast<uint8_t>(e >> 16);
            continue;
        }
        if (e & kEntryExceptional) {
            if (!overrun() && (e & kEntryEndOfBlock)) {
                consume(e & 0xff);
                result = overrun() ? kInflateBadData : kInflateOk;
            } else {
                result = kInflateBadData;
            }
            break;
        }
        if (dist_empty) {
            result = kInflateBadData;
            break;
        }

        consume(e & 0xff);
        unsigned extra = (e >> 8) & 0xf;
        uint32_t length = (e >> 16) + bits(extra);
        consume(extra);

        uint32_t d = LookupEntry(dist, dist_bits, bitbuf);
        if (d & kEntryExceptional) {
            result = kInflateBadData;
            break;
        }
        consume(d & 0xff);
        extra = (d >> 8) & 0xf;
        uint32_t distance = (d >> 16) + bits(extra);
        consume(extra);
        if (distance > wp || overrun()) {
            result = kInflateBadData;
            break;
        }

        uint8_t* dst = out + wp;
        const uint8_t* from = dst - distance;
        uint8_t* end = dst + length;
        wp += length;
        if (distance >= 8) {
            // Two words cover most matches; the rest goes on a word at a time.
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
            std::memset(dst, *from, length);
        } else {
            // A short period: each 8-byte word is read before it is written
            // and the copy advances by the period, so the pattern repeats.
            do {
                uint64_t word;
                std::memcpy(&word, from, 8);
                std::memcpy(dst, &word, 8);
                dst += distance;
                from += distance;
            } while (dst < end);
        }
    }
    save();
    return result;
}

int InflateRun::Decode(uint32_t* litlen, uint32_t* dist, uint32_t* precode) {
    const FixedTables& fixed = GetFixedTables();
    for (;;) {
        if (bitsleft_ < kBlockHeaderBits && !Refill()) return kInflateBadData;
        bool final = Bits(1);
        unsigned type = (bitbuf_ >> 1) & 3;
        Consume(kBlockHeaderBits);
        int r;
        if (type == kBlockStored) {
            r = StoredBlock();
        } else if (type == kBlockFixed) {
            r = Codes(fixed.litlen, kFixedLitlenBits, fixed.dist, kFixedDistBits, false);
        } else if (type == kBlockDynamic) {
            bool dist_empty = false;
            r = DynamicTables(litlen, dist, precode, &dist_empty);
            if (r == kInflateOk) r = Codes(litlen, kLitlenBits, dist, kDistBits, dist_empty);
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

int Inflater::Run(ByteSource& in, ByteSink& out) {
    InflateRun run(in, out, state_->window);
    return run.Decode(state_->litlen, state_->dist, state_->precode);
}

}  // namespace kx::zip
