// The enable words and toolbar visibility for the document kinds the
// window meets, and the consistency of the command table's layout.
#include <gtest/gtest.h>

#include <set>

#include "app/window/command_table.h"
#include "app/window/doc_flags.h"

using namespace kx::app;

namespace {

// Checks what can be used at a given moment, in three layers. ComputeEnableWords turns the
// document flags and the window's state into two bit words, one for the frame and one for the
// view; ComputeToolbarVisibility uses the flags and these words to choose between buttons that
// share a place; IsCommandEnabled adds conditions the words do not carry, such as the row count.
// The other tests hold the static command table to its rules: FindCommand returns a pointer that
// is null for an unknown id, and menus and toolbar are lists of ids into that table.
struct EnableCase {
    const char* what;
    EnableInputs in;
    uint32_t frame, view;
};

// The inputs are given by position: busy, loading, document flags, selection, and whether the zip
// holds setup.exe. When neither busy nor loading, the frame word is 0x0B without kDocLoaded and
// 0x0F with it, so a loaded document adds bit 0x04. The other flags count for nothing without
// kDocLoaded: kDocExe alone, as after a cancelled verification, gives the same words as no
// document.
const EnableCase kCases[] = {
    {"nothing open", {false, false, 0, false, false}, 0x0B, 0},
    {"busy disables all but Abort", {true, false, kDocLoaded | kDocZip, true, true}, 0, kViewAbort},
    {"loading keeps New Open Find off", {false, true, 0, false, false}, 0, 0},
    {"plain zip, nothing selected", {false, false, kDocLoaded | kDocZip | kDocPlain, false, false}, 0x0F,
     kViewAdd | kViewExtract | kViewView | kViewSelectAll | kViewInvert | kViewTest | kViewCheckout},
    {"zip with selection adds Delete", {false, false, kDocLoaded | kDocZip | kDocPlain, true, false}, 0x0F,
     kViewAdd | kViewDelete | kViewExtract | kViewView | kViewSelectAll | kViewInvert | kViewTest | kViewCheckout},
    {"zip holding setup.exe adds Install", {false, false, kDocLoaded | kDocZip, false, true}, 0x0F,
     kViewAdd | kViewExtract | kViewView | kViewSelectAll | kViewInvert | kViewTest | kViewCheckout | kViewInstall},
    {"signed zip with attributes adds Unsign",
     {false, false, kDocLoaded | kDocZip | kDocSigned | kDocSignedAttrs, false, false}, 0x0F,
     kViewAdd | kViewExtract | kViewView | kViewSelectAll | kViewInvert | kViewTest | kViewCheckout | kViewUnsign},
    {"self-extracting exe lists as zip with Run SFX", {false, false, kDocLoaded | kDocZip | kDocExe | kDocPlain, false, false},
     0x0F, kViewAdd | kViewExtract | kViewView | kViewSelectAll | kViewInvert | kViewTest | kViewCheckout | kViewRunSfx},
    {"new archive: Add only", {false, false, kDocLoaded | kDocNewArchive | kDocPlain, false, false}, 0x0F, kViewAdd},
    {"signed non-zip with attributes", {false, false, kDocLoaded | kDocSigned | kDocSignedAttrs, false, false}, 0x0F,
     kViewExtract | kViewView | kViewUnsign},
    {"other file: View only", {false, false, kDocLoaded | kDocPlain, false, false}, 0x0F, kViewView},
    {"damaged archive: View and Test", {false, false, kDocLoaded | kDocPlain | kDocDamaged, false, false}, 0x0F,
     kViewView | kViewTest},
    {"plain exe: View and Run SFX", {false, false, kDocLoaded | kDocExe | kDocPlain, false, false}, 0x0F,
     kViewView | kViewRunSfx},
    {"cancelled verification leaves nothing", {false, false, kDocExe, false, false}, 0x0B, 0},
    {"loading with a document shown", {false, true, kDocLoaded | kDocZip, false, false}, kFrameSaveAs,
     kViewAdd | kViewExtract | kViewView | kViewSelectAll | kViewInvert | kViewTest | kViewCheckout},
};

}  // namespace

TEST(CommandsEnable, WordsForEachDocumentKind) {
    for (const EnableCase& c : kCases) {
        // The words are compared whole, so a command enabled by mistake fails a case just as a
        // missing one does.
        EnableWords w = ComputeEnableWords(c.in);
        EXPECT_EQ(w.frame, c.frame) << c.what;
        EXPECT_EQ(w.view, c.view) << c.what;
    }
}

