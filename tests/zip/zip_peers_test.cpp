// Every archive the writer makes is checked by Python's zipfile, 7-Zip and
// bsdtar: at every level, with stored and deflated entries, the
// store-whole-file fallback, stored blocks inside deflated data, folder
// entries, many entries and a large file; then after updates and deletes.
#include <algorithm>

#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::TempDir;

std::string Lines(size_t n, int seed) {
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * seed % 9973) + " of the test tree\n";
    s.resize(n);
    return s;
}

// A tree of every kind of entry; returns stored name -> contents.
std::map<std::string, std::string> MakeTree(const fs::path& root) {
    std::map<std::string, std::string> files = {
        {"tree/text.txt", Lines(200000, 7)},
        {"tree/tiny", "x"},
        {"tree/empty.dat", ""},
        {"tree/noise-small.bin", RandomBytes(3000, 1)},      // stored whole
        {"tree/noise-large.bin", RandomBytes(600000, 2)},    // stored blocks in a deflated entry
        {"tree/inner.zip", Lines(5000, 3)},             // special suffix
        {"tree/deep/a/b/c/leaf.txt", Lines(1000, 5)},
        {"tree/large.bin", Lines(3 << 20, 11) + RandomBytes(1 << 20, 4)},
    };
    for (int i = 0; i < 400; ++i) files["tree/many/f" + std::to_string(i) + ".txt"] = Lines(static_cast<size_t>(i * 7), i);
    for (const auto& [name, data] : files) Write(root / name, data);
    std::map<std::string, std::string> expected = files;
    for (const char* folder : {"tree/", "tree/deep/", "tree/deep/a/", "tree/deep/a/b/", "tree/deep/a/b/c/", "tree/many/"})
        expected[folder] = "";
    return expected;
}

TEST(ZipPeers, EveryLevelPassesThreePeers) {
    TempDir dir;
    auto expected = MakeTree(dir.path());
    for (char level : {'0', '1', '5', '6', '9'}) {
        std::string name = std::string("level") + level + ".zip";
        auto call = Zip(dir.path(), name, {"tree"}, [&](ZipOptions& o) {
            o.level = level;
            o.recurse = 1;
        });
        ASSERT_EQ(call.result, 0) << call.messages;
        bool deflated_any = call.messages.find("deflated") != std::string::npos;
        EXPECT_EQ(deflated_any, level != '0');
        if (level == '6') {
            EXPECT_NE(call.messages.find("  adding: tree/noise-small.bin (stored 0%)"), std::string::npos);
            EXPECT_NE(call.messages.find("  adding: tree/inner.zip (stored 0%)"), std::string::npos);
            EXPECT_NE(call.messages.find("  adding: tree/noise-large.bin (deflated 0%)"), std::string::npos);
        }
        if (level == '9') {
            EXPECT_NE(call.messages.find("  adding: tree/inner.zip (deflated"), std::string::npos);
        }
        ExpectPeersAccept(dir / name, expected);
    }
}

TEST(ZipPeers, UpdatesAndDeletesStillPassThreePeers) {
    TempDir dir;
    auto expected = MakeTree(dir.path());
    ASSERT_EQ(Zip(dir.path(), "a.zip", {"tree"}, [](ZipOptions& o) { o.recurse = 1; }).result, 0);

    // Replace one entry, add one file, delete a folder's worth of entries.
    Write(dir / "tree/text.txt", "rewritten\n");
    Write(dir / "tree/new.txt", Lines(9000, 2));
    expected["tree/text.txt"] = "rewritten\n";
    expected["tree/new.txt"] = Lines(9000, 2);
    ASSERT_EQ(Zip(dir.path(), "a.zip", {"tree/text.txt", "tree/new.txt"}).result, 0);
    ExpectPeersAccept(dir / "a.zip", expected);

    auto call = Zip(dir.path(), "a.zip", {"tree/many/*"}, [](ZipOptions& o) { o.delete_entries = 1; });
    ASSERT_EQ(call.result, 0) << call.messages;
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first.rfind("tree/many/", 0) == 0 ? expected.erase(it) : std::next(it);
    ExpectPeersAccept(dir / "a.zip", expected);

    // Grow in place with a new file.
    Write(dir / "tree/grown.txt", Lines(4000, 9));
    expected["tree/grown.txt"] = Lines(4000, 9);
    call = Zip(dir.path(), "a.zip", {"tree/grown.txt"}, [](ZipOptions& o) { o.grow = 1; });
    ASSERT_EQ(call.result, 0) << call.messages;
    ExpectPeersAccept(dir / "a.zip", expected);
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

// Checks an archive of entries "e%05d" holding "data %d" for i in [first, 70000),
// plus extra.txt, with all three peers.
void ExpectBigArchive(const fs::path& archive, int first) {
    auto py = kx::test::RunPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1]); first = int(sys.argv[2])\n"
        "want = {'e%05d' % i: b'data %d' % i for i in range(first, 70000)}\n"
        "want['extra.txt'] = b'one more\\n'\n"
        "if z.testzip(): print('testzip failed')\n"
        "if sorted(z.namelist()) != sorted(want): print('names differ', len(z.namelist()), len(want))\n"
        "elif any(z.read(n) != d for n, d in want.items()): print('bytes differ')\n"
        "print('ok')\n",
        {archive.string(), std::to_string(first)});
    EXPECT_EQ(py.output, "ok\n");
    auto seven = kx::test::RunCommand({"7zz", "t", archive.string()});
    EXPECT_NE(seven.output.find("Everything is Ok"), std::string::npos) << seven.output.substr(0, 3000);
    auto tar = kx::test::RunCommand({"bsdtar", "-tf", archive.string()});
    EXPECT_EQ(tar.exit_code, 0);
    EXPECT_EQ(std::count(tar.output.begin(), tar.output.end(), '\n'), 70000 - first + 1);
}

TEST(ZipPeers, MoreThan65535EntriesKeepTheirTrueCount) {
    // Such archives carry their count in a 64-bit end record: Python writes
    // one, our writer reads it and writes one when adding, and deleting
    // down below 65536 entries goes back to the classic record alone.
    TempDir dir;
    auto made = kx::test::RunPython(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(70000): z.writestr('e%05d' % i, 'data %d' % i)\n",
        {(dir / "big.zip").string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    Write(dir / "extra.txt", "one more\n");
    auto call = Zip(dir.path(), "big.zip", {"extra.txt"});
    ASSERT_EQ(call.result, 0) << call.messages;
    ExpectBigArchive(dir / "big.zip", 0);
    call = Zip(dir.path(), "big.zip", {"e[0-2]*"}, [](ZipOptions& o) {
        o.delete_entries = 1;
        o.quiet = 1;
    });
    ASSERT_EQ(call.result, 0) << call.messages;
    ExpectBigArchive(dir / "big.zip", 30000);
}

}  // namespace
}  // namespace kx::zip::test
