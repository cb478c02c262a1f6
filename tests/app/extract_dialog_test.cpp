// The Extract dialog's logic: the default folder, the remembered folders,
// the option rules, the summary and the engine patterns.
#include <gtest/gtest.h>

#include "app/extract/extract_logic.h"

using namespace kx::app;

// Drives the dialog's rules without opening a window. An ExtractDialogLogic is built from the
// default folder, the remembered folders, the selected names and the home folder; setters then
// change its choices, and the tests read back what the controls would show and what the engine
// would be given. Rules between options are enforced by the setters themselves, so a choice that
// is not allowed leaves the state as it was.
TEST(ExtractDialog, DefaultFolderFromTheOpenFile) {
    EXPECT_EQ(DefaultExtractFolder("/a/b.zip"), "/a/b_zip/");
    // With no "." in the path there is nothing to replace, so "_" is appended; the result still
    // differs from the file's own name, which a folder beside it could not share.
    EXPECT_EQ(DefaultExtractFolder("/data/report"), "/data/report_/");
    EXPECT_EQ(DefaultExtractFolder("/my.dir/report"), "/my_dir/report/");  // the last "." anywhere in the path
}

TEST(ExtractDialog, NoSelectionMeansAllFiles) {
    ExtractDialogLogic d("/out/", {}, {}, "/home/u");
    EXPECT_EQ(d.fileChoice(), kExtractAll);
    EXPECT_FALSE(d.selectedChoiceEnabled());
    // Without selected names this choice is ignored, so the setter must leave "all files" in
    // force.
    d.SetFileChoice(kExtractSelected);
    EXPECT_EQ(d.fileChoice(), kExtractAll);
    EXPECT_EQ(d.Summary(), "All files in the archive.");
    EXPECT_EQ(d.Patterns(), std::vector<std::string>{"*"});
}

TEST(ExtractDialog, SelectedAndTypedSummaries) {
    ExtractDialogLogic d("/out/", {}, {"a/b.txt", "c"}, "/home/u");
    EXPECT_EQ(d.fileChoice(), kExtractSelected);
    EXPECT_EQ(d.Summary(), "a/b.txt\r\nc\r\n");
    EXPECT_EQ(d.Patterns(), (std::vector<std::string>{"a/b.txt", "c"}));
    EXPECT_FALSE(d.fileSpecEnabled());
    d.SetFileChoice(kExtractTyped);
    EXPECT_TRUE(d.fileSpecEnabled());
    // Blanks and semicolons both separate patterns, quotes hold "my file.doc" together, and the
    // backslash in the last one becomes "/".
    d.SetFileSpec("*.txt \"my file.doc\";docs\\*");
    EXPECT_EQ(d.Summary(),
              "All files matching the following\r\n(wild card) file specifications:\r\n*.txt\r\nmy file.doc\r\ndocs/*\r\n");
    EXPECT_EQ(d.Patterns(), (std::vector<std::string>{"*.txt", "my file.doc", "docs/*"}));
}

TEST(ExtractDialog, OverwriteOlderNeedsOverwriteAll) {
    ExtractDialogLogic d("/out/", {}, {}, "/home/u");
    EXPECT_FALSE(d.overwriteOlderEnabled());
    // Ignored while overwrite-all is off; the same call takes effect once that is set.
    d.SetOverwriteOlder(true);
    EXPECT_FALSE(d.overwriteOlder());
    d.SetOverwriteAll(true);
    d.SetOverwriteOlder(true);
    EXPECT_TRUE(d.overwriteOlder());
    d.SetOverwriteAll(false);
    EXPECT_FALSE(d.overwriteOlder()) << "clearing overwrite-all clears overwrite-older";
    EXPECT_TRUE(d.useFolderNames());
}

TEST(ExtractDialog, AddingFoldersResolvesAgainstTheSelectedItem) {
    ExtractDialogLogic d("/out/", {"/d/out/", "/e/"}, {}, "/home/u");
    d.SelectFolder(0);
    // The typed name is trimmed, joined to the selected "/d/out/" and put on top. The new item
    // also becomes the selected one, so a further relative name would resolve below it.
    EXPECT_EQ(d.AddFolder("  docs "), "/d/out/docs/");
    EXPECT_EQ(d.folders().front(), "/d/out/docs/");
    EXPECT_EQ(d.selectedFolder(), 0);
    EXPECT_EQ(d.AddFolder("/abs/path"), "/abs/path/");
    EXPECT_EQ(d.AddFolder("/e"), "/e/");  // the same folder moves to the top, no second item
    EXPECT_EQ(d.folders(), (std::vector<std::string>{"/e/", "/abs/path/", "/d/out/docs/", "/d/out/"}));

    ExtractDialogLogic empty("/out/", {}, {}, "/home/u");
    EXPECT_EQ(empty.AddFolder("x"), "/home/u/x/");  // no base folder: the home folder
}

TEST(ExtractDialog, RemembersAtMostTenFolders) {
    ExtractDialogLogic d("/out/", {}, {}, "/home/u");
    // Twelve additions, newest first: "/f11/" leads, and "/f0/" and "/f1/" fall off the end.
    for (int i = 0; i < 12; ++i) d.AddFolder("/f" + std::to_string(i));
    std::vector<std::string> kept = d.RememberedFolders();
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.front(), "/f11/");
    EXPECT_EQ(kept.back(), "/f2/");

    std::vector<std::string> fifteen;
    for (int i = 0; i < 15; ++i) fifteen.push_back("/g" + std::to_string(i) + "/");
    // The limit also holds for a list handed to the constructor, not just for folders added later.
    EXPECT_EQ(ExtractDialogLogic("/o/", fifteen, {}, "/h").folders().size(), 10u);
}

TEST(ExtractDialog, NewFolderNames) {
    ExtractDialogLogic d("/out", {}, {}, "/home/u");
    // Unlike AddFolder, the result carries no trailing "/", and a name of blanks gives an empty
    // string instead of the base folder.
    EXPECT_EQ(d.ResolveNewFolder(" sub "), "/out/sub");
    EXPECT_EQ(d.ResolveNewFolder("/elsewhere"), "/elsewhere");
    EXPECT_EQ(d.ResolveNewFolder("   "), "");
}
