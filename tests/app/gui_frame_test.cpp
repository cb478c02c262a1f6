// The real main window under Xvfb: opening archives made by Python's
// zipfile, the rows, columns and title, sorting, the single-file row, the
// refusals of an open, dropped files and closing during a listing.
#include "gui_fixture.h"

#include <wx/dnd.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include "app/window/command_table.h"

using namespace kx::app;
using namespace kx::test;
using kx::platform::PromptAnswer;

// wxWidgets and GTK keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function at exit and reads one "leak:" pattern per line. A leak is
    // dropped when any frame of its allocation stack matches a pattern, so a leak of this
    // program's own memory is hidden too if it was allocated by way of one of these libraries.
    return "leak:libgtk-3\nleak:libgdk-3\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libfontconfig\n"
           "leak:libpango\nleak:libcairo\nleak:libwx_gtk3u\nleak:libwx_baseu\nleak:libatk\nleak:libgio-2.0\n"
           "leak:libX11\nleak:libharfbuzz\nleak:libgdk_pixbuf\nleak:libdbus-1\n";
}

namespace {

// Four entries whose names, dates, sizes and extensions all differ, so a sort by any of these has
// one right order. The sizes are 12 * 50 = 600, 29 * 20 = 580, 13 and 256 * 4 = 1024. Two entries
// lie at the root and share the empty path, which lets the path sort show what happens to equal
// keys. Tests below rely on these numbers and on the order of the add calls.
std::string SampleZip(const std::filesystem::path& p) {
    return PythonZip(p,
                     "add('readme.txt', b'hello world ' * 50, (1998, 7, 9, 10, 11, 0))\n"
                     "add('src/main.c', b'int main(void) { return 0; }\\n' * 20, (2003, 1, 2, 3, 4, 0))\n"
                     "add('src/util/Beta.h', b'#pragma once\\n', (2021, 12, 31, 23, 58, 0))\n"
                     "add('data.bin', bytes(range(256)) * 4, (2010, 6, 15, 12, 0, 0))\n");
}

// Reads the cells by row, so the result follows the order on screen after a sort, not the order in
// the archive.
std::vector<std::string> Column(CPellamView& v, int column) {
    std::vector<std::string> out;
    for (long r = 0; r < long(v.rowCount()); ++r) out.push_back(v.CellText(r, column));
    return out;
}

}  // namespace

TEST_F(GuiTest, OpensAnArchiveWithRowsColumnsAndTitle) {
    const std::string zip = SampleZip(dir / "sample.zip");
    Open(zip);
    EXPECT_EQ(frame->GetTitle().utf8_string(), zip + " - Kestrix");
    ASSERT_EQ(view().GetColumnCount(), 6);
    const char* titles[] = {"Files in ZIP Archive", "   Date         Time", "Size  ", "Ratio", "Packed", "Path"};
    for (int c = 0; c < 6; ++c) {
        wxListItem col;
        col.SetMask(wxLIST_MASK_TEXT);
        ASSERT_TRUE(view().GetColumn(c, col));
        EXPECT_EQ(col.GetText().utf8_string(), titles[c]);
    }
    ASSERT_EQ(view().rowCount(), 4u);
    EXPECT_EQ(view().GetItemCount(), 4);
    EXPECT_EQ(Column(view(), 0), (std::vector<std::string>{"readme.txt", "main.c", "Beta.h", "data.bin"}));
    EXPECT_EQ(Column(view(), 5), (std::vector<std::string>{"", "src/", "src/util/", ""}));
    EXPECT_EQ(view().CellText(0, 1), "1998-07-09 10:11");
    EXPECT_EQ(view().CellText(0, 2), "600");
    EXPECT_EQ(view().CellText(3, 2), "1024");
    // The ratio column agrees with the sizes Python wrote.
    auto r = RunPython("import sys, zipfile\ni = zipfile.ZipFile(sys.argv[1]).getinfo('readme.txt')\n"
                       "print(i.compress_size, 100 - (i.compress_size * 100 + 1) // i.file_size)", {zip});
    // The packed size depends on the deflate library, so Python works out the expected text from
    // the same file instead of a fixed number here. A packed size of 30, for instance, would give
    // 100 - 3001 // 600 = 95. The last character of the ratio cell, its sign, is cut off before
    // the comparison.
    EXPECT_EQ(view().CellText(0, 4) + " " + view().CellText(0, 3).substr(0, view().CellText(0, 3).size() - 1),
              r.output.substr(0, r.output.find('\n')));
    // Compared whole, so an extra flag fails the test as much as a missing one.
    EXPECT_EQ(frame->doc().state().docFlags, uint32_t(kDocLoaded | kDocZip | kDocPlain));
    EXPECT_EQ(frame->doc().state().statistics.entries, 4u);
    EXPECT_EQ(frame->doc().state().statistics.totalSize, 600u + 580 + 13 + 1024);
    // The folder is kept with a slash at its end, unlike the folder shown in the single-file row.
    EXPECT_EQ(frame->doc().state().pendingZipFolders, std::vector<std::string>{dir.path().string() + "/"});
    frame->RecomputeEnableState();
    EXPECT_TRUE(frame->IsEnabled(ID_EXTRACT));
    EXPECT_TRUE(frame->IsEnabled(ID_TEST));
    EXPECT_FALSE(frame->IsEnabled(ID_DELETE)) << "nothing selected";
    EXPECT_EQ(state.recent_files.files(), std::vector<std::string>{zip});
    EXPECT_TRUE(prompter.asked().empty());
}

