// `kestrix get` end to end: against Python's http.server, on a terminal
// (through a pseudo-terminal from Python), and Ctrl+C on a stalled server.
#include <gtest/gtest.h>

#include <string>

#include "tests/net/http_servers.h"

using namespace kx::test;

namespace {

// Puts "get" ahead of args and runs the built kestrix program with cwd as its working directory.
// Relative names, both the one taken from the URL and one given with -o, therefore land in cwd,
// where the tests look for them.
CommandResult Get(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    std::vector<std::string> argv = {ProgramPath("kestrix").string(), "get"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, "", {}, cwd);
}

}  // namespace

TEST(HttpCliGet, SavesUnderTheUrlsNameAndExitsByStatus) {
    TempDir dir;
    std::filesystem::create_directories(dir / "www");
    std::filesystem::create_directories(dir / "cwd");
    WriteFileBytes(dir / "www" / "small.txt", "A small text file.\n");
    PythonHttpServer server(dir / "www");

    // The query must not reach the file name: "/small.txt?x=1" is saved as small.txt. The 19 bytes
    // reported are the 18 characters of the sentence plus its newline.
    auto ok = Get({server.Url("/small.txt?x=1")}, dir / "cwd");
    EXPECT_EQ(ok.exit_code, 0) << ok.output;
    EXPECT_EQ(ok.output, "small.txt: 19 bytes saved (status 200)\n");
    EXPECT_EQ(ReadFileBytes(dir / "cwd" / "small.txt"), "A small text file.\n");

    // This old content is also 19 bytes long, so a size check could not tell it from the download;
    // the comparison of the bytes below does.
    WriteFileBytes(dir / "cwd" / "copy.txt", "replaced at success");
    auto named = Get({server.Url("/small.txt"), "-o", "copy.txt"}, dir / "cwd");
    EXPECT_EQ(named.exit_code, 0) << named.output;
    EXPECT_EQ(ReadFileBytes(dir / "cwd" / "copy.txt"), "A small text file.\n");
    // The data is collected in copy.txt.part, and a success must leave no such file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "cwd" / "copy.txt.part"));

    // A bare host asks for "/" and saves default.htm, as the download dialog does.
    auto bare = Get({server.Url("")}, dir / "cwd");
    EXPECT_EQ(bare.exit_code, 0) << bare.output;
    // Python's server answers "/" with a listing of www, so finding small.txt in the saved page
    // shows that the listing itself arrived.
    EXPECT_NE(ReadFileBytes(dir / "cwd" / "default.htm").find("small.txt"), std::string::npos);

    // An HTTP error gives exit code 1, apart from the 2 of the next test. The reply stays under
    // the .part name, so an error page cannot pass for the requested file.
    auto missing = Get({server.Url("/missing.zip")}, dir / "cwd");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.output, "kestrix get: server answered status 404; its reply is saved in missing.zip.part\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "cwd" / "missing.zip.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cwd" / "missing.zip"));
}

TEST(HttpCliGet, ErrorsExitWithTwoAndNameTheProblem) {
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"http://127.0.0.1/a b"}, "invalid URL"},
        {{"127.0.0.1/file"}, "invalid URL"},
        {{"ftp://127.0.0.1/file"}, "not an http or https URL"},
        {{"http://127.0.0.1:1/file"}, "cannot connect to 127.0.0.1:1"},
        {{}, "usage: kestrix get URL"},
        {{"-x", "http://127.0.0.1/"}, "usage: kestrix get URL"},
    };
    // A bad URL, a refused connection and wrong arguments share exit code 2, so the message is
    // what tells them apart. It is searched for as a substring because other text may surround it.
    for (const auto& c : cases) {
        auto r = Get(c.args, dir.path());
        EXPECT_EQ(r.exit_code, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST(HttpCliGet, DrawsAProgressBarOnATerminal) {
    TempDir dir;
    std::filesystem::create_directories(dir / "www");
    WriteFileBytes(dir / "www" / "data.bin", std::string(300000, 'x'));
    PythonHttpServer server(dir / "www");
    // pty.spawn gives the program a terminal as its output and copies what it writes to the
    // script's own output, which lands in r. The first argument is the folder to change to, so
    // data.bin is saved beside www; the rest is the command line. The wait status has to be
    // converted before it can serve as an exit code.
    auto r = RunPython(
        "import os, pty, sys\n"
        "os.chdir(sys.argv[1])\n"
        "status = pty.spawn(sys.argv[2:])\n"
        "sys.exit(os.waitstatus_to_exitcode(status))\n",
        {dir.path().string(), ProgramPath("kestrix").string(), "get", server.Url("/data.bin")});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // 300000 / 1024 is 292.97, shown as 293.0 KB. The test searches for the full bar because
    // earlier states of it are in the same output.
    EXPECT_NE(r.output.find("[####################] 100% 293.0 KB of 293.0 KB"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("/s"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("data.bin: 300000 bytes saved (status 200)"), std::string::npos) << r.output;
}

TEST(HttpCliGet, CtrlCAbortsAStalledDownloadAndKeepsThePartialFileBesideTheOldOne) {
    TempDir dir;
    WriteFileBytes(dir / "part.bin", "the old file");
    // The header promises 100 bytes but ten follow, so the download cannot finish by itself and
    // the interrupt is what ends it.
    RawServer server(dir, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "stall");
    // Ctrl+C at the first progress line, when the ten bytes are in and the client waits for the rest.
    auto r = RunCommand({"python3", (SourceDir() / "tests/support/ctrl_c_at_progress.py").string(),
                         ProgramPath("kestrix").string(), "get", server.Url("/part.bin"), "-o",
                         (dir / "part.bin").string()});
    EXPECT_EQ(r.output, "status 2\nkestrix get: download aborted by the user; partial file kept: " +
                            (dir / "part.bin.part").string() + "\n");
    // The ten bytes received survive in the .part file, while the old file under the final name
    // stays untouched, since it is replaced only on success.
    EXPECT_EQ(ReadFileBytes(dir / "part.bin.part"), "0123456789");
    EXPECT_EQ(ReadFileBytes(dir / "part.bin"), "the old file");
}
