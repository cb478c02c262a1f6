// Using an archive in the real window: an entry viewed with a stand-in
// viewer and its edited copy put back; a folder row refused; a checkout
// into a folder with a program group (launchers read back by Python's
// configparser) removed at exit when temporary; an install running the
// archive's setup.sh; entries dragged out of the list; Unsign with its
// desktop shortcut.
#include "gui_fixture.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <sys/stat.h>

#include "app/checkout/checkout_dialog.h"
#include "app/window/command_table.h"
#include "app/shell/startup.h"
#include "app/listing/list_entries.h"
#include "app/view/view_dialog.h"
#include "crypto/keys_testutil.h"
#include "crypto/signed_file.h"

using namespace kx::app;
using namespace kx::test;
using kx::platform::PromptAnswer;
namespace fs = std::filesystem;

namespace {

// A viewer that copies the file it is given to `record`.
fs::path StandInViewer(const fs::path& dir, const fs::path& record) {
    // The record shows both that the viewer ran and what the file it was given contained. Its path
    // is put in single quotes for the shell, so spaces are fine but a single quote in it would
    // break the script.
    const fs::path viewer = dir / "viewer.sh";
    WriteFileBytes(viewer, "#!/bin/sh\ncp \"$1\" '" + record.string() + "'\n");
    fs::permissions(viewer, fs::perms::owner_all);
    return viewer;
}

// Handles the window's events until a stand-in program has written `p`:
// each writes one short line with a single write, so a file that is not
// empty is whole.
bool SettleUntilWritten(const fs::path& p) {
    // The existence test must come first, since file_size throws for a file that isn't there yet.
    return SettleUntil([&] { return fs::exists(p) && fs::file_size(p) > 0; }, 10);
}

}  // namespace

TEST_F(GuiTest, ViewRunOpensTheEntryWithTheChosenViewerAndOffersTheEditBack) {
    // The entry has a space in its name, so the record is right only if the path reaches the
    // viewer as one argument.
    const std::string zip = PythonZip(dir / "v.zip",
                                      "add('docs/', b'')\n"
                                      "add('docs/my notes.txt', b'original text')\n");
    Open(zip);
    const fs::path record = dir / "record.txt";
    const fs::path viewer = StandInViewer(dir.path(), record);
    long row = -1;
    // Rows and table entries are numbered separately; EntryAt turns a row into its table index.
    // The entry's name is the last part alone, without docs/.
    for (long r = 0; r < long(view().rowCount()); ++r)
        if (view().table()[view().EntryAt(r)].name == "my notes.txt") row = r;
    ASSERT_GE(row, 0);
    view().SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);

    DialogAnswers dialogs;
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(static_cast<wxStaticText*>(d->FindWindow(IDC_VIEW_FILE_NAME))->GetLabel(), "my notes.txt");
        // The program field stays disabled until "specified" is selected. The test then sets both
        // controls directly, and OK makes the command use their values.
        EXPECT_FALSE(d->FindWindow(IDC_VIEW_PROGRAM)->IsEnabled());
        static_cast<wxRadioButton*>(d->FindWindow(IDC_VIEW_SPECIFIED))->SetValue(true);
        static_cast<wxComboBox*>(d->FindWindow(IDC_VIEW_PROGRAM))->SetValue(viewer.string());
        return int(wxID_OK);
    });
    Command(ID_VIEW_RUN);
    // The viewer is a separate process, so its output can come after the command has returned.
    ASSERT_TRUE(SettleUntilWritten(record)) << frame->lastOutput().text();
    EXPECT_EQ(ReadFileBytes(record), "original text");
    EXPECT_EQ(state.settings.viewerArray.front(), viewer.string()) << "the viewer is remembered first";
    // The copy lives in a folder registered for removal at exit, so it stays available for editing
    // until then.
    const std::string viewFolder = (dir / "run/VIE").string();
    EXPECT_NE(std::find(state.RemoveAtExitList.begin(), state.RemoveAtExitList.end(), viewFolder),
              state.RemoveAtExitList.end());

    // The user edits the viewed copy and comes back: Yes puts it into the archive.
    ASSERT_EQ(frame->viewedCopies().size(), 1u);
    // The new text has 19 bytes against 13, so the copy differs in size as well as in content.
    WriteFileBytes(frame->viewedCopies()[0].path, "edited text, longer");
    prompter.Then(PromptAnswer::Yes);
    frame->OfferViewedUpdates();
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_NE(prompter.asked()[0].text.find("docs/my notes.txt"), std::string::npos);
    // Python reads the archive independently of the program. Two names, docs/ and the file, show
    // that the edit replaced the entry and didn't add a second one.
    auto r = RunPython("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(z.read('docs/my notes.txt').decode())\n"
                       "print(len(z.namelist()))",
                       {zip});
    EXPECT_EQ(r.output, "edited text, longer\n2\n");
    // No answer is queued here: the copy hasn't changed since it was put back, so no question may
    // come up.
    frame->OfferViewedUpdates();
    EXPECT_EQ(prompter.asked().size(), 1u) << "asked once per change";

    // A folder row is no file to view.
    prompter.Then(PromptAnswer::Ok);
    long folderRow = -1;
    // A folder entry has its whole path in the folder part, which leaves its name empty; that is
    // how its row is recognized.
    for (long r2 = 0; r2 < long(view().rowCount()); ++r2)
        if (view().table()[view().EntryAt(r2)].name.empty()) folderRow = r2;
    ASSERT_GE(folderRow, 0);
    frame->ActivateRow(folderRow, false);
    ASSERT_EQ(prompter.asked().size(), 2u);
    EXPECT_EQ(prompter.asked()[1].text, "Cannot view directory entry:docs/.");
}

