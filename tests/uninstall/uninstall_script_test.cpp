// The uninstall script routines against real files, folders and symbolic
// links in a temporary tree and the emulated registry in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/testsupport.h"
#include "uninstall/uninstall_script.h"

namespace fs = std::filesystem;
using namespace kx;
using namespace kx::platform;
using kx::test::TempDir;
using kx::test::WriteFileBytes;

namespace {

// Reads every line piece of `text` as the reader gives them.
std::vector<std::string> ReadAll(const std::string& text) {
    // The temporary file has no name to clean up and vanishes on fclose. The rewind is needed both
    // to start at the first byte and to switch the stream from writing to reading.
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    std::vector<std::string> lines;
    std::string line;
    while (ReadScriptLine(line, f)) lines.push_back(line);
    std::fclose(f);
    return lines;
}

TEST(UninstallScriptRead, CutsLinesAtLineEndsAndLimit) {
    // With the tag's 5 characters the line has 2105, so the limit of 1998 splits it into "File:"
    // plus 1993 x's and a second piece of the remaining 107.
    const std::string long_arg(2100, 'x');
    // Fills a piece exactly, so the reader stops before seeing the line feed. That line feed then
    // comes back as an empty piece of its own, which the last case expects between the long line
    // and "File:z".
    const std::string exact(kScriptLineMax, 'e');
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty file", "", {}},
        {"lf and crlf ends", "Name:A\nFile:b\r\n", {"Name:A", "File:b"}},
        {"no line end at the end", "Name:A\nDire:c", {"Name:A", "Dire:c"}},
        {"a lone cr cuts the line", "File:a\rb\n", {"File:a"}},
        {"a nul cuts the line", std::string("File:a\0b\n", 9), {"File:a"}},
        {"blanks are kept", " File: a b \n", {" File: a b "}},
        {"long line in pieces of 1998", "File:" + long_arg + "\n",
         {"File:" + long_arg.substr(0, kScriptLineMax - 5), long_arg.substr(kScriptLineMax - 5)}},
        {"exactly 1998 then its line feed", exact + "\nFile:z\n", {exact, "", "File:z"}},
    };
    // After a lone CR or a NUL the rest of the line is dropped, not returned as another piece. The
    // NUL case gives its length, 9, because a plain literal would end at the NUL.
    for (const Case& c : cases) EXPECT_EQ(ReadAll(c.text), c.lines) << c.what;
}

// A tree with an installation in it, a registry in a temporary folder, and
// helpers to write a script and run the removal on it.
class UninstallScriptTest : public ::testing::Test {
protected:
    // The variable is set before the cache is reset, so what the registry loads next comes from
    // this test's own folder and nothing carries over from an earlier test.
    void SetUp() override {
        setenv("KESTRIX_REGISTRY_DIR", (tmp_ / "registry").c_str(), 1);
        ResetRegistryCache();
        fs::create_directories(root_);
        fs::create_directories(outside_);
    }
    void TearDown() override {
        // Drops what was loaded from the temporary folder, which goes away with tmp_ after this.
        ResetRegistryCache();
        unsetenv("KESTRIX_REGISTRY_DIR");
    }

    // Runs one set of `lines` (joined with line feeds) and returns the result.
    int Remove(const std::vector<std::string>& lines, int set) {
        // Overwrites the same deinst.lst on each call, so a test can run one script first for one
        // set and then for the other. The result is 0 when the script was read to its end, even if
        // lines in it could not be carried out, and 1 on an input error.
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        WriteFileBytes(tmp_ / "deinst.lst", text);
        std::FILE* f = std::fopen((tmp_ / "deinst.lst").c_str(), "r");
        int rc = RemoveScriptEntries(f, set);
        std::fclose(f);
        return rc;
    }

    // Parents are created along with the key, so "A\\B\\C" makes three keys. ASSERT_EQ needs a
    // function returning void and leaves only this helper, so after a failure the test itself goes
    // on.
    static void CreateKey(Hive hive, const std::string& path) {
        RegKey k;
        ASSERT_EQ(RegCreateKey(RegKey::Root(hive), path, k), kRegOk) << path;
    }
    static bool KeyExists(Hive hive, const std::string& path) {
        RegKey k;
        return RegOpenKey(RegKey::Root(hive), path, k) == kRegOk;
    }
    // Looks at the entry itself and does not follow links, so a link whose target is gone still
    // counts as existing. The link checks below depend on this.
    static bool Exists(const fs::path& p) { return fs::symlink_status(p).type() != fs::file_type::not_found; }