TEST_F(GuiTest, SortsByEveryKeyAndKeepsTheSelection) {
    Open(SampleZip(dir / "sample.zip"));
    struct Case { int command; std::vector<std::string> names; };
    // The cases build on each other: each sort starts from the order the one before it left. That
    // is why the second name sort reverses, and why data.bin (1024) stays before readme.txt (600)
    // when the path sort finds both paths empty. Moving a case can change the names expected of
    // the next.
    const Case cases[] = {
        {ID_SORT_NAME, {"Beta.h", "data.bin", "main.c", "readme.txt"}},
        {ID_SORT_NAME, {"readme.txt", "main.c", "data.bin", "Beta.h"}},  // again: reversed
        {ID_SORT_DATE, {"Beta.h", "data.bin", "main.c", "readme.txt"}},  // newest first
        {ID_SORT_SIZE, {"data.bin", "readme.txt", "main.c", "Beta.h"}},
        {ID_SORT_PATH, {"data.bin", "readme.txt", "main.c", "Beta.h"}},  // equal paths keep the size order
        {ID_SORT_TYPE, {"data.bin", "main.c", "Beta.h", "readme.txt"}},
        {ID_SORT_ORIGINAL, {"readme.txt", "main.c", "Beta.h", "data.bin"}},
    };
    // Row 2 holds Beta.h while the rows are still in archive order, so this must come before the
    // first sort.
    view().SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // Beta.h
    for (const Case& c : cases) {
        Command(c.command);
        EXPECT_EQ(Column(view(), 0), c.names) << c.command;
        // These are indexes into the entry table, not row numbers, so they can be looked up in
        // table() whatever the sort order is.
        std::vector<uint32_t> sel = view().SelectedEntries();
        ASSERT_EQ(sel.size(), 1u);
        EXPECT_EQ(view().table()[sel[0]].name, "Beta.h") << "selection follows the entry";
    }
    // Ratio and packed: compare with a sort of the shown numbers.
    Command(ID_SORT_PACKED);
    std::vector<std::string> packed = Column(view(), 4);
    // Neighbours may be equal, so this asks for a falling order without fixing how ties fall. The
    // texts are turned into numbers because as strings "98" would come after "580".
    for (size_t i = 1; i < packed.size(); ++i) EXPECT_GE(std::stoul(packed[i - 1]), std::stoul(packed[i]));
    Command(ID_SORT_RATIO);
    std::vector<std::string> ratio = Column(view(), 3);
    for (size_t i = 1; i < ratio.size(); ++i) EXPECT_GE(std::stoi(ratio[i - 1]), std::stoi(ratio[i]));
    // A column click sorts by that column's key.
    wxListEvent click(wxEVT_LIST_COL_CLICK, view().GetId());
    // Column 2 is the size. The last sort was by ratio, so this click picks a new key and the
    // largest entry comes first; had size been the current key, the order might have been
    // reversed. ProcessEvent runs the handler before it returns, so no Settle is needed.
    click.m_col = 2;
    click.SetEventObject(&view());
    view().GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(view().sortState().type(), kSortSize);
    EXPECT_EQ(Column(view(), 0).front(), "data.bin");

    Command(ID_SELECT_ALL);
    EXPECT_EQ(view().SelectedEntries().size(), 4u);
    frame->RecomputeEnableState();
    EXPECT_TRUE(frame->IsEnabled(ID_DELETE));
    // A state of 0 under the selected mask clears the selection of row 0. Three of four rows stay
    // selected, and the inversion leaves row 0 alone.
    view().SetItemState(0, 0, wxLIST_STATE_SELECTED);
    Command(ID_INVERT_SELECTION);
    ASSERT_EQ(view().SelectedEntries().size(), 1u);
    EXPECT_EQ(view().SelectedEntries()[0], view().EntryAt(0));
}