TEST_F(GuiTest, TemporaryCheckoutBuildsAProgramGroupThatGoesAtExit) {
    const fs::path data = dir / "xdg";
    // Launchers are written below XDG_DATA_HOME, so this keeps them out of the real user's menu.
    // It stays set through RunExit, which has to clear the group again.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string zip = PythonZip(dir / "tools.zip",
                                      "add('readme.txt', b'read me')\n"
                                      "add('bin/tool.sh', b'#!/bin/sh\\necho hi\\n')\n"
                                      "add('data.bin', b'\\x00' * 50)\n"
                                      "add('manual.pdf', b'%PDF')\n");
    Open(zip);
    const std::string folder = (dir / "tools_zip").string();
    DialogAnswers dialogs;
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = dynamic_cast<CheckoutDialog*>(d);
        // The defaults come from the archive's name with the dot replaced: tools.zip gives the
        // group tools_zip, and a folder of that name beside the archive.
        EXPECT_EQ(dlg->logic().folder, folder);
        EXPECT_EQ(dlg->logic().group, "tools_zip");
        static_cast<wxCheckBox*>(d->FindWindow(IDC_CHECKOUT_TEMPORARY))->SetValue(true);
        // ChangeValue sends no text event, so the limit of 2 takes effect because Accept reads the
        // field itself.
        static_cast<wxTextCtrl*>(d->FindWindow(IDC_CHECKOUT_MAX_ICONS))->ChangeValue("2");
        return dlg->Accept() ? int(wxID_OK) : int(wxID_CANCEL);
    });
    Command(ID_CHECKOUT);
    EXPECT_EQ(ReadFileBytes(dir / "tools_zip/bin/tool.sh"), "#!/bin/sh\necho hi\n");
    EXPECT_EQ(ReadFileBytes(dir / "tools_zip/data.bin").size(), 50u);
    const fs::path group = data / "applications/tools_zip";
    std::vector<std::string> launchers;
    for (const auto& e : fs::directory_iterator(group)) launchers.push_back(e.path().filename().string());
    // A directory is listed in no set order.
    std::sort(launchers.begin(), launchers.end());
    // Three program or document files, two icons at most, in list order.
    ASSERT_EQ(launchers.size(), 2u);
    // optionxform keeps the case of keys, which configparser would otherwise lower, and
    // interpolation=None leaves percent signs alone. A document launcher is printed with its URL,
    // a program launcher with its Exec line.
    auto r = RunPython(
        "import sys, configparser, glob\n"
        "for f in sorted(glob.glob(sys.argv[1] + '/*.desktop')):\n"
        "    c = configparser.ConfigParser(interpolation=None); c.optionxform = str; c.read(f)\n"
        "    e = c['Desktop Entry']\n"
        "    print(e['Name'], e['Type'], e.get('URL', e.get('Exec')))\n",
        {group.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("readme.txt Link file://" + folder + "/readme.txt"), std::string::npos) << r.output;
    EXPECT_TRUE(prompter.asked().empty());

    // A second checkout into the same place asks first; No leaves it alone.
    prompter.Then(PromptAnswer::No);
    dialogs.Then([](wxDialog* d) { return dynamic_cast<CheckoutDialog*>(d)->Accept() ? int(wxID_OK) : int(wxID_CANCEL); });
    Command(ID_CHECKOUT);
    ASSERT_EQ(prompter.asked().size(), 1u);
    // With No as the default, confirming without reading leaves the existing folder untouched.
    EXPECT_EQ(prompter.asked()[0].default_answer, PromptAnswer::No);
    EXPECT_TRUE(fs::exists(dir / "tools_zip/readme.txt"));

    // Exit removes the extracted folder and the program group, but the archive next to them must
    // survive.
    RunExit(state);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(group));
    EXPECT_TRUE(fs::exists(zip));
    unsetenv("XDG_DATA_HOME");
}

