// Extract and Test in the real window: the Extract dialog answered, the
// overwrite question, the methods other tools write (BZip2, LZMA, Deflate64), a
// damaged archive and View Last Output, Abort during a long extraction,
// the progress of an entry over 4 GiB, and a screenshot of the window with
// an archive listed.
#include "gui_fixture.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "app/window/command_table.h"
#include "app/operation/overwrite_dialog.h"
#include "app/extract/extract_dialog.h"
#include "zip/engine.h"

using namespace kx::app;
using namespace kx::test;
using kx::platform::PromptAnswer;

namespace {

// Works the Extract dialog as a user would: a folder, a choice, options.
DialogAnswers::Handler ExtractInto(const std::string& folder, int choice = kExtractAll, bool overwriteAll = false,
                                   const std::string& spec = "") {
    // Everything is captured by value, since the handler runs later, when the dialog is shown, and
    // by then the arguments of this call are gone.
    return [=](wxDialog* d) {
        auto* dlg = dynamic_cast<ExtractDialog*>(d);
        EXPECT_NE(dlg, nullptr);
        // EXPECT_NE records the failure but goes on, so a dialog of another class is answered with
        // Cancel here, which also spares the code below a null pointer.
        if (!dlg) return int(wxID_CANCEL);
        ExtractDialogLogic& l = dlg->logic();
        // The choice, the overwrite option and the pattern are set twice, in the logic here and in
        // the controls below, so that the two agree when Accept is called.
        l.SetFileChoice(choice);
        l.SetOverwriteAll(overwriteAll);
        l.SetFileSpec(spec);
        auto* combo = dynamic_cast<wxComboBox*>(dlg->FindWindow(IDC_EXTRACT_FOLDER));
        combo->SetValue(wxString::FromUTF8(folder));
        // Only the typed and the "all" choices have their radio button set. With kExtractSelected
        // the choice goes in through the logic alone.
        if (choice == kExtractTyped) static_cast<wxRadioButton*>(dlg->FindWindow(IDC_EXTRACT_TYPED))->SetValue(true);
        if (choice == kExtractAll) static_cast<wxRadioButton*>(dlg->FindWindow(IDC_EXTRACT_ALL))->SetValue(true);
        static_cast<wxTextCtrl*>(dlg->FindWindow(IDC_EXTRACT_SPEC))->ChangeValue(wxString::FromUTF8(spec));
        static_cast<wxCheckBox*>(dlg->FindWindow(IDC_OVERWRITE_ALL))->SetValue(overwriteAll);
        return dlg->Accept() ? int(wxID_OK) : int(wxID_CANCEL);
    };
}

// Finds the text control by its window name. A dialog without such a control gives an empty
// string, so a test sees a failed comparison and not a crash.
std::string LastOutputShown(wxDialog* d) {
    auto* field = dynamic_cast<wxTextCtrl*>(d->FindWindow("output"));
    return field ? field->GetValue().utf8_string() : std::string();
}

// Pane 0 holds the message line and pane 1 the percentage of a running operation.
std::string StatusPane(CMainFrame* f, int pane) { return f->GetStatusBar()->GetStatusText(pane).utf8_string(); }

// The three entries have 600, 500 and 10240 bytes, in two nested folders. Tests below compare
// status texts with sums of these sizes, so a change here has to be carried over to them.
std::string Zip3(const std::filesystem::path& p) {
    return PythonZip(p,
                     "add('a.txt', b'alpha\\n' * 100)\n"
                     "add('sub/b.txt', b'beta\\n' * 100)\n"
                     "add('sub/deeper/c.bin', bytes(range(256)) * 40)\n");
}

}  // namespace

