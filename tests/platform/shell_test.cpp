// Shell open, shortcuts, special folders and help, against a desktop of
// stand-in programs: xdg-open and xdg-mime scripts on PATH that record what
// they were asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/folders.h"
#include "platform/help.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_open.h"
#include "platform/shortcuts.h"
#include "platform/special_folders.h"
#include "support/testsupport.h"

namespace kx::platform {
namespace {

namespace fs = std::filesystem;
using kx::test::ReadFileBytes;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

// The shebang line is added here, so body holds only commands. The execute bits matter: without
// them the file would count as a document, not a program.
void WriteScript(const fs::path& p, const std::string& body) {
    WriteFileBytes(p, "#!/bin/sh\n" + body);
    chmod(p.c_str(), 0755);
}

// What a detached program recorded, once it has.
std::string Recorded(const fs::path& p) { return kx::test::WaitForFile(p) ? ReadFileBytes(p) : "(nothing written)"; }

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = dir_ / "bin";
        fs::create_directory(bin_);
        kx::test::WriteRecordingProgram(bin_ / "xdg-open", dir_ / "opened");
        // Called as "xdg-mime query filetype FILE" or "xdg-mime query default TYPE", so $2 selects
        // the reply. Each file is reported as text/plain. The default is read at call time, so
        // deleting dir_/default makes the answer empty, with cat's error hidden.
        WriteScript(bin_ / "xdg-mime",
                    "case \"$2\" in filetype) echo text/plain ;; default) cat \"" + (dir_ / "default").string() +
                        "\" 2>/dev/null ;; esac\n");
        WriteFileBytes(dir_ / "default", "texteditor.desktop\n");
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        old_path_ = std::getenv("PATH");
        // Put in front rather than in place of the old value, so the scripts still find tools such
        // as cat.
        setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

