// kestrix add and kestrix delete as a user runs them: options, the
// writer's messages on standard output, and the exit statuses.
#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::ProgramPath;
using kx::test::RunCommand;
using kx::test::TempDir;

// Takes the arguments by value so the program's path can go in front of the caller's list, then
// runs the program with `cwd` as its current folder. Archive and file names in the tests can
// therefore be relative, and the entry names come out as written there.
kx::test::CommandResult Kestrix(const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), ProgramPath("kestrix").string());
    return RunCommand(args, "", {}, cwd);
}

TEST(ZipCli, AddAndDeleteRoundTrip) {
    TempDir dir;
    Write(dir / "docs/a.txt", std::string(5000, 'a'));
    Write(dir / "docs/sub/b.txt", "bee\n");
    Write(dir / "-dash.txt", "after --\n");
    // Everything after "--" is a name, so "-dash.txt" is added as a file and not read as options.
    // The 5000 equal bytes of a.txt shrink to so few that the saving rounds to 100%.
    auto add = Kestrix(dir.path(), {"add", "-r", "-9", "out.zip", "docs", "--", "-dash.txt"});
    EXPECT_EQ(add.exit_code, 0) << add.output;
    EXPECT_NE(add.output.find("  adding: docs/a.txt (deflated 100%)\n"), std::string::npos) << add.output;
    EXPECT_NE(add.output.find("  adding: -dash.txt"), std::string::npos) << add.output;

    auto junk = Kestrix(dir.path(), {"add", "-j", "-D", "-0", "flat.zip", "docs/sub/b.txt"});
    EXPECT_EQ(junk.exit_code, 0) << junk.output;
    ExpectPeersAccept(dir / "flat.zip", {{"b.txt", "bee\n"}});

    // The pattern goes to the program unexpanded. One pattern that matches nothing gives only a
    // warning: the status stays 0 because the other one matched.
    auto del = Kestrix(dir.path(), {"delete", "out.zip", "docs/sub/*", "nothing"});
    EXPECT_EQ(del.exit_code, 0) << del.output;
    EXPECT_NE(del.output.find("deleting: docs/sub/b.txt\n"), std::string::npos) << del.output;
    EXPECT_NE(del.output.find("zip warning: name not matched: nothing\n"), std::string::npos) << del.output;
    // "*" also matches nothing, so the folder entry "docs/sub/" goes too.
    ExpectPeersAccept(dir / "out.zip", {{"docs/", ""}, {"docs/a.txt", std::string(5000, 'a')}, {"-dash.txt", "after --\n"}});
}

TEST(ZipCli, UsageErrorsAndFailures) {
    TempDir dir;
    Write(dir / "f.txt", "f");
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* text;
    } cases[] = {
        {{"add", "out.zip"}, 2, "usage: kestrix add"},
        {{"add", "-Y", "out.zip", "f.txt"}, 2, "unknown option '-Y'"},
        {{"add", "-Z", "ppmd", "out.zip", "f.txt"}, 2, "-Z takes deflate, zstd, bzip2 or lzma"},
        {{"add", "-u", "-f", "out.zip", "f.txt"}, 2, "exclude each other"},
        {{"delete", "-r", "out.zip", "f.txt"}, 2, "unknown option '-r'"},
        {{"delete", "missing.zip", "x"}, 1, "zip error: Missing or empty zip file (missing.zip)"},
        {{"add", "out.zip", "no-such-file"}, 1, "zip warning: name not matched: no-such-file"},
    };
    // Status 2 stands for a command line that is refused, 1 for a run that failed. The cases share
    // one folder in which out.zip never exists, so `delete -r` must complain about the option
    // before it looks for the archive.
    for (const Case& c : cases) {
        auto r = Kestrix(dir.path(), c.args);
        EXPECT_EQ(r.exit_code, c.exit) << c.args[0] << " " << c.args[1] << "\n" << r.output;
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(dir / "out.zip"));
    auto help = Kestrix(dir.path(), {"add", "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("-0 ... -9"), std::string::npos);
}

TEST(ZipCli, FreshenAndUpdateWithoutNamesTakeEveryEntry) {
    TempDir dir;
    Write(dir / "a.txt", "one\n");
    Write(dir / "b.txt", "two\n");
    ASSERT_EQ(Kestrix(dir.path(), {"add", "x.zip", "a.txt", "b.txt"}).exit_code, 0);
    Write(dir / "a.txt", "changed\n");
    // The rewritten file could carry the same time stamp as the stored entry, as DOS times count
    // in steps of two seconds. An hour's difference makes it plainly newer. The -u pass then runs
    // on an archive that -f has already freshened, and must still end with 0.
    fs::last_write_time(dir / "a.txt", fs::last_write_time(dir / "a.txt") + std::chrono::hours(1));
    for (const char* option : {"-f", "-u"}) {
        auto r = Kestrix(dir.path(), {"add", option, "x.zip"});
        EXPECT_EQ(r.exit_code, 0) << option << "\n" << r.output;
    }
    ExpectPeersAccept(dir / "x.zip", {{"a.txt", "changed\n"}, {"b.txt", "two\n"}});
}

TEST(ZipCli, AFileThatChangesWhileReadIsReported) {
    // A process's status file says 0 bytes and reads as many: as a file
    // that grew between its look-up and its reading.
    TempDir dir;
    auto r = Kestrix(dir.path(), {"add", "x.zip", "/proc/self/status"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("zip warning: file size changed while zipping proc/self/status (0 bytes before, "),
              std::string::npos)
        << r.output;
    // testzip() returns None when each entry reads back with its stored CRC, so the entry must
    // describe the bytes really read and not the size of 0 looked up first.
    auto py = kx::test::RunPython("import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).testzip())\n",
                                  {(dir / "x.zip").string()});
    EXPECT_EQ(py.output, "None\n");
}

}  // namespace
}  // namespace kx::zip::test
