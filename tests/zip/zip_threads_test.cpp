// Compression on worker threads writes the archive a single thread writes,
// byte for byte, for every level and option, whatever the number of
// threads; what a worker cannot read is met by the writer as before.
#include <gtest/gtest.h>
#include <sched.h>

#include "zip/writer_pool.h"
#include "zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::TempDir;

// Text, noise, runs, an empty file, a name that is not ASCII, an already-compressed suffix, a file
// compressed in pieces (text, whose matches cross the pieces' joins, then noise), and folders.
void MakeVariedTree(const fs::path& root) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of a text file\n";
    Write(root / "tree/text.txt", text);
    Write(root / "tree/noise.bin", RandomBytes(300000, 11));
    Write(root / "tree/zeros.bin", std::string(700000, '\0'));
    Write(root / "tree/empty.txt", "");
    Write(root / "tree/packed.zip", RandomBytes(5000, 12));
    Write(root / "tree/sub/deep/small.txt", "a few bytes\n");
    Write(root / "tree/sub/\xC3\xBCnic\xC3\xB6" "de.txt", text.substr(0, 3000));  // a UTF-8 name
    std::string large;
    while (large.size() < (4 << 20)) large += text;
    Write(root / "tree/large.bin", large + RandomBytes(1 << 20, 13) + text);
    for (int i = 0; i < 40; ++i) Write(root / ("tree/many/f" + std::to_string(i) + ".txt"), text.substr(i * 100));
}

TEST(ZipThreads, EveryThreadCountWritesTheSameArchive) {
    TempDir dir;
    MakeVariedTree(dir.path());
    const struct {
        const char* what;
        char level;
        bool line_ends;
        ZipMethod method = ZipMethod::kDeflate;
    } cases[] = {
        {"stored", '0', false}, {"level 1", '1', false}, {"level 6", '6', false},
        {"level 9", '9', false}, {"line ends", '6', true},
        {"zstd, line ends", '6', true, ZipMethod::kZstd}, {"lzma", '1', false, ZipMethod::kLzma},
    };
    for (const auto& c : cases) {
        std::string single;
        for (int threads : {1, 3, 0}) {
            const std::string name = "t" + std::to_string(threads) + ".zip";
            auto call = Zip(dir.path(), name, {"tree"}, [&](ZipOptions& o) {
                o.level = c.level;
                o.recurse = 1;
                o.line_ends = c.line_ends;
                o.method = c.method;
                o.threads = threads;
            });
            ASSERT_EQ(call.result, 0) << c.what << call.messages;
            const std::string bytes = Read(dir / name);
            if (threads == 1)
                single = bytes;
            else
                EXPECT_TRUE(bytes == single) << c.what << ": " << threads << " threads wrote another archive";
            fs::remove(dir / name);
        }
    }
}

TEST(ZipThreads, OnePerCoreMeansTheCoresTheProcessMayUse) {
    // Under taskset (or a container's share) one per core is the cores
    // allowed, not all the machine has.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int workers = CompressionPool::Workers(0);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(workers, 1);
    EXPECT_EQ(CompressionPool::Workers(3), 3);
}

TEST(ZipThreads, SeveralLargeFilesAmongSmallOnesKeepTheirOrder) {
    // More files to stream than are started ahead of the writer, their
    // pieces more than the memory budget of two threads holds, with small
    // files between them: each is waited for, and the archive is the one a
    // single thread writes.
    TempDir dir;
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "row " + std::to_string(i * 31 % 977) + " of a large file\n";
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        Write(dir / ("big/" + n + "a.bin"), text + RandomBytes((4 << 20) + i, 40 + i) + text);
        Write(dir / ("big/" + n + "b.txt"), text.substr(i * 50));
    }
    std::string single;
    for (int threads : {1, 2, 0}) {
        auto call = Zip(dir.path(), "big.zip", {"big"}, [&](ZipOptions& o) {
            o.level = '0';  // the stored copy streams through the same pieces, and fast
            o.recurse = 1;
            o.threads = threads;
        });
        ASSERT_EQ(call.result, 0) << call.messages;
        const std::string bytes = Read(dir / "big.zip");
        if (threads == 1)
            single = bytes;
        else
            EXPECT_TRUE(bytes == single) << threads << " threads";
        fs::remove(dir / "big.zip");
    }
}

