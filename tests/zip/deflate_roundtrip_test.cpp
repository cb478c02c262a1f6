// The deflater's output, inflated by Python's zlib (a decoder nobody here
// wrote) and by our own inflater, must give back the input at every level;
// plus the decisions the level table and the block writer make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "zip/decoders.h"
#include "zip/deflate.h"
#include "zip/zip_writer_support.h"

namespace kx::zip {
namespace {

using kx::test::RunPython;
using kx::test::TempDir;
using kx::test::WriteFileBytes;
using kx::zip::test::RandomBytes;

std::string Text(size_t n) {
    static const char* words[] = {"archive ", "signature ", "entry ", "window ", "the ", "of ",
                                  "compressed\n", "deflate ", "block ", "Kestrix ", "42 ", "\t"};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) s += words[rng() % 12];
    s.resize(n);
    return s;
}

// Skewed literals whose optimal Huffman tree is deeper than 15 bits: byte
// k appears fib(k) times, shuffled.
std::string FibonacciBytes() {
    std::string s;
    uint32_t a = 1, b = 1;
    for (int k = 0; k < 21; ++k) {
        s.append(a, static_cast<char>('A' + k));
        uint32_t c = a + b;
        a = b;
        b = c;
    }
    std::mt19937 rng(3);
    std::shuffle(s.begin(), s.end(), rng);
    return s;
}

// Random bytes with stretches copied from earlier: {position, distance,
// length} each.
struct Copy {
    size_t at, distance, length;
};
std::string RandomWithCopies(size_t n, uint32_t seed, std::initializer_list<Copy> copies) {
    std::string s = RandomBytes(n, seed);
    for (const Copy& c : copies)
        for (size_t i = 0; i < c.length; ++i) s[c.at + i] = s[c.at + i - c.distance];
    return s;
}

// Three-byte tokens, each followed by one of many separators: nearly every
// match is three bytes long, the kind only the near short matches find.
std::string ThreeByteTokens(size_t n) {
    std::mt19937 rng(17);
    std::vector<std::string> tokens;
    for (int i = 0; i < 40; ++i) tokens.push_back({char('a' + rng() % 26), char('a' + rng() % 26), char('a' + rng() % 26)});
    std::string s;
    while (s.size() < n) s += tokens[rng() % tokens.size()] + static_cast<char>(0x80 + rng() % 128);
    s.resize(n);
    return s;
}

// Text and three-byte tokens by turns, 20,000 bytes each: blocks end where
// the kind changes, in the middle of the symbols gathered for a block.
std::string KindsByTurns() {
    std::string s;
    for (int i = 0; i < 6; ++i) s += Text(20000) + ThreeByteTokens(20000);
    return s;
}

struct StringSink : ByteSink {
    std::string data;
    int Write(const uint8_t* p, size_t n) override {
        data.append(reinterpret_cast<const char*>(p), n);
        return 0;
    }
};

// Inflates every compressed file with our inflater, then with Python's zlib and compares it with
// its original; prints one line per mismatch.
void ExpectInflatesBack(const std::vector<std::pair<std::string, std::string>>& cases, const std::string& what) {
    Inflater inflater;
    for (size_t i = 0; i < cases.size(); ++i) {
        MemorySource in(reinterpret_cast<const uint8_t*>(cases[i].second.data()), cases[i].second.size());
        StringSink back;
        EXPECT_EQ(inflater.Run(in, back), kInflateOk) << "case " << i;
        EXPECT_TRUE(back.data == cases[i].first) << "case " << i;
    }
    TempDir dir;
    std::vector<std::string> args;
    for (size_t i = 0; i < cases.size(); ++i) {
        auto orig = dir / ("o" + std::to_string(i));
        auto comp = dir / ("c" + std::to_string(i));
        WriteFileBytes(orig, cases[i].first);
        WriteFileBytes(comp, cases[i].second);
        args.push_back(orig.string());
        args.push_back(comp.string());
    }
    auto r = RunPython(
        "import sys, zlib\n"
        "a = sys.argv[1:]\n"
        "for i in range(0, len(a), 2):\n"
        "    o = open(a[i], 'rb').read(); c = open(a[i+1], 'rb').read()\n"
        "    d = zlib.decompressobj(-15)\n"
        "    try:\n"
        "        out = d.decompress(c) + d.flush()\n"
        "    except zlib.error as e:\n"
        "        print('case', i // 2, 'error', e); continue\n"
        "    if out != o or not d.eof or d.unused_data:\n"
        "        print('case', i // 2, 'mismatch', len(out), len(o), d.eof, len(d.unused_data))\n"
        "print('checked')\n",
        args);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "checked\n") << what;
}

