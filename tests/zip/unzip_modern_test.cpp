// Archives as today's tools write them, made at test time by Python's
// zipfile and 7-Zip: ZIP64 entries and end records, streamed entries with
// data descriptors, a count that wrapped past 65,535, and methods and
// encryption the engine does not decode.
#include <gtest/gtest.h>

#include "unzip_test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Python's extraction of every entry, as (name, bytes), sorted.
std::vector<std::pair<std::string, std::string>> PythonContents(const fs::path& archive) {
    TempDir dir;
    auto r = RunPython("import zipfile, sys\nzipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])\n",
                       {archive.string(), dir.path().string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return TreeContents(dir.path());
}

// Lists, tests and extracts; every answer must match Python's.
void ExpectLikePython(const fs::path& archive) {
    RecordingHost list;
    EXPECT_EQ(ListArchive(archive, list), zip::kUnzipOk) << list.output;
    EXPECT_EQ(OurListing(list), PythonListing(archive));
    RecordingHost test;
    EXPECT_EQ(TestArchive(archive, test), zip::kUnzipOk) << test.output;
    TempDir ours;
    RecordingHost extract;
    EXPECT_EQ(ExtractArchive(archive, ours.path(), extract), zip::kUnzipOk) << extract.output;
    EXPECT_EQ(TreeContents(ours.path()), PythonContents(archive));
}

struct Zip64Case {
    const char* title;
    const char* code;  // writes the archive to `out`
};

// The data: text that deflates well, random bytes, an empty file, a folder.
constexpr const char* kEntries =
    "import random\n"
    "random.seed(7)\n"
    "entries = [('text.txt', b''.join(b'line %d\\n' % i for i in range(30000)), zipfile.ZIP_DEFLATED),\n"
    "           ('sub/random.bin', random.randbytes(100000), zipfile.ZIP_STORED),\n"
    "           ('empty', b'', zipfile.ZIP_DEFLATED)]\n";

TEST(UnzipModern, Zip64ArchivesReadLikePython) {
    const Zip64Case cases[] = {
        {"forced ZIP64 records",
         "z = zipfile.ZipFile(out, 'w')\n"
         "for name, data, method in entries:\n"
         "    i = zipfile.ZipInfo(name, (2020, 5, 6, 7, 8, 10)); i.compress_type = method\n"
         "    with z.open(i, 'w', force_zip64=True) as f: f.write(data)\n"
         "z.close()\n"},
        {"streamed to an unseekable stream (data descriptors, ZIP64 local sizes)",
         "class Pipe(io.RawIOBase):\n"
         "    def __init__(s, f): s.f = f\n"
         "    def writable(s): return True\n"
         "    def write(s, b): return s.f.write(b)\n"
         "with open(out, 'wb') as raw:\n"
         "    z = zipfile.ZipFile(Pipe(raw), 'w')\n"
         "    for name, data, method in entries:\n"
         "        i = zipfile.ZipInfo(name, (2021, 1, 2, 3, 4, 6)); i.compress_type = method\n"
         "        with z.open(i, 'w', force_zip64=True) as f: f.write(data)\n"
         "    z.close()\n"},
        {"bytes before the archive",
         "b = io.BytesIO()\n"
         "with zipfile.ZipFile(b, 'w') as z:\n"
         "    for name, data, method in entries:\n"
         "        i = zipfile.ZipInfo(name); i.compress_type = method\n"
         "        with z.open(i, 'w', force_zip64=True) as f: f.write(data)\n"
         "open(out, 'wb').write(b'#!/bin/sh\\nexit 0\\n' * 40 + b.getvalue())\n"},
    };
    for (const Zip64Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        fs::path archive = dir.path() / "a.zip";
        MakeWithPython(std::string(kEntries) + c.code, archive);
        ExpectLikePython(archive);
    }
}

// More than 65,535 entries without a ZIP64 end record: the 16-bit count
// wrapped, and the whole directory is still read.
TEST(UnzipModern, WrappedEntryCountIsReadToTheDirectoryEnd) {
    TempDir dir;
    fs::path archive = dir.path() / "many.zip";
    MakeWithPython("with zipfile.ZipFile(out, 'w') as z:\n"
                   "    for i in range(65540): z.writestr('f%05d' % i, b'%d' % i)\n"
                   "d = bytearray(open(out, 'rb').read())\n"
                   "eocd = d.rfind(b'PK\\x05\\x06'); loc = d.rfind(b'PK\\x06\\x07'); rec = d.rfind(b'PK\\x06\\x06')\n"
                   "count, size, offset = struct.unpack_from('<QQQ', d, rec + 32)\n"
                   "end = d[eocd:eocd + 22]\n"
                   "struct.pack_into('<HHII', end, 8, count & 0xFFFF, count & 0xFFFF, size, offset)\n"
                   "open(out, 'wb').write(d[:rec] + end)\n",
                   archive);
    RecordingHost list;
    EXPECT_EQ(ListArchive(archive, list), zip::kUnzipOk) << list.output.substr(0, 500);
    ASSERT_EQ(list.rows.size(), 65540u);
    EXPECT_EQ(list.rows.back().name, "f65539");
    RecordingHost test;
    EXPECT_EQ(TestArchive(archive, test), zip::kUnzipOk) << test.output.substr(test.output.size() - 300);
}

// Entries the engine does not decode are skipped with the version line
// (or the method line) followed by one naming the method or encryption;
// the others are extracted, and the call ends with a warning.
TEST(UnzipModern, UndecodedMethodsAreNamedAndTheRestIsExtracted) {
    TempDir dir;
    fs::path archive = dir.path() / "mixed.zip";
    // l.ppmd is an LZMA entry relabelled as PPMd (method 98), which is not decoded.
    MakeWithPython("with zipfile.ZipFile(out, 'w') as z:\n"
                   "    z.writestr('plain.txt', b'plain text ' * 100, zipfile.ZIP_DEFLATED)\n"
                   "    z.writestr('b.bz2', b'bzip2 data ' * 100, zipfile.ZIP_BZIP2)\n"
                   "    z.writestr('l.ppmd', b'lzma data ' * 100, zipfile.ZIP_LZMA)\n"
                   "d = bytearray(open(out, 'rb').read())\n"
                   "struct.pack_into('<H', d, d.find(b'l.ppmd') - 30 + 8, 98)\n"
                   "struct.pack_into('<H', d, d.rfind(b'l.ppmd') - 46 + 10, 98)\n"
                   "open(out, 'wb').write(d)\n",
                   archive);
    TempDir out;
    RecordingHost rec;
    EXPECT_EQ(ExtractArchive(archive, out.path(), rec), zip::kUnzipWarning) << rec.output;
    EXPECT_EQ(zip::UnzipSkippedEntries, 1u);
    EXPECT_TRUE(rec.Said("   skipping: l.ppmd                  need PK compat. v6.3 (can do v4.5)\n"
                         "             compression method 98 (PPMd) is not supported\n"))
        << rec.output;
    EXPECT_EQ(ReadFileBytes(out.path() / "plain.txt"), [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "plain text ";
        return s;
    }());
    EXPECT_TRUE(fs::exists(out.path() / "b.bz2"));
    EXPECT_FALSE(fs::exists(out.path() / "l.ppmd"));
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

// Two peers' kinds of overlap: central entries sharing one local entry,
// and an entry whose data runs over the next entry's header.
TEST(UnzipModern, OverlappingEntriesAreRefusedWithNothingWritten) {
    const struct {
        const char* title;
        const char* patch;  // of `d`, the bytes of a three-entry archive; `cds` the central offsets
        const char* pair;
    } cases[] = {
        {"every entry is the first one's data",
         "for at in cds: struct.pack_into('<I', d, at + 42, 0)\n", "\"one\" and \"two\""},
        {"the first entry's data covers the second's header",
         "struct.pack_into('<I', d, cds[0] + 20, struct.unpack_from('<I', d, cds[0] + 20)[0] + 40)\n",
         "\"one\" and \"two\""},
        {"the directory out of offset order: the first entry is the third one's data",
         "struct.pack_into('<I', d, cds[0] + 42, struct.unpack_from('<I', d, cds[2] + 42)[0])\n",
         "\"one\" and \"three\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        fs::path archive = dir.path() / "bomb.zip";
        MakeWithPython(std::string("with zipfile.ZipFile(out, 'w') as z:\n"
                                   "    for n in ('one', 'two', 'three'): z.writestr(n, n.encode() * 1000, zipfile.ZIP_DEFLATED)\n"
                                   "d = bytearray(open(out, 'rb').read())\n"
                                   "cds = [i for i in range(len(d)) if d[i:i + 4] == b'PK\\x01\\x02']\n") +
                           c.patch + "open(out, 'wb').write(d)\n",
                       archive);
        for (int test = 0; test < 2; ++test) {
            TempDir out;
            RecordingHost rec;
            UnzipCall call{archive.string(), {}};
            call.test = test;
            call.overwrite_all = 1;
            EXPECT_EQ(call.Run(rec, out.path()), zip::kUnzipBadArchive) << rec.output;
            EXPECT_TRUE(rec.Said(std::string(c.pair) + " overlap;\n  the archive may be a zip bomb")) << rec.output;
            EXPECT_TRUE(fs::is_empty(out.path()));
            EXPECT_FALSE(rec.Said("inflating")) << rec.output;
        }
    }
}

// An entry that decodes to more or fewer bytes than it declares is an
// error for that entry alone; no byte past the declared size is written.
TEST(UnzipModern, DeclaredSizesAreEnforced) {
    const struct {
        const char* title;
        int declared;  // bytes the patched headers state
        const char* message;
    } cases[] = {
        {"declared 10 bytes, holds 200,000", 10, "big:  data larger than its declared size of 10 bytes\n"},
        {"declared more than it holds", 300000, "big:  data smaller than its declared size of 300000 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        fs::path archive = dir.path() / "sizes.zip";
        MakeWithPython("with zipfile.ZipFile(out, 'w') as z:\n"
                       "    z.writestr('big', b'x' * 200000, zipfile.ZIP_DEFLATED)\n"
                       "    z.writestr('fine', b'fine', zipfile.ZIP_DEFLATED)\n"
                       "d = bytearray(open(out, 'rb').read())\n"
                       "struct.pack_into('<I', d, 22, int(sys.argv[2]))\n"
                       "struct.pack_into('<I', d, d.find(b'PK\\x01\\x02') + 24, int(sys.argv[2]))\n"
                       "open(out, 'wb').write(d)\n",
                       archive, {std::to_string(c.declared)});
        TempDir out;
        RecordingHost rec;
        EXPECT_EQ(ExtractArchive(archive, out.path(), rec), zip::kUnzipError) << rec.output;
        EXPECT_TRUE(rec.Said(c.message)) << rec.output;
        EXPECT_EQ(fs::file_size(out.path() / "big"), std::min<uintmax_t>(c.declared, 200000));
        EXPECT_EQ(ReadFileBytes(out.path() / "fine"), "fine");
        RecordingHost test;
        EXPECT_EQ(TestArchive(archive, test), zip::kUnzipError) << test.output;
        EXPECT_TRUE(test.Said(c.message)) << test.output;
    }
}

}  // namespace
}  // namespace kx::test