TEST_F(GuiTest, InstallRunsTheSetupScriptOfTheArchive) {
    const fs::path marker = dir / "installed.txt";
    // The script writes its working directory to the marker, so one file proves that it ran and
    // where.
    const std::string zip = PythonZip(dir / "pkg.zip",
                                      "add('pkg/setup.sh', b'echo ran in $(pwd) > \"" + marker.string() + "\"\\n')\n"
                                      "add('pkg/payload.txt', b'payload')\n");
    Open(zip);
    ASSERT_TRUE(frame->IsEnabled(ID_INSTALL));
    DialogAnswers dialogs;
    dialogs.Then([](wxDialog* d) {
        std::string text = static_cast<wxTextCtrl*>(d->FindWindow(IDC_INSTALL_TEXT))->GetValue().utf8_string();
        EXPECT_EQ(text.rfind("Kestrix will extract all files into a temporary folder and run pkg/setup.sh.", 0), 0u);
        static_cast<wxCheckBox*>(d->FindWindow(IDC_INSTALL_MINIMIZE))->SetValue(false);
        return int(wxID_OK);
    });
    Command(ID_INSTALL);
    ASSERT_TRUE(SettleUntilWritten(marker)) << frame->lastOutput().text();
    const std::string ins = (dir / "run/ins").string();
    // The working directory is the top of the extraction folder, not pkg, although the script
    // itself lies in pkg.
    EXPECT_EQ(ReadFileBytes(marker), "ran in " + ins + "\n");
    // The whole archive is extracted, not just the script, because a setup script may need the
    // files beside it.
    EXPECT_EQ(ReadFileBytes(dir / "run/ins/pkg/payload.txt"), "payload");
    EXPECT_NE(std::find(state.RemoveAtExitList.begin(), state.RemoveAtExitList.end(), ins),
              state.RemoveAtExitList.end());
    EXPECT_TRUE(prompter.asked().empty());
}

TEST_F(GuiTest, DraggedEntriesAreExtractedForTheDrop) {
    const std::string zip = PythonZip(dir / "drag.zip",
                                      "add('top.txt', b'top')\n"
                                      "add('sub/inner.txt', b'inner')\n");
    Open(zip);
    view().SelectAll();
    // The list of paths is ready on return, so the extraction has finished by then and the window
    // must no longer be busy.
    std::vector<std::string> files = frame->ExtractForDrag();
    ASSERT_EQ(files.size(), 2u);
    // The order of the returned paths isn't relied on. After sorting, inner.txt comes before
    // top.txt whether or not its path keeps the sub folder.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(ReadFileBytes(files[0]), "inner");
    EXPECT_EQ(fs::path(files[0]).filename(), "inner.txt");
    EXPECT_EQ(ReadFileBytes(files[1]), "top");
    EXPECT_FALSE(frame->busy());
}

