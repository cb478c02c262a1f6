// The user's archive is never lost: every way a run can fail leaves the old
// archive byte for byte as it was and no temporary file behind; -m deletes
// nothing unless the new archive is in place; linked archives stay linked.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>


#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::ProgramPath;
using kx::test::RunCommand;
using kx::test::TempDir;

// An archive "old.zip" of a few entries in `dir`; returns its bytes.
std::string MakeOldArchive(const fs::path& dir) {
    Write(dir / "keep/one.txt", "first entry\n");
    Write(dir / "keep/two.bin", RandomBytes(20000, 1));
    auto call = Zip(dir, "old.zip", {"keep"}, [](ZipOptions& o) { o.recurse = 1; });
    EXPECT_EQ(call.result, 0) << call.messages;
    return Read(dir / "old.zip");
}

// Runs `kestrix ARGS` in `dir` with files limited to `limit_kb` KiB, the
// way a full disk refuses a write (the signal is ignored, so writes fail).
kx::test::CommandResult KestrixWithFileLimit(const fs::path& dir, int limit_kb, const std::vector<std::string>& args) {
    std::string cmd = "trap '' XFSZ; ulimit -f " + std::to_string(limit_kb) + "; exec \"$0\" \"$@\"";
    std::vector<std::string> argv = {"bash", "-c", cmd, ProgramPath("kestrix").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, "", {}, dir);
}

TEST(ZipSafety, AbortLeavesTheOldArchiveAndNoTemporary) {
    TempDir dir;
    std::string before = MakeOldArchive(dir.path());
    Write(dir / "big.bin", RandomBytes(3 << 20, 2));
    // Larger than a compressing thread holds in memory: streamed through it.
    Write(dir / "huge.bin", RandomBytes(9 << 20, 4));
    HostServices host;
    host.ReportZipProgress = [](uint64_t done) {
        if (done > (1 << 20)) ZipAbortFlag = true;
    };
    struct Case {
        const char* what;
        int level;
        bool grow;
        const char* file;
    } cases[] = {
        {"while deflating", 6, false, "big.bin"},
        {"while storing", 0, false, "big.bin"},
        {"while growing in place", 6, true, "big.bin"},
        {"while deflating a streamed file", 6, false, "huge.bin"},
        {"while storing a streamed file", 0, false, "huge.bin"},
    };
    for (const Case& c : cases) {
        ZipProgressEnabled = true;
        auto call = Zip(dir.path(), "old.zip", {c.file}, [&](ZipOptions& o) {
            o.level = static_cast<char>('0' + c.level);
            o.grow = c.grow;
        }, &host);
        ZipProgressEnabled = false;
        ZipAbortFlag = false;
        EXPECT_EQ(call.result, 9) << c.what << call.messages;
        EXPECT_NE(call.messages.find(std::string("zip error: Interrupted (was zipping ") + c.file + ")"),
                  std::string::npos)
            << call.messages;
        EXPECT_EQ(Read(dir / "old.zip"), before) << c.what;
        EXPECT_TRUE(Temporaries(dir.path()).empty()) << c.what;
    }
    // Seen between entries: a new archive is not made at all.
    ZipAbortFlag = true;
    auto call = Zip(dir.path(), "fresh.zip", {"big.bin"});
    ZipAbortFlag = false;
    EXPECT_EQ(call.result, 9);
    EXPECT_NE(call.messages.find("(Operation aborted by user.)"), std::string::npos) << call.messages;
    EXPECT_FALSE(fs::exists(dir / "fresh.zip"));
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST(ZipSafety, FullDiskLeavesTheOldArchiveAndTheMovedFiles) {
    TempDir dir;
    std::string before = MakeOldArchive(dir.path());
    Write(dir / "src/big.bin", RandomBytes(1 << 20, 3));
    Write(dir / "src/huge.bin", RandomBytes(6 << 20, 5));  // streamed through a compressing thread
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"add", {"add", "old.zip", "src/big.bin"}},
        {"add streamed", {"add", "old.zip", "src/huge.bin"}},
        {"add -m", {"add", "-m", "old.zip", "src/big.bin"}},
        {"add -g", {"add", "-g", "old.zip", "src/big.bin"}},
        {"delete", {"delete", "old.zip", "keep/one.txt"}},
    };
    for (const Case& c : cases) {
        // Deleting writes less than the old archive: a smaller limit refuses it.
        int limit = std::string(c.what) == "delete" ? 8 : 256;
        auto r = KestrixWithFileLimit(dir.path(), limit, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find("zip error:"), std::string::npos) << r.output;
        EXPECT_EQ(Read(dir / "old.zip"), before) << c.what;
        EXPECT_TRUE(Temporaries(dir.path()).empty()) << c.what;
        EXPECT_TRUE(fs::exists(dir / "src/big.bin") && fs::exists(dir / "src/huge.bin")) << c.what;
    }
    auto grown = KestrixWithFileLimit(dir.path(), 256, {"add", "-g", "old.zip", "src/big.bin"});
    EXPECT_NE(grown.output.find("attempting to restore old.zip to its previous state"), std::string::npos) << grown.output;
    // The cause is named, never an internal error.
    EXPECT_NE(grown.output.find("zip error: Output file write failure (write error on zip file: File too large)"),
              std::string::npos)
        << grown.output;
    EXPECT_EQ(grown.output.find("Internal logic error"), std::string::npos) << grown.output;
}

