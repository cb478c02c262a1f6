// The window and another program on one archive: opening an archive that a
// real kestrix run is growing or replacing waits for it (saying so in the
// status bar) and then shows the whole new archive, without taking the
// live run's journal for one cut short; Abort ends such a wait with the
// archive as it was; Add waits for a lock another program holds, and Abort
// ends that wait too; and what the window removes of stopped runs it says.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/statusbr.h>
#include <wx/timer.h>

#include "app/window/command_table.h"
#include "gui_fixture.h"
#include "zip/archive_lock.h"
#include "zip/replace_journal.h"

using namespace kx::app;
using namespace kx::test;
using kx::platform::PromptAnswer;
namespace fs = std::filesystem;

namespace {

std::string StatusPane(CMainFrame* f, int pane) { return f->GetStatusBar()->GetStatusText(pane).utf8_string(); }

// Python's zipfile reads every entry with its CRC: "name size" lines.
std::string PythonReads(const fs::path& zip) {
    auto r = RunPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist(): print(i.filename, len(z.read(i)))\n",
        {zip.string()});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return r.output;
}

// kestrix ARGS in `dir`, started and left running; stdout and stderr go to
// DIR/writer.out.
BackgroundRun StartWriter(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {ProgramPath("kestrix").string()};
    all.insert(all.end(), args.begin(), args.end());
    return BackgroundRun(all, dir, dir / "writer.out");
}

// Stops `writer` once `at_work` holds (it is then mid-update: its lock
// held and its journal or temporary file on disk). False when it ended first.
bool StopMidUpdate(BackgroundRun& writer, const std::function<bool()>& at_work) {
    while (!at_work())
        if (!writer.Running()) return false;
    kill(writer.pid(), SIGSTOP);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(writer.pid()), &info, WSTOPPED | WNOWAIT);
    return at_work();
}

bool HasWriterTemporary(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("zi-", 0) == 0) return true;
    return false;
}

// Opening while another program grows the archive in place (-g) or writes
// its replacement, with the writer stopped halfway: the window waits,
// touches neither the archive nor the live journal, and once the writer
// goes on it lists the whole new archive, which every reader accepts.
TEST_F(GuiTest, OpeningAnArchiveAnotherProgramIsUpdatingWaitsForIt) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
    } cases[] = {{"grow", {"-g"}}, {"replace", {}}, {"grow and move", {"-g", "-m"}}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path sub = dir / ("case" + std::to_string(round++));
        fs::create_directories(sub);
        const std::string zip =
            PythonZip(sub / "old.zip", "add('first.txt', b'first' * 1000)\nadd('second.txt', b'2' * 77)\n");
        const std::string journal = kx::zip::JournalPath(zip);
        auto made = RunPython("import os, sys; open(sys.argv[1], 'wb').write(os.urandom(48 << 20))",
                              {(sub / "big.bin").string()});
        ASSERT_EQ(made.exit_code, 0) << made.output;

        std::vector<std::string> args = {"add", "-q", "-0"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"old.zip", "big.bin"});
        BackgroundRun writer = StartWriter(sub, args);
        const bool grows = std::count(c.options.begin(), c.options.end(), "-g") > 0;
        const bool moves = std::count(c.options.begin(), c.options.end(), "-m") > 0;
        ASSERT_TRUE(StopMidUpdate(writer, [&] { return grows ? fs::exists(journal) : HasWriterTemporary(sub); }))
            << "the writer ended before it could be stopped:\n" << ReadFileBytes(writer.output());
        const std::string halfway = ReadFileBytes(zip);
        const std::string journalHalfway = grows ? ReadFileBytes(journal) : "";

        // The writer goes on once the window shows that it waits, from
        // inside the wait's message pump.
        std::string waitText;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (!waitText.empty() || StatusPane(frame, 0).find("waiting for") == std::string::npos) return;
            waitText = StatusPane(frame, 0);
            EXPECT_TRUE(frame->doc().state().loading);
            EXPECT_EQ(ReadFileBytes(zip), halfway) << "the window wrote to an archive being updated";
            if (grows) {
                EXPECT_EQ(ReadFileBytes(journal), journalHalfway) << "the live journal was touched";
            }
            kill(writer.pid(), SIGCONT);
        });
        timer.Start(5);
        Open(zip);
        timer.Stop();

        EXPECT_EQ(waitText, "waiting for " + zip + ", which another program is using...");
        EXPECT_EQ(writer.Finish(), 0) << ReadFileBytes(writer.output());
        EXPECT_TRUE(prompter.asked().empty()) << prompter.asked()[0].title << ": " << prompter.asked()[0].text;
        EXPECT_EQ(view().rowCount(), 3u);
        EXPECT_TRUE(frame->doc().state().docFlags & kDocZip);
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0).utf8_string().find("waiting"), std::string::npos);
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_FALSE(HasWriterTemporary(sub));
        EXPECT_EQ(PythonReads(zip), "first.txt 5000\nsecond.txt 77\nbig.bin 50331648\n");
        EXPECT_EQ(fs::exists(sub / "big.bin"), !moves);
    }
}