TEST_F(GuiTest, DraggedEntriesArriveUnderTheNamesWrittenAndOnce) {
    const std::string zip = PythonZip(dir / "names.zip",
                                      "add('a?b.txt', b'question')\n"
                                      "add('odd\"*:<>|.txt', b'reserved')\n"
                                      "add('ver.txt;2', b'version')\n"
                                      "add('sub/', b'')\n"
                                      "add('sub/inner.txt', b'inner')\n");
    Open(zip);
    // Sets the state of each row, on or off, so one call replaces the former selection instead of
    // adding to it. Names are full paths, with a trailing slash for a folder.
    auto select = [&](std::vector<std::string> names) {
        for (long r = 0; r < long(view().rowCount()); ++r) {
            const std::string full = EntryFullName(view().table()[view().EntryAt(r)]);
            const bool on = std::find(names.begin(), names.end(), full) != names.end();
            view().SetItemState(r, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        }
    };
    // Reduces paths to sorted last parts, so the checks depend neither on the order nor on the
    // folder used for the drag. A folder path ending in a slash would give an empty name here.
    auto leaves = [](const std::vector<std::string>& files) {
        std::vector<std::string> out;
        for (const std::string& f : files) out.push_back(fs::path(f).filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    // Alone, a name the reader has to change still makes a drag.
    select({"a?b.txt"});
    std::vector<std::string> files = frame->ExtractForDrag();
    ASSERT_EQ(leaves(files), std::vector<std::string>{"a_b.txt"});
    EXPECT_EQ(ReadFileBytes(files[0]), "question");

    // A folder and a file inside it: the file goes with its folder, not on its own.
    select({"a?b.txt", "odd\"*:<>|.txt", "ver.txt;2", "sub/", "sub/inner.txt"});
    files = frame->ExtractForDrag();
    // Five rows give four paths, because sub/inner.txt is already inside sub. The six reserved
    // characters in the odd name become six underscores, and ver.txt;2 loses its version suffix.
    // a_b.txt keeps its name although an earlier drag extracted it too.
    EXPECT_EQ(leaves(files), (std::vector<std::string>{"a_b.txt", "odd______.txt", "sub", "ver.txt"}));
    for (const std::string& f : files) {
        if (fs::path(f).filename() == "odd______.txt") {
            EXPECT_EQ(ReadFileBytes(f), "reserved");
        }
        if (fs::path(f).filename() == "sub") {
            // The folder is handed over with its contents already extracted, so the receiver can
            // copy it as a whole.
            EXPECT_EQ(ReadFileBytes(fs::path(f) / "inner.txt"), "inner");
        }
    }

    // Dropped back on the window, the drag's copies neither open nor go into the archive.
    const std::string before = ReadFileBytes(zip);
    const std::vector<std::string> recent = state.recent_files.files();
    for (bool ctrl : {false, true}) {
        EXPECT_FALSE(frame->DropFiles(files, ctrl));
        // Lets work that a drop might have put off run before the state is compared.
        Settle();
    }
    EXPECT_EQ(frame->CurrentFilePath(), zip);
    EXPECT_EQ(ReadFileBytes(zip), before);
    EXPECT_EQ(state.recent_files.files(), recent);
    EXPECT_TRUE(prompter.asked().empty());
}

TEST_F(GuiTest, UnsignSavesTheOriginalAndAShortcutThatDoesNotClash) {
    const kx::crypto::KeyRecord key = NewKey(1000, 4000000000u);
    // The signature folder and the encounter file are kept inside the test's folder, so the user's
    // own are left alone.
    state.settings.SigFolder = (dir / "sig").string();
    state.settings.EncounterRecFile = (dir / "ENCOUNT.DAT").string();
    const std::string path = PythonZip(dir / "signed.zip", "add('inside.txt', b'signed content')");
    // Read before signing, because SignFile rewrites the file in place; Unsign must give back
    // exactly these bytes.
    const std::string original = ReadFileBytes(path);
    ASSERT_EQ(kx::crypto::SignFile(key, path, "", "report.zip", 1700000000, 12, 0), 0);
    Open(path);
    ASSERT_TRUE(frame->doc().state().docFlags & kDocSignedAttrs);
    ASSERT_TRUE(frame->IsEnabled(ID_UNSIGN));

    fs::create_directories(dir / "home/Desktop");
    // Takes the name the shortcut would normally get, which forces the numbered name
    // report.zip_1.desktop.
    WriteFileBytes(dir / "home/Desktop/report.zip.desktop", "taken");
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    // The desktop folder can be looked up through the user's configuration as well as HOME, so
    // both are redirected to make it the Desktop folder created above.
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "home/.config").c_str(), 1);
    const std::string target = (dir / "out/report.zip").string();
    fs::create_directories(dir / "out");
    // Supplies the choice directly, so no file chooser opens. The lambda holds target by
    // reference, so target has to live until the command has run.
    frame->chooseUnsignTarget = [&]() -> std::optional<CMainFrame::UnsignChoice> {
        return CMainFrame::UnsignChoice{target, false, true};
    };
    Command(ID_UNSIGN);
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ReadFileBytes(target), original);
    // The folder of the saved file is remembered as the default for the next time.
    EXPECT_EQ(state.settings.DefRecoverDir, (dir / "out").string());
    EXPECT_EQ(ReadFileBytes(dir / "home/Desktop/report.zip.desktop"), "taken");
    auto r = RunPython("import sys, configparser\nc = configparser.ConfigParser(interpolation=None)\n"
                       "c.optionxform = str\nc.read(sys.argv[1])\ne = c['Desktop Entry']\nprint(e['Name'], e['URL'])",
                       {(dir / "home/Desktop/report.zip_1.desktop").string()});
    // The suffix goes into the shortcut's visible name too, while the address still points to
    // report.zip without it.
    EXPECT_EQ(r.output, "report.zip_1 file://" + target + "\n") << r.output;
    EXPECT_TRUE(prompter.asked().empty());
}

