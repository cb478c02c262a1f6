// Archives made at test time by other tools (Python's zipfile, 7-Zip,
// bsdtar): our listing, test verdict and extracted bytes must agree with
// what those tools say and hold.
#include <gtest/gtest.h>

#include <sstream>

#include "unzip_test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// A small tree of text, binary, empty and nested files to archive.
void MakeTree(const fs::path& root) {
    fs::create_directories(root / "docs/deep");
    // Nothing lies below this folder, so it reaches an archive only if the tool writes an entry
    // for the folder itself.
    fs::create_directories(root / "empty-folder");
    std::string text, binary;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of a text file\n";
    // A fixed seed makes each run archive the same bytes. The unsigned product wraps modulo 2^32,
    // and the top eight bits become the file's byte: the first step gives 3554416254, hence 0xD3.
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) binary += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    WriteFileBytes(root / "docs/text.txt", text);
    WriteFileBytes(root / "binary.bin", binary);
    WriteFileBytes(root / "docs/deep/small.txt", "small\n");
    WriteFileBytes(root / "zero.dat", "");
}

// Lists, tests and extracts; checks each against the peer's listing and extraction.
void CheckAgainstPeer(const fs::path& archive, const fs::path& peer_extracted) {
    // The host records the rows of this listing, and OurListing brings them into the form
    // PythonListing returns for the same archive.
    RecordingHost list;
    EXPECT_EQ(ListArchive(archive, list), zip::kUnzipOk) << list.output;
    EXPECT_EQ(OurListing(list), PythonListing(archive));
    RecordingHost test;
    EXPECT_EQ(TestArchive(archive, test), zip::kUnzipOk) << test.output;
    TempDir ours;
    RecordingHost extract;
    EXPECT_EQ(ExtractArchive(archive, ours.path(), extract), zip::kUnzipOk) << extract.output;
    // The two lists are compared index by index, so both must come from TreeContents, which gives
    // them the same order.
    auto a = TreeContents(ours.path()), b = TreeContents(peer_extracted);
    // The loop indexes b by a's size, so a difference in length must stop here. ASSERT_EQ returns
    // from this helper only; the calling test goes on to its next check.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files' whole contents;
        // the path alone is reported.
        EXPECT_TRUE(a[i].second == b[i].second) << a[i].first;
    }
}

// The script builds the same entries twice, plain and behind a stub, and has Python extract each
// archive into a folder named after it plus ".d". Those folders are the peer side of the two
// CheckAgainstPeer calls.
TEST(UnzipPeers, PythonArchivesOfEveryKind) {
    TempDir dir;
    // Stored and deflated entries, comments, streamed writes (data
    // descriptors), folder entries, UTF-8 names, and a stub in front.
    MakeWithPython(R"PY(
class Unseekable(io.RawIOBase):  # makes zipfile write data descriptors
    def __init__(self): self.b = io.BytesIO()
    def writable(self): return True
    def write(self, d): return self.b.write(d)
def build(path, prefix=b''):
    u = Unseekable()
    with zipfile.ZipFile(u, 'w') as z:
        z.writestr('stored.txt', b'stored bytes\n' * 3000, zipfile.ZIP_STORED)
        z.writestr('deflated.txt', b''.join(b'%d\n' % i for i in range(50000)), zipfile.ZIP_DEFLATED)
        z.writestr('folder/', b'')
        z.writestr('folder/inner.txt', b'inner', zipfile.ZIP_DEFLATED)
        i = zipfile.ZipInfo('commented.txt'); i.comment = b'an entry comment'
        z.writestr(i, b'c')
        with z.open('streamed.bin', 'w') as f:
            f.write(os.urandom(70000))
        with z.open('streamed-deflated.txt', 'w', force_zip64=False) as f:
            f.write(b'streamed and deflated ' * 4000)
        z.writestr('ünïcødé/名前.txt', 'utf-8 name'.encode(), zipfile.ZIP_DEFLATED)
        z.comment = b'the archive comment'
    open(path, 'wb').write(prefix + u.b.getvalue())
build(out)
build(out + '.sfx.zip', b'\x7fELF stub of a self-extractor ' * 40)
for p in (out, out + '.sfx.zip'):
    os.makedirs(p + '.d')
    zipfile.ZipFile(p).extractall(p + '.d')
)PY",
                   dir / "py.zip");
    // The streamed entries really carry data descriptors.
    auto flags = RunPython("import zipfile,sys\nprint(zipfile.ZipFile(sys.argv[1]).getinfo('streamed.bin').flag_bits & 8)",
                           {(dir / "py.zip").string()});
    // Bit 3 of the flags, value 8, marks an entry whose sizes and CRC follow its data. Without it
    // Python would print 0, and the archive would not exercise data descriptors.
    EXPECT_EQ(flags.output, "8\n");
    CheckAgainstPeer(dir / "py.zip", dir / "py.zip.d");
    CheckAgainstPeer(dir / "py.zip.sfx.zip", dir / "py.zip.sfx.zip.d");
    // The stub text is 30 bytes long and repeated 40 times, so 1200 bytes precede the first entry.
    // The value is left by the latest call, so this check must follow the one on the stubbed
    // archive.
    EXPECT_EQ(zip::ArchivePreambleLength, 30 * 40);
}