// Input from a string, at most `max_read` bytes a read; returns
// `stop_code` once `stop_after` bytes are read.
struct StringInput : DeflateInput {
    const std::string& d;
    size_t at = 0;
    size_t stop_after = SIZE_MAX;
    int stop_code = 0;
    size_t max_read = SIZE_MAX;
    explicit StringInput(const std::string& s) : d(s) {}
    int Read(uint8_t* buf, size_t size, size_t& got) override {
        if (at > stop_after) return stop_code;
        got = std::min({size, d.size() - at, max_read});
        std::memcpy(buf, d.data() + at, got);
        at += got;
        return 0;
    }
};

struct StringOutput : DeflateOutput {
    std::string data;
    bool Write(const uint8_t* p, size_t n) override {
        data.append(reinterpret_cast<const char*>(p), n);
        return true;
    }
    bool CanSeek() const override { return false; }
};

struct NullOutput : DeflateOutput {
    bool fail = false;
    bool Write(const uint8_t*, size_t) override { return !fail; }
    bool CanSeek() const override { return false; }
};

struct Input {
    const char* name;
    std::string data;
};

std::vector<Input> Inputs() {
    std::string mixed = Text(50000) + RandomBytes(40000, 5) + std::string(70000, 'z') + Text(30000);
    std::string text = Text(5000);
    std::string random = RandomBytes(20000, 8);
    // The matcher reaches back 32506 bytes; the window moves down once the
    // position passes 65274, and every 32768 bytes after.
    std::string copies = RandomWithCopies(100000, 21, {{40000, 32506, 300},   // at the reach
                                                       {50000, 32507, 300},   // one too far
                                                       {60000, 32768, 300},   // the most Deflate allows
                                                       {65000, 30000, 600},   // across the first move
                                                       {97900, 2000, 258},    // up to the second move
                                                       {98500, 1, 1500}});    // a run to the end
    return {
        {"258 match at the end", text + text.substr(100, 258)},
        {"257 match at the end", text + text.substr(100, 257)},
        {"259 match at the end", text + text.substr(100, 259)},
        {"matches at the window's edges", copies},
        {"three-byte matches", ThreeByteTokens(30000)},
        {"tiny run", "aaaaaa"},
        {"tiny repeat", "abcabca"},
        {"four then three", "abcdXabcdYabcZabc"},
        {"empty", ""},
        {"one byte", "x"},
        {"two bytes", "xy"},
        {"short text", "hello hello hello hello"},
        {"text 300k", Text(300000)},
        {"random 200k", RandomBytes(200000, 1)},
        {"zeros 1M", std::string(1 << 20, '\0')},
        {"mixed", mixed},
        {"random, then text", RandomBytes(100000, 2) + Text(100000)},
        {"random twice", random + random},
        {"kinds by turns", KindsByTurns()},
        {"fibonacci literals", FibonacciBytes()},
    };
}

TEST(DeflateRoundTrip, EveryLevelInflatesBackWithZlib) {
    Deflater deflater;
    std::vector<std::pair<std::string, std::string>> cases;
    std::string names;
    for (const Input& in : Inputs()) {
        for (int level = 1; level <= 9; ++level) {
            for (bool seekable : {false, true}) {
                std::string out;
                bool stored_whole = false;
                ASSERT_EQ(DeflateBuffer(deflater, in.data.data(), in.data.size(), level, out, seekable, &stored_whole), 0);
                // A stored-whole result is the raw input, not a Deflate stream.
                if (stored_whole) {
                    EXPECT_EQ(out, in.data) << in.name;
                    continue;
                }
                names += std::string(in.name) + " level " + std::to_string(level) + "\n";
                cases.emplace_back(in.data, out);
            }
        }
    }
    ExpectInflatesBack(cases, names);
}