    // Has to stay before root_ and outside_, whose initialisers use it.
    TempDir tmp_;
    fs::path root_ = tmp_ / "install dir";  // a blank in every path
    fs::path outside_ = tmp_ / "outside";
};

TEST_F(UninstallScriptTest, NameLineOnlyRemovesNothing) {
    WriteFileBytes(root_ / "keep", "x");
    CreateKey(Hive::CurrentUser, "Software\\Keep");
    // Both sets are run because the name line must be harmless in either, with a file and a key
    // present that a wrong match could take.
    EXPECT_EQ(Remove({"Name:Kestrix"}, kInstallationSet), 0);
    EXPECT_EQ(Remove({"Name:Kestrix"}, kUserSet), 0);
    EXPECT_TRUE(Exists(root_ / "keep"));
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Keep"));
}

TEST_F(UninstallScriptTest, FilesBeforeFoldersWhateverTheOrder) {
    fs::create_directories(root_ / "menu" / "sub");
    WriteFileBytes(root_ / "menu" / "sub" / "a.desktop", "x");
    WriteFileBytes(root_ / "menu" / "b.desktop", "x");
    WriteFileBytes(root_ / "pellam", "x");
    const std::string r = root_.string();
    // The folder lines stand first on purpose. "sub" can be removed only once a.desktop is gone,
    // so it disappears only if the files are handled in a pass before the folders.
    EXPECT_EQ(Remove({"Name:Kestrix", "Dire:" + r + "/menu/", "Dire:" + r + "/menu/sub",
                      "File:" + r + "/menu/sub/a.desktop", "File:" + r + "/menu/b.desktop",
                      "File:" + r + "/pellam"},
                     kInstallationSet),
              0);
    // "menu" is listed before "sub", so one pass leaves it; nothing else of it stays.
    EXPECT_FALSE(Exists(root_ / "menu" / "sub"));
    EXPECT_TRUE(fs::is_empty(root_ / "menu"));
    EXPECT_FALSE(Exists(root_ / "pellam"));
    EXPECT_TRUE(Exists(root_)) << "the installation folder is not listed and stays";
}

// What no line may ever do: follow a link, remove a folder through "File:",
// remove a folder that holds anything, or touch the root.
TEST_F(UninstallScriptTest, NeverMoreThanTheLineSays) {
    // Everything here that must survive has content or a link of its own, so that a removal
    // through the wrong path leaves a visible trace.
    WriteFileBytes(outside_ / "target.txt", "precious");
    fs::create_directories(outside_ / "empty");
    fs::create_directories(root_ / "userdata");
    WriteFileBytes(root_ / "userdata" / "mine.txt", "user file");
    fs::create_directories(root_ / "empty folder");
    fs::create_symlink(outside_ / "target.txt", root_ / "link to file");
    fs::create_symlink(outside_ / "empty", root_ / "link to folder");
    fs::create_symlink(outside_ / "target.txt", root_ / "link for dire");
    const std::string r = root_.string();
    // Of all these lines just the first removal takes effect, and the result is still 0: a refused
    // or impossible line is passed over and is not an error.
    EXPECT_EQ(Remove({"Name:Kestrix",
                      "File:" + r + "/link to file",      // the link goes, not its target
                      "File:" + r + "/link to folder/",   // a link given as a folder
                      "Dire:" + r + "/link to folder/",   // a link to an empty folder
                      "Dire:" + r + "/link to folder",
                      "Dire:" + r + "/link for dire",
                      "File:" + r + "/userdata",          // "File:" never removes a folder
                      "Dire:" + r + "/userdata",          // not empty
                      "File:" + r + "/empty folder",
                      "File:/", "Dire:/", "File:", "Dire:", "File:" + outside_.string() + "/",
                      "Dire:" + r + "/missing", "File:" + r + "/missing"},
                     kInstallationSet),
              0);
    EXPECT_FALSE(Exists(root_ / "link to file"));
    EXPECT_EQ(kx::test::ReadFileBytes(outside_ / "target.txt"), "precious");
    // Path lookup goes through a link when the path ends in a slash, so both the link and the
    // folder behind it are checked after the lines with and without one.
    EXPECT_TRUE(fs::is_symlink(root_ / "link to folder"));
    EXPECT_TRUE(fs::is_directory(outside_ / "empty"));
    EXPECT_TRUE(fs::is_symlink(root_ / "link for dire"));
    EXPECT_EQ(kx::test::ReadFileBytes(root_ / "userdata" / "mine.txt"), "user file");
    // Being empty, this folder could have been removed; it stays because its line said "File:".
    // The same holds for outside_, whose line also ended in a slash.
    EXPECT_TRUE(fs::is_directory(root_ / "empty folder"));
    EXPECT_TRUE(fs::is_directory(outside_));
}

