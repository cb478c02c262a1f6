// The deflater's output, inflated by Python's zlib (a decoder nobody here
// wrote), must give back the input at every level; plus the decisions the
// level table and the block writer make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/testsupport.h"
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

// Inflates every compressed file with Python's zlib and compares it with
// its original; prints one line per mismatch.
void ExpectInflatesBack(const std::vector<std::pair<std::string, std::string>>& cases, const std::string& what) {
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

// Input from a string; returns `stop_code` once `stop_after` bytes are read.
struct StringInput : DeflateInput {
    const std::string& d;
    size_t at = 0;
    size_t stop_after = SIZE_MAX;
    int stop_code = 0;
    explicit StringInput(const std::string& s) : d(s) {}
    int Read(uint8_t* buf, size_t size, size_t& got) override {
        if (at > stop_after) return stop_code;
        got = std::min(size, d.size() - at);
        std::memcpy(buf, d.data() + at, got);
        at += got;
        return 0;
    }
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
    return {
        {"empty", ""},
        {"one byte", "x"},
        {"two bytes", "xy"},
        {"short text", "hello hello hello hello"},
        {"text 300k", Text(300000)},
        {"random 200k", RandomBytes(200000, 1)},
        {"zeros 1M", std::string(1 << 20, '\0')},
        {"mixed", mixed},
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