// Three extractions into one folder, each starting from the files the one before left there. The
// count of dialogs shown runs on through all three: 1, then 3, then 6.
TEST_F(GuiTest, ExtractsAllThenSelectedEntriesWithTheOverwriteQuestion) {
    const std::string zip = Zip3(dir / "three.zip");
    Open(zip);
    const std::string out = (dir / "out").string();

    DialogAnswers dialogs;
    dialogs.Then(ExtractInto(out));
    // The files are checked directly after this line, so the test relies on Command coming back
    // only when the extraction is over.
    Command(ID_EXTRACT);
    std::string alpha;
    for (int i = 0; i < 100; ++i) alpha += "alpha\n";
    EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), alpha);
    EXPECT_EQ(ReadFileBytes(dir / "out/sub/deeper/c.bin").size(), 10240u);
    // 600 + 500 + 10240 = 11340 bytes.
    EXPECT_EQ(StatusPane(frame, 0), "Extracted 3 files, 11340 bytes");
    EXPECT_NE(frame->lastOutput().text().find("Start extracting files to: " + out + "/\r\n"), std::string::npos);
    // The folder was typed without a slash at its end; it is remembered, as it is reported in the
    // messages, with one.
    EXPECT_EQ(state.settings.ExtractToDirs, std::vector<std::string>{out + "/"});
    EXPECT_FALSE(frame->busy());

    // Select b.txt only; it exists now, so the engine asks: answer Yes.
    WriteFileBytes(dir / "out/sub/b.txt", "changed");
    // A marker in a file that is not selected: if the selection were ignored, the archive's 600
    // bytes would replace it.
    WriteFileBytes(dir / "out/a.txt", "keep me");
    // The row is looked up by its text, so the test does not depend on the sort order. Column 0
    // shows the bare name, without the "sub/" in front.
    for (long r = 0; r < long(view().rowCount()); ++r)
        if (view().CellText(r, 0) == "b.txt") view().SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // What the dialog offers by itself is checked first: with a row selected it starts on the
    // selected files and lists them. Only then does ExtractInto set its own values, which would
    // hide a wrong start.
    dialogs.Then([&](wxDialog* d) {
        auto* dlg = dynamic_cast<ExtractDialog*>(d);
        EXPECT_EQ(dlg->logic().fileChoice(), kExtractSelected);
        EXPECT_EQ(dlg->logic().Summary(), "sub/b.txt\r\n");
        return ExtractInto(out, kExtractSelected)(d);
    });
    dialogs.Then([](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Confirm File Overwrite");
        return int(wxID_YES);
    });
    Command(ID_EXTRACT);
    // One dialog from the first extraction and two from this one: the Extract dialog and a single
    // question, for the one selected file.
    EXPECT_EQ(dialogs.shown(), 3u);
    EXPECT_EQ(ReadFileBytes(dir / "out/sub/b.txt").substr(0, 5), "beta\n");
    EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), "keep me") << "not selected, not touched";
    EXPECT_EQ(StatusPane(frame, 0), "Extracted 1 files, 500 bytes");

    // A typed pattern, and No to the question: nothing is replaced.
    dialogs.Then(ExtractInto(out, kExtractTyped, false, "*.txt"));
    // "*.txt" matches a.txt and also sub/b.txt, so the pattern reaches into folders, and both
    // files exist. Each brings its own question, hence two answers of No.
    dialogs.Then([](wxDialog*) { return int(wxID_NO); }).Then([](wxDialog*) { return int(wxID_NO); });
    Command(ID_EXTRACT);
    EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), "keep me");
    EXPECT_EQ(dialogs.shown(), 6u);
    // Files that were kept count neither as files nor as bytes.
    EXPECT_EQ(StatusPane(frame, 0), "Extracted 0 files, 0 bytes");
    EXPECT_TRUE(prompter.asked().empty()) << "a file the user kept is no error";
}