// The formatted line is repeated i % 5 times: entry 7 is d07/f00007.txt holding "entry 7\n" twice,
// while every fifth entry is empty. The names spread over 50 folders, and 10,000 still fits the
// 16-bit entry count.
TEST(UnzipPeers, PythonArchiveOfTenThousandEntries) {
    TempDir dir;
    MakeWithPython("with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                   "    for i in range(10000): z.writestr('d%02d/f%05d.txt' % (i % 50, i), b'entry %d\\n' % i * (i % 5))\n"
                   "os.makedirs(out + '.d'); zipfile.ZipFile(out).extractall(out + '.d')\n",
                   dir / "many.zip");
    CheckAgainstPeer(dir / "many.zip", dir / "many.zip.d");
}

TEST(UnzipPeers, SevenZipDeflateArchives) {
    if (!HaveProgram("7zz")) GTEST_SKIP() << "7zz not installed";
    TempDir dir;
    MakeTree(dir / "tree");
    for (const char* level : {"-mx=1", "-mx=9"}) {
        SCOPED_TRACE(level);
        // The level is part of both the archive's and the folder's name, because "7zz a" adds to
        // an archive that already exists and the second round must not meet the first one's files.
        fs::path a = dir / (std::string("seven") + level + ".zip");
        // Running in the temporary folder with the relative name "tree" makes the entry names
        // start with "tree/", the layout both extractions must reproduce.
        auto made = RunCommand({"7zz", "a", "-tzip", level, a.string(), "tree"}, "", {}, dir.path());
        ASSERT_EQ(made.exit_code, 0) << made.output;
        fs::path peer = dir / (std::string("x") + level);
        auto x = RunCommand({"7zz", "x", "-o" + peer.string(), a.string()});
        ASSERT_EQ(x.exit_code, 0) << x.output;
        CheckAgainstPeer(a, peer);
    }
}

TEST(UnzipPeers, SevenZipMethodsWeDoNotReadAreSkipped) {
    if (!HaveProgram("7zz")) GTEST_SKIP() << "7zz not installed";
    TempDir dir;
    MakeTree(dir / "tree");
    fs::path a = dir / "m.zip";
    // One file is archived, so the skipped entry is the only one. That is why the verdict below is
    // kUnzipNoMatch and the summary counts 1 file.
    ASSERT_EQ(RunCommand({"7zz", "a", "-tzip", "-mm=PPMd", a.string(), "tree/docs/text.txt"}, "", {}, dir.path()).exit_code, 0);
    RecordingHost rec;
    // 7-Zip marks the entry as needing a later version, which is checked first.
    EXPECT_EQ(TestArchive(a, rec), zip::kUnzipNoMatch) << rec.output;
    EXPECT_TRUE(rec.Said("   skipping: tree/docs/text.txt")) << rec.output;
    EXPECT_TRUE(rec.Said("1 file skipped because of unsupported compression or encoding.")) << rec.output;
    // The same entry with only the version lowered gives the method line.
    MakeWithPython("d = bytearray(open(sys.argv[2], 'rb').read())\n"
                   "for sig, at in ((b'PK\\x03\\x04', 4), (b'PK\\x01\\x02', 6)):\n"
                   "    p = d.find(sig); struct.pack_into('<H', d, p + at, 20)\n"
                   "open(out, 'wb').write(d)\n",
                   dir / "v20.zip", {a.string()});
    // With 20 (version 2.0) in both the local and the central header, the version check no longer
    // stops the entry, and its method number decides.
    RecordingHost v20;
    TestArchive(dir / "v20.zip", v20);
    EXPECT_TRUE(v20.Said("unsupported compression method 98")) << v20.output;
}

TEST(UnzipPeers, BsdtarArchives) {
    if (!HaveProgram("bsdtar")) GTEST_SKIP() << "bsdtar not installed";
    TempDir dir;
    MakeTree(dir / "tree");
    // The first round passes no options and takes bsdtar's default compression; the second stores
    // the data uncompressed.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--options", "zip:compression=store"}}) {
        fs::path a = dir / "bsd.zip";
        // Both rounds use the same archive path and the same extraction folder, so each is cleared
        // first; a file left from the first round could hide one missing in the second.
        fs::remove(a);
        std::vector<std::string> argv{"bsdtar", "-cf", a.string(), "--format", "zip"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("tree");
        ASSERT_EQ(RunCommand(argv, "", {}, dir.path()).exit_code, 0);
        fs::path peer = dir / "bsd-x";
        fs::remove_all(peer);
        // The -C option changes into a folder that must already exist, so it is made anew after
        // the removal.
        fs::create_directory(peer);
        ASSERT_EQ(RunCommand({"bsdtar", "-xf", a.string(), "-C", peer.string()}).exit_code, 0);
        CheckAgainstPeer(a, peer);
    }
}

}  // namespace
}  // namespace kx::test