TEST(ZipSafety, ReadErrorInsideAFileFailsTheRun) {
    // Reading a process's own memory file at offset 0 fails with an I/O error.
    TempDir dir;
    std::string before = MakeOldArchive(dir.path());
    auto r = RunCommand({ProgramPath("kestrix").string(), "add", "old.zip", "/proc/self/mem"}, "", {}, dir.path());
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("zip error: Input file read failure (was zipping proc/self/mem)"), std::string::npos)
        << r.output;
    EXPECT_EQ(Read(dir / "old.zip"), before);
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST(ZipSafety, DamagedOldArchiveFailsAndIsUntouched) {
    TempDir dir;
    std::string good = MakeOldArchive(dir.path());
    Write(dir / "new.txt", "new\n");
    struct Case {
        const char* what;
        std::string bytes;
        int code;
        const char* text;
    } cases[] = {
        {"directory cut off", good.substr(0, good.size() - 40), 2, "Unexpected end of zip file"},
        {"end record count wrong", [&] {
             std::string b = good;
             b[b.size() - 22 + 10] = 9;  // total entries
             return b;
         }(), 3, "Zip file structure invalid"},
        {"not an archive", std::string(5000, 'x'), 3, "Zip file structure invalid"},
    };
    for (const Case& c : cases) {
        Write(dir / "old.zip", c.bytes);
        auto call = Zip(dir.path(), "old.zip", {"new.txt"});
        EXPECT_EQ(call.result, c.code) << c.what << "\n" << call.messages;
        EXPECT_NE(call.messages.find(std::string("zip error: ") + c.text), std::string::npos) << call.messages;
        EXPECT_EQ(Read(dir / "old.zip"), c.bytes) << c.what;
        EXPECT_TRUE(Temporaries(dir.path()).empty()) << c.what;
    }
}

TEST(ZipSafety, LinkedArchivesStayLinked) {
    TempDir dir;
    MakeOldArchive(dir.path());
    Write(dir / "new.txt", "new\n");
    // A second hard link sees the new contents: the archive is rewritten in place.
    fs::create_hard_link(dir / "old.zip", dir / "other-name.zip");
    ASSERT_EQ(Zip(dir.path(), "old.zip", {"new.txt"}).result, 0);
    EXPECT_EQ(fs::hard_link_count(dir / "old.zip"), 2u);
    EXPECT_EQ(Read(dir / "other-name.zip"), Read(dir / "old.zip"));
    // A symbolic link keeps pointing at the archive, which is replaced.
    fs::create_symlink("old.zip", dir / "via-link.zip");
    Write(dir / "newer.txt", "newer\n");
    ASSERT_EQ(Zip(dir.path(), "via-link.zip", {"newer.txt"}).result, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "via-link.zip"));
    std::map<std::string, std::string> expected = {{"keep/", ""},          {"keep/one.txt", "first entry\n"},
                                                   {"keep/two.bin", RandomBytes(20000, 1)}, {"new.txt", "new\n"},
                                                   {"newer.txt", "newer\n"}};
    ExpectPeersAccept(dir / "old.zip", expected);
    EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST(ZipSafety, MoveDeletesOnlyWhatWentIn) {
    TempDir dir;
    Write(dir / "tree/a/deep/one.txt", "1");
    Write(dir / "tree/a/two.txt", "2");
    Write(dir / "tree/b/three.txt", "3");
    Write(dir / "outside.txt", "not named");
    // A socket cannot be opened for reading: it is warned about and stays.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = (dir / "tree/b/sock").string();
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(s);

    auto call = Zip(dir.path(), "moved.zip", {"tree/a", "tree/b"}, [](ZipOptions& o) {
        o.recurse = 1;
        o.move = 1;
    });
    EXPECT_EQ(call.result, 0) << call.messages;
    EXPECT_NE(call.messages.find("zip warning: could not open for reading: tree/b/sock"), std::string::npos)
        << call.messages;
    EXPECT_FALSE(fs::exists(dir / "tree/a"));          // emptied: removed, deepest first
    EXPECT_TRUE(fs::exists(dir / "tree/b/sock"));      // not archived: kept, with its folder
    EXPECT_FALSE(fs::exists(dir / "tree/b/three.txt"));
    EXPECT_TRUE(fs::exists(dir / "tree"));             // never named
    EXPECT_TRUE(fs::exists(dir / "outside.txt"));
    ExpectPeersAccept(dir / "moved.zip", {{"tree/a/", ""}, {"tree/a/deep/", ""}, {"tree/a/deep/one.txt", "1"},
                                          {"tree/a/two.txt", "2"}, {"tree/b/", ""}, {"tree/b/three.txt", "3"}});
}

}  // namespace
}  // namespace kx::zip::test
