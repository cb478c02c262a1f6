// The decoders against outside oracles: Inflate against zlib (through
// Python) on zlib's own streams and on hand-made edge-case streams; Explode
// and Unshrink on real PKZIP-era samples and on small imploded entries made
// here and checked by 7-Zip.
#include <gtest/gtest.h>

#include <algorithm>

#include "unzip_test_support.h"
#include "zip/decoders.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Hands out the data in pieces of a fixed size, as the archive reader does at its buffer ends.
class PieceSource : public zip::ByteSource {
public:
    PieceSource(const std::string& data, size_t piece) : data_(data), piece_(piece) {}
    bool Next(const uint8_t** data, size_t* length) override {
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
    void Note(const char* text) override { notes += text; }
    std::string out, notes;
};

// Python: writes NAME.in (a raw Deflate stream) and NAME.out (zlib's
// output) or NAME.err (zlib refused it). Streams from zlib's compressor in
// several settings, and hand-made blocks for the edge cases.
const char kInflateCases[] = R"PY(
import random
d = out
def save(name, data):
    open(os.path.join(d, name + '.in'), 'wb').write(data)
    try:
        r = zlib.decompress(data, -15)
        open(os.path.join(d, name + '.out'), 'wb').write(r)
    except zlib.error:
        open(os.path.join(d, name + '.err'), 'wb').write(b'')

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

class Bits:
    def __init__(self): self.b = []
    def put(self, v, n): self.b += [(v >> i) & 1 for i in range(n)]
    def code(self, c, n): self.b += [(c >> (n - 1 - i)) & 1 for i in range(n)]
    def data(self):
        b = self.b + [0] * (-len(self.b) % 8)
        return bytes(sum(b[i + k] << k for k in range(8)) for i in range(0, len(b), 8))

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

def dynamic(bits, lit, dist, symbols, final=1, tail=None):
    bits.put(final, 1); bits.put(2, 2)
    bits.put(len(lit) - 257, 5); bits.put(len(dist) - 1, 5); bits.put(15, 4)
    for s in ORDER: bits.put(PRE[s], 3)
    for l in lit + dist: bits.code(*PRECODES[l])
    if tail: tail(bits)
    lc, dc = canonical(lit), canonical(dist)
    for kind, v, extra in symbols:
        bits.code(*(lc if kind == 'l' else dc)[v])
        if extra: bits.put(*extra)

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

int RunInflate(zip::Inflater& inflater, const std::string& data, size_t piece, StringSink& sink) {
    PieceSource src(data, piece);
    return inflater.Run(src, sink);
}

TEST(UnzipInflate, AgreesWithZlibOnItsStreamsAndOnEdgeCases) {
    TempDir dir;
    MakeWithPython(kInflateCases, dir.path());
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
    MakeWithPython(kInflateCases, dir.path());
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

TEST(UnzipInflate, EveryTruncationIsBadData) {
    TempDir dir;
    MakeWithPython("c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
                   "open(out, 'wb').write(c.compress(b''.join(b'row %d\\n' % i for i in range(400))) + c.flush())\n",
                   dir / "s");
    std::string data = ReadFileBytes(dir / "s");
    zip::Inflater inflater;
    for (size_t cut = 0; cut < data.size(); ++cut) {
        StringSink sink;
        std::string part = data.substr(0, cut);
        EXPECT_EQ(RunInflate(inflater, part, 5, sink), zip::kInflateBadData) << "cut at " << cut;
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
    EXPECT_EQ(zip::Explode(src, sink, 0, 256, static_cast<uint32_t>(data.size()), &used), zip::kExplodeOk);
    EXPECT_EQ(sink.out, expected);
    EXPECT_EQ(used, data.size());
}

TEST(UnzipExplode, DamagedTreesAndTruncationNeverSucceedSilently) {
    std::string data = ReadFileBytes(FixturePath("zip/z2_implode_hamlet_256.bin"));
    std::string expected = ReadFileBytes(FixturePath("zip/z2_implode_hamlet_256.out"));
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
        EXPECT_EQ(zip::Explode(src, sink, 0, 100, static_cast<uint32_t>(c.bytes.size()), &used), c.result);
    }
    for (size_t cut = 0; cut < data.size(); cut += 3) {
        zip::MemorySource src(reinterpret_cast<const uint8_t*>(data.data()), cut);
        StringSink sink;
        uint64_t used;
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
        EXPECT_EQ(zip::Unshrink(src, sink), 0);
        EXPECT_LE(sink.out.size(), codes.size() * 8 / 9 * 8192);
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
        for (size_t p = rec.output.find(" OK\n"); p != std::string::npos; p = rec.output.find(" OK\n", p + 1)) ++oks;
        EXPECT_EQ(oks, static_cast<size_t>(c.entries));
    }
    TempDir dir;
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(FixturePath("zip/z2_shrink.zip"), dir.path(), rec), zip::kUnzipOk) << rec.output;
    EXPECT_EQ(ReadFileBytes(dir / "FIRST.TXT"), ReadFileBytes(FixturePath("zip/z2_first.txt")));
    EXPECT_TRUE(rec.Said("unshrinking: FIRST.TXT")) << rec.output;
    RecordingHost rec2;
    EXPECT_EQ(ExtractArchive(FixturePath("zip/cc_SHRUNK.ZIP"), dir.path(), rec2), zip::kUnzipOk);
    EXPECT_EQ(ReadFileBytes(dir / "TEST2.XML"), ReadFileBytes(FixturePath("zip/cc_test2.xml")));
    RecordingHost rec3;
    EXPECT_EQ(ExtractArchive(FixturePath("zip/z2_implode.zip"), dir.path(), rec3), zip::kUnzipOk);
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

TEST(UnzipExplode, DictionaryAndTreeCombinationsWithoutSamples) {
    TempDir dir;
    for (int flags : {0, 2, 4, 6}) {
        SCOPED_TRACE(flags);
        fs::path a = dir / ("implode" + std::to_string(flags) + ".zip");
        MakeWithPython(std::string("out_path = out\n") + kImplodeEncoder, a, {std::to_string(flags)});
        if (HaveProgram("7zz")) {
            auto seven = RunCommand({"7zz", "t", a.string()});
            EXPECT_EQ(seven.exit_code, 0) << seven.output;  // the encoder is right, by an independent reader
        }
        TempDir out;
        RecordingHost rec;
        EXPECT_EQ(ExtractArchive(a, out.path(), rec), zip::kUnzipOk) << rec.output;
        EXPECT_EQ(ReadFileBytes(out / "implode.txt"), ReadFileBytes(a.string() + ".txt"));
    }
}

}  // namespace
}  // namespace kx::test
