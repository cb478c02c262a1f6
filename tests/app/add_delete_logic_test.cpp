// The Add and Delete dialogs' logic without a window: what settings keep,
// how typed wild cards become names or a search, the writer options of
// every action, level and path option, the search on disk, the custom
// filter history and the delete patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/add_delete/add_delete_logic.h"
#include "support/testsupport.h"
#include "zip/reader.h"

using namespace kx::app;
namespace fs = std::filesystem;

// Follows an Add request through plain structs: Settings become AddChoices, and the choices become
// both an AddPlan, holding names or search patterns, and the ZipOptions handed to the writer. A
// delete request takes the shorter way of SetDeleteOptions and a pattern for an entry name. The
// search runs on files in a temporary folder, and its abort case sets kx::zip::ZipAbortFlag, which
// the whole process shares and which has to be cleared again afterwards. The custom filter is a
// value: RememberCustomFilter returns the new buffer, so its result has to be assigned.
TEST(AddDialogLogic, ChoicesComeFromAndGoBackToTheSettings) {
    Settings s;
    s.DefAddDir = "/data/in";
    s.g_pathradio = kStoreNoPath;
    s.g_adchkoptions = kAddSubfolders | kAddShortNames;
    AddChoices c = InitialAddChoices(s);
    // The folder gains the closing slash that the setting lacked; names can then be appended to it
    // directly.
    EXPECT_EQ(c.folder, "/data/in/");
    EXPECT_EQ(c.pathOption, kStoreNoPath);
    EXPECT_TRUE(c.includeSubfolders);
    EXPECT_FALSE(c.includeHidden);
    EXPECT_TRUE(c.shortNames);
    EXPECT_EQ(c.compression, 1);  // "Normal"
    EXPECT_EQ(c.action, kAddReplace);

    c.folder = "/elsewhere/";
    c.pathOption = kStoreFullPath;
    c.includeSubfolders = false;
    c.includeHidden = true;
    SaveAddChoices(c, s);
    EXPECT_EQ(s.DefAddDir, "/elsewhere/");
    EXPECT_EQ(s.g_pathradio, kStoreFullPath);
    // The options word is rebuilt from the choices: the subfolder bit goes, the hidden bit comes,
    // and the short-name bit survives because InitialAddChoices had carried it into c.
    EXPECT_EQ(s.g_adchkoptions, kAddHidden | kAddShortNames);
    EXPECT_EQ(AddDialogTitle("/a/b.zip"), "Add Files to: /a/b.zip");
}

TEST(AddDialogLogic, TypedWildCardsAreSearchedOrLeftToTheWriter) {
    struct Case {
        int action;
        bool subfolders;
        const char* typed;
        bool search;
        std::vector<std::string> items;
        const char* remembered;
    };
    const Case cases[] = {
        {kAddReplace, true, "*.txt", true, {"*.txt"}, "*.txt"},
        {kAddReplace, true, "*", false, {"*"}, "*"},
        {kAddReplace, false, "*.c *.h", false, {"*.c", "*.h"}, "*.c *.h"},
        {kAddFreshen, false, "*.doc", true, {"*.doc"}, "*.doc"},
        {kAddUpdate, true, "docs/*.md", true, {"docs/*.md"}, "*.md"},
        {kAddReplace, false, "\"my file*.txt\"", false, {"my file*.txt"}, ""},
        {kAddReplace, false, "plain.txt", false, {"plain.txt"}, ""},
    };
    for (const Case& k : cases) {
        AddChoices c;
        c.wildcardMode = true;
        c.action = k.action;
        c.includeSubfolders = k.subfolders;
        c.typedText = k.typed;
        c.folder = "/in/";
        AddPlan p = PlanAdd(c);
        EXPECT_EQ(p.search, k.search) << k.typed;
        // A plan fills patterns when it searches and names when it does not, so the expected items
        // are compared with the list that belongs to the case.
        EXPECT_EQ(k.search ? p.patterns : p.names, k.items) << k.typed;
        EXPECT_EQ(p.filterToRemember, k.remembered) << k.typed;
    }
    AddChoices chosen;
    // Files picked in the dialog arrive as full paths and leave the plan as bare names.
    // FullPathNames goes the other way: it puts the folder before relative names and leaves an
    // absolute one alone.
    chosen.files = {"/in/a.txt", "/in/b c.bin"};
    AddPlan p = PlanAdd(chosen);
    EXPECT_FALSE(p.search);
    EXPECT_EQ(p.names, (std::vector<std::string>{"a.txt", "b c.bin"}));
    EXPECT_EQ(FullPathNames({"a.txt", "/abs/x", "sub/y"}, "/in"),
              (std::vector<std::string>{"/in/a.txt", "/abs/x", "/in/sub/y"}));
}