TEST(CommandsEnable, ToolbarSwapsButtonsByDocumentKind) {
    // The same inputs supply both the flags and the words, which keeps the two arguments
    // consistent with each other.
    auto vis = [](EnableInputs in) { return ComputeToolbarVisibility(in.docFlags, ComputeEnableWords(in)); };
    // A signed non-zip document shows Unsign in place of Extract.
    ToolbarVisibility signedFile = vis({false, false, kDocLoaded | kDocSigned | kDocSignedAttrs, false, false});
    EXPECT_FALSE(signedFile.extract);
    EXPECT_TRUE(signedFile.unsign);
    // A zip holding setup.exe shows Install in place of Checkout.
    ToolbarVisibility installer = vis({false, false, kDocLoaded | kDocZip, false, true});
    EXPECT_TRUE(installer.install);
    EXPECT_FALSE(installer.checkout);
    EXPECT_TRUE(installer.extract);
    EXPECT_FALSE(installer.unsign);
    // An exe shows Run SFX, and Run SFX wins over Install.
    ToolbarVisibility sfx = vis({false, false, kDocLoaded | kDocZip | kDocExe, false, true});
    EXPECT_TRUE(sfx.runSfx);
    EXPECT_FALSE(sfx.install);
    EXPECT_FALSE(sfx.checkout);
    // A signed zip with attributes keeps Extract; Unsign stays in the menu only.
    ToolbarVisibility signedZip = vis({false, false, kDocLoaded | kDocZip | kDocSigned | kDocSignedAttrs, false, false});
    EXPECT_TRUE(signedZip.extract);
    EXPECT_FALSE(signedZip.unsign);
    // Empty inputs must give a default-made ToolbarVisibility, so the defaults of that struct
    // describe the toolbar with no document. Changing one of them changes what this line demands.
    EXPECT_EQ(vis({}), ToolbarVisibility{});
}

TEST(CommandsEnable, RulesBeyondTheWords) {
    // One context is built up step by step, and each setting stays in force for the checks after
    // it. The order of the lines therefore matters.
    EnableContext ctx;
    ctx.words = {kFrameSaveAs, 0};
    // The frame word already allows Save As here, yet Properties stays off until the file is also
    // known to exist on disk.
    EXPECT_FALSE(IsCommandEnabled(*FindCommand(ID_PROPERTIES), ctx)) << "file gone";
    ctx.currentFileExists = true;
    EXPECT_TRUE(IsCommandEnabled(*FindCommand(ID_PROPERTIES), ctx));
    ctx.rowCount = 1;
    // One row has nothing to be sorted against; the sort commands come on at two.
    EXPECT_FALSE(IsCommandEnabled(*FindCommand(ID_SORT_DATE), ctx));
    ctx.rowCount = 2;
    EXPECT_TRUE(IsCommandEnabled(*FindCommand(ID_SORT_DATE), ctx));
    EXPECT_FALSE(IsCommandEnabled(*FindCommand(ID_VIEW_LAST_OUTPUT), ctx));
    ctx.lastOutput = true;
    EXPECT_TRUE(IsCommandEnabled(*FindCommand(ID_VIEW_LAST_OUTPUT), ctx));
    EXPECT_TRUE(IsCommandEnabled(*FindCommand(ID_WIZARD), ctx));
    // The rows, the last output and the frame word are left as they were, so busy on its own must
    // switch these commands off. Exit stays on, or the user could not leave during a long job.
    ctx.busy = true;
    for (int id : {ID_WIZARD, ID_SORT_DATE, ID_VIEW_LAST_OUTPUT}) EXPECT_FALSE(IsCommandEnabled(*FindCommand(id), ctx)) << id;
    EXPECT_TRUE(IsCommandEnabled(*FindCommand(ID_APP_EXIT), ctx));
}

TEST(CommandsTable, LayoutsNameKnownCommandsOnce) {
    std::set<int> ids;
    // insert() reports false in second when the id is already in the set, which is how a repeated
    // id shows.
    for (const CommandInfo& c : AllCommands()) EXPECT_TRUE(ids.insert(c.id).second) << "twice: " << c.id;
    // Entries of zero or below in a layout are not command ids and are passed over; the rest must
    // be found in the table.
    auto known = [&](std::span<const int> items) {
        for (int id : items) {
            if (id > 0) { EXPECT_NE(FindCommand(id), nullptr) << id; }
        }
    };
    for (const MenuLayout& m : MenuBarLayout()) known(m.items);
    known(ToolbarItems());
    known(SelectionContextMenu());
    known(ListContextMenu());
    known(SortMenuItems());
    for (int id : ToolbarItems()) {
        // Toolbar entries need an icon besides a known id, which the menus are not asked for.
        if (id > 0) { EXPECT_NE(FindCommand(id)->icon, nullptr) << id; }
    }
}

TEST(CommandsTable, PromptsAndLabels) {
    const CommandInfo& open = *FindCommand(ID_FILE_OPEN);
    EXPECT_EQ(CommandStatusText(open), "Open an existing zip archive (or any file to verify signature)");
    EXPECT_EQ(CommandToolTip(open), "File-Open (Ctrl+O)");
    // The ampersand marks the access key and the tab splits the label from its shortcut, as
    // wxWidgets menus expect.
    EXPECT_EQ(CommandMenuLabel(*FindCommand(ID_DELETE)), "&Delete\tDel");
    // A command may have no tool tip, and the result is then an empty string.
    EXPECT_EQ(CommandToolTip(*FindCommand(ID_SORT_NAME)), "");
}

TEST(CommandsTable, SortCommandsMapToKeys) {
    const int expected[] = {0, 5, 6, 2, 4, 3, 1, 7};  // menu order Name, Path, Type, Size, Packed, Ratio, Date, Original
    auto items = SortMenuItems();
    // The loop below uses the item's position as an index into expected, so a menu of another
    // length has to stop the test here.
    ASSERT_EQ(items.size(), 8u);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(SortKeyOfCommand(items[i]), expected[i]);
    // Commands that do not sort answer -1, because 0 is already the key for Name.
    EXPECT_EQ(SortKeyOfCommand(ID_EXTRACT), -1);
}
