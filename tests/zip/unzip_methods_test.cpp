// Entries compressed with Deflate64, BZip2, LZMA, XZ and Zstandard, made at
// test time by 7-Zip, Python's zipfile, and the xz and zstd libraries'
// own output under a header built here: each is tested and extracted to
// the bytes of its source; damage and bombs are reported, never written
// past the declared size.
#include <gtest/gtest.h>

#include "unzip_test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Text that compresses well, random bytes that do not, random bytes that
// repeat only from 40,000 bytes back (beyond Deflate's 32 KiB window), and
// an empty file.
void MakeSources(const fs::path& root) {
    fs::create_directories(root);
    std::string text, binary;
    for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i * 7 % 1000) + " of some text\n";
    uint32_t x = 99;
    for (int i = 0; i < 150000; ++i) binary += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    WriteFileBytes(root / "text.txt", text);
    WriteFileBytes(root / "binary.bin", binary);
    const std::string block = binary.substr(0, 40000);
    WriteFileBytes(root / "far.bin", block + block + block);
    WriteFileBytes(root / "empty.dat", "");
}

// Tests and extracts `archive`; every entry must come out as its source.
void ExpectSources(const fs::path& archive, const fs::path& sources) {
    RecordingHost test;
    EXPECT_EQ(TestArchive(archive, test), zip::kUnzipOk) << test.output;
    TempDir out;
    RecordingHost extract;
    EXPECT_EQ(ExtractArchive(archive, out.path(), extract), zip::kUnzipOk) << extract.output;
    ExpectSameTree(out.path(), sources);
}