// Archives of the methods other tools write, in the window: each lists,
// tests and extracts, and the status line counts every entry.
TEST_F(GuiTest, ExtractsTheMethodsOtherToolsWrite) {
    if (!HaveProgram("7zz")) GTEST_SKIP() << "7zz not installed";
    std::filesystem::create_directories(dir / "src");
    std::string text;
    // The numbers run from 0 to 96 and start again, which leaves the compressors plenty of
    // repetition to work on.
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + "\n";
    WriteFileBytes(dir / "src/text.txt", text);
    WriteFileBytes(dir / "src/bytes.bin", std::string(5000, '\x7f'));
    const uint64_t total = text.size() + 5000;
    struct Case {
        const char* name;
        std::vector<std::string> make;  // run in src, writing ../NAME
    };
    // Each archive is written to the folder above src. Inside src, the "." of a later command
    // would pack the earlier archives too, and the count of two rows would no longer hold.
    const std::vector<Case> cases = {
        {"bzip2.zip", {"7zz", "a", "-tzip", "-mm=BZip2", "../bzip2.zip", "."}},
        {"lzma.zip", {"7zz", "a", "-tzip", "-mm=LZMA", "../lzma.zip", "."}},
        {"deflate64.zip", {"7zz", "a", "-tzip", "-mm=Deflate64", "../deflate64.zip", "."}},
        {"zipfile-lzma.zip",
         {"python3", "-c",
          "import zipfile\nwith zipfile.ZipFile('../zipfile-lzma.zip', 'w', zipfile.ZIP_LZMA) as z:\n"
          "    z.write('text.txt'); z.write('bytes.bin')\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunCommand(c.make, "", {}, dir / "src").exit_code, 0);
        Open((dir / c.name).string());
        EXPECT_EQ(view().rowCount(), 2u);
        DialogAnswers dialogs;
        dialogs.Then([](wxDialog*) { return int(wxID_OK); });  // Test ends with its output
        Command(ID_TEST);
        EXPECT_EQ(StatusPane(frame, 0), "2 files tested.");
        EXPECT_NE(frame->lastOutput().text().find("No errors detected"), std::string::npos) << frame->lastOutput().text();
        // A folder for each archive: in a shared one the second case would meet the files of the
        // first and bring up overwrite questions that have no answer queued.
        const std::string out = (dir / "out" / c.name).string();
        dialogs.Then(ExtractInto(out));
        Command(ID_EXTRACT);
        EXPECT_EQ(StatusPane(frame, 0), "Extracted 2 files, " + std::to_string(total) + " bytes");
        EXPECT_EQ(ReadFileBytes(out + "/text.txt"), text);
        EXPECT_EQ(ReadFileBytes(out + "/bytes.bin"), std::string(5000, '\x7f'));
    }
}

// Only a.txt is on disk beforehand, so one question comes up, and Cancel there ends the whole run,
// unlike No, which passes over a single file.
TEST_F(GuiTest, CancelInTheOverwriteQuestionAbortsWithoutOfferingTheOutput) {
    Open(Zip3(dir / "three.zip"));
    const std::string out = (dir / "out").string();
    std::filesystem::create_directories(dir / "out");
    WriteFileBytes(dir / "out/a.txt", "old");
    DialogAnswers dialogs;
    dialogs.Then(ExtractInto(out)).Then([](wxDialog*) { return int(wxID_CANCEL); });
    Command(ID_EXTRACT);
    // The two spaces before "user" are part of the window's text, and the comparison is exact.
    EXPECT_EQ(StatusPane(frame, 0), "Operation aborted by  user.");
    EXPECT_EQ(ReadFileBytes(dir / "out/a.txt"), "old");
    EXPECT_TRUE(prompter.asked().empty()) << "no offer to view the messages after an abort";
}

// Only compressed data is damaged, not the directory at the end of the archive, so opening still
// succeeds and the fault comes to light when the entry is read.
TEST_F(GuiTest, TestingADamagedArchiveShowsItsErrors) {
    const auto zip = dir / "damaged.zip";
    Zip3(zip);
    // Flip bytes inside the first entry's compressed data.
    std::string bytes = ReadFileBytes(zip);
    size_t data = 30 + 5 + 10;  // local header, "a.txt", a little way into the data
    // XOR with a nonzero value changes a byte whatever it held, while a fixed value written here
    // might happen to be the one already there. The offset is 45, which takes the local header to
    // have no extra field.
    bytes[data] ^= 0x55;
    bytes[data + 1] ^= 0x55;
    WriteFileBytes(zip, bytes);
    Open(zip.string());
    ASSERT_EQ(view().rowCount(), 3u) << "the directory is intact";

    DialogAnswers dialogs;
    std::string shown;
    dialogs.Then([&](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "View Last Output");
        shown = LastOutputShown(d);
        return int(wxID_OK);
    });
    Command(ID_TEST);
    EXPECT_EQ(dialogs.shown(), 1u);
    // rfind with position 0 looks at the very start only, so this means "begins with". The control
    // gives line ends as "\n", while the kept text of lastOutput() has "\r\n".
    EXPECT_EQ(shown.rfind("Start testing....\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("a.txt"), std::string::npos) << shown;
    EXPECT_NE(shown.find("OK"), std::string::npos) << "the intact entries test OK";
    EXPECT_TRUE(shown.find("bad") != std::string::npos || shown.find("error") != std::string::npos) << shown;
    EXPECT_EQ(StatusPane(frame, 0), "3 files tested.");  // every "testing" message counts
    // Brings the enabled states up to date by hand, so that IsEnabled answers for the window as it
    // is after the test.
    frame->RecomputeEnableState();
    EXPECT_TRUE(frame->IsEnabled(ID_VIEW_LAST_OUTPUT));

    // An extraction of it offers the messages.
    dialogs.Then(ExtractInto((dir / "x").string()));
    // This answers the output window. The offer to view the messages comes before it and goes to
    // the prompter, not to these dialogs; without the Yes queued there this handler would not be
    // used.
    dialogs.Then([&](wxDialog* d) {
        shown = LastOutputShown(d);
        return int(wxID_OK);
    });
    prompter.Then(PromptAnswer::Yes);
    Command(ID_EXTRACT);
    // One question in all, so the Test command before the extraction asked nothing.
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "Some error occurred during extracting.\nDo you want to view the output messages?");
    EXPECT_EQ(prompter.asked()[0].title, "Error or Warnings");
    EXPECT_NE(shown.find("Total 3 files. Some error has occurred."), std::string::npos) << shown;
}

// Six entries of 24 MiB make 144 MiB. Abort is pressed while one of them is being written, and the
// test then shows that the entry after it was never begun.
TEST_F(GuiTest, AbortStopsALongExtractionQuickly) {
    // Incompressible data, so extraction takes a while even on a fast disk.
    const std::string zip = PythonZip(dir / "big.zip",
                                      "import os\n"
                                      "for i in range(6): add('part%d.bin' % i, os.urandom(24 * 1024 * 1024))\n");
    Open(zip);
    DialogAnswers dialogs;
    dialogs.Then(ExtractInto((dir / "out").string()));
    prompter.Then(PromptAnswer::Yes);  // "Are you sure you want to abort the operation?"
    int current = -1;  // the entry under way when Abort was pressed
    bool sawBusy = false;
    // Once the extraction is under way, press Abort; the timer fires from
    // inside the extraction's message pump.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Waits until part1 is named in the messages, so that at least one entry lies behind the
        // one under way.
        if (sawBusy || !frame->busy() || frame->lastOutput().text().find("part1") == std::string::npos) return;
        // Set before the event is sent, so that a tick arriving while Abort is being handled
        // returns at once and does not press it again; only one Yes is queued.
        sawBusy = true;
        frame->RecomputeEnableState();
        EXPECT_TRUE(frame->IsEnabled(ID_ABORT));
        EXPECT_FALSE(frame->IsEnabled(ID_EXTRACT));
        // Ends with the highest number named so far: with part0, part1 and part2 in the text,
        // current is 2.
        for (int i = 0; i < 6; ++i)
            if (frame->lastOutput().text().find("part" + std::to_string(i)) != std::string::npos) current = i;
        // ProcessEvent runs the handler at once, inside this tick, while the extraction is still
        // waiting further down the stack.
        wxCommandEvent abort(wxEVT_MENU, ID_ABORT);
        frame->GetEventHandler()->ProcessEvent(abort);
    });
    // Not stopped by hand: the timer's destructor does it. As timer is declared after current and
    // sawBusy, it goes before the variables its handler refers to.
    timer.Start(10);
    Command(ID_EXTRACT);
    ASSERT_TRUE(sawBusy);
    EXPECT_EQ(StatusPane(frame, 0), "Operation aborted by  user.");
    // It stops within the entry under way: no later one is started.
    ASSERT_GE(current, 1);
    // If the last entry, part5, were under way, the next would be "part6", which the archive does
    // not have, and the two checks below would pass without showing anything.
    ASSERT_LT(current, 5);
    const std::string next = "part" + std::to_string(current + 1);
    EXPECT_EQ(frame->lastOutput().text().find(next), std::string::npos) << frame->lastOutput().text();
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / (next + ".bin")));
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Abort Confirm");
}