TEST_F(UninstallScriptTest, SharedFilesGoOnlyWhileOursAndAddedLinesLineByLine) {
    // Three files recorded with their sums: one unchanged, one replaced
    // since, one a link; a shared list with our line among others'.
    WriteFileBytes(outside_ / "ours.desktop", "[Desktop Entry]\n");
    WriteFileBytes(outside_ / "replaced", "ours");
    // The target is never created, so this link dangles, and the later check can see it only
    // because Exists does not follow links.
    fs::create_symlink(root_ / "kestrix", outside_ / "link");
    WriteFileBytes(outside_ / "made.list", "[Default Applications]\nx/ours=k.desktop;\n");
    WriteFileBytes(outside_ / "shared.list", "[Default Applications]\r\nx/ours=k.desktop;\r\ntext/plain=mine.desktop\r\n");
    // An unusual mode, so that the check at the end notices if rewriting the list gave the file
    // default permissions.
    fs::permissions(outside_ / "shared.list", fs::perms(0640));
    // An own-file line is the tag, the content sum, a blank and the path; an added line is the
    // tag, the text of the line, a tab and the path. made.list is named in both ways, as a list
    // that held nothing but our line.
    std::vector<std::string> lines = {"Name:K"};
    for (const char* f : {"ours.desktop", "replaced", "link", "made.list"})
        lines.push_back(std::string(kOwnFileTag) + ContentSum((outside_ / f).string()) + " " + (outside_ / f).string());
    for (const char* f : {"made.list", "shared.list", "missing.list"})
        lines.push_back(std::string(kAddedLineTag) + "x/ours=k.desktop;\t" + (outside_ / f).string());
    // Damaged lines name nothing.
    lines.push_back(std::string(kOwnFileTag) + "12 " + (outside_ / "replaced").string());
    lines.push_back(std::string(kAddedLineTag) + "no tab " + (outside_ / "shared.list").string());
    // Has to come after the sums were taken: the script then holds the sum of "ours", which no
    // longer fits the content, and the file must be kept.
    WriteFileBytes(outside_ / "replaced", "someone else's now");
    EXPECT_EQ(ContentSum((outside_ / "nothing").string()), "");

    // The user set runs first, while all the files are still there, to show that it leaves these
    // tags alone.
    EXPECT_EQ(Remove(lines, kUserSet), 0);
    EXPECT_TRUE(Exists(outside_ / "ours.desktop")) << "installation lines only";
    EXPECT_EQ(Remove(lines, kInstallationSet), 0);
    EXPECT_FALSE(Exists(outside_ / "ours.desktop"));
    EXPECT_FALSE(Exists(outside_ / "link"));
    EXPECT_FALSE(Exists(outside_ / "made.list")) << "unchanged: removed whole before its line";
    EXPECT_EQ(kx::test::ReadFileBytes(outside_ / "replaced"), "someone else's now");
    // Our line goes together with its CR LF, and the other lines keep theirs byte for byte.
    EXPECT_EQ(kx::test::ReadFileBytes(outside_ / "shared.list"), "[Default Applications]\r\ntext/plain=mine.desktop\r\n");
    EXPECT_EQ(fs::status(outside_ / "shared.list").permissions(), fs::perms(0640));
    // Removing a line from a list that does not exist must not create the list.
    EXPECT_FALSE(Exists(outside_ / "missing.list"));
}

