// `kestrix list|test|extract` as whole processes.
#include <gtest/gtest.h>

#include "unzip_test_support.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// The program path goes in front of the caller's arguments, so tests pass only what follows
// `kestrix`. `args` is taken by value, which keeps the insertion out of the caller's vector.
CommandResult Kestrix(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), ProgramPath("kestrix").string());
    return RunCommand(args, input);
}

// The script uses `out` and `zipfile` without defining them, so it relies on MakeWithPython to
// supply both. The fixed timestamps keep the listing the same on every run. a/one.txt is 400 bytes
// deflated; two.txt names no method, and a ZipInfo defaults to stored.
fs::path SampleArchive(const TempDir& dir) {
    MakeWithPython("with zipfile.ZipFile(out, 'w') as z:\n"
                   "    z.writestr(zipfile.ZipInfo('a/one.txt', (2021, 3, 4, 5, 6, 0)), b'one\\n' * 100, zipfile.ZIP_DEFLATED)\n"
                   "    z.writestr(zipfile.ZipInfo('two.txt', (2021, 3, 4, 5, 6, 0)), b'two\\n')\n",
                   dir / "s.zip");
    return dir / "s.zip";
}

TEST(UnzipCli, ListShowsRowsAndATotal) {
    TempDir dir;
    auto r = Kestrix({"list", SampleArchive(dir).string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // The compressed size is left open, since it depends on the zlib that Python uses. The spaces
    // still bound it: the columns are eight wide with one space between, so seven spaces after 400
    // leave room for at most two digits.
    EXPECT_NE(r.output.find("     400       "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Deflate 2021-03-04 05:06 "), std::string::npos) << r.output;
    // A stored entry has the same size on both sides, so this row can be matched whole, CRC
    // included.
    EXPECT_NE(r.output.find("       4        4    0% Stored  2021-03-04 05:06 96170874  two.txt\n"), std::string::npos)
        << r.output;
    // The total adds the uncompressed sizes: 400 + 4.
    EXPECT_NE(r.output.find("     404 "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("2 files\n"), std::string::npos) << r.output;
    EXPECT_EQ(Kestrix({"list", (dir / "missing.zip").string()}).exit_code, 2);
    EXPECT_EQ(Kestrix({"list"}).exit_code, 2);
}

TEST(UnzipCli, TestExitStatusFollowsTheVerdict) {
    TempDir dir;
    fs::path good = SampleArchive(dir);
    auto ok = Kestrix({"test", good.string()});
    EXPECT_EQ(ok.exit_code, 0);
    EXPECT_NE(ok.output.find("No errors detected in compressed data of " + good.string()), std::string::npos)
        << ok.output;
    std::string bytes = ReadFileBytes(good);
    // The first entry starts at offset 0: 30 bytes of fixed local header, 9 of name, then the
    // data, so offset 42 is its fourth byte. The headers stay intact, so the archive still opens
    // and the damage shows only when the entry is decoded.
    bytes[30 + 9 + 3] ^= 0x55;  // inside a/one.txt's compressed data
    WriteFileBytes(dir / "bad.zip", bytes);
    auto bad = Kestrix({"test", (dir / "bad.zip").string()});
    EXPECT_EQ(bad.exit_code, 1) << bad.output;
    // A pattern that matches nothing exits 2 even on a good archive, which keeps it apart from the
    // 1 for damaged data.
    EXPECT_EQ(Kestrix({"test", good.string(), "nomatch*"}).exit_code, 2);
}

TEST(UnzipCli, ExtractOptions) {
    TempDir dir;
    fs::path a = SampleArchive(dir);
    auto r = Kestrix({"extract", a.string(), "-d", (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadFileBytes(dir / "out/a/one.txt").size(), 400u);

    // Standard input is not a terminal: existing files are kept unless -o.
    WriteFileBytes(dir / "out/two.txt", "mine");
    // Both files now exist and are kept, yet the status is 0: keeping an existing file does not
    // count as a failure.
    r = Kestrix({"extract", a.string(), "-d", (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadFileBytes(dir / "out/two.txt"), "mine");
    EXPECT_NE(r.output.find("Skipping two.txt"), std::string::npos) << r.output;
    r = Kestrix({"extract", a.string(), "-o", "-d", (dir / "out").string(), "two.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadFileBytes(dir / "out/two.txt"), "two\n");

    // `-j` drops the stored directory, so a/one.txt lands directly in flat. It also stands before
    // the archive name here, while the other options come after it.
    r = Kestrix({"extract", "-j", a.string(), "-d", (dir / "flat").string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(dir / "flat/one.txt"));
    EXPECT_EQ(Kestrix({"extract", a.string(), "-o", "-n"}).exit_code, 2);
}

// A skipped entry (a method the engine does not decode) fails extract, so
// a script sees that something was left out; the rest is still extracted.
TEST(UnzipCli, ExtractThatSkipsEntriesExitsOne) {
    TempDir dir;
    // The method field is at offset 8 of the 30-byte local header and at offset 10 of the 46-byte
    // central header, each followed by the name. The first occurrence of the name therefore leads
    // to the local copy and the last to the central one; both are changed so that they agree.
    MakeWithPython("with zipfile.ZipFile(out, 'w') as z:\n"
                   "    z.writestr('ok.txt', b'fine\\n', zipfile.ZIP_DEFLATED)\n"
                   "    z.writestr('b.ppmd', b'bzip2\\n', zipfile.ZIP_BZIP2)\n"
                   "d = bytearray(open(out, 'rb').read())  # relabelled PPMd, which is not decoded\n"
                   "struct.pack_into('<H', d, d.find(b'b.ppmd') - 30 + 8, 98)\n"
                   "struct.pack_into('<H', d, d.rfind(b'b.ppmd') - 46 + 10, 98)\n"
                   "open(out, 'wb').write(d)\n",
                   dir / "m.zip");
    auto r = Kestrix({"extract", (dir / "m.zip").string(), "-d", (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_EQ(ReadFileBytes(dir / "out/ok.txt"), "fine\n");
    // Only the selected entries count towards the status: naming ok.txt leaves the undecodable one
    // out, and the result is 0.
    EXPECT_EQ(Kestrix({"extract", (dir / "m.zip").string(), "-d", (dir / "out2").string(), "ok.txt"}).exit_code, 0);
}

TEST(UnzipCli, OverwriteQuestionOnATerminal) {
    TempDir dir;
    fs::path a = SampleArchive(dir);
    // Both targets must exist beforehand, or no question is asked. The answers rely on archive
    // order: "n" meets a/one.txt, "A" meets two.txt.
    fs::create_directories(dir / "out/a");
    WriteFileBytes(dir / "out/a/one.txt", "old one");
    WriteFileBytes(dir / "out/two.txt", "old two");
    // Answer "n" for the first file and "A" (all) for the rest, through a pseudo-terminal.
    auto r = RunPython("import os, subprocess, sys\n"
                       "m, s = os.openpty()\n"
                       "p = subprocess.Popen(sys.argv[1:], stdin=s, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)\n"
                       "os.write(m, b'n\\nA\\n')\n"
                       "sys.stdout.write(p.communicate()[0].decode()); sys.exit(p.returncode)\n",
                       {ProgramPath("kestrix").string(), "extract", a.string(), "-d", (dir / "out").string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("replace a/one.txt? [y]es, [n]o, [A]ll, [N]one: "), std::string::npos) << r.output;
    EXPECT_EQ(ReadFileBytes(dir / "out/a/one.txt"), "old one");
    EXPECT_EQ(ReadFileBytes(dir / "out/two.txt"), "two\n");
}

// The password of an encrypted archive is asked on the terminal once, and
// again after a wrong one; never taken from an argument.
TEST(UnzipCli, PasswordAskedOnTheTerminalAgainAfterAWrongOne) {
    if (!HaveProgram("7zz")) GTEST_SKIP() << "7zz not installed";
    TempDir dir;
    fs::create_directories(dir / "src");
    WriteFileBytes(dir / "src/a.txt", "alpha\n");
    WriteFileBytes(dir / "src/b.txt", "beta\n");
    fs::path a = dir / "locked.zip";
    // Running inside src and adding "." stores the names without a src/ prefix, so the files come
    // out directly under out.
    ASSERT_EQ(RunCommand({"7zz", "a", "-tzip", "-mem=AES256", "-psecret", a.string(), "."}, "", {}, dir / "src").exit_code, 0);
    // The pseudo-terminal becomes the program's controlling terminal; each
    // answer is typed once its prompt is seen.
    auto r = RunPython("import os, subprocess, sys\n"
                       "m, s = os.openpty(); name = os.ttyname(s)\n"
                       "def own_tty():\n"
                       "    os.setsid(); os.dup2(os.open(name, os.O_RDWR), 0)\n"
                       "p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE,\n"
                       "                     stderr=subprocess.STDOUT, preexec_fn=own_tty)\n"
                       "os.close(s); seen = b''\n"
                       "for prompt, answer in ((b'Password for', b'wrong\\n'), (b'Incorrect password.', b'secret\\n')):\n"
                       "    while prompt not in seen: seen += os.read(m, 1024)\n"
                       "    os.write(m, answer)\n"
                       "out = p.communicate()[0].decode()\n"
                       "print(seen.decode()); print(out); sys.exit(p.returncode)\n",
                       {ProgramPath("kestrix").string(), "extract", a.string(), "-d", (dir / "out").string()});
    // The script types just two answers, so a second request for b.txt's password would leave the
    // program waiting and the test hanging. Prompts are read from the terminal side while stdout
    // is a pipe, so they must be written to the terminal itself.
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), "alpha\n");
    EXPECT_EQ(ReadFileBytes(dir / "out/b.txt"), "beta\n");
}

}  // namespace
}  // namespace kx::test
