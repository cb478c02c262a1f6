// The decoders against outside oracles: Inflate against zlib (through
// Python) on zlib's own streams and on hand-made edge-case streams; Explode
// and Unshrink on real PKZIP-era samples and on small imploded entries made
// here and checked by 7-Zip.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "unzip_test_support.h"
#include "zip/decode_table.h"
#include "zip/decoders.h"
#include "zip/records.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Hands out the data in pieces of a fixed size, as the archive reader does at its buffer ends.
class PieceSource : public zip::ByteSource {
public:
    // Keeps a reference to the data, so the string must outlive the source. The piece size must be
    // at least 1: with 0, Next would hand out empty pieces without end.
    PieceSource(const std::string& data, size_t piece) : data_(data), piece_(piece) {}
    bool Next(const uint8_t** data, size_t* length) override {
        // Empty data gives no piece at all, not one of length 0. Otherwise the last piece is
        // whatever remains: 10 bytes in pieces of 7 come as 7 and then 3.
        if (pos_ >= data_.size()) return false;
        *data = reinterpret_cast<const uint8_t*>(data_.data()) + pos_;
        *length = std::min(piece_, data_.size() - pos_);
        pos_ += *length;
        return true;
    }
private:
    const std::string& data_;
    size_t piece_, pos_ = 0;
};

class StringSink : public zip::ByteSink {
public:
    int Write(const uint8_t* data, size_t n) override {
        out.append(reinterpret_cast<const char*>(data), n);
        return 0;
    }
    // Notes are joined in the order they arrive and kept apart from the output, so one string
    // comparison finds a missing note as well as an extra one.
    void Note(const char* text) override { notes += text; }
    std::string out, notes;
};

// Lends the decoder `room` bytes (exactly: a write past them is caught by
// the address sanitizer) and records how much was written there in place.
class LendingSink : public StringSink {
public:
    explicit LendingSink(size_t room) : room_(room) {}
    uint8_t* Lend(size_t* room) override {
        *room = room_.size();
        return room_.data();
    }
    int Write(const uint8_t* data, size_t n) override {
        if (data == room_.data() + out.size()) in_place += n;
        return StringSink::Write(data, n);
    }
    size_t in_place = 0;
private:
    std::vector<uint8_t> room_;
};

// The start of both case makers: save(NAME, STREAM) writes NAME.in with zlib's verdict beside it.
const char kSaveWithVerdict[] = R"PY(
import random
d = out
def save(name, data):
    open(os.path.join(d, name + '.in'), 'wb').write(data)
    try:
        r = zlib.decompress(data, -15)
        open(os.path.join(d, name + '.out'), 'wb').write(r)
    except zlib.error:
        open(os.path.join(d, name + '.err'), 'wb').write(b'')
)PY";

// Python: a bit writer for hand-made blocks (LSB first; codes MSB first),
// the fixed literal/length code, and dynamic block headers, shared by the
// case makers below.
const char kBitWriter[] = R"PY(
import random
class Bits:
    def __init__(self): self.b = []
    def put(self, v, n): self.b += [(v >> i) & 1 for i in range(n)]
    def code(self, c, n): self.b += [(c >> (n - 1 - i)) & 1 for i in range(n)]
    def data(self):
        b = self.b + [0] * (-len(self.b) % 8)
        return bytes(sum(b[i + k] << k for k in range(8)) for i in range(0, len(b), 8))

def fixed_symbol(bits, s):
    if s < 144: bits.code(0x30 + s, 8)
    elif s < 256: bits.code(0x190 + s - 144, 9)
    elif s < 280: bits.code(s - 256, 7)
    else: bits.code(0xc0 + s - 280, 8)

def canonical(lengths):
    codes, code, nxt = {}, 0, {}
    for n in range(1, 16):
        code = (code + sum(1 for l in lengths if l == n - 1 and l)) << 1 if n > 1 else 0
        nxt[n] = code
    for s, l in enumerate(lengths):
        if l: codes[s] = (nxt[l], l); nxt[l] += 1
    return codes

ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
# Code-length code: 0-14 and 18 with 4 bits each (a complete code).
PRE = [4] * 15 + [0, 0, 0, 4]
PRECODES = canonical(PRE)

def dynamic(bits, lit, dist, symbols, final=1, tail=None, pre=PRE):
    bits.put(final, 1); bits.put(2, 2)
    bits.put(len(lit) - 257, 5); bits.put(len(dist) - 1, 5); bits.put(15, 4)
    for s in ORDER: bits.put(pre[s], 3)
    precodes = canonical(pre)
    for l in lit + dist: bits.code(*precodes[l])
    if tail: tail(bits)
    lc, dc = canonical(lit), canonical(dist)
    for kind, v, extra in symbols:
        bits.code(*(lc if kind == 'l' else dc)[v])
        if extra: bits.put(*extra)

)PY";

// Python: writes NAME.in (a raw Deflate stream) and NAME.out (zlib's
// output) or NAME.err (zlib refused it). Streams from zlib's compressor in
// several settings, and hand-made blocks for the edge cases.
const char kInflateCases[] = R"PY(