    TempDir dir_;
    fs::path bin_;
    std::string old_path_;
};

TEST(ArgumentText, SplitsAtBlanksAndQuotedArgumentsComeBackWhole) {
    using Args = std::vector<std::string>;
    // A run of blanks separates once, a backslash before an ordinary character is kept, and an
    // empty pair of quotes still yields an empty argument.
    EXPECT_EQ(SplitArguments("a  \"b c\" d\\e \"\""), (Args{"a", "b c", "d\\e", ""}));
    // Outside quotes, backslash-quote is a literal quote. Inside, two backslashes before the
    // closing quote give one backslash and the quote still closes, so z stays a separate argument.
    EXPECT_EQ(SplitArguments("x\\\"y \"q\\\\\" z"), (Args{"x\"y", "q\\", "z"}));
    // The neighbours "first" and "last" show that quoting does not leak into other arguments.
    // "tail\" is a hard case, since its last backslash must not escape the closing quote.
    for (const std::string arg : {"plain", "with blank", "it's \"quoted\"", "tail\\", "mid\\\"x", "", "\\\\\" \t"})
        EXPECT_EQ(SplitArguments("first " + QuoteArgument(arg) + " last"), (Args{"first", arg, "last"})) << arg;
    EXPECT_EQ(QuoteArgument("/a b/c"), "\"/a b/c\"") << "a blank only adds the quotes";
    EXPECT_EQ(QuoteArgument("/a/b"), "/a/b");
}

TEST_F(ShellTest, ProgramsStartDirectlyWithTheirArgumentsAndFolder) {
    fs::create_directory(dir_ / "work");
    fs::path prog = dir_ / "my prog.sh";
    WriteScript(prog, kx::test::WriteThenRename("pwd; printf '[%s]\\n' \"$@\"", dir_ / "ran") + "\n");
    // No shell reads the arguments: $HOME;ls arrives as one literal argument instead of being
    // expanded or run. A result above 32 means success.
    EXPECT_GT(ShellOpen("open", prog.string(), "\"a file.zip\" -q $HOME;ls", (dir_ / "work").string()), 32);
    EXPECT_EQ(Recorded(dir_ / "ran"), (dir_ / "work").string() + "\n[a file.zip]\n[-q]\n[$HOME;ls]\n");
    // A relative name is looked for in the working folder.
    fs::remove(dir_ / "ran");
    // The blank in the name does not split it into program and argument, and an empty verb runs
    // the program just as "open" does.
    EXPECT_GT(ShellOpen("", "my prog.sh", "", dir_.path().string()), 32);
    EXPECT_EQ(Recorded(dir_ / "ran"), dir_.path().string() + "\n[]\n");  // printf runs its format once
}

TEST_F(ShellTest, DocumentsFoldersAndUrlsGoToTheDesktopOpener) {
    WriteFileBytes(dir_ / "notes.txt", "hello");
    EXPECT_GT(ShellOpen("open", (dir_ / "notes.txt").string()), 32);
    EXPECT_EQ(Recorded(dir_ / "opened"), (dir_ / "notes.txt").string() + "\n");
    // The old record has to go, or Recorded would return it at once instead of waiting for the
    // next one.
    fs::remove(dir_ / "opened");
    EXPECT_GT(ShellOpen("open", "http://127.0.0.1/x?a=1&b=2"), 32);
    EXPECT_EQ(Recorded(dir_ / "opened"), "http://127.0.0.1/x?a=1&b=2\n");
}

// "view" hands even a program to the opener: looking never runs it.
TEST_F(ShellTest, ViewOpensEveryFileByItsTypeAndNeverRunsIt) {
    fs::path prog = dir_ / "README.txt";
    // Running this script would create dir_/ran, so the absence of that file at the end shows that
    // it was only handed to the opener.
    WriteScript(prog, "touch \"" + (dir_ / "ran").string() + "\"\n");
    EXPECT_GT(ShellOpen("view", prog.string()), 32);
    EXPECT_EQ(Recorded(dir_ / "opened"), prog.string() + "\n");
    fs::remove(dir_ / "opened");
    // The relative name is resolved against the given folder, and the opener receives the full
    // path.
    EXPECT_GT(ShellOpen("view", "README.txt", "", dir_.path().string()), 32);
    EXPECT_EQ(Recorded(dir_ / "opened"), prog.string() + "\n");
    EXPECT_EQ(ShellOpen("view", "sh"), kShellFileNotFound) << "no search on PATH";
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
}

TEST_F(ShellTest, FailuresGiveTheResultNumbers) {
    WriteFileBytes(dir_ / "doc.txt", "x");
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape. With the execute bits set below, the file is tried as a program and refused for
    // its format.
    WriteFileBytes(dir_ / "garbage", "\x7f" "ELF not really");
    chmod((dir_ / "garbage").c_str(), 0755);
    // A missing last component gives file not found. A missing parent, a parent that is a plain
    // file, or a missing working folder gives path not found, even though doc.txt itself exists
    // elsewhere.
    struct Case {
        std::string verb, file, folder;
        int result;
    } cases[] = {
        {"open", (dir_ / "missing.txt").string(), "", kShellFileNotFound},
        {"open", (dir_ / "nofolder/missing.txt").string(), "", kShellPathNotFound},
        {"open", (dir_ / "doc.txt/below").string(), "", kShellPathNotFound},
        {"open", "doc.txt", (dir_ / "nofolder").string(), kShellPathNotFound},
        {"open", "", "", kShellFileNotFound},
        {"print", (dir_ / "doc.txt").string(), "", kShellNoAssociation},
        {"open", (dir_ / "garbage").string(), "", kShellBadFormat},
    };
    for (const Case& c : cases) EXPECT_EQ(ShellOpen(c.verb, c.file, "", c.folder), c.result) << c.file;

    fs::remove(dir_ / "default");  // the desktop knows no program for the type
    EXPECT_EQ(ShellOpen("open", (dir_ / "doc.txt").string()), kShellNoAssociation);
    fs::remove(bin_ / "xdg-open");
    // PATH shrinks to bin_ alone, so an xdg-open installed on the machine cannot take the place of
    // the removed one.
    setenv("PATH", bin_.c_str(), 1);
    EXPECT_EQ(ShellOpen("open", (dir_ / "doc.txt").string()), kShellNoAssociation);
    // Root can read the file whatever its mode, so the refusal shows only for other users.
    if (geteuid() != 0) {
        chmod((dir_ / "doc.txt").c_str(), 0);
        EXPECT_EQ(ShellOpen("open", (dir_ / "doc.txt").string()), kShellAccessDenied);
    }
}

TEST_F(ShellTest, ShortcutsResolveToWhatTheyWereMadeFor) {
    // Blanks, quotes, $ and % have special meaning in a launcher's Exec line, and # starts the
    // fragment of a URL, so both names must be escaped when written and restored when resolved.
    fs::path prog = dir_ / "odd $name \"q\" 100%.sh";
    WriteScript(prog, "exit 0\n");
    fs::path doc = dir_ / "my archive #1.zip";
    WriteFileBytes(doc, "PK");

    std::string target, args;
    // The caller asks for Prog.lnk but the file written is Prog.desktop; resolving the .lnk name
    // still finds it.
    ASSERT_EQ(CreateShortcut(prog.string(), (dir_ / "Prog.lnk").string(), "My Program", "-q \"two words\"",
                             dir_.path().string()),
              0);
    EXPECT_FALSE(fs::exists(dir_ / "Prog.lnk"));
    ASSERT_TRUE(fs::exists(dir_ / "Prog.desktop"));
    ASSERT_TRUE(ResolveShortcut((dir_ / "Prog.lnk").string(), target, &args));
    EXPECT_EQ(target, prog.string());
    EXPECT_EQ(args, "-q \"two words\"");

    // The desktop-entry reader of another program sees the same launcher.
    auto r = kx::test::RunPython(
        "import configparser,sys; c=configparser.RawConfigParser(); c.optionxform=str; c.read(sys.argv[1]);"
        "e=c['Desktop Entry']; print(e['Type'], e['Name'], e['Path'], sep='|')",
        {(dir_ / "Prog.desktop").string()});
    // RawConfigParser leaves % signs alone and optionxform=str keeps the case of the keys, so the
    // entry is read as written. Path carries the working folder.
    EXPECT_EQ(r.output, "Application|My Program|" + dir_.path().string() + "\n");

    // A document is stored as a file URL rather than as a command to run. The arguments pointer
    // can be left out when resolving.
    ASSERT_EQ(CreateShortcut(doc.string(), (dir_ / "Archive.desktop").string(), "Archive"), 0);
    ASSERT_TRUE(ResolveShortcut((dir_ / "Archive.desktop").string(), target));
    EXPECT_EQ(target, doc.string());
    EXPECT_NE(ReadFileBytes(dir_ / "Archive.desktop").find("URL=file://"), std::string::npos);

    EXPECT_TRUE(IsShortcutPath("/x/A.LNK"));
    EXPECT_TRUE(IsShortcutPath("/x/a.Desktop"));
    EXPECT_FALSE(IsShortcutPath("/x/a.zip"));
    // A missing parent folder is not created; the call fails with -1.
    EXPECT_EQ(CreateShortcut(doc.string(), (dir_ / "no/such/x.lnk").string(), "x"), -1);
    WriteFileBytes(dir_ / "plain.desktop", "not a launcher\n");
    EXPECT_FALSE(ResolveShortcut((dir_ / "plain.desktop").string(), target));
    EXPECT_FALSE(ResolveShortcut((dir_ / "missing.desktop").string(), target));
}

TEST_F(ShellTest, SpecialFoldersComeFromTheUsersDirectories) {
    setenv("HOME", dir_.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("KESTRIX_REGISTRY_DIR", (dir_ / "reg").c_str(), 1);
    // The registry folder has just changed, so anything cached from the previous one must be
    // dropped before it is used.
    ResetRegistryCache();
    fs::create_directories(dir_ / "config");
    WriteFileBytes(dir_ / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    // The Desktop folder is checked only where xdg-user-dir is installed. It expands $HOME in
    // user-dirs.dirs, and the returned path ends in a slash.
    if (kx::test::HaveProgram("xdg-user-dir")) {
        EXPECT_EQ(SpecialFolderPath(SpecialFolder::Desktop), (dir_ / "Bureau/").string());
    }
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::Programs), (dir_ / "data/applications/").string());
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::StartMenu), (dir_ / "data/applications/").string());

    // A value the user set stays; the data folder itself, where earlier
    // versions put the Start Menu and no menu looks, is moved on.
    RegKey key;
    ASSERT_EQ(RegCreateKey(RegKey::Root(Hive::CurrentUser), kShellFoldersKey, key), kRegOk);
    ASSERT_EQ(RegSetString(key, "Desktop", "/mine"), kRegOk);
    ASSERT_EQ(RegSetString(key, "Start Menu", (dir_ / "data/").string()), kRegOk);
    // Three cases meet here: Desktop has a user's value and keeps it, Programs is absent and gets
    // filled in, and Start Menu holds the old data folder and is replaced.
    SeedShellFolders();
    std::string v;
    EXPECT_EQ(RegGetString(key, "Desktop", v), kRegOk);
    EXPECT_EQ(v, "/mine");
    EXPECT_EQ(RegGetString(key, "Programs", v), kRegOk);
    EXPECT_EQ(v, (dir_ / "data/applications/").string());
    EXPECT_EQ(RegGetString(key, "Start Menu", v), kRegOk);
    EXPECT_EQ(v, (dir_ / "data/applications/").string());
    ResetRegistryCache();
}