// Names from the archive show their control and bidirectional characters.
TEST_F(GuiTest, EntryNamesShowTheirControlCharacters) {
    // The doubled backslashes leave the escapes for Python to read. Control characters are shown
    // in caret form, the code plus 0x40: 0x07 becomes ^G and 0x1b becomes ^[, whose bracket is
    // followed by the name's own "[31m". U+202E turns the text after it right to left, so shown
    // raw the name would seem to end in another extension.
    Open(PythonZip(dir / "names.zip", "add('dir\\x07/red\\x1b[31m\\u202etxt.exe', b'x', (2001, 1, 1, 0, 0, 0))\n"));
    ASSERT_EQ(view().rowCount(), 1u);
    EXPECT_EQ(view().CellText(0, 0), "red^[[31m<U+202E>txt.exe");
    EXPECT_EQ(view().CellText(0, 5), "dir^G/");
}

TEST_F(GuiTest, AFileThatIsNoArchiveShowsTheSingleFileRow) {
    const auto text = dir / "notes.txt";
    WriteFileBytes(text, "just some text\n");
    Open(text.string());
    // This mode has five columns, not six: the folder moves to column 3 and the note about the
    // file is in column 4.
    ASSERT_EQ(view().GetColumnCount(), 5);
    wxListItem col;
    col.SetMask(wxLIST_MASK_TEXT);
    view().GetColumn(0, col);
    EXPECT_EQ(col.GetText(), "The Current Open File");
    ASSERT_EQ(view().rowCount(), 1u);
    EXPECT_EQ(view().CellText(0, 0), "notes.txt");
    EXPECT_EQ(view().CellText(0, 2), "15");
    EXPECT_EQ(view().CellText(0, 3), dir.path().string());
    EXPECT_EQ(view().CellText(0, 4), "Neither a ZIP file nor a signed file.");
    EXPECT_EQ(frame->doc().state().docFlags & kDocZip, 0u);
    frame->RecomputeEnableState();
    EXPECT_FALSE(frame->IsEnabled(ID_EXTRACT));
    EXPECT_FALSE(frame->IsEnabled(ID_SORT_NAME));
    EXPECT_TRUE(prompter.asked().empty()) << "no message for a file that is not an archive";
}

TEST_F(GuiTest, OpenRefusalsAndAVanishedFile) {
    const std::string zip = SampleZip(dir / "sample.zip");
    frame->SetBusy(true);
    // The answer is queued before the call because the refusal asks from inside OpenDocument. A
    // question without a queued answer fails the test through the fixture's prompter.
    prompter.Then(PromptAnswer::Ok);
    EXPECT_FALSE(frame->doc().OpenDocument(zip));
    frame->SetBusy(false);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "Cannot open another file while I am busy working.");

    // The file goes away between the request and the deferred load.
    const auto gone = dir / "gone.zip";
    std::filesystem::copy_file(zip, gone);
    prompter.Then(PromptAnswer::Ok);
    // True means just that the request was taken; the load waits for the event loop. Nothing may
    // settle the window between this call and the removal, or the load would find the file still
    // there.
    ASSERT_TRUE(frame->doc().OpenDocument(gone.string()));
    std::filesystem::remove(gone);
    // The result is not looked at here, since the count asserted next fails if the wait ran out.
    SettleUntil([&] { return prompter.asked().size() >= 2; }, 10);
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(prompter.asked()[1].text, "File: \"" + gone.string() + "\" is not found or may be locked by another program.");
    EXPECT_EQ(prompter.asked()[1].title, "Cannot Open File");
    EXPECT_EQ(frame->GetTitle().utf8_string(), gone.string() + " - Kestrix");
}