rnd = random.Random(5)
text = b''.join(b'%d: the quick brown fox %s\n' % (i, b'jumps' * (i % 7)) for i in range(12000))
binary = bytes(rnd.getrandbits(8) for _ in range(150000))
runs = b''.join(bytes([rnd.getrandbits(8)]) * rnd.randint(1, 300) for _ in range(3000))
for name, data in (('text', text), ('binary', binary), ('runs', runs), ('mixed', text[:50000] + binary[:40000] + runs)):
    for level, strategy, wbits, mem in ((0, 0, -15, 8), (1, 0, -15, 8), (6, 0, -15, 8), (9, 0, -15, 9),
                                        (6, zlib.Z_FIXED, -15, 8), (6, zlib.Z_HUFFMAN_ONLY, -15, 8),
                                        (6, zlib.Z_RLE, -15, 8), (9, 0, -9, 1)):
        c = zlib.compressobj(level, zlib.DEFLATED, wbits, mem, strategy)
        half = len(data) // 2
        s = c.compress(data[:half]) + c.flush(zlib.Z_SYNC_FLUSH) + c.compress(data[half:]) + c.flush()
        save('%s_l%d_s%d_w%d' % (name, level, strategy, -wbits), s)

lit286 = [8] * 226 + [9] * 60
dist30 = [4] * 2 + [5] * 28
b = Bits(); dynamic(b, lit286, dist30, [('l', 65, None), ('l', 257, None), ('d', 0, None), ('l', 256, None)])
save('dyn_286_lit_30_dist', b.data())
b = Bits(); dynamic(b, lit286, [5] * 32, [('l', 65, None), ('l', 257, None), ('d', 30, None), ('l', 256, None)])
save('dist_code_30_used', b.data())
b = Bits(); dynamic(b, [9] * 257, dist30, [('l', 65, None), ('l', 256, None)])
save('incomplete_lit_tree', b.data())
b = Bits(); dynamic(b, lit286, [1, 1, 1], [('l', 256, None)])
save('oversubscribed_dist', b.data())
b = Bits(); dynamic(b, lit286, dist30, [('l', 65, None), ('l', 257, None), ('d', 1, None), ('l', 256, None)])
save('distance_too_far', b.data())
b = Bits(); dynamic(b, lit286, [0], [('l', 65, None), ('l', 66, None), ('l', 256, None)])
save('no_distances_literals', b.data())
b = Bits(); dynamic(b, lit286, [0], [('l', 65, None), ('l', 257, None)])
save('no_distances_match', b.data())
b = Bits(); dynamic(b, lit286, [1], [('l', 65, None), ('l', 258, None), ('d', 0, None), ('l', 256, None)])
save('single_distance_code', b.data())
b = Bits(); b.put(1, 1); b.put(2, 2); b.put(29, 5); b.put(29, 5); b.put(15, 4)
for s in ORDER: b.put(PRE[s], 3)
for l in lit286: b.code(*PRECODES[l])
b.code(*PRECODES[18]); b.put(127, 7)
save('repeat_past_end', b.data())
save('stored_bad_nlen', bytes([1, 5, 0, 0, 0]) + b'hello')
save('block_type_3', bytes([7, 0, 0]))
save('empty_stored_blocks', bytes([0, 0, 0, 0xff, 0xff]) * 3 + bytes([1, 2, 0, 0xfd, 0xff]) + b'ok')
)PY";

int RunInflate(zip::Inflater& inflater, const std::string& data, size_t piece, StringSink& sink,
               zip::InflateFormat format = zip::InflateFormat::kDeflate) {
    PieceSource src(data, piece);
    return inflater.Run(src, sink, format);
}

TEST(UnzipInflate, AgreesWithZlibOnItsStreamsAndOnEdgeCases) {
    TempDir dir;
    MakeWithPython(std::string(kSaveWithVerdict) + kBitWriter + kInflateCases, dir.path());
    zip::Inflater inflater;  // one object across streams, as across entries
    int cases = 0;
    for (auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().extension() != ".in") continue;
        ++cases;
        std::string stem = e.path().stem().string();
        std::string data = ReadFileBytes(e.path());
        bool zlib_ok = fs::exists(dir / (stem + ".out"));
        std::string expected = zlib_ok ? ReadFileBytes(dir / (stem + ".out")) : "";
        for (size_t piece : {data.size() + 1, size_t{1}, size_t{7}, size_t{8192}}) {
            SCOPED_TRACE(stem + " in pieces of " + std::to_string(piece));
            StringSink sink;
            int r = RunInflate(inflater, data, piece, sink);
            EXPECT_EQ(r == zip::kInflateOk, zlib_ok) << "result " << r;
            if (zlib_ok) {
                EXPECT_TRUE(sink.out == expected) << sink.out.size() << " vs " << expected.size();
            }
        }
    }
    EXPECT_GT(cases, 40);
}

TEST(UnzipInflate, EdgeCasesGiveTheirResultsAndNotes) {
    TempDir dir;
    MakeWithPython(std::string(kSaveWithVerdict) + kBitWriter + kInflateCases, dir.path());
    struct Case {
        const char* stem;
        int result;
        const char* note;
    } cases[] = {
        {"stored_bad_nlen", zip::kInflateBadData, ""},
        {"block_type_3", zip::kInflateBadBlockType, ""},
        {"incomplete_lit_tree", zip::kInflateBadData, "(incomplete l-tree)  "},
        {"single_distance_code", zip::kInflateOk, "(incomplete d-tree)  "},
        {"no_distances_literals", zip::kInflateOk, ""},
        {"no_distances_match", zip::kInflateBadData, ""},
        {"dyn_286_lit_30_dist", zip::kInflateOk, ""},
    };
    zip::Inflater inflater;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        StringSink sink;
        std::string data = ReadFileBytes(dir / (std::string(c.stem) + ".in"));
        EXPECT_EQ(RunInflate(inflater, data, data.size(), sink), c.result);
        EXPECT_EQ(sink.notes, c.note);
    }
}