TEST(ZipThreads, UpdateFreshenAndGrowMatchTheSingleThread) {
    TempDir dir;
    MakeVariedTree(dir.path());
    const struct {
        const char* what;
        void (*set)(ZipOptions&);
    } actions[] = {
        {"update", [](ZipOptions& o) { o.update = 1; }},
        {"freshen", [](ZipOptions& o) { o.freshen = 1; }},
        {"grow", [](ZipOptions& o) { o.grow = 1; }},
    };
    // Fixed times, so that both runs see the same tree.
    const auto t0 = fs::last_write_time(dir / "tree/text.txt") - std::chrono::hours(48);
    for (const auto& a : actions) {
        std::string single;
        for (int threads : {1, 0}) {
            // An archive of part of the tree, then files changed and added.
            fs::remove_all(dir / "tree/new");
            Write(dir / "tree/text.txt", "old text\n");
            for (const auto& f : fs::recursive_directory_iterator(dir / "tree")) fs::last_write_time(f.path(), t0);
            auto first = Zip(dir.path(), "a.zip", {"tree/text.txt", "tree/many"}, [](ZipOptions& o) {
                o.recurse = 1;
                o.threads = 1;
            });
            ASSERT_EQ(first.result, 0) << first.messages;
            for (int i = 0; i < 40; i += 3)
                fs::last_write_time(dir / ("tree/many/f" + std::to_string(i) + ".txt"), t0 + std::chrono::hours(2));
            Write(dir / "tree/new/one.txt", RandomBytes(70000, 21));
            Write(dir / "tree/new/two.txt", std::string(90000, 'x'));
            for (const auto& f : fs::recursive_directory_iterator(dir / "tree/new")) fs::last_write_time(f.path(), t0);
            fs::last_write_time(dir / "tree/new", t0);
            auto call = Zip(dir.path(), "a.zip", {"tree/many", "tree/new"}, [&](ZipOptions& o) {
                o.recurse = 1;
                a.set(o);
                o.threads = threads;
            });
            ASSERT_EQ(call.result, 0) << a.what << call.messages;
            const std::string bytes = Read(dir / "a.zip");
            if (threads == 1)
                single = bytes;
            else
                EXPECT_TRUE(bytes == single) << a.what;
            fs::remove(dir / "a.zip");
        }
    }
}

TEST(ZipThreads, PeersAcceptTheThreadedArchive) {
    TempDir dir;
    MakeVariedTree(dir.path());
    auto call = Zip(dir.path(), "peer.zip", {"tree"}, [](ZipOptions& o) { o.recurse = 1; });
    ASSERT_EQ(call.result, 0) << call.messages;
    const std::string zip = (dir / "peer.zip").string();
    auto seven = kx::test::RunCommand({"7zz", "t", zip});
    EXPECT_EQ(seven.exit_code, 0) << seven.output;
    auto bsdtar = kx::test::RunCommand({"bsdtar", "-xOf", zip});
    EXPECT_EQ(bsdtar.exit_code, 0) << bsdtar.output.substr(0, 500);
    // Every entry's bytes as Python reads them equal the file's.
    auto py = kx::test::RunPython(
        "import os, sys, zipfile\n"
        "os.chdir(sys.argv[2])\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = [n for n in z.namelist() if not n.endswith('/') and z.read(n) != open(n, 'rb').read()]\n"
        "print(len(z.namelist()), bad)\n",
        {zip, dir.path().string()});
    EXPECT_EQ(py.output.substr(py.output.find(' ')), " []\n") << py.output;
}

TEST(ZipThreads, AFileAWorkerCannotReadIsMetAsBefore) {
    // A dangling link and a file that vanished: the same warnings and the
    // same archive with one thread and with many.
    TempDir dir;
    MakeVariedTree(dir.path());
    fs::create_symlink(dir / "nowhere", dir / "tree/dangling");
    std::string single, singleMessages;
    for (int threads : {1, 0}) {
        auto call = Zip(dir.path(), "w.zip", {"tree", "tree/gone.txt"}, [&](ZipOptions& o) {
            o.recurse = 1;
            o.threads = threads;
        });
        EXPECT_EQ(call.result, 0) << call.messages;
        EXPECT_EQ(call.warnings, 2) << call.messages;
        if (threads == 1) {
            single = Read(dir / "w.zip");
            singleMessages = call.messages;
        } else {
            EXPECT_TRUE(Read(dir / "w.zip") == single);
            EXPECT_EQ(call.messages, singleMessages);
        }
        fs::remove(dir / "w.zip");
    }
}

}  // namespace
}  // namespace kx::zip::test