TEST_F(GuiTest, ADroppedFileOpens) {
    const std::string zip = SampleZip(dir / "dropped.zip");
    Settle();
    wxArrayString files;
    files.Add(wxString::FromUTF8(zip));
    ASSERT_TRUE(frame->GetDropTarget());
    // Calls the drop handler directly in place of a real drag. The cast is unchecked and relies on
    // the frame's target being a wxFileDropTarget.
    EXPECT_TRUE(static_cast<wxFileDropTarget*>(frame->GetDropTarget())->OnDropFiles(10, 10, files));
    ASSERT_TRUE(SettleUntil([&] { return view().rowCount() == 4; }));
    EXPECT_EQ(frame->doc().state().currentFilePath, zip);

    // Set by hand, with no load running, so the refusal can be tested without a race against a
    // real one.
    frame->doc().state().loading = true;  // while a file loads, drops are refused
    frame->RecomputeEnableState();
    EXPECT_FALSE(static_cast<wxFileDropTarget*>(frame->GetDropTarget())->OnDropFiles(10, 10, files));
    frame->doc().state().loading = false;
}

TEST_F(GuiTest, ClosingDuringAListingWaitsForItsEnd) {
    // Twenty thousand empty entries in a hundred folders make the listing long enough for the
    // queued call to land in the middle of it, while the file itself is quick to write.
    const std::string zip = PythonZip(dir / "many.zip", "for i in range(20000): add('d%03d/f%05d.txt' % (i % 100, i), b'')");
    // The weak reference turns null when the window is destroyed, which the plain frame pointer
    // cannot show.
    wxWeakRef<CMainFrame> alive(frame);
    ASSERT_TRUE(frame->doc().OpenDocument(zip));
    // Queued behind the load, so it runs from the listing's own message pump.
    bool askedDuringListing = false;
    // The lambda holds references to locals of this test, so the test has to wait until it has
    // run; the wait for the window to go does that.
    frame->CallAfter([&] {
        askedDuringListing = frame->doc().state().listing;
        frame->Close();
        EXPECT_TRUE(alive) << "the window stays while the listing runs";
        EXPECT_TRUE(frame->doc().state().closeRequested);
    });
    EXPECT_TRUE(SettleUntil([&] { return !alive; }));
    const bool asked = askedDuringListing;
    EXPECT_TRUE(asked);
    EXPECT_FALSE(alive) << "the window closes once the listing has stopped";
    // The window is already gone, and TearDown would otherwise use the dangling pointer.
    frame = nullptr;
}

TEST_F(GuiTest, ADamagedArchiveListsWhatCanBeReadAndKeepsItsErrors) {
    // Ten bytes cut from the front: every offset is off, the engine says so
    // and compensates.
    const auto zip = dir / "cut.zip";
    SampleZip(zip);
    // The cut takes the start of the first local header, but the central directory at the end of
    // the file is whole, so all four entries can still be listed. Each offset recorded in it is
    // now 10 too large.
    WriteFileBytes(zip, ReadFileBytes(zip).substr(10));
    Open(zip.string());
    EXPECT_EQ(view().rowCount(), 4u);
    EXPECT_TRUE(frame->doc().state().docFlags & kDocZip);
    EXPECT_NE(frame->lastOutput().text().find("missing 10 bytes"), std::string::npos) << frame->lastOutput().text();
    frame->RecomputeEnableState();
    EXPECT_TRUE(frame->IsEnabled(ID_VIEW_LAST_OUTPUT));
    EXPECT_TRUE(prompter.asked().empty());
}

