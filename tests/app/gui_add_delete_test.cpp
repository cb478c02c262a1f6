// Add and Delete in the real window: a new archive filled through the Add
// dialog with every action and level, checked by 7-Zip and Python's
// zipfile; a selection deleted down to an empty archive; Abort during a
// long Add leaving the old archive byte for byte; Ctrl+drop adding files.
#include "gui_fixture.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "app/add_delete/add_delete_dialog.h"
#include "app/window/command_table.h"

using namespace kx::app;
using namespace kx::test;
using kx::platform::PromptAnswer;
namespace fs = std::filesystem;

namespace {

// Drives Add and Delete through the frame's commands and judges the result from outside. A test
// queues handlers for the coming dialogs, sends the command, and then compares the status bar, the
// list rows and the archive itself, read by other programs, with the files on disk. AddWork holds
// one set of choices for the Add dialog, and AddWithWildcards turns it into a handler. GuiAddTest
// supplies the small source tree that the adds draw from, and its fixed sizes give the expected
// byte counts.
struct AddWork {
    int compression = 1;
    int action = kAddReplace;
    int path = kStoreRelativePath;
    bool subfolders = true;
    bool encrypt = false;
    std::string typed = "*";
};

// Works the Add dialog as a user would: the choices, then "Add with wild cards".
DialogAnswers::Handler AddWithWildcards(AddWork w) {
    // Captures by value, because the handler runs later, inside a command, when the caller's
    // AddWork may have changed.
    return [=](wxDialog* d) {
        auto* dlg = dynamic_cast<AddDialog*>(d);
        EXPECT_NE(dlg, nullptr);
        // EXPECT does not stop the handler, so a dialog of another type is cancelled here before
        // the pointer is used.
        if (!dlg) return int(wxID_CANCEL);
        static_cast<wxChoice*>(dlg->FindWindow(IDC_ADD_COMPRESSION))->SetSelection(w.compression);
        static_cast<wxChoice*>(dlg->FindWindow(IDC_ADD_ACTION))->SetSelection(w.action);
        // The radio button is found by adding the path choice to the first id, so the three ids
        // must stay consecutive and in the order of the path constants.
        static_cast<wxRadioButton*>(dlg->FindWindow(IDC_ADD_FULL_PATH + w.path))->SetValue(true);
        static_cast<wxCheckBox*>(dlg->FindWindow(IDC_ADD_SUBFOLDERS))->SetValue(w.subfolders);
        static_cast<wxCheckBox*>(dlg->FindWindow(IDC_ADD_ENCRYPT))->SetValue(w.encrypt);
        EXPECT_NE(dlg->nameField(), nullptr);
        // ChangeValue sets the text without sending a text event, unlike SetValue.
        dlg->nameField()->ChangeValue(wxString::FromUTF8(w.typed));
        return dlg->PressWildcards();
    };
}

std::string StatusPane(CMainFrame* f, int pane) { return f->GetStatusBar()->GetStatusText(pane).utf8_string(); }

// Every entry of the archive as Python's zipfile reads it: "name=bytes-md5" lines, sorted.
std::string PythonEntries(const fs::path& zip) {
    // testzip reads each entry and checks its CRC; a bad one trips the assert, and Python's exit
    // code then fails the check below.
    auto r = RunPython(
        "import sys, zipfile, hashlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for n in sorted(z.namelist()): print(n + '=' + hashlib.md5(z.read(n)).hexdigest())\n",
        {zip.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

// Builds the expected counterpart of PythonEntries from files on disk. The pairs give the entry
// name and the file whose bytes it should hold, so an entry may be compared with a file of another
// name.
std::string DiskEntries(const std::vector<std::pair<std::string, fs::path>>& files) {
    std::vector<std::string> lines;
    for (const auto& [name, path] : files) {
        auto r = RunPython("import sys, hashlib; print(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest())",
                           {path.string()});
        // The hash comes from print and already ends in a line feed, so none is added.
        lines.push_back(name + "=" + r.output);
    }
    // Sorted to match the Python side, which lets callers list the files in any order.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
}

// Asks for both a zero exit code and the closing message.
void ExpectSevenZipPasses(const fs::path& zip) {
    CommandResult r = RunCommand({"7zz", "t", zip.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Everything is Ok"), std::string::npos) << r.output;
}

}  // namespace

class GuiAddTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        tree = dir / "tree";
        for (const char* f : {"a.txt", "sub/b.txt", "sub/deeper/c.bin"}) fs::create_directories((tree / f).parent_path());
        // The three files hold 5000, 5 and 20000 bytes; their sum is the 25005 that the status bar
        // must report.
        WriteFileBytes(tree / "a.txt", std::string(5000, 'a'));
        WriteFileBytes(tree / "sub/b.txt", "beta\n");
        std::string bin;
        // Runs through the values 0 to 250 and repeats after 251 bytes, so the file contains NUL
        // and bytes above 127, which a text conversion would damage.
        for (int i = 0; i < 20000; ++i) bin += char(i * 7 % 251);
        WriteFileBytes(tree / "sub/deeper/c.bin", bin);
        // Typed patterns are looked up from this folder, which is why entries get names such as
        // "sub/b.txt".
        state.settings.DefAddDir = tree.string();
    }
    // New ZIP Archive with "Add Files to the New Archive" ticked.
    void NewArchiveWithAdd(const fs::path& zip, DialogAnswers& dialogs) {
        // Stands in for the file dialog; the true is the tick that makes the Add dialog follow at
        // once. The handler for that dialog must therefore be queued before this helper is called.
        frame->doc().chooseNewArchive = [zip]() -> std::optional<CPellamDoc::NewArchiveChoice> {
            return CPellamDoc::NewArchiveChoice{zip.string(), true};
        };
        Command(ID_FILE_NEW);
        EXPECT_GE(dialogs.shown(), 1u);
    }
    fs::path tree;
};

TEST_F(GuiAddTest, NewArchiveFilledWithEachActionAndLevel) {
    const fs::path zip = dir / "made.zip";
    DialogAnswers dialogs;
    AddWork store;
    store.compression = 4;  // "None"
    dialogs.Then(AddWithWildcards(store));
    NewArchiveWithAdd(zip, dialogs);
    EXPECT_EQ(StatusPane(frame, 0), "Added/Updated 3 files, 25005 bytes");
    EXPECT_EQ(view().rowCount(), 3u);
    EXPECT_TRUE(frame->doc().state().docFlags & kDocZip);
    EXPECT_EQ(state.recent_files.files().front(), zip.string());
    ExpectSevenZipPasses(zip);
    EXPECT_EQ(PythonEntries(zip), DiskEntries({{"a.txt", tree / "a.txt"},
                                               {"sub/b.txt", tree / "sub/b.txt"},
                                               {"sub/deeper/c.bin", tree / "sub/deeper/c.bin"}}));
    // The folder is written back with a trailing "/", and the subfolder option is the one choice
    // remembered from this run.
    EXPECT_EQ(state.settings.DefAddDir, tree.string() + "/");
    EXPECT_EQ(state.settings.g_adchkoptions, kAddSubfolders);
    EXPECT_TRUE(prompter.asked().empty());

    // Update at "Maximum": only the changed file is replaced, a new one added.
    WriteFileBytes(tree / "sub/b.txt", "beta changed\n");
    // Pushed an hour ahead so that the file is clearly newer than its entry; ZIP times step by two
    // seconds, and a rewrite within the same step could look unchanged.
    fs::last_write_time(tree / "sub/b.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
    WriteFileBytes(tree / "new.txt", std::string(3000, 'n'));
    AddWork update;
    update.compression = 0;
    update.action = kAddUpdate;
    dialogs.Then(AddWithWildcards(update));
    Command(ID_ADD);
    EXPECT_EQ(view().rowCount(), 4u);
    // "beta changed" with its line end is 13 bytes and the new file 3000. The two untouched files
    // are not counted.
    EXPECT_EQ(StatusPane(frame, 0), "Added/Updated 2 files, 3013 bytes");

    // Freshen "*.txt" below the folder (searched first): nothing new comes in.
    WriteFileBytes(tree / "fresh-only.txt", "not in the archive");
    // Rewritten at a new size and letter so that the hash comparison at the end shows whether
    // Freshen replaced it; the row count stays at 4 either way.
    WriteFileBytes(tree / "a.txt", std::string(6000, 'A'));
    fs::last_write_time(tree / "a.txt", fs::file_time_type::clock::now() + std::chrono::hours(2));
    AddWork freshen;
    freshen.compression = 3;  // "Super Fast"
    freshen.action = kAddFreshen;
    freshen.typed = "*.txt";
    dialogs.Then(AddWithWildcards(freshen));
    Command(ID_ADD);
    EXPECT_EQ(view().rowCount(), 4u);
    // A search from position 0 that must return 0 is a test for the beginning: the typed pattern
    // comes first, as title and as pattern.
    EXPECT_EQ(state.settings.CustFilter.Text().rfind("*.txt\n*.txt\n", 0), 0u) << "the typed filter is remembered";

    // Move with "Fast", no path: the file leaves the disk and is stored by its name.
    fs::create_directories(tree / "outbox");
    WriteFileBytes(tree / "outbox/moved.txt", "moving out");
    AddWork move;
    move.compression = 2;
    move.action = kAddMove;
    move.path = kStoreNoPath;
    move.subfolders = false;
    move.typed = "outbox/moved.txt";
    dialogs.Then(AddWithWildcards(move));
    Command(ID_ADD);
    // Move deletes the source once it is stored, and with no path the entry is called "moved.txt",
    // without "outbox/".
    EXPECT_FALSE(fs::exists(tree / "outbox/moved.txt")) << frame->lastOutput().text();
    EXPECT_EQ(view().rowCount(), 5u);

    // Full path at "Normal": the entry carries the folders from the root down.
    AddWork full;
    full.path = kStoreFullPath;
    full.subfolders = false;
    full.typed = "sub/b.txt";
    dialogs.Then(AddWithWildcards(full));
    Command(ID_ADD);
    // The same file now has two entries, one under its relative name and one under its full path,
    // so a row is added and not replaced.
    EXPECT_EQ(view().rowCount(), 6u);

    ExpectSevenZipPasses(zip);
    // Entry names have no leading "/", so the first character of the absolute path is dropped.
    const std::string fullName = (tree / "sub/b.txt").string().substr(1);
    // The moved file is gone from the disk, so a copy with the same bytes supplies its hash.
    WriteFileBytes(dir / "moved-copy", "moving out");
    EXPECT_EQ(PythonEntries(zip), DiskEntries({{"a.txt", tree / "a.txt"},
                                               {"sub/b.txt", tree / "sub/b.txt"},
                                               {"sub/deeper/c.bin", tree / "sub/deeper/c.bin"},
                                               {"new.txt", tree / "new.txt"},
                                               {"moved.txt", dir / "moved-copy"},
                                               {fullName, tree / "sub/b.txt"}}));
    EXPECT_TRUE(prompter.asked().empty());
}

TEST_F(GuiAddTest, DeletingASelectionThenEverythingLeavesAnEmptyArchive) {
    const std::string zip = PythonZip(dir / "del.zip",
                                      "add('keep.txt', b'k' * 100)\n"
                                      "add('x/one.txt', b'1' * 10240)\n"
                                      "add('x/two.txt', b'2' * 10240)\n");
    Open(zip);
    uint32_t packed = 0;
    for (long r = 0; r < long(view().rowCount()); ++r) {
        // Rows and table entries are numbered separately, so EntryAt translates the row before the
        // table is read.
        const ListEntry& e = view().table()[view().EntryAt(r)];
        if (e.path == "x/") {
            view().SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            // Delete reports packed sizes, so the expected figure is added up from the list and
            // not taken as twice 10240.
            packed += e.packed;
        }
    }
    DialogAnswers dialogs;
    std::string listed;
    dialogs.Then([&](wxDialog* d) {
        listed = static_cast<wxTextCtrl*>(d->FindWindow(IDC_DELETE_LIST))->GetValue().utf8_string();
        return int(wxID_OK);
    });
    Command(ID_DELETE);
    EXPECT_EQ(dialogs.titles.at(0), "Delete Files from ZIP Archive");
    EXPECT_NE(listed.find("x/one.txt\n"), std::string::npos) << listed;
    EXPECT_EQ(StatusPane(frame, 0), "Deleted 2 files, " + std::to_string(packed) + " bytes");
    ASSERT_EQ(view().rowCount(), 1u);
    ExpectSevenZipPasses(zip);

    // Cancel (the default) deletes nothing.
    view().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    dialogs.Then([](wxDialog*) { return int(wxID_CANCEL); });
    Command(ID_DELETE);
    EXPECT_EQ(view().rowCount(), 1u);

    // The last entry goes: still an (empty) ZIP archive that Add can fill.
    view().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    dialogs.Then([](wxDialog*) { return int(wxID_OK); });
    Command(ID_DELETE);
    EXPECT_EQ(view().rowCount(), 0u);
    // Having no rows must not be mistaken for having no archive: the view stays in archive mode
    // and Add stays enabled.
    EXPECT_TRUE(view().archiveMode());
    EXPECT_TRUE(frame->doc().state().docFlags & kDocZip);
    EXPECT_TRUE(frame->IsEnabled(ID_ADD));
    EXPECT_TRUE(prompter.asked().empty());
}

// The "src" row stands for "src/", "src/a.c" and "src/lib/b.c", which makes three deletions from
// one selected row. "srcx/c.c" shares the letters but not the "/", so it has to survive.
TEST_F(GuiAddTest, ASelectedFolderRowDeletesTheFolderAndTheEntriesBelowIt) {
    const std::string zip = PythonZip(dir / "tree.zip",
                                      "add('top.txt', b'top')\n"
                                      "add('src/', b'')\n"
                                      "add('src/a.c', b'int a;')\n"
                                      "add('src/lib/b.c', b'int b;')\n"
                                      "add('srcx/c.c', b'not below src/')\n");
    Open(zip);
    for (long r = 0; r < long(view().rowCount()); ++r)
        if (view().CellText(r, 0) == "src")
            view().SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_EQ(view().GetSelectedItemCount(), 1);
    DialogAnswers dialogs;
    dialogs.Then([](wxDialog*) { return int(wxID_OK); });
    Command(ID_DELETE);
    // Only the start is compared, because the byte count depends on how well the entries were
    // packed.
    EXPECT_EQ(StatusPane(frame, 0).rfind("Deleted 3 files, ", 0), 0u) << StatusPane(frame, 0);
    auto r = RunPython("import sys, zipfile; print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))", {zip});
    EXPECT_EQ(r.output, "['srcx/c.c', 'top.txt']\n");
    EXPECT_EQ(view().rowCount(), 2u);
}

TEST_F(GuiAddTest, AbortDuringALongAddLeavesTheOldArchiveByteForByte) {
    const std::string zip = PythonZip(dir / "old.zip", "add('first.txt', b'first' * 1000)\n");
    const std::string before = ReadFileBytes(zip);
    // Four files of 12 MiB of random bytes hardly compress, so at the highest level the Add runs
    // long enough for the timer to step in.
    auto r = RunPython("import os, sys\nfor i in range(4): open(sys.argv[1] + '/big%d.bin' % i, 'wb').write(os.urandom(12 << 20))",
                       {tree.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    Open(zip);
    DialogAnswers dialogs;
    AddWork all;
    all.compression = 0;
    dialogs.Then(AddWithWildcards(all));
    prompter.Then(PromptAnswer::Yes);  // "Are you sure you want to abort the operation?"
    bool pressed = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Waits until the operation is running and its output shows that adding has begun, so the
        // abort lands in the middle of the work and not before it. Later ticks do nothing.
        if (pressed || !frame->busy() || frame->lastOutput().text().find("adding") == std::string::npos) return;
        // Set before the event is sent, so a tick that arrives while the abort is being handled
        // cannot send another.
        pressed = true;
        // Refreshes the enable state on the spot, so the next check sees Add disabled because of
        // the running operation.
        frame->RecomputeEnableState();
        EXPECT_FALSE(frame->IsEnabled(ID_ADD));
        wxCommandEvent abort(wxEVT_MENU, ID_ABORT);
        frame->GetEventHandler()->ProcessEvent(abort);
    });
    // The timer must already run when the command starts, since the command does not return until
    // the operation has ended.
    timer.Start(5);
    Command(ID_ADD);
    // Without this a run that finished before any tick would go on to the checks below with
    // nothing aborted.
    ASSERT_TRUE(pressed);
    EXPECT_EQ(StatusPane(frame, 0), "Operation aborted by  user.");
    EXPECT_EQ(ReadFileBytes(zip), before);
    EXPECT_EQ(view().rowCount(), 1u);
    ASSERT_EQ(prompter.asked().size(), 1u) << "no offer to view the messages after an abort";
    // Looks for leftovers as well: beside the archive just folders without an extension may
    // remain, so a temporary file would show up here.
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().extension(), e.is_directory() ? "" : ".zip") << e.path();
}

TEST_F(GuiAddTest, FilesDroppedWithCtrlAreAdded) {
    const std::string zip = PythonZip(dir / "drop.zip", "add('first.txt', b'first')\n");
    Open(zip);
    // The true stands for a held Ctrl key. A dropped folder is added with what lies below it, and
    // its entries keep "sub/" in their names.
    EXPECT_TRUE(frame->DropFiles({(tree / "a.txt").string(), (tree / "sub").string()}, true));
    // The rows may appear only after DropFiles has returned, so the test lets events run until
    // they do or the wait ends.
    SettleUntil([&] { return view().rowCount() == 4u; }, 10);
    EXPECT_EQ(view().rowCount(), 4u);  // first.txt, a.txt, sub/b.txt, sub/deeper/c.bin
    ExpectSevenZipPasses(zip);
    EXPECT_EQ(frame->CurrentFilePath(), zip) << "the drop did not open another file";
}

TEST_F(GuiAddTest, CtrlDropFromTwoFoldersStoresEachUnderItsOwnName) {
    const std::string zip = PythonZip(dir / "two.zip", "add('first.txt', b'first')\n");
    Open(zip);
    // The files lie in different folders, and each is stored by its bare name: "sub/deeper/c.bin"
    // becomes "c.bin".
    EXPECT_TRUE(frame->DropFiles({(tree / "a.txt").string(), (tree / "sub/deeper/c.bin").string(),
                                  (tree / "sub/b.txt").string()}, true));
    ASSERT_TRUE(SettleUntil([&] { return view().rowCount() == 4u; }, 10));
    // "first.txt" came from Python and has no file on disk, so one with the same bytes is written
    // for the comparison.
    WriteFileBytes(dir / "first.copy", "first");
    EXPECT_EQ(PythonEntries(zip), DiskEntries({{"a.txt", tree / "a.txt"}, {"b.txt", tree / "sub/b.txt"},
                                               {"c.bin", tree / "sub/deeper/c.bin"}, {"first.txt", dir / "first.copy"}}));
}

TEST_F(GuiAddTest, AFolderDroppedWithoutCtrlIsRefused) {
    const std::string zip = PythonZip(dir / "keep.zip", "add('first.txt', b'first')\n");
    Open(zip);
    const std::string before = ReadFileBytes(zip);
    const std::vector<std::string> recent = state.recent_files.files();
    prompter.Then(PromptAnswer::Ok);
    EXPECT_FALSE(frame->DropFiles({(tree / "sub").string()}, false));
    // Lets pending events run before the checks, so a file opened late by the drop would be
    // noticed.
    Settle();
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_NE(prompter.asked()[0].text.find("is a folder"), std::string::npos) << prompter.asked()[0].text;
    EXPECT_EQ(frame->CurrentFilePath(), zip);
    EXPECT_EQ(view().rowCount(), 1u);
    EXPECT_EQ(ReadFileBytes(zip), before);
    // The refused folder must not enter the recent files either.
    EXPECT_EQ(state.recent_files.files(), recent);
}

// "Encrypt with a password": the password entered twice (asked again when
// the two differ), then every new entry is AES-256 that 7-Zip opens with it.
TEST_F(GuiAddTest, EncryptedAddAsksThePasswordTwice) {
    const fs::path zip = dir / "locked.zip";
    DialogAnswers dialogs;
    AddWork work;
    work.encrypt = true;
    dialogs.Then(AddWithWildcards(work));
    // Builds a handler that fills both password fields; differing arguments play a typing mistake.
    auto twice = [](const char* first, const char* second) {
        return [=](wxDialog* d) {
            EXPECT_EQ(d->GetTitle(), "Password");
            auto* a = dynamic_cast<wxTextCtrl*>(d->FindWindow("password"));
            auto* b = dynamic_cast<wxTextCtrl*>(d->FindWindow("password again"));
            EXPECT_TRUE(a && b);
            // Cancels when a field is not found, as the lines below use both pointers.
            if (!a || !b) return int(wxID_CANCEL);
            a->ChangeValue(first);
            b->ChangeValue(second);
            return int(wxID_OK);
        };
    };
    dialogs.Then(twice("secret", "typo")).Then(twice("secret", "secret"));
    NewArchiveWithAdd(zip, dialogs);
    // The Add dialog, the refused pair and the accepted pair make three.
    EXPECT_EQ(dialogs.shown(), 3u);
    // The same totals as without a password, so the count is of the source bytes and not of the
    // encrypted ones.
    EXPECT_EQ(StatusPane(frame, 0), "Added/Updated 3 files, 25005 bytes");
    CommandResult t = RunCommand({"7zz", "t", "-psecret", zip.string()});
    EXPECT_NE(t.output.find("Everything is Ok"), std::string::npos) << t.output;
    // The wrong password has to fail; 7-Zip would pass an unencrypted archive whatever password it
    // was given, so the check above proves little alone.
    EXPECT_NE(RunCommand({"7zz", "t", "-pwrong", zip.string()}).exit_code, 0);
}
