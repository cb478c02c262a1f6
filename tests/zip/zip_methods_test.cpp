// Archives the writer compresses with Zstandard, BZip2 and LZMA: the same
// bytes on one thread and on several, each entry marked with its method,
// the version it needs and LZMA's end-marker flag (small files that do not
// shrink stored instead), and read back by 7-Zip,
// bsdtar, Python's zipfile (BZip2 and LZMA) and our own reader; encrypted
// too, for 7-Zip.
#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::ProgramPath;
using kx::test::RunCommand;
using kx::test::TempDir;

// Text, a file large enough to be streamed (text, then random bytes),
// random bytes no method shrinks and a one-byte file (both stored), and an
// empty file.
std::map<std::string, std::string> MakeFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::string text, large;
    for (int i = 0; i < 20000; ++i) text += "words to compress " + std::to_string(i % 300) + "\n";
    for (uint64_t i = 0; i < 400000; ++i) large += std::to_string(i * 7919 % 100003) + "\n";
    files["docs/text.txt"] = text;
    files["large.txt"] = large + RandomBytes(2000000, 3);
    files["docs/random.bin"] = RandomBytes(300000, 5);
    files["tiny.txt"] = "t";
    files["empty.dat"] = "";
    for (const auto& [name, data] : files) Write(root / name, data);
    return files;
}

fs::path Add(const fs::path& src, const fs::path& archive, std::vector<std::string> options,
             const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{ProgramPath("kestrix").string(), "add", "-q", "-r", archive.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(".");
    auto made = RunCommand(argv, "", env, src);
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return archive;
}

void ExpectTreeIs(const fs::path& root, const std::map<std::string, std::string>& files) {
    for (const auto& [name, data] : files) EXPECT_TRUE(Read(root / name) == data) << name;
}

TEST(ZipMethods, PeersReadWhatWeCompress) {
    TempDir dir;
    auto files = MakeFiles(dir / "src");
    struct Case {
        std::string method;
        std::vector<std::string> options;
        int number, version, flags;
        bool python;  // Python's zipfile reads the method
    };
    const std::vector<Case> cases = {
        {"zstd", {"-Z", "zstd"}, 93, 63, 0, false},
        {"zstd-9", {"-Z", "zstd", "-9"}, 93, 63, 0, false},
        {"bzip2", {"-Z", "bzip2"}, 12, 46, 0, true},
        {"lzma", {"-Z", "lzma"}, 14, 63, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        std::vector<std::string> one = c.options, four = c.options;
        one.insert(one.end(), {"-T", "1"});
        four.insert(four.end(), {"-T", "4"});
        const fs::path a = Add(dir / "src", dir / (c.method + ".zip"), one);
        const fs::path b = Add(dir / "src", dir / (c.method + "-4.zip"), four);
        EXPECT_TRUE(Read(a) == Read(b)) << "the thread count changed the archive";

        // Each file's entry carries the method, its version and flags; the
        // random bytes, the one-byte file, the empty file and the folder are
        // stored.
        auto py = kx::test::RunPython(
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1]); number, version, flags, read = map(int, sys.argv[3:7])\n"
            "for i in z.infolist():\n"
            "    stored = i.file_size == 0 or i.filename in ('docs/random.bin', 'tiny.txt')\n"
            "    want = (0, 10, 0) if stored else (number, version, flags)\n"
            "    got = (i.compress_type, i.extract_version, i.flag_bits & 0xFF)\n"
            "    if got != want: print(i.filename, got, want)\n"
            "    if read and not i.is_dir() and z.read(i) != open(sys.argv[2] + '/' + i.filename, 'rb').read():\n"
            "        print('bytes differ', i.filename)\n"
            "print('ok')\n",
            {a.string(), (dir / "src").string(), std::to_string(c.number), std::to_string(c.version),
             std::to_string(c.flags), c.python ? "1" : "0"});
        EXPECT_EQ(py.output, "ok\n");

        auto seven = RunCommand({"7zz", "t", a.string()});
        EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output;
        const fs::path out = dir / ("x-" + c.method);
        fs::create_directories(out);
        auto tar = RunCommand({"bsdtar", "-xf", a.string(), "-C", out.string()});
        EXPECT_EQ(tar.exit_code, 0) << tar.output;
        ExpectTreeIs(out, files);
        ExpectOurReaderAccepts(a, files.size() + 1);  // and the folder
    }
}

// Encrypted over each method: 7-Zip extracts the files with the password,
// and so does our reader.
TEST(ZipMethods, EncryptedEntriesOfEachMethod) {
    TempDir dir;
    auto files = MakeFiles(dir / "src");
    for (const std::string method : {"zstd", "bzip2", "lzma"}) {
        SCOPED_TRACE(method);
        const fs::path a = Add(dir / "src", dir / (method + ".zip"), {"-e", "-Z", method, "-T", "4"},
                               {"KESTRIX_ZIP_PASSWORD=secret words"});
        const fs::path out = dir / ("x-" + method);
        auto seven = RunCommand({"7zz", "x", "-psecret words", "-o" + out.string(), a.string()});
        EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output;
        ExpectTreeIs(out, files);
        auto ours = RunCommand({ProgramPath("kestrix").string(), "test", a.string()}, "",
                               {"KESTRIX_ZIP_PASSWORD=secret words"});
        EXPECT_EQ(ours.exit_code, 0) << ours.output;
    }
}

}  // namespace
}  // namespace kx::zip::test