// Python: hand-made streams of chosen matches in fixed-code blocks, and
// damaged copies of a zlib stream, written as NAME.in with zlib's verdict
// beside them (as above). Enough output that the decoder's buffer is
// flushed many times, with matches and literal runs falling across the
// flush point at varying offsets.
const char kFastPathCases[] = R"PY(

LBASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258]
LEXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DBASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
         4097, 6145, 8193, 12289, 16385, 24577]
DEXTRA = [0] * 4 + [i // 2 for i in range(2, 28)]

def fixed_block(bits, items, final):
    # items: ints (literals) and (length, distance) pairs
    bits.put(final, 1); bits.put(1, 2)
    for it in items:
        if isinstance(it, int):
            fixed_symbol(bits, it); continue
        length, dist = it
        i = max(k for k in range(29) if LBASE[k] <= length)
        if length == 258: i = 28
        fixed_symbol(bits, 257 + i); bits.put(length - LBASE[i], LEXTRA[i])
        j = max(k for k in range(30) if DBASE[k] <= dist)
        bits.code(j, 5); bits.put(dist - DBASE[j], DEXTRA[j])
    fixed_symbol(bits, 256)

rnd = random.Random(22)
lengths = [3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 257, 258]
items = [rnd.getrandbits(8) for _ in range(40)]
for rep in range(8):
    for dist in range(1, 33):
        for length in lengths:
            items.append((length, dist))
            items += [rnd.getrandbits(8) for _ in range(rnd.randint(0, 3))]
    for dist in (32768, 32767, 16385, 4097, 258, 33) if rep >= 2 else ():  # once 32 KiB are out
        items.append((258, dist)); items.append(rnd.getrandbits(8))
b = Bits()
half = len(items) // 2
fixed_block(b, items[:half], 0); fixed_block(b, items[half:], 1)
save('copies_every_distance', b.data())

# A distance one past the output's start, deep inside a long stream, and one exactly at it.
for name, back in (('far_by_one_deep', 1001), ('far_exactly_deep', 1000)):
    b = Bits()
    fixed_block(b, [rnd.getrandbits(8) for _ in range(1000)] + [(10, back)] + [65] * 3000, 1)
    save(name, b.data())

# Fixed, stored and dynamic blocks in one stream (zlib's part starts and
# ends on a byte boundary; [3, 0] is an empty final fixed block).
text = b''.join(b'line %d of the fast path\n' % i for i in range(20000))
c = zlib.compressobj(6, zlib.DEFLATED, -15)
dyn = c.compress(text) + c.flush(zlib.Z_FULL_FLUSH)
b = Bits(); fixed_block(b, list(text[:3000]) + [(258, 3000)] * 20, 0)
b.put(0, 3); b.b += [0] * (-len(b.b) % 8)
raw = bytes(rnd.getrandbits(8) for _ in range(5000))
b.put(len(raw), 16); b.put(len(raw) ^ 0xffff, 16)
for x in raw: b.put(x, 8)
save('fixed_stored_dynamic', b.data() + dyn + bytes([3, 0]))

# Damaged copies of a level-6 stream: a flipped bit (the codes mostly fall
# back into step: other bytes, still a stream), overwritten runs of bytes,
# some of them in a block's code tables.
mixed = text[:200000] + bytes(rnd.getrandbits(8) for _ in range(30000)) + text[:50000]
good = zlib.compress(mixed, 6)[2:-4]
for k in range(40):
    bad = bytearray(good)
    pos = rnd.randrange(len(bad)) if k % 4 else rnd.randrange(60)
    if k % 3 == 0: bad[pos] ^= 1 << rnd.randrange(8)
    else: bad[pos:pos + (4 if k % 3 == 1 else 64)] = bytes(rnd.getrandbits(8) for _ in range(4 if k % 3 == 1 else 64))
    save('damaged_%02d' % k, bytes(bad))
)PY";

// The fast loop runs wherever a piece holds 8 bytes or more; these streams
// and piece sizes put every boundary between it and the careful step (a
// piece ending at each offset of a refill word, the end of the data) under
// long matches, short periods and the buffer's flush point. Where zlib
// accepts a stream, ours gives the same bytes; where zlib refuses one, ours
// does too, unless it only noted an incomplete distance code (accepted here
// on purpose, as before).
TEST(UnzipInflate, FastPathAgreesWithZlibAcrossPiecesAndDamage) {
    TempDir dir;
    MakeWithPython(std::string(kSaveWithVerdict) + kBitWriter + kFastPathCases, dir.path());
    zip::Inflater inflater;
    int cases = 0;
    for (auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().extension() != ".in") continue;
        ++cases;
        std::string stem = e.path().stem().string();
        std::string data = ReadFileBytes(e.path());
        bool zlib_ok = fs::exists(dir / (stem + ".out"));
        std::string expected = zlib_ok ? ReadFileBytes(dir / (stem + ".out")) : "";
        std::vector<size_t> pieces{data.size()};
        if (stem.rfind("damaged", 0) != 0)
            for (size_t piece : {7, 8, 9, 15, 16, 17, 4096}) pieces.push_back(piece);
        for (size_t piece : pieces) {
            SCOPED_TRACE(stem + " in pieces of " + std::to_string(piece));
            StringSink sink;
            int r = RunInflate(inflater, data, piece, sink);
            if (zlib_ok) {
                EXPECT_EQ(r, zip::kInflateOk);
                EXPECT_TRUE(sink.out == expected) << sink.out.size() << " vs " << expected.size();
            } else if (sink.notes.find("(incomplete d-tree)") == std::string::npos) {
                EXPECT_NE(r, zip::kInflateOk);
            }
        }
        // Into room the sink lends: room for all of it, and room that runs
        // short after the first chunk, where decoding moves to the window.
        for (size_t room : {std::max<size_t>(expected.size() + 66000, 200000), size_t{131072 + 300}}) {
            SCOPED_TRACE(stem + " into lent room of " + std::to_string(room));
            LendingSink sink(room);
            int r = RunInflate(inflater, data, 4096, sink);
            if (zlib_ok) {
                EXPECT_EQ(r, zip::kInflateOk);
                EXPECT_TRUE(sink.out == expected) << sink.out.size() << " vs " << expected.size();
                if (room >= expected.size() + 66000) {
                    EXPECT_EQ(sink.in_place, expected.size());
                } else {
                    EXPECT_GE(sink.in_place, std::min<size_t>(expected.size(), 131072));
                }
            } else if (sink.notes.find("(incomplete d-tree)") == std::string::npos) {
                EXPECT_NE(r, zip::kInflateOk);
            }
        }
    }
    EXPECT_EQ(cases, 44);
    EXPECT_TRUE(fs::exists(dir / "far_by_one_deep.err"));  // the oracle agrees these are the cases meant
    EXPECT_TRUE(fs::exists(dir / "far_exactly_deep.out"));
}

