// kxshlext-host as the file managers run it: the items it offers, the
// command it invokes, its messages, and "Extract Here" through kestrix.
#include <gtest/gtest.h>

#include "program_folder.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Without a display the host asks on the terminal, which a test can read.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};

class Host : public ::testing::Test {
protected:
    void SetUp() override { MakeProgramFolder(dir_ / "prog"); }
    // The folder decides which copy of the host runs, and with it which library and main program
    // lie beside it.
    CommandResult Host_(const std::vector<std::string>& args, const fs::path& folder) {
        std::vector<std::string> argv = {(folder / "kxshlext-host").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv, "", kNoDisplay);
    }
    CommandResult Run(const std::vector<std::string>& args) { return Host_(args, dir_ / "prog"); }
    TempDir dir_;
};

TEST_F(Host, OffersTheItemForOneFileOnly) {
    CommandResult r = Run({"--menu", "/data/x.zip"});
    EXPECT_EQ(r.exit_code, 0);
    // Offset, label and help text, separated by tabs; the offset is what --invoke takes.
    EXPECT_EQ(r.output, "0\tOpen with Kestrix\tOpen the file with Kestrix\n");
    r = Run({"--menu", "/data/x.zip", "/data/y.zip"});
    // Having nothing to offer is not an error, so a file manager can tell it from a failed run.
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "") << "no item for two files";
}

TEST_F(Host, InvokeStartsTheMainProgramWithTheFile) {
    // The name as given, after "--" or as a URI; "--" before it on the way out.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--invoke", "0", "/data/with blank/x.zip"}, "/data/with blank/x.zip"},
        {{"--invoke", "0", "--", "-dash.zip"}, "-dash.zip"},
        {{"--invoke", "0", "--uris", "file:///d/it%27s%20%22q%22%0A%E9.zip"}, "/d/it's \"q\"\n\xe9.zip"},
    };
    // In the URI case %27, %20, %22 and %0A become an apostrophe, a blank, a quote and a newline,
    // and %E9 the single byte \xe9, with no conversion to UTF-8.
    for (const auto& [args, file] : cases) {
        CommandResult r = Run(args);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(StartedWith(dir_ / "prog"), "--\n" + file + "\n");
    }
    CommandResult r = Run({"--invoke", "0", "--uris", "http://host/x.zip"});
    // Exit code 2 stands for arguments the host cannot use, 1 for a proper command that failed.
    EXPECT_EQ(r.exit_code, 2) << "only local files";

    r = Run({"--invoke", "0", "/a", "/b"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Open with Kestrix works on one file at a time."), std::string::npos) << r.output;
    r = Run({"--invoke", "1", "/a"});
    EXPECT_EQ(r.exit_code, 1) << "offset 1 does nothing";
    // The loop's records were removed by StartedWith, so a file here could only come from the two
    // refused commands.
    EXPECT_FALSE(fs::exists(dir_ / "prog/pellam.args"));
    // No arguments at all, an offset that is not a number, and a menu request without a file.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{}, {"--invoke", "x", "/a"}, {"--menu"}})
        EXPECT_EQ(Run(bad).exit_code, 2);
}

TEST_F(Host, MissingMainProgramShowsTheMessage) {
    // The complete folder "prog" still exists next to this one, so the failure also shows that the
    // host does not look there.
    MakeProgramFolder(dir_ / "alone", {.pellam = false});
    CommandResult r = Host_({"--invoke", "0", "/data/x.zip"}, dir_ / "alone");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Kestrix (stop)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Error starting Kestrix using context menu. Please try to start Kestrix directly."),
              std::string::npos)
        << r.output;
}

TEST_F(Host, ExtractHereMakesANewFolderNamedAfterTheArchive) {
    // Adds the command-line tool to the folder SetUp made; the other files are just overwritten.
    MakeProgramFolder(dir_ / "prog", {.kestrix = true});
    // The blank and the capital extension check that the folder is named "My Files", with .ZIP
    // removed whatever its case.
    const fs::path zip = dir_ / "My Files.ZIP";
    ASSERT_EQ(RunPython("import zipfile,sys\n"
                        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                        "    z.writestr('a.txt', 'alpha\\n'); z.writestr('sub/b.txt', 'beta\\n' * 100)\n",
                        {zip.string()})
                  .exit_code,
              0);
    // The first run takes the plain name. The second finds it in use and goes to "My Files (2)"
    // instead of mixing its files into the first folder.
    for (const char* folder : {"My Files", "My Files (2)"}) {
        CommandResult r = Run({"--extract-here", zip.string()});
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(ReadFileBytes(dir_ / folder / "a.txt"), "alpha\n") << folder;
        // "beta" and a newline are 5 bytes, written 100 times.
        EXPECT_EQ(ReadFileBytes(dir_ / folder / "sub/b.txt").size(), 500u) << folder;
    }

    // The first four bytes are those of a real zip entry, so the file looks like an archive until
    // its contents are read.
    WriteFileBytes(dir_ / "broken.zip", "PK\x03\x04 this is not an archive");
    CommandResult r = Run({"--extract-here", (dir_ / "broken.zip").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Kestrix (stop)"), std::string::npos) << "told, not silently dropped: " << r.output;
}

}  // namespace
}  // namespace kx::test