// A file that begins or ends as a ZIP archive but cannot be listed is
// called damaged, with Test enabled; Test's output then says what is wrong.
// Nothing asks: the open waits for no answer.
TEST_F(GuiTest, ADamagedArchiveIsCalledDamagedAndOffersTest) {
    const std::string good = PythonZip(dir / "good.zip", "for i in range(20): add('f%02d.txt' % i, b'data %d' % i * 50)\n");
    const std::string bytes = ReadFileBytes(good);
    std::string badDirectory = bytes;
    // Changes the last byte of each central directory signature from 2 to 9. The local headers and
    // the end record stay intact, so the file still begins and ends as a ZIP archive while its
    // directory entries are no longer recognised. The search moves on by 4, the length of the
    // signature.
    for (size_t at = 0; (at = badDirectory.find("PK\x01\x02", at)) != std::string::npos; at += 4) badDirectory[at + 3] = 9;
    // The first half keeps the opening local header but loses the end record, which lies at the
    // end of the file.
    WriteFileBytes(dir / "truncated.zip", bytes.substr(0, bytes.size() / 2));
    WriteFileBytes(dir / "directory.zip", badDirectory);
    WriteFileBytes(dir / "notes.txt", "just some text\n");
    WriteFileBytes(dir / "empty.dat", "");
    struct Case {
        const char* name;
        bool damaged;
        const char* testSays;  // in Test's output
    };
    const Case cases[] = {
        {"truncated.zip", true, "End-of-central-directory signature not found"},
        {"directory.zip", true, "central directory"},
        {"notes.txt", false, nullptr},
        {"empty.dat", false, nullptr},
    };
    // One window opens all four files in turn, so each case also checks that nothing is left over
    // from the one before: notes.txt must find the status text empty after directory.zip left "0
    // files tested." there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open((dir / c.name).string());
        ASSERT_EQ(view().rowCount(), 1u);
        EXPECT_EQ(view().CellText(0, 4), c.damaged ? "A damaged ZIP archive: use Test." : "Neither a ZIP file nor a signed file.");
        // The note whole in the first window's width.
        int noteAt = 0;
        // Adds up the columns left of the note to find where it starts. Its text and a margin of 8
        // units, scaled to the display, must then fit in the list without scrolling.
        for (int column = 0; column < 4; ++column) noteAt += view().GetColumnWidth(column);
        EXPECT_LE(noteAt + view().GetTextExtent(view().CellText(0, 4)).x + view().FromDIP(8), view().GetClientSize().x)
            << frame->GetSize().x;
        frame->RecomputeEnableState();
        EXPECT_EQ(frame->IsEnabled(ID_TEST), c.damaged);
        EXPECT_TRUE(prompter.asked().empty());
        if (!c.damaged) {
            EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0).utf8_string(), "");
            continue;
        }
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0).utf8_string(), "The ZIP archive is damaged: Test (Ctrl+T) tells what is wrong.");
        // The hook lives until the end of this round, so each damaged file gets a fresh count and
        // a single expected dialog.
        DialogAnswers dialogs;
        std::string shown;
        dialogs.Then([&](wxDialog*) {
            // The output is copied while the dialog is being answered. Returning wxID_OK keeps the
            // dialog from appearing, and ShowModal gives that value back to its caller.
            shown = frame->lastOutput().text();
            return int(wxID_OK);
        });
        Command(ID_TEST);
        ASSERT_EQ(dialogs.shown(), 1u);
        EXPECT_NE(shown.find(c.testSays), std::string::npos) << shown;
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0).utf8_string(), "0 files tested.");
    }
}