// A Deflate stream ends with the end code of its final block, which reaches into the last byte.
// Any shorter prefix therefore lacks part of it and must be refused, even if much output has been
// written by then.
TEST(UnzipInflate, EveryTruncationIsBadData) {
    TempDir dir;
    MakeWithPython("c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                   "open(out, 'wb').write(c.compress(b''.join(b'row %d\\n' % i for i in range(400))) + c.flush())\n",
                   dir / "s");
    std::string data = ReadFileBytes(dir / "s");
    zip::Inflater inflater;
    for (size_t cut = 0; cut < data.size(); ++cut) {
        // A copy and not a shorter length over the same string: the stream's next bytes must not
        // lie behind the cut, where reading too far would find them.
        std::string part = data.substr(0, cut);
        // The + 1 keeps the piece size above zero for a cut at 0, where the source has nothing to
        // hand out.
        for (size_t piece : {size_t{5}, cut + 1}) {  // the careful step alone; the fast loop up to the cut
            StringSink sink;
            EXPECT_EQ(RunInflate(inflater, part, piece, sink), zip::kInflateBadData) << "cut at " << cut;
        }
    }
}

// Python: a Deflate64 stream made here (d64.in) and the bytes it stands for
// (d64.out), worked out by copying as the format says, and the stream in
// an archive (d64.zip) for 7-Zip to check. It holds what 7-Zip's own
// encoder never writes: 70,000 bytes of history in stored blocks, then in a
// fixed and two dynamic blocks (with all 32 distance codes) matches of up
// to 65538 bytes (length code 285 with its 16 extra bits, also for short
// lengths) at distances up to 65536 (codes 30 and 31), the last block with
// pairs of the most bits the format allows.
const char kDeflate64Stream[] = R"PY(
LBASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3]
LEXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [16]
DBASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
         4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153]
DEXTRA = [0] * 4 + [i // 2 for i in range(2, 30)]
plain = bytearray()
def copy(length, dist):
    assert 0 < dist <= min(len(plain), 65536) and 3 <= length <= 65538
    for _ in range(length): plain.append(plain[-dist])
def pair_symbols(length, dist, long=False):  # ('l'/'d', symbol, (extra value, bits)) for dynamic()
    copy(length, dist)
    i = 28 if long or length > 258 else max(k for k in range(28) if LBASE[k] <= length)
    j = max(k for k in range(32) if DBASE[k] <= dist)
    return [('l', 257 + i, (length - LBASE[i], LEXTRA[i])), ('d', j, (dist - DBASE[j], DEXTRA[j]))]
rnd = random.Random(64)
b = Bits()
for n in (40000, 30000):
    part = bytes(rnd.getrandbits(8) for _ in range(n))
    plain += part
    b.put(0, 3); b.b += [0] * (-len(b.b) % 8); b.put(n, 16); b.put(n ^ 0xffff, 16)
    for x in part: b.put(x, 8)
b.put(0, 1); b.put(1, 2)
for length, dist, long in ((65538, 65536, 0), (300, 40000, 0), (3, 1, 1), (258, 32768, 0), (259, 32769, 0),
                           (1000, 49153, 0), (5000, 65535, 0), (70, 3, 1), (65538, 1, 0), (4, 65536, 0)):
    for kind, v, extra in pair_symbols(length, dist, long):
        if kind == 'l': fixed_symbol(b, v)
        else: b.code(v, 5)
        b.put(*extra)
    v = rnd.getrandbits(8); plain.append(v); fixed_symbol(b, v)
fixed_symbol(b, 256)
lit286 = [8] * 226 + [9] * 60
symbols = [('l', 65, None)]; plain.append(65)
for length, dist in ((4000, 65536), (3, 32769), (65538, 49999), (17, 2)):
    symbols += pair_symbols(length, dist)
symbols.append(('l', 256, None))
dynamic(b, lit286, [5] * 32, symbols, final=0)
# Codes of 1 to 15 bits, 285 and distance 31 among the 15-bit ones: each
# pair takes 15 + 16 + 15 + 14 = 60 bits, after literals of 1 and 4 bits
# that shift where it starts against the refills.
lit, dist = [0] * 286, [0] * 32
for i, sym in enumerate([65, 256, 257] + list(range(66, 77)) + [284, 285]): lit[sym] = min(i + 1, 15)
for i, sym in enumerate(list(range(14)) + [30, 31]): dist[sym] = min(i + 1, 15)
symbols = []
for k in range(40):
    for _ in range(k % 9): symbols.append(('l', 65, None)); plain.append(65)
    if k % 2: symbols.append(('l', 66, None)); plain.append(66)
    symbols += pair_symbols(3 + k, 65536 - k, long=True)
symbols.append(('l', 256, None))
dynamic(b, lit, dist, symbols, pre=[5] * 16 + [0, 0, 1])
open(os.path.join(out, 'd64.in'), 'wb').write(b.data())
open(os.path.join(out, 'd64.out'), 'wb').write(plain)
hand_zip(os.path.join(out, 'd64.zip'), [('d64.bin', 9, b.data(), bytes(plain))])
)PY";