// A 5 GB stored ZIP64 entry in a sparse file: its progress is a share of
// the whole 5 GB, not of the size modulo 2^32 (which would show 9% and more
// after 64 MiB), and the percentage pane has room for "100%".
TEST_F(GuiTest, ProgressOfAnEntryOver4GiBDoesNotWrap) {
    constexpr uint64_t kSize = 5'000'000'000;
    const auto zip = dir / "huge.zip";
    // Built by hand so that no 5 GB have to be written. The 32-bit size fields hold 0xffffffff,
    // which sends a reader to the ZIP64 extra field of 20 bytes. The local part takes 30 + 8 + 20
    // = 58 bytes, so the directory begins at 5000000058, beyond 32 bits, and the ZIP64 end record
    // carries that offset.
    auto made = RunPython(R"(
import struct, sys, zipfile
path, size, name = sys.argv[1], int(sys.argv[2]), b'huge.bin'
local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0x5a21, 0, 0xffffffff, 0xffffffff, len(name), 20)
local += name + struct.pack('<HHQQ', 1, 16, size, size)
central_at = len(local) + size
central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, 0x5a21, 0, 0xffffffff, 0xffffffff,
                      len(name), 20, 0, 0, 0, 0, 0) + name + struct.pack('<HHQQ', 1, 16, size, size)