TEST(AddDialogLogic, WriterOptionsForEveryActionLevelAndPathOption) {
    // The index is the position in the dialog's compression list and the character is the writer's
    // level. Position 1, "Normal" in the first test, becomes '7'.
    const char levels[] = {'9', '7', '5', '3', '0'};
    for (int level = 0; level < 5; ++level) {
        for (int action = 0; action < 4; ++action) {
            for (int path = 0; path < 3; ++path) {
                for (bool expanded : {false, true}) {
                    AddChoices c;
                    c.compression = level;
                    c.action = action;
                    c.pathOption = path;
                    c.includeSubfolders = true;
                    // Hidden files follow the level's parity, on for positions 1 and 3, which
                    // tests both values without a fifth loop.
                    c.includeHidden = level % 2;
                    kx::zip::ZipOptions o = kx::zip::ZipDefaultOptions();
                    SetAddOptions(o, c, expanded);
                    SCOPED_TRACE(testing::Message() << level << action << path << expanded);
                    EXPECT_EQ(o.level, levels[level]);
                    EXPECT_EQ(o.freshen, action == kAddFreshen);
                    EXPECT_EQ(o.move, action == kAddMove);
                    EXPECT_EQ(o.update, action == kAddUpdate);
                    EXPECT_EQ(o.delete_entries, 0);
                    EXPECT_EQ(o.junk_paths, path == kStoreNoPath);
                    // Subfolders are wanted in all these runs, so recursion depends on expanded
                    // alone: once the names come from a search the writer must not descend again.
                    EXPECT_EQ(o.recurse, !expanded);
                    EXPECT_EQ(o.system_hidden, level % 2);
                    EXPECT_EQ(o.no_folder_entries, 1);
                    EXPECT_EQ(o.junk_prefix, 1);
                }
            }
        }
    }
    kx::zip::ZipOptions d = kx::zip::ZipDefaultOptions();
    SetDeleteOptions(d);
    EXPECT_EQ(d.delete_entries, 1);
    EXPECT_EQ(d.junk_prefix, 1);
    // The Add loop above yields no '6', so this level shows that deleting does not go through the
    // dialog's compression list.
    EXPECT_EQ(d.level, '6');
}

TEST(AddDialogLogic, SearchFilesFindsMatchesBelowTheFolderAndStopsOnAbort) {
    kx::test::TempDir dir;
    for (const char* f : {"a.txt", "B.TXT", "c.bin", ".hidden.txt", "sub/d.txt", "sub/deep/e.txt", "sub/f.bin"}) {
        fs::create_directories((dir / f).parent_path());
        kx::test::WriteFileBytes(dir / f, f);
    }
    // Following this link would find the three files of sub a second time and give 10 results
    // below instead of 7.
    fs::create_directory_symlink(dir / "sub", dir / "loop");
    const std::string base = dir.path().string();
    std::vector<std::string> found;
    ASSERT_EQ(SearchFiles(base, {"*.txt"}, found, false, false), 0);
    std::sort(found.begin(), found.end());
    // "*.txt" also matches B.TXT, so case is ignored. Sorting by bytes puts the capital first.
    EXPECT_EQ(found, (std::vector<std::string>{base + "/B.TXT", base + "/a.txt"}));

    found.clear();
    ASSERT_EQ(SearchFiles(base, {"*.txt", "*.bin"}, found, true, true), 0);
    EXPECT_EQ(found.size(), 7u) << "the link to a folder is not descended into";

    found.clear();
    int pumped = 0;
    // The callback runs during the search and raises the flag on its third call; the search then
    // gives up with 600 instead of 0.
    EXPECT_EQ(SearchFiles(base, {"*"}, found, true, false, [&] {
                  if (++pumped == 3) kx::zip::ZipAbortFlag = true;
              }),
              600);
    // Left set, the flag would still be up for whatever uses the zip code next in this process.
    kx::zip::ZipAbortFlag = false;
    EXPECT_LT(found.size(), 3u);
}

TEST(AddDialogLogic, CustomFilterKeepsNewPatternsInFront) {
    CustomFilterBuffer f("All files (*)\n*");
    f = RememberCustomFilter(f, "*.txt");
    // The text is a run of pairs, description then pattern, split by newlines. A typed pattern has
    // no description, so it stands in both places.
    EXPECT_EQ(f.Text(), "*.txt\n*.txt\nAll files (*)\n*");
    // A pattern already known in another case leaves the text as it was, with no second pair.
    EXPECT_EQ(RememberCustomFilter(f, "*.TXT").Text(), f.Text());
    EXPECT_EQ(FilterWildcard(f), "*.txt|*.txt|All files (*)|*");

    // Old pairs that no longer fit within 497 bytes are dropped from the back.
    for (int i = 0; i < 40; ++i) f = RememberCustomFilter(f, "*.extension" + std::to_string(i));
    // A find at position 0 is a prefix test: the newest pattern leads and the one before it
    // follows. A pair such as "*.extension39" takes 13 + 1 + 13 + 1 = 28 bytes, so 497 bytes hold
    // about 17 of the 40 pairs.
    const std::string text = f.Text();
    EXPECT_EQ(text.rfind("*.extension39\n*.extension39\n*.extension38", 0), 0u);
    EXPECT_LE(text.size() + 1, 497u);
    EXPECT_EQ(text.find("All files"), std::string::npos);
}

TEST(DeleteDialogLogic, TextsAndPatternsThatMatchOnlyTheEntry) {
    EXPECT_EQ(DeleteCountLine(3), "The following 3 files will be deleted from the archive.");
    EXPECT_EQ(DeleteListText({"a.txt", "sub/b.txt"}), "a.txt\r\nsub/b.txt\r\n");
    // Taken as a wild card, "a[1]*?.txt" would match "a1xy.txt" and delete the wrong entry.
    // EntryNamePattern has to make the brackets, star and question mark stand for themselves.
    const std::string p = EntryNamePattern("a[1]*?.txt");
    EXPECT_TRUE(kx::zip::WildcardMatch("a[1]*?.txt", p.c_str(), true));
    EXPECT_FALSE(kx::zip::WildcardMatch("a1xy.txt", p.c_str(), true));
}