// Opening at whatever moment a running grow with -m has reached (at its
// start, or once its journal is there): the window lists the whole old
// archive or the whole new one, asks nothing, and every moved file ends in
// the archive.
TEST_F(GuiTest, OpeningDuringAGrowListsTheOldOrTheNewArchive) {
    const std::string zip = PythonZip(dir / "old.zip", "add('first.txt', b'first' * 1000)\n");
    const std::string journal = kx::zip::JournalPath(zip);
    std::string expected = "first.txt 5000\n";
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        const std::string name = "new" + std::to_string(trial) + ".bin";
        auto made = RunPython("import os, sys; open(sys.argv[1], 'wb').write(os.urandom(8 << 20))",
                              {(dir / name).string()});
        ASSERT_EQ(made.exit_code, 0) << made.output;
        BackgroundRun writer = StartWriter(dir.path(), {"add", "-q", "-0", "-g", "-m", "old.zip", name});
        if (trial % 2)
            while (!fs::exists(journal) && writer.Running()) usleep(200);
        Open(zip);
        const size_t rows = view().rowCount();
        EXPECT_TRUE(rows == size_t(trial + 1) || rows == size_t(trial + 2)) << rows;
        EXPECT_TRUE(frame->doc().state().docFlags & kDocZip);
        EXPECT_EQ(writer.Finish(), 0) << ReadFileBytes(writer.output());
        EXPECT_FALSE(fs::exists(dir / name));
        expected += name + " 8388608\n";
    }
    EXPECT_TRUE(prompter.asked().empty()) << prompter.asked()[0].title << ": " << prompter.asked()[0].text;
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(PythonReads(zip), expected);
}

// Abort while the window waits to open an archive another program holds:
// the wait ends at once, the archive is as it was and not called damaged,
// and it opens when the other program is done.
TEST_F(GuiTest, AbortWhileWaitingToOpenAnArchive) {
    const std::string zip = PythonZip(dir / "held.zip", "add('first.txt', b'first')\n");
    const std::string before = ReadFileBytes(zip);
    auto held = std::make_unique<kx::zip::ArchiveLock>();
    ASSERT_EQ(held->Take(zip, zip, kx::platform::LockKind::kExclusive, {}), kx::zip::ArchiveLock::Result::kHeld);

    prompter.Then(PromptAnswer::Yes);  // "Are you sure you want to abort the operation?"
    bool pressed = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (pressed || StatusPane(frame, 0) != "waiting for " + zip + ", which another program is using...") return;
        pressed = true;
        frame->RecomputeEnableState();
        EXPECT_TRUE(frame->IsEnabled(ID_ABORT));
        wxCommandEvent abort(wxEVT_MENU, ID_ABORT);
        frame->GetEventHandler()->ProcessEvent(abort);
    });
    timer.Start(5);
    ASSERT_TRUE(frame->doc().OpenDocument(zip));
    ASSERT_TRUE(SettleUntil([&] { return pressed && !frame->doc().state().loading; }));
    timer.Stop();
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Abort Confirm");
    EXPECT_FALSE(frame->doc().state().docFlags & kDocDamaged);
    EXPECT_EQ(StatusPane(frame, 0), "Opening was stopped while waiting for " + zip + ".");
    EXPECT_EQ(ReadFileBytes(zip), before);

    held.reset();
    Open(zip);
    EXPECT_EQ(view().rowCount(), 1u);
    EXPECT_TRUE(frame->doc().state().docFlags & kDocZip);
}