end64_at = central_at + len(central)
tail = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 1, 1, len(central), central_at)
tail += struct.pack('<IIQI', 0x07064b50, 0, end64_at, 1)
tail += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), 0xffffffff, 0)
with open(path, 'wb') as f:
    f.write(local)
    f.seek(central_at)  # the entry's zeros are a hole
    f.write(central + tail)
print(zipfile.ZipFile(path).infolist()[0].file_size)
)",
                          {zip.string(), std::to_string(kSize)});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // A second reader confirms the headers first, so that a failure further down points to the
    // window and not to the archive made here.
    ASSERT_EQ(made.output, std::to_string(kSize) + "\n") << "Python's zipfile reads the entry's size";
    Open(zip.string());
    ASSERT_EQ(view().rowCount(), 1u);
    // Cut to 32 bits, the size would be 705032704.
    ASSERT_EQ(view().table().totalPacked(), kSize);

    DialogAnswers dialogs;
    dialogs.Then([](wxDialog*) { return int(wxID_OK); });  // View Last Output after Test
    std::string shown;
    uint64_t readWhenShown = 0;
    wxRect percentField;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // Takes one sample, and not before 64 MiB are read: by then the right figure is 1% and a
        // wrapped one 9%, far enough apart to tell.
        if (!frame->busy() || !shown.empty() || kx::zip::UnzipProgressCount < (64u << 20)) return;
        readWhenShown = kx::zip::UnzipProgressCount;
        shown = StatusPane(frame, 1);
        frame->GetStatusBar()->GetFieldRect(1, percentField);
        // Sets the engine's flag directly and not through the Abort command, so no confirmation
        // comes up and the prompter needs no answer.
        kx::zip::UnzipAbortFlag = true;  // the rest of the 5 GB would take minutes
    });
    timer.Start(5);
    Command(ID_TEST);
    timer.Stop();
    ASSERT_FALSE(shown.empty()) << "sampled while the entry was read";
    int percent = -1;
    ASSERT_EQ(std::sscanf(shown.c_str(), "%d%%", &percent), 1) << shown;
    EXPECT_GE(percent, 0);
    // An upper bound and not an equality, because the pane may have been written a little before
    // the count was read. At 64 MiB the bound is 67108864 * 100 / 5000000000 = 1, so a wrapped 9%
    // fails.
    EXPECT_LE(uint64_t(percent), readWhenShown * 100 / kSize) << shown << " after " << readWhenShown << " bytes";
    EXPECT_GE(percentField.width, frame->GetStatusBar()->GetTextExtent("100%").x + 4) << "\"100%\" fits its pane";
}