// An entry stored as a program (mode 0755) is only looked at on a
// double-click: its copy loses the execute bits and goes to the desktop's
// opener by its type. It runs only when "Run it." is chosen in the View File
// dialog that names it; Run SFX names the document and asks first.
TEST_F(GuiTest, ViewingNeverRunsAnEntryOnlyRunItDoes) {
    const fs::path ran = dir / "ran";
    // Each run appends its own path, so the file tells which copy ran and how often.
    const std::string script = "#!/bin/sh\\necho $0 >> \"" + ran.string() + "\"\\n";
    // System 3 marks the entries as made on Unix, and the upper 16 bits of the external attributes
    // hold the mode: 0100755 is a regular file with execute rights for everyone.
    const std::string zip = PythonZip(dir / "x.zip",
                                      "for name in ('README.txt', 'tool.sh'):\n"
                                      "    i = zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 0))\n"
                                      "    i.create_system = 3\n"
                                      "    i.external_attr = 0o100755 << 16\n"
                                      "    z.writestr(i, b'" + script + "')\n");
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    // These scripts come first in PATH and so replace the desktop's own tools: the opener writes
    // down the path it is given, and the type query names the same editor for anything asked.
    WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (dir / "opened").string() + "\"\n");
    WriteFileBytes(bin / "xdg-mime", "#!/bin/sh\necho texteditor.desktop\n");
    for (const char* f : {"xdg-open", "xdg-mime"}) fs::permissions(bin / f, fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    Open(zip);
    // Both returns have type long, as a lambda with a deduced return type requires. An unknown
    // name gives -1.
    auto rowOf = [&](const std::string& name) {
        for (long r = 0; r < long(view().rowCount()); ++r)
            if (view().table()[view().EntryAt(r)].name == name) return r;
        return -1L;
    };
    const fs::path copy = dir / "run/VIE/README.txt";
    frame->ActivateRow(rowOf("README.txt"), false);
    ASSERT_TRUE(SettleUntilWritten(dir / "opened"));
    EXPECT_EQ(ReadFileBytes(dir / "opened"), copy.string() + "\n");
    // The stored mode was 0755, so this shows that all three execute bits were removed from the
    // copy and not merely absent from the start.
    EXPECT_EQ(fs::status(copy).permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
              fs::perms::none);

    // View/Run on tool.sh with "Run it." runs it, in the view folder.
    view().SetItemState(rowOf("tool.sh"), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    DialogAnswers dialogs;
    dialogs.Then([](wxDialog* d) {
        EXPECT_EQ(static_cast<wxStaticText*>(d->FindWindow(IDC_VIEW_FILE_NAME))->GetLabel(), "tool.sh");
        // GetLabelText leaves out the mnemonic mark, so the comparison holds whichever letter is
        // the shortcut.
        EXPECT_EQ(static_cast<wxRadioButton*>(d->FindWindow(IDC_VIEW_ASSOCIATED))->GetLabelText(), "Run it.");
        return int(wxID_OK);
    });
    Command(ID_VIEW_RUN);
    ASSERT_TRUE(SettleUntilWritten(ran));
    // A single line is expected: had opening README.txt run its script, its path would stand here
    // as well.
    EXPECT_EQ(ReadFileBytes(ran), (dir / "run/VIE/tool.sh").string() + "\n") << "only tool.sh ran";
    setenv("PATH", oldPath.c_str(), 1);

    // A self-extractor: a script in front of the archive. No runs nothing; Yes runs it.
    const fs::path sfx = dir / "self.exe";
    // exit 0 ends the script before the shell reaches the archive bytes that follow it. The
    // archive still opens because a ZIP file is located from its end.
    WriteFileBytes(sfx, "#!/bin/sh\necho sfx >> \"" + ran.string() + "\"\nexit 0\n" + ReadFileBytes(zip));
    fs::permissions(sfx, fs::perms::owner_all);
    Open(sfx.string());
    // The line left by tool.sh would satisfy the wait below at once, so the record has to start
    // out empty.
    fs::remove(ran);
    // One answer for each of the two commands below, used in this order.
    prompter.Then(PromptAnswer::No).Then(PromptAnswer::Yes);
    Command(ID_RUN_SFX);
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Run SFX");
    EXPECT_NE(prompter.asked()[0].text.find(sfx.string()), std::string::npos);
    EXPECT_EQ(prompter.asked()[0].default_answer, PromptAnswer::No);
    Command(ID_RUN_SFX);
    ASSERT_TRUE(SettleUntilWritten(ran));
    // Exactly one line after two commands: a run after No would have appended a second.
    EXPECT_EQ(ReadFileBytes(ran), "sfx\n");
}