// Deflate64's long lengths and far distances, on a stream 7-Zip agrees
// with, in pieces of every size the refills meet; cut anywhere, it is bad
// data; read as plain Deflate, its far distance codes are refused.
TEST(UnzipInflate, Deflate64LongMatchesAndFarDistances) {
    TempDir dir;
    MakeWithPython(std::string(kPythonHandZip) + kBitWriter + kDeflate64Stream, dir.path());
    const std::string data = ReadFileBytes(dir / "d64.in"), expected = ReadFileBytes(dir / "d64.out");
    if (HaveProgram("7zz")) {
        auto x = RunCommand({"7zz", "x", "-y", "-o" + (dir / "x").string(), (dir / "d64.zip").string()});
        ASSERT_EQ(x.exit_code, 0) << x.output;
        EXPECT_TRUE(ReadFileBytes(dir / "x" / "d64.bin") == expected) << "7-Zip reads the stream otherwise";
    }
    zip::Inflater inflater;
    for (size_t piece : {data.size(), size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16},
                         size_t{17}, size_t{4096}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        StringSink sink;
        EXPECT_EQ(RunInflate(inflater, data, piece, sink, zip::InflateFormat::kDeflate64), zip::kInflateOk);
        EXPECT_TRUE(sink.out == expected) << sink.out.size() << " vs " << expected.size();
    }
    for (size_t room : {expected.size() + 66000, size_t{200000}}) {
        SCOPED_TRACE("into lent room of " + std::to_string(room));
        LendingSink sink(room);
        EXPECT_EQ(RunInflate(inflater, data, 4096, sink, zip::InflateFormat::kDeflate64), zip::kInflateOk);
        EXPECT_TRUE(sink.out == expected) << sink.out.size() << " vs " << expected.size();
        if (room > expected.size()) {
            EXPECT_EQ(sink.in_place, expected.size());
        } else {
            EXPECT_GE(sink.in_place, 131072u);
        }
    }
    StringSink as_deflate;
    EXPECT_EQ(RunInflate(inflater, data, data.size(), as_deflate), zip::kInflateBadData);

    // Every cut in the coded blocks (the stored bytes before them are plain copies).
    for (size_t cut = 70000 + 10; cut < data.size(); ++cut) {
        std::string part = data.substr(0, cut);
        for (size_t piece : {size_t{5}, cut + 1}) {
            StringSink sink;
            EXPECT_EQ(RunInflate(inflater, part, piece, sink, zip::InflateFormat::kDeflate64), zip::kInflateBadData)
                << "cut at " << cut;
        }
    }
}