TEST_F(UninstallScriptTest, EachSetTakesOnlyItsOwnTags) {
    const std::string r = root_.string();
    const std::vector<std::string> script = {
        "Name:Kestrix", "File:" + r + "/inst", "UFil:" + r + "/user", "Dire:" + r + "/instdir",
        "UDir:" + r + "/userdir", "HKCU:Software\\Inst", "UKCU:Software\\User",
        // Near misses of a tag are ignored by every pass.
        "file:" + r + "/lower", " File:" + r + "/lower", "FILE:" + r + "/lower", "File" + r + "/lower",
        "hkcu:Software\\Lower", "HKCU Software\\Lower"};
    // "lower" really exists, as does the key Software\Lower below, so a near miss taken for a tag
    // would remove something and be noticed.
    for (const char* f : {"inst", "user", "lower"}) WriteFileBytes(root_ / f, "x");
    for (const char* d : {"instdir", "userdir"}) fs::create_directories(root_ / d);
    WriteFileBytes(root_ / "File", "x");
    for (const char* k : {"Software\\Inst", "Software\\User", "Software\\Lower"}) CreateKey(Hive::CurrentUser, k);

    EXPECT_EQ(Remove(script, kInstallationSet), 0);
    EXPECT_FALSE(Exists(root_ / "inst"));
    EXPECT_FALSE(Exists(root_ / "instdir"));
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, "Software\\Inst"));
    // The first run must leave the user's file, folder and key behind; the second run of the same
    // script then takes exactly those.
    EXPECT_TRUE(Exists(root_ / "user"));
    EXPECT_TRUE(Exists(root_ / "userdir"));
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\User"));

    EXPECT_EQ(Remove(script, kUserSet), 0);
    EXPECT_FALSE(Exists(root_ / "user"));
    EXPECT_FALSE(Exists(root_ / "userdir"));
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, "Software\\User"));
    EXPECT_TRUE(Exists(root_ / "lower"));
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Lower"));
}

// The lines a complete installation writes, subkeys before their keys.
TEST_F(UninstallScriptTest, KeysGoInTheOrderListed) {
    const std::string clsid = "CLSID\\{A3F6E1E1-2964-11d2-8D20-444553540000}";
    // A key can be deleted only when it has no subkeys, so the order of the script lines matters.
    // The CLSID key goes because the line before it removed InProcServer32, and
    // Software\Ostrevin\Kestrix goes last, after its three subkeys.
    CreateKey(Hive::ClassesRoot, "*\\shellex\\ContextMenuHandlers\\Kestrix");
    CreateKey(Hive::ClassesRoot, clsid + "\\InProcServer32");
    CreateKey(Hive::LocalMachine, "Software\\microsoft\\windows\\CurrentVersion\\Uninstall\\Kestrix");
    for (const char* k : {"settings", "Recent File List", "Trust"}) CreateKey(Hive::CurrentUser, std::string("Software\\Ostrevin\\Kestrix\\") + k);
    CreateKey(Hive::CurrentUser, "Software\\Ostrevin\\Other");
    const std::vector<std::string> script = {
        "Name:Kestrix",
        "HKLM:Software\\microsoft\\windows\\CurrentVersion\\Uninstall\\Kestrix",
        "HKCR:*\\shellex\\ContextMenuHandlers\\Kestrix",
        "HKCR:" + clsid + "\\InProcServer32",
        "HKCR:" + clsid + "\\",  // a trailing backslash is ignored
        "UKCU:Software\\Ostrevin\\Kestrix\\settings",
        "UKCU:Software\\Ostrevin\\Kestrix\\Recent File List",
        "UKCU:Software\\Ostrevin\\Kestrix\\Trust",
        "UKCU:Software\\Ostrevin\\Kestrix"};
    EXPECT_EQ(Remove(script, kInstallationSet), 0);
    EXPECT_FALSE(KeyExists(Hive::LocalMachine, "Software\\microsoft\\windows\\CurrentVersion\\Uninstall\\Kestrix"));
    // Just the key named at the end of a path is removed. Its parent stays even when nothing is
    // left in it.
    EXPECT_TRUE(KeyExists(Hive::LocalMachine, "Software\\microsoft\\windows\\CurrentVersion\\Uninstall"));
    EXPECT_FALSE(KeyExists(Hive::ClassesRoot, "*\\shellex\\ContextMenuHandlers\\Kestrix"));
    EXPECT_FALSE(KeyExists(Hive::ClassesRoot, clsid));
    EXPECT_TRUE(KeyExists(Hive::ClassesRoot, "CLSID"));
    // The installation run passes over the UKCU lines, so the user's settings are still there for
    // the second run to remove.
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin\\Kestrix\\Trust"));
    EXPECT_EQ(Remove(script, kUserSet), 0);
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin\\Kestrix"));
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Ostrevin\\Other"));
}