// The compressing threads rely on this: what a deflater compressed before
// (whose bytes still lie in its window past the new input) never changes
// the bytes it writes. The inputs are the short ones above and files that
// begin like the one before, so that past their end lies what followed.
TEST(DeflateRoundTrip, OutputDependsOnTheInputAlone) {
    std::string before = Text(8000);
    std::vector<Input> inputs;
    for (Input& in : Inputs())
        if (in.data.size() <= 10000) inputs.push_back(std::move(in));
    for (size_t n = 300; n < 400; ++n) inputs.push_back({"prefix of the one before", before.substr(0, n)});
    for (int level = 1; level <= 9; ++level) {
        Deflater used;
        std::string out;
        ASSERT_EQ(DeflateBuffer(used, before.data(), before.size(), level, out), 0);
        for (const Input& in : inputs) {
            Deflater fresh;
            std::string expected;
            ASSERT_EQ(DeflateBuffer(fresh, in.data.data(), in.data.size(), level, expected), 0);
            ASSERT_EQ(DeflateBuffer(used, in.data.data(), in.data.size(), level, out), 0);
            EXPECT_TRUE(out == expected) << in.name << " (" << in.data.size() << " bytes) level " << level;
        }
    }
}

// The writer and the compressing threads read files in different pieces:
// how the input comes in must not change what goes out.
TEST(DeflateRoundTrip, ShortReadsGiveTheSameBytes) {
    Deflater deflater;
    for (const Input& in : Inputs()) {
        for (int level : {1, 6, 9}) {
            std::string expected;
            ASSERT_EQ(DeflateBuffer(deflater, in.data.data(), in.data.size(), level, expected), 0);
            uint16_t flags = 0, attributes = 0, method = 8;
            ASSERT_EQ(deflater.Init(level, flags), 0);
            deflater.TreeInit(attributes, method);
            StringInput input(in.data);
            input.max_read = 1000;
            StringOutput out;
            uint64_t compressed = 0;
            ASSERT_EQ(deflater.Deflate(input, out, compressed), 0);
            EXPECT_TRUE(out.data == expected) << in.name << " level " << level;
        }
    }
}

// A large file in pieces: each piece compressed on its own by any deflater
// with the 32 KiB before it, joined, is one stream that inflates back, the
// same bytes DeflateInPieces writes, and hardly larger than one stream.
TEST(DeflateRoundTrip, PiecesJoinIntoOneStream) {
    const std::string data = Text(2 * kDeflatePieceSize + 5000) + RandomBytes(300000, 14) + Text(200000);
    std::vector<std::pair<std::string, std::string>> cases;
    for (int level : {1, 6, 9}) {
        Deflater deflater, other;
        uint16_t flags = 0, attributes = 0, method = 8;
        ASSERT_EQ(deflater.Init(level, flags), 0);
        deflater.TreeInit(attributes, method);
        StringInput in(data);
        in.max_read = 70000;
        StringOutput in_pieces;
        uint64_t compressed = 0;
        ASSERT_EQ(DeflateInPieces(deflater, in, in_pieces, compressed), 0);
        EXPECT_EQ(compressed, in_pieces.data.size());
        EXPECT_EQ(attributes, 1) << "the first piece judges the text";
        EXPECT_EQ(method, 8);

        std::string joined;
        for (size_t at = 0; at < data.size(); at += kDeflatePieceSize) {
            Deflater& d = at / kDeflatePieceSize % 2 ? other : deflater;
            ASSERT_EQ(d.Init(level, flags), 0);
            const size_t dict = std::min(at, kPieceDictionary);
            const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + at;
            StringOutput piece;
            ASSERT_EQ(d.DeflatePiece(p - dict, dict, p, std::min(kDeflatePieceSize, data.size() - at), piece, compressed), 0);
            joined += piece.data;
        }
        joined.append(reinterpret_cast<const char*>(kPiecesEnd), sizeof kPiecesEnd);
        EXPECT_TRUE(joined == in_pieces.data) << "level " << level;

        std::string whole;
        ASSERT_EQ(DeflateBuffer(deflater, data.data(), data.size(), level, whole), 0);
        EXPECT_LT(in_pieces.data.size(), whole.size() + whole.size() / 1000) << "level " << level;
        cases.emplace_back(data, in_pieces.data);
    }
    ExpectInflatesBack(cases, "pieces at levels 1, 6, 9");
}