// Random prefix codes, complete and with one code left out, at the main
// widths in use: every 16-bit input decodes to the symbol whose code it
// starts with, or to an invalid entry where no code fits. The table is
// filled with a stale pattern first, as a reused one is: a complete code
// must overwrite every entry it can reach.
TEST(UnzipDecodeTable, EveryInputDecodesToItsCode) {
    // The fixed seed makes each run check the same 60 codes, and a failure's round number leads
    // back to its code.
    std::mt19937 rng(22);
    for (int round = 0; round < 60; ++round) {
        // Split random codes until there are 2-288 (a complete code at every step).
        std::vector<uint8_t> lengths{1, 1};
        // 2 to 288 symbols, since rng() % 287 is at most 286.
        const size_t count = 2 + rng() % 287;
        // Each split replaces one code of length L by two of length L + 1, which take up the same
        // share of the code space, so the code stays complete. From {1, 1}, splitting the first
        // gives {2, 1, 2}: 1/4 + 1/2 + 1/4 = 1.
        while (lengths.size() < count) {
            size_t i = rng() % lengths.size();
            // 15 bits is Deflate's limit for a code. The loop still comes to an end, because a
            // complete code with nothing shorter than 15 bits would need 32768 symbols, far more
            // than 288.
            if (lengths[i] >= 15) continue;
            ++lengths[i];
            lengths.push_back(lengths[i]);
        }
        // Without this, the order of the symbols would follow the order of the splits; now long
        // and short codes lie anywhere in the alphabet.
        std::shuffle(lengths.begin(), lengths.end(), rng);
        const bool complete = round % 3 != 0;
        // Rounds 0, 3, 6 and so on lose one of their longest codes. A length of 0 means the symbol
        // has no code, which leaves the smallest gap this code can have, the hardest to notice.
        if (!complete) lengths[std::max_element(lengths.begin(), lengths.end()) - lengths.begin()] = 0;
        const unsigned n = static_cast<unsigned>(lengths.size());

        // The canonical codes, read least significant bit first: expected[x] for every 16-bit input.
        std::vector<int> expected(65536, -1);
        // Codes of one length count up in symbol order, and the next length goes on from there
        // with a 0 bit added. Lengths {2, 1, 2} give symbol 1 the code 0, symbol 0 the code 10 and
        // symbol 2 the code 11.
        unsigned code = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            for (unsigned sym = 0; sym < n; ++sym) {
                if (lengths[sym] != len) continue;
                unsigned rev = 0;
                // Deflate sends a code's first bit lowest, so the bits are turned round before
                // they can be compared with an input word: 10 becomes 01, the number 1.
                for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1) << (len - 1 - b);
                // The bits above the code are free, so the symbol goes to each input with these
                // low bits. For the number 1 with two bits these are 1, 5, 9 and so on.
                for (unsigned x = rev; x < 65536; x += 1u << len) expected[x] = static_cast<int>(sym);
                ++code;
            }
            code <<= 1;
        }
        std::vector<uint32_t> symbols(n);
        // The entries carry only the symbol number; the length is given as 0 here and is expected
        // in the finished entry's low byte, filled in by the builder.
        for (unsigned i = 0; i < n; ++i) symbols[i] = zip::MakeEntry(i, 0, 0);
        for (unsigned main_bits : {7u, 8u, 11u}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", main bits " + std::to_string(main_bits));
            // Deliberately roomy, so that the size limit plays no part: the main table plus 2^(16
            // - main_bits) entries for each symbol. With 7 main bits and 288 symbols that is 128 +
            // 288 * 512 = 147584.
            const unsigned capacity = (1u << main_bits) + n * (1u << (16 - main_bits));
            // The stale symbol 0x1234 is 4660, above the highest real one, 287, so an entry left
            // over from before cannot pass for a correct one.
            std::vector<uint32_t> table(capacity, zip::MakeEntry(0x1234, 0, zip::kEntryLiteral) | 3);
            int r = zip::BuildDecodeTable(lengths.data(), n, symbols.data(), main_bits, table.data(), capacity);
            ASSERT_EQ(r, complete ? zip::kTableComplete : zip::kTableIncomplete);
            int wrong = 0;
            // Mismatches are counted and reported once per table, since one wrong entry can spoil
            // thousands of inputs. Sixteen bits hold the longest code, 15 bits, whole.
            for (unsigned x = 0; x < 65536; ++x) {
                uint32_t e = zip::LookupEntry(table.data(), main_bits, x);
                // Where no code fits, the entry must be marked invalid. Elsewhere it must not be,
                // and must hold the symbol in its upper half and the code's length in its low
                // byte; a wrong length would shift everything read after it.
                bool ok = expected[x] < 0 ? (e & zip::kEntryInvalid) != 0
                                          : !(e & zip::kEntryInvalid) && (e >> 16) == unsigned(expected[x]) &&
                                                (e & 0xff) == lengths[expected[x]];
                wrong += !ok;
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Explode and Unshrink
// ---------------------------------------------------------------------------

TEST(UnzipExplode, RawStreamWith4KDictionaryAndTwoTrees) {
    std::string data = ReadFileBytes(FixturePath("zip/z2_implode_hamlet_256.bin"));
    std::string expected = ReadFileBytes(FixturePath("zip/z2_implode_hamlet_256.out"));
    zip::MemorySource src(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    StringSink sink;
    uint64_t used = 0;
    // Flags 0 stand for the 4K dictionary and no literal tree. The output size, 256, has to be
    // given because an imploded stream has no end code.
    EXPECT_EQ(zip::Explode(src, sink, 0, 256, static_cast<uint32_t>(data.size()), &used), zip::kExplodeOk);
    EXPECT_EQ(sink.out, expected);
    // The decoder must also report that it used up the whole input, no more and no less.
    EXPECT_EQ(used, data.size());
}

TEST(UnzipExplode, DamagedTreesAndTruncationNeverSucceedSilently) {
    std::string data = ReadFileBytes(FixturePath("zip/z2_implode_hamlet_256.bin"));
    std::string expected = ReadFileBytes(FixturePath("zip/z2_implode_hamlet_256.out"));
    // A tree starts with its number of bytes minus one. Each byte then gives a count of codes
    // minus one in its high half and their length minus one in its low half, so 0xf5 is 16 codes
    // of 6 bits and four of these fill a tree of 64. With 0xf7 for the first, 16 codes of 8 bits
    // and 48 of 6 cover only 13/16 of the code space. The strings state their size because some
    // contain zero bytes.
    struct Case {
        std::string bytes;
        int result;
    } cases[] = {
        {std::string("\x00\x0f", 2), zip::kExplodeBadLengths},              // 16 codes where 64 are needed
        {std::string("\x01\xf5\xf5\x00", 4), zip::kExplodeBadLengths},      // 32 of 64, then cut
        {std::string("\x04\xf5\xf5\xf5\xf5\xf5", 6), zip::kExplodeBadLengths},  // 80 codes: a run past the table
        {std::string("\x03\xf0\xf5\xf5\xf5", 5), zip::kExplodeBadTable},    // 16 one-bit codes: over-subscribed
        {std::string("\x03\xf7\xf5\xf5\xf5", 5), zip::kExplodeIncompleteTable},
    };
    for (const Case& c : cases) {
        zip::MemorySource src(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        StringSink sink;
        uint64_t used;
        // The declared 100 bytes of output play no part, since each case must already fail while
        // its first tree is read.
        EXPECT_EQ(zip::Explode(src, sink, 0, 100, static_cast<uint32_t>(c.bytes.size()), &used), c.result);
    }
    // Cuts at every third byte, from an empty input on, fall inside the trees as well as inside
    // the coded data.
    for (size_t cut = 0; cut < data.size(); cut += 3) {
        zip::MemorySource src(reinterpret_cast<const uint8_t*>(data.data()), cut);
        StringSink sink;
        uint64_t used;
        // The result is not looked at here. What is checked is that a cut stream does not give the
        // full text and that the output stays within the declared 256 bytes.
        zip::Explode(src, sink, 0, 256, static_cast<uint32_t>(cut), &used);
        EXPECT_NE(sink.out, expected) << cut;
        EXPECT_LE(sink.out.size(), 256u);
    }
    // Compressed bytes left over: the size mismatch is reported.
    std::string longer = data + "XYZ";
    zip::MemorySource src(reinterpret_cast<const uint8_t*>(longer.data()), longer.size());
    StringSink sink;
    uint64_t used = 0;
    EXPECT_EQ(zip::Explode(src, sink, 0, 256, static_cast<uint32_t>(longer.size()), &used), zip::kExplodeSizeMismatch);
    // The count excludes the three extra bytes: decoding stops when 256 bytes are out, not when
    // the input ends.
    EXPECT_EQ(used, data.size());
}

TEST(UnzipUnshrink, ArbitraryCodeStreamsEndWithBoundedOutput) {
    // Random codes include codes not yet defined, control codes with unknown
    // operations and partial clears at any point.
    uint32_t x = 99;
    for (int round = 0; round < 200; ++round) {
        std::string codes(64 + round * 13, '\0');
        for (char& c : codes) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
        zip::MemorySource src(reinterpret_cast<const uint8_t*>(codes.data()), codes.size());
        StringSink sink;
        const int result = zip::Unshrink(src, sink);
        EXPECT_TRUE(result == zip::kUnshrinkOk || result == zip::kUnshrinkBadData) << result;
        EXPECT_LE(sink.out.size(), codes.size() * 8 / 9 * 8192);
    }
}

// 9-bit codes packed least significant bit first, as Shrink writes them.
std::string NineBitCodes(std::initializer_list<unsigned> codes) {
    std::string out;
    uint32_t buffer = 0;
    unsigned count = 0;
    for (unsigned code : codes) {
        buffer |= code << count;
        for (count += 9; count >= 8; count -= 8, buffer >>= 8) out += static_cast<char>(buffer & 0xff);
    }
    if (count) out += static_cast<char>(buffer);
    return out;
}

TEST(UnzipUnshrink, DamageIsReportedAfterTheBytesBeforeIt) {
    struct Case {
        const char* what;
        std::string codes;
        int result;
        std::string out;
    } cases[] = {
        {"a clean stream", NineBitCodes({'A', 257, 'B'}), zip::kUnshrinkOk, "AAAB"},
        {"a first code that is no byte", NineBitCodes({300, 'A'}), zip::kUnshrinkBadData, ""},
        {"an unknown control operation", NineBitCodes({'A', 256, 3, 'B'}), zip::kUnshrinkBadData, "A"},
        // 257 is freed by the partial clear, then defined as itself plus 'A'.
        {"a code linked to itself", NineBitCodes({'A', 257, 256, 2, 257, 257}), zip::kUnshrinkBadData, "AAAAAA"},
    };
    for (const Case& c : cases) {
        zip::MemorySource src(reinterpret_cast<const uint8_t*>(c.codes.data()), c.codes.size());
        StringSink sink;
        EXPECT_EQ(zip::Unshrink(src, sink), c.result) << c.what;
        EXPECT_EQ(sink.out, c.out) << c.what;
    }
}

// Real PKZIP-era and Unix-made samples, checked entry by entry against the CRCs they carry.
TEST(UnzipLegacyMethods, SamplesTestCleanAndExtractToTheKnownContent) {
    struct Case {
        const char* archive;
        int entries;
    } cases[] = {
        {"zip/cc_SHRUNK.ZIP", 2},               // shrink
        {"zip/sc_Zip.shrink.zip", 3},           // shrink with partial clears (TEST.EXE)
        {"zip/z2_shrink.zip", 1},
        {"zip/cc_imploding-4Kdict-2trees.zip", 1},
        {"zip/cc_imploding-8Kdict-3trees.zip", 1},
        {"zip/la_test_compat_zip_implode_realloc.zip", 3},  // flag bit 13 set as well
        {"zip/z2_implode.zip", 1},
        {"zip/cc_moby-imploded.zip", 135},      // 134 imploded and 1 shrunk, Unix-made
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        RecordingHost rec;
        EXPECT_EQ(TestArchive(FixturePath(c.archive), rec), zip::kUnzipOk) << rec.output;
        size_t oks = 0;
        // Counts the entries reported as OK, so that a run which passes over some of them is
        // noticed even if its overall result is good.
        for (size_t p = rec.output.find(" OK\n"); p != std::string::npos; p = rec.output.find(" OK\n", p + 1)) ++oks;
        EXPECT_EQ(oks, static_cast<size_t>(c.entries));
    }
    TempDir dir;
    // A new recorder for each extraction, so that a message is looked for only among those of its
    // own run.
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(FixturePath("zip/z2_shrink.zip"), dir.path(), rec), zip::kUnzipOk) << rec.output;
    EXPECT_EQ(ReadFileBytes(dir / "FIRST.TXT"), ReadFileBytes(FixturePath("zip/z2_first.txt")));
    EXPECT_TRUE(rec.Said("unshrinking: FIRST.TXT")) << rec.output;
    RecordingHost rec2;
    EXPECT_EQ(ExtractArchive(FixturePath("zip/cc_SHRUNK.ZIP"), dir.path(), rec2), zip::kUnzipOk);
    EXPECT_EQ(ReadFileBytes(dir / "TEST2.XML"), ReadFileBytes(FixturePath("zip/cc_test2.xml")));
    RecordingHost rec3;
    EXPECT_EQ(ExtractArchive(FixturePath("zip/z2_implode.zip"), dir.path(), rec3), zip::kUnzipOk);
    // The same reference text as for the shrunk sample above, so both methods are held to one
    // content.
    EXPECT_EQ(ReadFileBytes(dir / "first.txt"), ReadFileBytes(FixturePath("zip/z2_first.txt")));
    EXPECT_TRUE(rec3.Said("  exploding: first.txt")) << rec3.output;
}

// Python: a small Implode encoder (greedy matches, fixed-length Shannon-Fano
// trees) writing one imploded entry with the general-purpose flags given.
const char kImplodeEncoder[] = R"PY(
flags = int(sys.argv[2])
big, lit_tree = flags & 2, flags & 4
low, minm, dictsize = (7 if big else 6), (3 if lit_tree else 2), (8192 if big else 4096)
data = b''.join(b'%05d lorem ipsum dolor sit amet %s\n' % (i * 7919 % 100000, b'x' * (i % 13)) for i in range(200))
bits = []
def put(v, n): bits.extend((v >> i) & 1 for i in range(n))
def sf(sym, n): c = ~sym & ((1 << n) - 1); bits.extend((c >> (n - 1 - i)) & 1 for i in range(n))
out = bytearray()
if lit_tree: out += bytes([15] + [0xF7] * 16)        # 256 codes of 8 bits
out += bytes([3] + [0xF5] * 4) * 2                     # lengths, distances: 64 codes of 6 bits
i = 0
while i < len(data):
    best, bd = 0, 0
    for dist in range(1, min(i, dictsize) + 1):
        n = 0
        while i + n < len(data) and n < minm + 63 + 255 and data[i + n] == data[i - dist + n]: n += 1
        if n > best: best, bd = n, dist
    if best >= minm:
        put(0, 1); d = bd - 1; put(d & ((1 << low) - 1), low); sf(d >> low, 6)
        l = best - minm
        sf(min(l, 63), 6)
        if l >= 63: put(l - 63, 8)
        i += best
    else:
        put(1, 1)
        if lit_tree: sf(data[i], 8)
        else: put(data[i], 8)
        i += 1
bits += [0] * (-len(bits) % 8)
out += bytes(sum(bits[j + k] << k for k in range(8)) for j in range(0, len(bits), 8))
crc, name = zlib.crc32(data), b'implode.txt'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 10, flags, 6, 0, 0x21, crc, len(out), len(data), len(name), 0)
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 10, 10, flags, 6, 0, 0x21, crc, len(out), len(data),
                      len(name), 0, 0, 0, 0, 0, 0)