TEST(UnzipMethods, PeerArchivesOfEveryMethod) {
    TempDir dir;
    MakeSources(dir / "src");
    struct Case {
        const char* name;
        std::vector<std::string> seven;  // 7zz options, or
        const char* python;              // Python building `out` from the sources in sys.argv[2]
        bool far_matches = false;        // far.bin must shrink: the method reached back past 32 KiB
    };
    const std::vector<Case> cases = {
        {"7zz Deflate64", {"-mm=Deflate64"}, nullptr, true},
        {"7zz Deflate64 level 9", {"-mm=Deflate64", "-mx=9"}, nullptr, true},
        {"7zz BZip2", {"-mm=BZip2"}, nullptr},
        {"7zz LZMA with end marker", {"-mm=LZMA"}, nullptr},
        {"7zz LZMA without end marker", {"-mm=LZMA:eos=off"}, nullptr},
        {"7zz Deflate level 9", {"-mm=Deflate", "-mx=9"}, nullptr},
        {"zipfile BZip2", {}, "with zipfile.ZipFile(out, 'w', zipfile.ZIP_BZIP2) as z:\n"
                              "    for f, d in sources(sys.argv[2]): z.writestr(f, d)\n"},
        {"zipfile LZMA", {}, "with zipfile.ZipFile(out, 'w', zipfile.ZIP_LZMA) as z:\n"
                             "    for f, d in sources(sys.argv[2]): z.writestr(f, d)\n"},
        {"xz", {}, "hand_zip(out, [(f, 95, tool(['xz', '-c', '-6'], d), d) for f, d in sources(sys.argv[2])])\n"},
        {"zstd", {}, "hand_zip(out, [(f, 93, tool(['zstd', '-c', '-q', '-19'], d), d) for f, d in sources(sys.argv[2])])\n"},
        {"zstd as method 20", {}, "hand_zip(out, [(f, 20, tool(['zstd', '-c', '-q'], d), d) for f, d in sources(sys.argv[2])])\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path a = dir / "m.zip";
        fs::remove(a);
        if (c.python) {
            MakeWithPython(std::string(kPythonHandZip) + c.python, a, {(dir / "src").string()});
        } else {
            if (!HaveProgram("7zz")) continue;
            std::vector<std::string> argv{"7zz", "a", "-tzip"};
            argv.insert(argv.end(), c.seven.begin(), c.seven.end());
            argv.insert(argv.end(), {a.string(), "."});
            auto made = RunCommand(argv, "", {}, dir / "src");
            ASSERT_EQ(made.exit_code, 0) << made.output;
        }
        ExpectSources(a, dir / "src");
        if (c.far_matches) {
            RecordingHost list;
            ListArchive(a, list);
            for (const ListRow& row : list.rows) {
                if (row.name == "far.bin") {
                    EXPECT_LT(row.compressed_size, row.size / 2) << "no match beyond 32 KiB";
                }
            }
        }
    }
}

// Damage inside the compressed data of each method is found, nothing past
// the declared size is written, and the next entry is still processed.
TEST(UnzipMethods, DamageAndBombsAreReported) {
    TempDir dir;
    MakeWithPython(std::string(kPythonHandZip) + R"PY(
import bz2, lzma
text = b''.join(b'%d some words\n' % (i % 977) for i in range(60000))
def lzma_zip(d):  # ZIP's LZMA: version, properties size, properties, raw data with end marker
    f = [{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 16}]
    props = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack('<I', 1 << 16)  # pb 2, lp 0, lc 3
    return b'\x10\x02\x05\x00' + props + lzma.compress(d, lzma.FORMAT_RAW, filters=f)
def seven_deflate64(d):  # the raw Deflate64 stream of the one entry of an archive 7-Zip makes
    import subprocess, tempfile
    with tempfile.TemporaryDirectory() as t:
        open(os.path.join(t, 'f'), 'wb').write(d)
        subprocess.run(['7zz', 'a', '-tzip', '-mm=Deflate64', 'a.zip', 'f'], cwd=t, check=True,
                       stdout=subprocess.DEVNULL)
        z = zipfile.ZipFile(os.path.join(t, 'a.zip'))
        i = z.infolist()[0]
        assert i.compress_type == 9
        raw = open(os.path.join(t, 'a.zip'), 'rb').read()
        n, m = struct.unpack('<HH', raw[i.header_offset + 26:i.header_offset + 30])
        start = i.header_offset + 30 + n + m
        return raw[start:start + i.compress_size]
packers = {12: bz2.compress, 14: lzma_zip, 95: lzma.compress, 93: lambda d: tool(['zstd', '-c', '-q'], d)}
if sys.argv[2] == '7zz': packers[9] = seven_deflate64
for method, pack in packers.items():
    packed = bytearray(pack(text))
    damaged = bytearray(packed); damaged[len(packed) // 2] ^= 0x55
    # A bomb: a megabyte of zeros claiming to be 1000 bytes.
    zeros = b'\0' * (1 << 20)
    entries = [('damaged', method, bytes(damaged), text), ('cut', method, bytes(packed[:len(packed) // 3]), text),
               ('good', method, bytes(packed), text)]
    hand_zip('%s.%d.zip' % (out, method), entries)
    hand_zip('%s.%d.bomb.zip' % (out, method), [('bomb', method, pack(zeros), zeros[:1000])])
)PY",
                   dir / "d", {HaveProgram("7zz") ? "7zz" : "-"});
    for (int method : {9, 12, 14, 95, 93}) {
        SCOPED_TRACE(method);
        if (method == 9 && !HaveProgram("7zz")) continue;
        fs::path a = dir / ("d." + std::to_string(method) + ".zip");
        RecordingHost rec;
        EXPECT_EQ(TestArchive(a, rec), zip::kUnzipError) << rec.output;
        EXPECT_TRUE(rec.Said("invalid compressed data to") || rec.Said("bad CRC")) << rec.output;
        EXPECT_TRUE(rec.Said(" OK\nAt least one error")) << rec.output;  // the last entry, good

        TempDir out;
        RecordingHost bomb;
        fs::path b = dir / ("d." + std::to_string(method) + ".bomb.zip");
        EXPECT_EQ(ExtractArchive(b, out.path(), bomb), zip::kUnzipError) << bomb.output;
        // LZMA decodes to the size it is given, and finds more data than that damaged.
        if (method != 14) {
            EXPECT_TRUE(bomb.Said("data larger than its declared size of 1000 bytes")) << bomb.output;
        }
        EXPECT_LE(fs::file_size(out / "bomb"), 1000u);
    }
}

// What is still not decoded keeps the refusal that names it; a version
// beyond what a decoded method's format needs is refused too.
TEST(UnzipMethods, RefusalsNameWhatIsNotDecoded) {
    TempDir dir;
    MakeWithPython(std::string(kPythonHandZip) + R"PY(
hand_zip(out, [('ppmd.txt', 98, b'\0' * 10, b'x' * 10)])
d = bytearray(open(out, 'rb').read())
for sig, at in ((b'PK\x03\x04', 4), (b'PK\x01\x02', 6)):
    p = d.find(sig); struct.pack_into('<H', d, p + at, 63)
open(out, 'wb').write(d)
hand_zip(out + '.v64.zip', [('future.txt', 12, __import__('bz2').compress(b'x'), b'x')])
d = bytearray(open(out + '.v64.zip', 'rb').read())
for sig, at in ((b'PK\x03\x04', 4), (b'PK\x01\x02', 6)):
    p = d.find(sig); struct.pack_into('<H', d, p + at, 64)
open(out + '.v64.zip', 'wb').write(d)
)PY",
                   dir / "r.zip");
    RecordingHost ppmd;
    EXPECT_EQ(TestArchive(dir / "r.zip", ppmd), zip::kUnzipNoMatch) << ppmd.output;
    EXPECT_TRUE(ppmd.Said("   skipping: ppmd.txt                need PK compat. v6.3 (can do v4.5)")) << ppmd.output;
    EXPECT_TRUE(ppmd.Said("compression method 98 (PPMd) is not supported")) << ppmd.output;
    RecordingHost future;
    TestArchive(dir / "r.zip.v64.zip", future);
    EXPECT_TRUE(future.Said("need PK compat. v6.4 (can do v4.6)")) << future.output;
    EXPECT_TRUE(future.Said("compression method 12 (BZip2) with features of version 6.4")) << future.output;
}

}  // namespace
}  // namespace kx::test