TEST(DeflateRoundTrip, LevelFlagsAndBadLevel) {
    Deflater deflater;
    for (int level = 1; level <= 9; ++level) {
        uint16_t flags = 0;
        ASSERT_EQ(deflater.Init(level, flags), 0);
        uint16_t expected = level <= 2 ? 4 : level >= 8 ? 2 : 0;
        EXPECT_EQ(flags, expected) << "level " << level;
    }
    uint16_t flags = 0;
    EXPECT_EQ(deflater.Init(0, flags), 5);
    EXPECT_STREQ(deflater.error(), "bad pack level");
    EXPECT_EQ(deflater.Init(10, flags), 5);
}

TEST(DeflateRoundTrip, HigherLevelsNeverGrowTheOutput) {
    Deflater deflater;
    std::string data = Text(200000) + RandomBytes(3000, 9) + Text(100000);
    size_t previous = SIZE_MAX;
    for (int level : {5, 7, 9}) {
        std::string out;
        ASSERT_EQ(DeflateBuffer(deflater, data.data(), data.size(), level, out), 0);
        EXPECT_LE(out.size(), previous) << "level " << level;
        previous = out.size();
    }
}

// Sizes beside zlib's at the same level, within 1% (the benchmark compares
// them on a larger corpus): the matcher must find the matches zlib's finds,
// the three-byte ones included, and blocks must end where the data changes.
TEST(DeflateRoundTrip, SizesStayNearZlibs) {
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"text", Text(100000)},
        {"three-byte matches", ThreeByteTokens(100000)},
        {"text, then three-byte matches", Text(30000) + ThreeByteTokens(30000)},
        {"random, then three-byte matches", RandomBytes(20000, 6) + ThreeByteTokens(30000)},  // codes must follow
        {"kinds by turns", KindsByTurns()},
    };
    TempDir dir;
    Deflater deflater;
    std::vector<std::string> args;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto path = dir / ("in" + std::to_string(i));
        WriteFileBytes(path, cases[i].data);
        args.push_back(path.string());
    }
    auto r = RunPython(
        "import sys, zlib\n"
        "for p in sys.argv[1:]:\n"
        "    d = open(p, 'rb').read()\n"
        "    for level in range(1, 10):\n"
        "        c = zlib.compressobj(level, zlib.DEFLATED, -15, 8)\n"
        "        print(len(c.compress(d) + c.flush()))\n",
        args);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::istringstream zlib_sizes(r.output);
    for (const Case& c : cases) {
        for (int level = 1; level <= 9; ++level) {
            size_t zlib_size = 0;
            zlib_sizes >> zlib_size;
            std::string out;
            ASSERT_EQ(DeflateBuffer(deflater, c.data.data(), c.data.size(), level, out), 0);
            EXPECT_LE(out.size(), zlib_size + zlib_size / 100) << c.name << " level " << level;
        }
    }
}

TEST(DeflateRoundTrip, RepeatedByteUsesLongestMatches) {
    // Lazy levels: 2^20 / 258 matches at distance 1, two bits each. The
    // fast matcher enters no strings of long matches, so its distance is
    // 258 with seven extra bits.
    Deflater deflater;
    std::string data(1 << 20, 'a');
    for (auto [level, limit] : {std::pair{1, 4700u}, {6, 1100u}, {9, 1100u}}) {
        std::string out;
        ASSERT_EQ(DeflateBuffer(deflater, data.data(), data.size(), level, out), 0);
        EXPECT_LT(out.size(), limit) << "level " << level;
    }
}

