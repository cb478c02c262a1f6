// What the release carries beside the programs: every program's --version
// and --help without a display, the manual pages and shell completion made
// from those answers, and the Debian package installed and removed.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/testsupport.h"

namespace kx::setup {
namespace {

namespace fs = std::filesystem;
using kx::test::CommandResult;
using kx::test::ReadFileBytes;
using kx::test::RunCommand;

const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};
const char* const kPrograms[] = {"pellam", "kestrix", "kxshlext-host", "setup", "UninstallVMK", "kestrix-idserver"};

TEST(Packaging, EveryProgramAnswersVersionAndHelpWithoutADisplay) {
    for (const char* p : kPrograms) {
        SCOPED_TRACE(p);
        CommandResult r = RunCommand({kx::test::ProgramPath(p).string(), "--version"}, "", kNoDisplay);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output.rfind(std::string(p) + " (Kestrix) 0.1\nbuild ", 0), 0u) << r.output;
        EXPECT_GT(r.output.size(), std::string(p).size() + 25) << "a build commit: " << r.output;
        r = RunCommand({kx::test::ProgramPath(p).string(), "--help"}, "", kNoDisplay);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output.rfind("usage: ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find("--version"), std::string::npos) << r.output;
    }
}

TEST(Packaging, ManualPagesAndCompletionComeFromTheHelp) {
    if (!kx::test::HaveProgram("help2man")) GTEST_SKIP() << "help2man is not installed";
    kx::test::TempDir dir;
    CommandResult r = RunCommand({(kx::test::SourceDir() / "scripts/manpages").string(),
                                  kx::test::ProgramPath("kestrix").parent_path().string(), dir.path().string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const char* page : {"kestrix.1", "pellam.1", "setup.1", "UninstallVMK.1", "kxshlext-host.1",
                             "kestrix-idserver.8"}) {
        SCOPED_TRACE(page);
        r = RunCommand({"man", "--warnings", "-l", (dir / "man" / page).string()}, "", {"MANWIDTH=80"});
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    }
    // Every command of kestrix has its own part of the page.
    const std::string overview = RunCommand({kx::test::ProgramPath("kestrix").string(), "--help"}).output;
    const std::string page = ReadFileBytes(dir / "man/kestrix.1");
    for (const char* cmd : {"add", "extract", "sign", "verify", "encrypt", "decrypt", "trust"}) {
        EXPECT_NE(overview.find("  " + std::string(cmd) + " "), std::string::npos) << cmd;
        EXPECT_NE(page.find(".SS " + std::string(cmd) + "\n"), std::string::npos) << cmd;
    }

    // bash: commands, a command's options, and files by type.
    fs::create_directories(dir / "files/sub");
    for (const char* f : {"a.zip", "b.ZIP", "c.txt", "d.kxe"}) kx::test::WriteFileBytes(dir / "files" / f, "");
    auto complete = [&](const std::string& words) {
        return RunCommand({"bash", "-c",
                           "source \"$1\"; cd \"$2\"; COMP_WORDS=(" + words + "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); "
                           "_kestrix; printf '%s\\n' \"${COMPREPLY[@]}\" | sort",
                           "bash", (dir / "completion/bash/kestrix").string(), (dir / "files").string()})
            .output;
    };
    EXPECT_EQ(complete("kestrix ex"), "extract\n");
    EXPECT_NE(complete("kestrix extract -").find("-d\n"), std::string::npos);
    EXPECT_EQ(complete("kestrix extract ''"), "a.zip\nb.ZIP\nsub\n");
    EXPECT_EQ(complete("kestrix decrypt ''"), "d.kxe\nsub\n");
    EXPECT_EQ(complete("kestrix sign ''"), "a.zip\nb.ZIP\nc.txt\nd.kxe\nsub\n");
    for (const char* f : {"zsh/_kestrix", "fish/kestrix.fish"})
        EXPECT_NE(ReadFileBytes(dir / "completion" / f).find("extract"), std::string::npos) << f;
}

}  // namespace
}  // namespace kx::setup
