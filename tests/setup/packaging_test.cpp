// What the release carries beside the programs: every program's --version
// and --help without a display, the manual pages and shell completion made
// from those answers, and the Debian package installed and removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/program_info.h"
#include "support/testsupport.h"

namespace kx::setup {
namespace {

namespace fs = std::filesystem;
using kx::test::CommandResult;
using kx::test::ReadFileBytes;
using kx::test::RunCommand;

// Runs the built programs and the packaging scripts as child processes and checks their exit
// codes, output and the files they leave. The tests follow one build from its --help answers,
// through manual pages and shell completion, to a Debian package that is installed and purged
// again. They share only the two constants below, and those that write files work in a temporary
// folder of their own. Where help2man, root rights, the Debian tools or both zsh and fish are
// missing, the test concerned skips itself, so a green run does not show that all of them ran.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY="};
// Each name serves both as the file to look up with ProgramPath and as the first word its
// --version output must print, so the two have to stay equal.
const char* const kPrograms[] = {"pellam", "kestrix", "kxshlext-host", "setup", "UninstallVMK", "kestrix-idserver"};

TEST(Packaging, EveryProgramAnswersVersionAndHelpWithoutADisplay) {
    for (const char* p : kPrograms) {
        SCOPED_TRACE(p);
        CommandResult r = RunCommand({kx::test::ProgramPath(p).string(), "--version"}, "", kNoDisplay);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with" and later text is free to vary.
        EXPECT_EQ(r.output.rfind(std::string(p) + " (Kestrix) " + kx::platform::ProductVersion() + "\nbuild ", 0), 0u) << r.output;
        // The expected start is 18 characters plus the version longer than the name: 11 for "
        // (Kestrix) " and 7 for the line break and "build ". With a five-character version that
        // makes 23, so more than 25 demands at least three further characters after "build ".
        EXPECT_GT(r.output.size(), std::string(p).size() + 25) << "a build commit: " << r.output;
        r = RunCommand({kx::test::ProgramPath(p).string(), "--help"}, "", kNoDisplay);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output.rfind("usage: ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find("--version"), std::string::npos) << r.output;
    }
}

TEST(Packaging, ManualPagesAndCompletionComeFromTheHelp) {
    // The bash completion checked further down comes from the same script run, so without help2man
    // it goes unchecked here as well.
    if (!kx::test::HaveProgram("help2man")) GTEST_SKIP() << "help2man is not installed";
    kx::test::TempDir dir;
    // The script gets the folder of the programs and an output folder, where the checks below
    // expect man/ and completion/bash/.
    CommandResult r = RunCommand({(kx::test::SourceDir() / "scripts/manpages").string(),
                                  kx::test::ProgramPath("kestrix").parent_path().string(), dir.path().string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const char* page : {"kestrix.1", "pellam.1", "setup.1", "UninstallVMK.1", "kxshlext-host.1",
                             "kestrix-idserver.8"}) {
        SCOPED_TRACE(page);
        // man can exit with 0 although the formatter complained, so the output is searched for
        // warnings too. The fixed width keeps line breaking independent of the terminal.
        r = RunCommand({"man", "--warnings", "-l", (dir / "man" / page).string()}, "", {"MANWIDTH=80"});
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    }
    // Every command of kestrix has its own part of the page.
    const std::string overview = RunCommand({kx::test::ProgramPath("kestrix").string(), "--help"}).output;
    const std::string page = ReadFileBytes(dir / "man/kestrix.1");
    for (const char* cmd : {"add", "extract", "sign", "verify", "encrypt", "decrypt", "trust"}) {
        // The blanks around the name tie the match to a column of its own, so "add" inside a
        // longer word of the help does not count.
        EXPECT_NE(overview.find("  " + std::string(cmd) + " "), std::string::npos) << cmd;
        EXPECT_NE(page.find(".SS " + std::string(cmd) + "\n"), std::string::npos) << cmd;
    }

    // bash: commands, a command's options, and files by type.
    fs::create_directories(dir / "files/sub");
    // The names cover an archive, an archive with its extension in capitals, a plain file and an
    // encrypted file; only the names matter, so the files are empty.
    for (const char* f : {"a.zip", "b.ZIP", "c.txt", "d.kxe"}) kx::test::WriteFileBytes(dir / "files" / f, "");
    // Calls the completion function without an interactive shell by filling in bash's own
    // variables. The words are pasted in as shell text: "kestrix ex" gives two words and
    // COMP_CWORD 1, and a final '' stands for an empty word still to be typed. $1 is the
    // completion script and $2 the folder to complete in; sorting makes the order of the
    // candidates irrelevant.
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
}

// zsh and fish completion, each in the real shell: commands, a command's
// options, and files by type (a folder is offered to go into).
TEST(Packaging, ZshAndFishCompleteCommandsOptionsAndFilesByType) {
    kx::test::TempDir dir;
    CommandResult r = RunCommand({"python3", (kx::test::SourceDir() / "scripts/completions.py").string(),
                                  kx::test::ProgramPath("kestrix").string(), (dir / "completion").string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const fs::path files = dir / "files";
    fs::create_directories(files / "sub");
    for (const char* f : {"a.zip", "b.ZIP", "c.txt", "d.kxe"}) kx::test::WriteFileBytes(files / f, "");
    // A trailing blank asks for the next word; without it the shell would complete the word
    // "extract" itself.
    const std::vector<std::string> lines = {"kestrix ex", "kestrix extract -", "kestrix extract ", "kestrix decrypt ",
                                            "kestrix sign "};
    bool tried = false;
    if (kx::test::HaveProgram("zsh")) {
        tried = true;
        // A completion that never comes back fails the run instead of hanging it.
        std::vector<std::string> args = {"timeout", "60", "zsh", "-f", (kx::test::SourceDir() / "tests/setup/zsh_completion.zsh").string(),
                                         (dir / "completion/zsh").string(), files.string()};
        // Each line stays one argument, which keeps its trailing blank.
        args.insert(args.end(), lines.begin(), lines.end());
        r = RunCommand(args);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        // The option list is compared whole, so a new option of extract has to be added here and
        // in the fish result below.
        EXPECT_EQ(r.output,
                  "== kestrix ex\nextract\n"
                  "== kestrix extract -\n--help\n--no-wait\n--password-file\n-d\n-j\n-n\n-o\n-u\n"
                  "== kestrix extract \na.zip\nb.ZIP\nsub\n"
                  "== kestrix decrypt \nd.kxe\nsub\n"
                  "== kestrix sign \na.zip\nb.ZIP\nc.txt\nd.kxe\nsub\n");
    }
    if (kx::test::HaveProgram("fish")) {
        tried = true;
        std::string script = "source \"$argv[1]\"; cd \"$argv[2]\"";
        // Each line goes into the script within single quotes, so a line added to the list must
        // not contain one. fish puts a description behind a tab after the candidate, and the
        // replace cuts it off.
        for (const std::string& line : lines)
            script += "; echo '== " + line + "'; complete -C '" + line + "' | string replace -r '\\t.*' '' | sort";
        r = RunCommand({"fish", "--no-config", "-c", script, (dir / "completion/fish/kestrix.fish").string(),
                        files.string()});
        EXPECT_EQ(r.exit_code, 0) << r.output;
        EXPECT_EQ(r.output,
                  "== kestrix ex\nextract\n"
                  "== kestrix extract -\n--help\n--no-wait\n--password-file\n-d\n-j\n-n\n-o\n-u\n"
                  "== kestrix extract \na.zip\nb.ZIP\nsub/\n"
                  "== kestrix decrypt \nd.kxe\nsub/\n"
                  "== kestrix sign \na.zip\nb.ZIP\nc.txt\nd.kxe\nsub/\n");
    }
    if (!tried) GTEST_SKIP() << "neither zsh nor fish is installed: their completion is not tried";
}

// Installs into the machine's own /usr and removes again, so only as root
// and only where no other Kestrix package is installed.
TEST(Packaging, DebianPackageInstallsAndRemovesLeavingNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
    if (!kx::test::HaveProgram("dpkg-deb") || !kx::test::HaveProgram("apt-get")) GTEST_SKIP() << "no dpkg-deb or apt-get";
    // The test ends in a purge, which would take an installation already on the machine with it.
    if (RunCommand({"dpkg-query", "-W", "kestrix"}).exit_code == 0) GTEST_SKIP() << "a kestrix package is installed";
    kx::test::TempDir dir;
    // The build under test, packed fast: its debug programs are large.
    CommandResult r = RunCommand({"bash", (kx::test::SourceDir() / "scripts/package").string(), "--deb", "--bin",
                                  kx::test::ProgramPath("pellam").parent_path().string(), "--out", dir.path().string()},
                                 "", {"KX_DEB_COMPRESSION=gzip"});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // A version 1.2.3 would give kestrix_1.2.3_amd64.deb; the architecture is fixed in the name.
    const std::string deb = (dir / (std::string("kestrix_") + kx::platform::ProductVersion() + "_amd64.deb")).string();
    ASSERT_TRUE(fs::exists(deb)) << r.output;

    // lintian beside the installation, which waits on the package triggers.
    const std::string lintian_out = (dir / "lintian.txt").string();
    // apt-get's status is saved in s before the wait, which would overwrite $?, and it alone
    // decides the exit code. Waiting for lintian makes sure its report is complete before it is
    // read.
    r = RunCommand({"bash", "-c",
                    "lintian --no-tag-display-limit \"$1\" > \"$2\" 2>&1 & l=$!; "
                    "DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \"$1\" 2>&1; s=$?; "
                    "wait $l; exit $s",
                    "bash", deb, lintian_out});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const std::string lintian = ReadFileBytes(lintian_out);
    // Error tags begin a line with "E: ". This finds them after a line break, and the next check
    // covers the first line, which has none before it.
    EXPECT_EQ(lintian.find("\nE: "), std::string::npos) << lintian;
    EXPECT_NE(lintian.rfind("E: ", 0), 0u) << lintian;

    auto installed = [&] {
        CommandResult v = RunCommand({"/usr/bin/kestrix", "--version"}, "", kNoDisplay);
        EXPECT_EQ(v.output.rfind(std::string("kestrix (Kestrix) ") + kx::platform::ProductVersion() + "\n", 0), 0u) << v.output;
        v = RunCommand({"desktop-file-validate", "/usr/share/applications/ostrevin-kestrix.desktop"});
        EXPECT_EQ(v.exit_code, 0) << v.output;
        EXPECT_NE(ReadFileBytes("/usr/share/applications/ostrevin-kestrix.desktop").find("Exec=/usr/lib/kestrix/pellam -- %f"),
                  std::string::npos);
        // A globs2 line starts with a weight, which is left out of the text searched for.
        EXPECT_NE(ReadFileBytes("/usr/share/mime/globs2").find("application/x-kestrix-encrypted:*.kxe"),
                  std::string::npos);
        EXPECT_EQ(RunCommand({"man", "-w", "kestrix"}).exit_code, 0);
        EXPECT_EQ(RunCommand({"man", "-w", "8", "kestrix-idserver"}).exit_code, 0);
        for (const char* f : {"/usr/bin/pellam", "/usr/sbin/kestrix-idserver", "/usr/lib/kestrix/libkxshlext.so",
                              "/usr/share/bash-completion/completions/kestrix", "/lib/systemd/system/kestrix-idserver.service",
                              "/usr/share/icons/hicolor/48x48/apps/ostrevin-kestrix.png", "/usr/share/doc/kestrix/copyright"})
            EXPECT_TRUE(fs::exists(f)) << f;
        EXPECT_EQ(RunCommand({"getent", "passwd", "kestrix-idserver"}).exit_code, 0) << "the ID server's system user";
    };
    installed();
    // The list has to be taken while the package is installed, since dpkg forgets it with the
    // purge.
    const std::string listed = RunCommand({"dpkg-query", "-L", "kestrix"}).output;

    r = RunCommand({"bash", "-c", "DEBIAN_FRONTEND=noninteractive apt-get remove -y kestrix 2>&1 && dpkg --purge kestrix"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Takes the list line by line: for "/a\n/b\n" start moves from 0 to 3 to 6, where no line
    // break is left and the loop ends.
    for (size_t start = 0, nl; (nl = listed.find('\n', start)) != std::string::npos; start = nl + 1) {
        const std::string path = listed.substr(start, nl - start);
        // dpkg also lists shared folders such as /usr, which must stay, so only paths carrying one
        // of the product's names are checked.
        if (path.find("kestrix") != std::string::npos || path.find("pellam") != std::string::npos) {
            // symlink_status does not follow links, so a dangling link left behind is noticed too.
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        }
    }
    EXPECT_EQ(ReadFileBytes("/usr/share/mime/globs2").find("kxe"), std::string::npos);
    EXPECT_NE(RunCommand({"getent", "passwd", "kestrix-idserver"}).exit_code, 0) << "purged with the package";
}

}  // namespace
}  // namespace kx::setup