body = local + name + out
cd = central + name
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cd), len(body), 0)
open(out_path, 'wb').write(body + cd + end)
open(out_path + '.txt', 'wb').write(data)
)PY";

// Flag 2 selects the 8K dictionary, with 7 low distance bits in place of 6: 64 codes times 128 is
// 8192, times 64 is 4096. Flag 4 adds the literal tree and raises the shortest match from 2 to 3.
// The loop covers all four combinations.
TEST(UnzipExplode, DictionaryAndTreeCombinationsWithoutSamples) {
    TempDir dir;
    for (int flags : {0, 2, 4, 6}) {
        SCOPED_TRACE(flags);
        fs::path a = dir / ("implode" + std::to_string(flags) + ".zip");
        // The line put in front saves the path under another name, because the encoder reuses the
        // name out for its byte buffer.
        MakeWithPython(std::string("out_path = out\n") + kImplodeEncoder, a, {std::to_string(flags)});
        // The outside check runs only where 7-Zip is installed. Without it, the comparison with
        // the encoder's own input still stands.
        if (HaveProgram("7zz")) {
            auto seven = RunCommand({"7zz", "t", a.string()});
            EXPECT_EQ(seven.exit_code, 0) << seven.output;  // the encoder is right, by an independent reader
        }
        // A fresh directory for each round, since all four archives hold an entry named
        // implode.txt.
        TempDir out;
        RecordingHost rec;
        EXPECT_EQ(ExtractArchive(a, out.path(), rec), zip::kUnzipOk) << rec.output;
        // The encoder writes its uncompressed input beside the archive, under the archive's name
        // with .txt added.
        EXPECT_EQ(ReadFileBytes(out / "implode.txt"), ReadFileBytes(a.string() + ".txt"));
    }
}