TEST_F(GuiTest, AbortLeavesNoTruncatedEntryOnDisk) {
    // One large stored entry, so Abort lands in the middle of writing it.
    constexpr long kSize = 192L << 20;
    // kSize is a multiple of 256, so the division is exact: 786432 repeats of the 256 byte values.
    auto made = RunPython(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
        "    z.writestr(zipfile.ZipInfo('big.bin', (2021, 3, 4, 5, 6, 0)), bytes(range(256)) * (int(sys.argv[2]) // 256))\n",
        {(dir / "stored.zip").string(), std::to_string(kSize)});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    Open((dir / "stored.zip").string());
    DialogAnswers dialogs;
    dialogs.Then(ExtractInto((dir / "out").string()));
    prompter.Then(PromptAnswer::Yes);  // "Are you sure you want to abort the operation?"
    const std::filesystem::path cut = dir / "out/big.bin";
    long sizeWhenPressed = -1;
    // Press Abort once part of the entry is on disk; the timer fires from
    // inside the extraction's message pump.
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        std::error_code ec;
        // The form with an error code does not throw, and the file is not there yet on the first
        // ticks; ec then makes the handler return.
        const auto written = std::filesystem::file_size(cut, ec);
        // sizeWhenPressed is -1 until Abort is pressed, so it serves as the "already pressed" mark
        // as well.
        if (sizeWhenPressed >= 0 || !frame->busy() || ec || written == 0) return;
        sizeWhenPressed = long(written);
        wxCommandEvent abort(wxEVT_MENU, ID_ABORT);
        frame->GetEventHandler()->ProcessEvent(abort);
    });
    timer.Start(5);
    Command(ID_EXTRACT);
    timer.Stop();
    // These two bounds prove that Abort came in the middle of the entry. Without them the check
    // for a missing file would also pass if the extraction had never begun.
    ASSERT_GT(sizeWhenPressed, 0) << "Abort was never pressed during the extraction";
    ASSERT_LT(sizeWhenPressed, kSize) << "the entry was complete before Abort";
    EXPECT_EQ(StatusPane(frame, 0), "Operation aborted by  user.");
    EXPECT_FALSE(std::filesystem::exists(cut)) << "the entry Abort cut short is removed";
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Abort Confirm");
}

// No operation runs here; SetBusy alone puts the window in that state. Close returns false when
// the window refuses to close.
TEST_F(GuiTest, ExitDuringAnOperationAsksToAbortAndStays) {
    frame->SetBusy(true);
    prompter.Then(PromptAnswer::No);
    EXPECT_FALSE(frame->Close());
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text, "I am working as fast as I can. Do you want to abort?");
    EXPECT_EQ(prompter.asked()[0].default_answer, PromptAnswer::No);
    frame->SetBusy(false);
    // Handles the events still waiting, so that a close that was merely put off would show in the
    // next line.
    Settle();
    EXPECT_TRUE(frame->IsShown());
}

TEST_F(GuiTest, ScreenshotOfTheMainWindow) {
    const std::string zip = PythonZip(dir / "project.zip",
                                      "import os\n"
                                      "add('README.txt', b'Read me first\\n' * 40)\n"
                                      "add('setup.exe', os.urandom(30000))\n"
                                      "add('docs/manual.html', b'<html>' + b'<p>text</p>' * 500)\n"
                                      "add('docs/guide.pdf', os.urandom(12000))\n"
                                      "add('src/main.cpp', b'int main() { return 0; }\\n' * 300)\n"
                                      "add('src/util.h', b'#pragma once\\n' * 20)\n"
                                      "add('images/logo.png', os.urandom(4000))\n"
                                      "add('images/banner.jpg', os.urandom(8000))\n"
                                      "add('data/table.csv', b'a,b,c\\n' * 900)\n"
                                      "add('music/theme.mp3', os.urandom(20000))\n"
                                      "add('tools/build.sh', b'#!/bin/sh\\nmake\\n' * 10)\n"
                                      "add('lib/archive.tar.gz', os.urandom(6000))\n");
    frame->SetSize(frame->FromDIP(wxSize(820, 480)));
    Open(zip);
    // Sorted by name, so that the row selected next is the same one in each run.
    Command(ID_SORT_NAME);
    view().SetItemState(3, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Replaces what opening and sorting left in the pane with a fixed text.
    frame->SetStatusPane(0, "For Help, press F1");
    frame->Raise();
    frame->Update();  // painted now, before the picture is taken
    Settle();
    // Checked only now, so the steps above run even where no picture can be taken.
    if (!HaveProgram("import")) GTEST_SKIP() << "ImageMagick's import is not installed";
    const auto png = BinaryDir() / "main_window.png";
    // The picture is cut out of the whole screen at the frame's place, as in "820x480+10+20", so a
    // window lying over the frame would appear in it; that is why the frame is raised first.
    auto r = RunCommand({"import", "-window", "root", "-crop",
                         wxString::Format("%dx%d+%d+%d", frame->GetSize().x, frame->GetSize().y,
                                          frame->GetPosition().x, frame->GetPosition().y)
                             .utf8_string(),
                         png.string()});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // A rough floor: an empty area of one colour would compress to far less.
    EXPECT_GT(std::filesystem::file_size(png), 10000u);
}