// Add (here a Ctrl+drop) while another program holds the archive: the
// window says that it waits; Abort ends the wait with the archive byte for
// byte as it was, and once the other program lets go the files go in.
TEST_F(GuiTest, AddWaitsForAnArchiveAnotherProgramHolds) {
    const std::string zip = PythonZip(dir / "held.zip", "add('first.txt', b'first')\n");
    const std::string before = ReadFileBytes(zip);
    WriteFileBytes(dir / "a.txt", "a\n");
    Open(zip);
    const std::string waitText = "waiting for " + zip + ", which another program is using...";
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "aborted" : "let go");
        auto held = std::make_unique<kx::zip::ArchiveLock>();
        ASSERT_EQ(held->Take(zip, zip, kx::platform::LockKind::kShared, {}), kx::zip::ArchiveLock::Result::kHeld);
        if (abort) prompter.Then(PromptAnswer::Yes);  // "Are you sure you want to abort the operation?"
        bool saw = false;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (saw || StatusPane(frame, 0) != waitText) return;
            saw = true;
            EXPECT_TRUE(frame->busy());
            EXPECT_EQ(ReadFileBytes(zip), before);
            if (!abort) {
                held.reset();
                return;
            }
            frame->RecomputeEnableState();
            EXPECT_TRUE(frame->IsEnabled(ID_ABORT));
            wxCommandEvent press(wxEVT_MENU, ID_ABORT);
            frame->GetEventHandler()->ProcessEvent(press);
        });
        timer.Start(5);
        ASSERT_TRUE(frame->DropFiles({(dir / "a.txt").string()}, true));
        ASSERT_TRUE(SettleUntil([&] { return saw && !frame->busy(); }));
        timer.Stop();
        if (abort) {
            EXPECT_EQ(StatusPane(frame, 0), "Operation aborted by  user.");
            EXPECT_EQ(ReadFileBytes(zip), before);
            EXPECT_EQ(view().rowCount(), 1u);
        } else {
            EXPECT_EQ(StatusPane(frame, 0), "Added/Updated 1 files, 2 bytes");
            EXPECT_EQ(PythonReads(zip), "first.txt 5\na.txt 2\n");
            EXPECT_EQ(view().rowCount(), 2u);
        }
    }
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].title, "Abort Confirm");
}

// What stopped runs left (a settings store's half-written hive, a writer's
// temporary file beside the archive) is removed by the window's next
// settings write and Add, and the window says so: in the status bar and
// View Last Output's text, or (Add) among the run's messages.
TEST_F(GuiTest, TheWindowSaysWhatItRemovedOfStoppedRuns) {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string tag = "-" + std::to_string(gone) + "-AbCdEf";
    const fs::path hive = dir / "registry" / ("HKEY_CURRENT_USER.txt" + tag);
    fs::create_directories(hive.parent_path());
    WriteFileBytes(hive, "half a hive");
    const std::string zip = PythonZip(dir / "old.zip", "add('first.txt', b'first')\n");
    const fs::path writerTemp = dir / ("zi" + tag);
    WriteFileBytes(writerTemp, "half an archive");
    WriteFileBytes(dir / "a.txt", "a\n");

    Open(zip);  // keeps the folder as the last one opened: a settings write
    ASSERT_TRUE(SettleUntil([&] { return !fs::exists(hive); }));
    Settle();
    const std::string hiveText = "Removed " + hive.string() + ", left by a run that was stopped while saving settings.";
    EXPECT_EQ(StatusPane(frame, 0), hiveText);
    EXPECT_NE(frame->lastOutput().text().find(hiveText), std::string::npos) << frame->lastOutput().text();

    ASSERT_TRUE(frame->DropFiles({(dir / "a.txt").string()}, true));
    ASSERT_TRUE(SettleUntil([&] { return !fs::exists(writerTemp) && !frame->busy(); }));
    Settle();
    EXPECT_NE(frame->lastOutput().text().find("removed the temporary file of a run that was stopped: " +
                                               writerTemp.string()),
              std::string::npos)
        << frame->lastOutput().text();
    EXPECT_EQ(StatusPane(frame, 0), "Added/Updated 1 files, 2 bytes");
    EXPECT_EQ(PythonReads(zip), "first.txt 5\na.txt 2\n");
}

}  // namespace