// An LZMA entry that says it has an end marker decodes wherever the reader's
// pieces split it, also when the marker comes alone after the data's last
// byte (liblzma, told the size as well, refused that split).
TEST(UnzipLzma, EndMarkerAfterAnyPieceSplit) {
    TempDir dir;
    MakeWithPython(R"PY(
import lzma
text = b''.join(b'%d words of text\n' % (i % 977) for i in range(20000))
f = [{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 16}]
props = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack('<I', 1 << 16)  # pb 2, lp 0, lc 3
open(out, 'wb').write(b'\x10\x02\x05\x00' + props + lzma.compress(text, lzma.FORMAT_RAW, filters=f))
open(out + '.txt', 'wb').write(text)
)PY",
                   dir / "lzma");
    const std::string packed = ReadFileBytes(dir / "lzma");
    const std::string text = ReadFileBytes(dir / "lzma.txt");
    for (size_t last = 1; last <= 16; ++last) {
        SCOPED_TRACE(last);
        PieceSource src(packed, packed.size() - last);
        StringSink sink;
        EXPECT_EQ(zip::DecodeStream(zip::kMethodLzma, src, sink, text.size(), 2), zip::kStreamOk);
        EXPECT_TRUE(sink.out == text);
    }
}

}  // namespace
}  // namespace kx::test