TEST_F(ShellTest, HelpOpensTheShippedPages) {
    fs::path hlp = kx::test::SourceDir() / "resources/help/pellam.hlp";
    std::string welcome = HelpPagePath(hlp.string(), 131306);
    EXPECT_EQ(fs::path(welcome).filename(), "welcome.html");
    // A topic without a page of its own falls back to index.html, while an absent .hlp file gives
    // an empty path.
    EXPECT_EQ(HelpPagePath(hlp.string(), 0x20000 + 999), (hlp.parent_path() / "help/index.html").string());
    EXPECT_EQ(HelpPagePath((dir_ / "none.hlp").string(), 1), "");

    // Every page the index names is shipped, and every link on a page leads to a shipped file.
    auto r = kx::test::RunPython(R"py(
import os, re, sys
d = os.path.dirname(sys.argv[1])
pages = {l.split()[1] for l in open(sys.argv[1]) if l.strip() and not l.startswith('#')}
for p in sorted(pages):
    text = open(os.path.join(d, p)).read()
    for link in re.findall(r'(?:href|src)="([^"#:]+)"', text):
        if not os.path.exists(os.path.join(d, link)): print(p, 'links to missing', link)
print('pages checked')
)py",
                                 {hlp.string()});
    // A broken link adds a line to the output, and a page that cannot be opened raises before the
    // last print, so either one breaks this exact match. Links containing # or : are skipped by
    // the pattern.
    EXPECT_EQ(r.output, "pages checked\n");

    // Installed beside the program the index finds its pages in help/.
    fs::create_directory(dir_ / "prog");
    fs::create_directory(dir_ / "prog/help");
    fs::copy_file(hlp, dir_ / "prog/pellam.hlp");
    fs::copy_file(hlp.parent_path() / "welcome.html", dir_ / "prog/help/welcome.html");
    // The page must come from the help folder beside the copied index, and the opener gets it as a
    // file URL.
    EXPECT_GT(OpenHelp((dir_ / "prog/pellam.hlp").string(), 131306), 32);
    EXPECT_EQ(Recorded(dir_ / "opened"), "file://" + (dir_ / "prog/help/welcome.html").string() + "\n");
}

}  // namespace
}  // namespace kx::platform