TEST(DeflateRoundTrip, IncompressibleInputIsStoredWholeOrInStoredBlocks) {
    Deflater deflater;
    // A few kilobytes of random data: stored whole when the header can be rewritten...
    std::string small = RandomBytes(4000, 11), out;
    bool stored_whole = false;
    ASSERT_EQ(DeflateBuffer(deflater, small.data(), small.size(), 6, out, true, &stored_whole), 0);
    EXPECT_TRUE(stored_whole);
    // ...and a stored block (5 bytes of framing) when it cannot.
    ASSERT_EQ(DeflateBuffer(deflater, small.data(), small.size(), 6, out, false, &stored_whole), 0);
    EXPECT_FALSE(stored_whole);
    EXPECT_EQ(out.size(), small.size() + 5);
    // A long file spans several blocks: stored blocks inside a deflated
    // entry, a few bytes of framing per block.
    std::string big = RandomBytes(1 << 20, 12);
    ASSERT_EQ(DeflateBuffer(deflater, big.data(), big.size(), 6, out, true, &stored_whole), 0);
    EXPECT_FALSE(stored_whole);
    EXPECT_GT(out.size(), big.size());
    EXPECT_LT(out.size(), big.size() + big.size() / 1000);
}

// Incompressible stretches go out stored without a search, but the data
// after them is still compressed: text after random bytes, and a copy of
// random bytes found again through the samples the probe entered.
TEST(DeflateRoundTrip, CompressibleDataAfterIncompressibleIsCompressed) {
    Deflater deflater;
    std::string random = RandomBytes(100000, 2), text = Text(100000);
    std::string twice = random.substr(0, 20000) + random.substr(0, 20000);
    for (int level : {1, 6, 9}) {
        std::string out, text_alone;
        ASSERT_EQ(DeflateBuffer(deflater, text.data(), text.size(), level, text_alone), 0);
        // Stored random bytes, the text as well compressed as alone (but
        // for the block where the two meet).
        ASSERT_EQ(DeflateBuffer(deflater, (random + text).data(), random.size() + text.size(), level, out), 0);
        EXPECT_LT(out.size(), random.size() + random.size() / 1000 + text_alone.size() + 1000) << "level " << level;
        ASSERT_EQ(DeflateBuffer(deflater, twice.data(), twice.size(), level, out), 0);
        EXPECT_LT(out.size(), 20000u + 2000) << "random twice, level " << level;
    }
}

TEST(DeflateRoundTrip, TextJudgementSetsInternalAttribute) {
    Deflater deflater;
    struct Case {
        std::string data;
        uint16_t attribute;
    } cases[] = {
        {Text(20000), 1},
        {RandomBytes(20000, 4), 0},
        {std::string(20000, '\xe9'), 0},  // many bytes above 127
    };
    for (const Case& c : cases) {
        uint16_t flags = 0, attributes = 0, method = 8;
        ASSERT_EQ(deflater.Init(6, flags), 0);
        deflater.TreeInit(attributes, method);
        StringInput in(c.data);
        NullOutput out;
        uint64_t compressed = 0;
        ASSERT_EQ(deflater.Deflate(in, out, compressed), 0);
        EXPECT_EQ(attributes, c.attribute);
        EXPECT_EQ(deflater.judged_binary(), c.attribute == 0);
    }
}

TEST(DeflateRoundTrip, InputStopCodeAndWriteErrorEndTheRun) {
    Deflater deflater;
    std::string data = Text(300000);
    uint16_t flags = 0, attributes = 0, method = 8;
    uint64_t compressed = 0;
    StringInput aborting(data);
    aborting.stop_after = 100000;
    aborting.stop_code = 9;  // an abort seen between input blocks
    NullOutput out;
    ASSERT_EQ(deflater.Init(6, flags), 0);
    deflater.TreeInit(attributes, method);
    EXPECT_EQ(deflater.Deflate(aborting, out, compressed), 9);

    StringInput whole(data);
    out.fail = true;
    ASSERT_EQ(deflater.Init(6, flags), 0);
    EXPECT_EQ(deflater.Deflate(whole, out, compressed), 5);
    EXPECT_STREQ(deflater.error(), "write error on zip file");
}

}  // namespace
}  // namespace kx::zip