TEST_F(GuiTest, NewArchiveAsksAgainForAnExistingNameThenShowsAnEmptyList) {
    Open(SampleZip(dir / "old.zip"));
    state.settings.preloadExts.clear();
    const auto fresh = dir / "fresh.zip";
    // The first name exists and leads to the message, the second is free. A third request would
    // make at() throw instead of looping on.
    std::vector<std::string> names{(dir / "old.zip").string(), fresh.string()};
    size_t asked = 0;
    frame->doc().chooseNewArchive = [&]() -> std::optional<CPellamDoc::NewArchiveChoice> {
        return CPellamDoc::NewArchiveChoice{names.at(asked++), false};
    };
    prompter.Then(PromptAnswer::Ok);
    Command(ID_FILE_NEW);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "File: " + (dir / "old.zip").string() + "\nalready exist. Please specify a different file name.");
    EXPECT_EQ(prompter.asked()[0].title, "File already exist.");
    EXPECT_EQ(asked, 2u);
    EXPECT_EQ(frame->doc().state().docFlags, uint32_t(kDocLoaded | kDocNewArchive | kDocPlain));
    EXPECT_EQ(frame->CurrentFilePath(), fresh.string());
    EXPECT_TRUE(view().archiveMode()) << "an empty ZIP archive, not a single-file row";
    EXPECT_GT(view().GetColumnCount(), 1);
    EXPECT_EQ(view().rowCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "the archive is made by the first Add";
    frame->RecomputeEnableState();
    // The whole word is compared: with an empty new archive, Add is the one view command that may
    // be enabled.
    EXPECT_EQ(frame->enableWords().view, uint32_t(kViewAdd));
}

TEST_F(GuiTest, IconsOfNewExtensionsAreRememberedForTheNextStart) {
    state.settings.preloadExts = ".txt;";
    // The frame is made anew so that it starts with the changed setting. Destroy puts off the
    // deletion of the old window, which goes when Open settles; until then both share the same
    // state.
    frame->Destroy();
    frame = new CMainFrame(state, WindowPosition{25, 25});
    Open(SampleZip(dir / "sample.zip"));
    // The known .txt is not repeated, and the new extensions are appended in archive order.
    EXPECT_EQ(state.settings.preloadExts, ".txt;.c;.h;.bin;");
}

TEST_F(GuiTest, ToolbarSwapsButtonsAndThePaneToggles) {
    // Looks for the button in the toolbar itself: a swapped button is taken out, not just
    // disabled, so FindById gives null.
    auto shown = [&](int id) { return frame->GetToolBar()->FindById(id) != nullptr; };
    EXPECT_TRUE(shown(ID_CHECKOUT));
    EXPECT_FALSE(shown(ID_INSTALL));
    EXPECT_FALSE(shown(ID_UNSIGN));
    EXPECT_FALSE(shown(ID_RUN_SFX));
    Open(PythonZip(dir / "installer.zip", "add('Disk1/setup.exe', b'MZ')\nadd('readme.txt', b'hi')"));
    EXPECT_TRUE(frame->IsEnabled(ID_INSTALL));
    EXPECT_TRUE(shown(ID_INSTALL));
    EXPECT_FALSE(shown(ID_CHECKOUT));
    EXPECT_EQ(view().table().installerEntryName(), "Disk1/setup.exe");
    // A self-extracting ".EXE" keeps its exe bit and shows Run SFX.
    const auto sfx = dir / "TOOL.EXE";
    // A thousand bytes in front shift the archive, so its recorded offsets are 1000 too small, and
    // it must still open as a ZIP file. The file starts with "MM", not the "MZ" of a real program,
    // so the exe flag expected below does not rest on a valid header.
    WriteFileBytes(sfx, std::string(1000, 'M') + ReadFileBytes(dir / "installer.zip"));
    Open(sfx.string());
    // Masked to two bits, so other flags may be set as well. The archive inside still holds
    // Disk1/setup.exe, yet Run SFX takes the place of Install.
    EXPECT_EQ(frame->doc().state().docFlags & (kDocZip | kDocExe), uint32_t(kDocZip | kDocExe));
    EXPECT_TRUE(shown(ID_RUN_SFX));
    EXPECT_FALSE(shown(ID_INSTALL));

    EXPECT_TRUE(frame->verifierPaneShown());
    Command(ID_VERIFIER_PANE);
    EXPECT_FALSE(frame->verifierPaneShown());
    Command(ID_VERIFIER_PANE);
    EXPECT_TRUE(frame->verifierPaneShown());
    Command(ID_VIEW_TOOLBAR);
    EXPECT_FALSE(frame->GetToolBar()->IsShown());
}