TEST_F(UninstallScriptTest, UnremovableKeysArePassedOver) {
    CreateKey(Hive::CurrentUser, "Software\\Kx\\Unlisted");
    // Exists under the current user so that an unknown root name wrongly mapped to that hive would
    // delete it. It also has to survive the line naming a subkey it does not have.
    CreateKey(Hive::CurrentUser, "Software\\Keep");
    // None of these lines can be carried out, yet the routine goes through them all and returns 0.
    // The lines made of backslashes alone must not be taken as the root itself or as a key to
    // remove.
    EXPECT_EQ(Remove({"Name:Kestrix",
                      "HKCU:Software\\Kx",          // still has a subkey the script does not know
                      "HKCU:Software\\Missing\\A",  // its parent does not exist
                      "HKCU:Software\\Missing",
                      "HKUS:Software\\Keep", "HKCC:Software\\Keep", "HKDD:Software\\Keep",  // no such roots here
                      "HKCU:", "HKCU:\\", "HKCU:Software\\\\", "HKCU:\\\\",
                      "HKCU:Software\\Keep\\Missing"},
                     kInstallationSet),
              0);
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Kx\\Unlisted"));
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\Keep"));
}

TEST_F(UninstallScriptTest, DeleteKeyPathResults) {
    CreateKey(Hive::CurrentUser, "A\\B\\C");
    CreateKey(Hive::CurrentUser, "Top");
    const RegKey cu = RegKey::Root(Hive::CurrentUser);
    // The cases share one registry and run in order, which the results depend on: "A\\B" gives
    // -102 while C is below it and 0 after C has been deleted. An empty path gives -99, a root or
    // parent that cannot be opened -101, and a final key that cannot be deleted -102.
    struct Case {
        RegKey root;
        std::string path;
        int result;
    } cases[] = {
        {cu, "", -99},
        {cu, "A\\Missing\\C", -101},
        {RegKey(), "Top", -101},       // a root this registry lacks
        {cu, "A\\B\\Missing", -102},
        {cu, "A\\B", -102},            // still has a subkey
        {cu, "A\\B\\", -102},
        {cu, "\\", -102},              // names no key: the root stays
        {cu, "A\\B\\C\\", 0},
        {cu, "Top", 0},
        {cu, "A\\B", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(DeleteKeyPath(c.root, c.path), c.result) << c.path;
    // A stays although removing A\B left it empty, as deletion does not climb to the parents.
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "A"));
    EXPECT_FALSE(KeyExists(Hive::CurrentUser, "A\\B"));
}

// The setup program reads back the stream it is writing.
TEST_F(UninstallScriptTest, WorksOnTheStreamBeingWritten) {
    WriteFileBytes(root_ / "pellam", "x");
    // Opened for writing and reading. After the fprintf the position is at the end and the text
    // may still be in the buffer, so the routine has to go back to the start itself; the test
    // deliberately does not rewind.
    std::FILE* f = std::fopen((tmp_ / "deinst.lst").c_str(), "w+");
    std::fprintf(f, "Name:Kestrix\nFile:%s/pellam\n", root_.c_str());
    EXPECT_EQ(RemoveScriptEntries(f, kInstallationSet), 0);
    std::fclose(f);
    EXPECT_FALSE(Exists(root_ / "pellam"));
}

TEST_F(UninstallScriptTest, InputErrorsStopTheRoutine) {
    // A pipe cannot be repositioned: nothing is read or removed.
    WriteFileBytes(root_ / "pellam", "x");
    const std::string text = "Name:Kestrix\nFile:" + (root_ / "pellam").string() + "\n";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The text is far smaller than a pipe's buffer, so this write finishes although nothing is
    // reading yet.
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // With the write end closed, a routine that did read the pipe would reach its end instead of
    // hanging the test.
    close(fds[1]);
    std::FILE* p = fdopen(fds[0], "r");
    // The file still being there afterwards shows that the routine gave up before acting on a
    // line, although the pipe held a valid script.
    EXPECT_EQ(RemoveScriptEntries(p, kInstallationSet), 1);
    std::fclose(p);
    EXPECT_TRUE(Exists(root_ / "pellam"));

    // A folder opens as a stream on Linux but fails on the first read.
    std::FILE* d = std::fopen(root_.c_str(), "r");
    ASSERT_NE(d, nullptr);
    // Here the failure comes from reading, not from repositioning, so a read error must not pass
    // for the end of an empty script, which would give 0.
    EXPECT_EQ(RemoveScriptEntries(d, kInstallationSet), 1);
    std::fclose(d);
}

}  // namespace
