// The real pellam under the test display: it opens its window where and as
// it should, ends cleanly on a request to terminate, and leaves no
// temporary folder behind, only its settings.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "app/shell/settings.h"
#include "platform/shortcuts.h"
#include "support/testsupport.h"

namespace kx::app {
namespace {

namespace fs = std::filesystem;
using kx::test::PrivateDisplay;
using kx::test::ReadFileBytes;
using kx::test::RunCommand;
using kx::test::TempDir;

extern "C" char** environ;

class PellamProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !kx::test::HaveProgram("xwininfo") || !kx::test::HaveProgram("xdotool"))
            GTEST_SKIP() << "needs a display, xwininfo and xdotool";
        for (const char* sub : {"reg", "home", "tmp", "bin"}) fs::create_directory(dir_ / sub);
        kx::test::WriteRecordingProgram(dir_ / "bin/xdg-open", dir_ / "opened");
        env_ = {"KESTRIX_REGISTRY_DIR=" + (dir_ / "reg").string(), "HOME=" + (dir_ / "home").string(),
                "XDG_DATA_HOME=" + (dir_ / "home/data").string(), "XDG_CONFIG_HOME=" + (dir_ / "home/config").string(),
                "TMPDIR=" + (dir_ / "tmp").string(), "PATH=" + (dir_ / "bin").string() + ":" + std::getenv("PATH"),
                "LSAN_OPTIONS=suppressions=" + (kx::test::SourceDir() / "cmake/lsan.supp").string()};
    }

    // The program runs on a display of its own, which no other test's
    // windows or key events reach; false when Xvfb could not start one.
    bool UseOwnDisplay() {
        display_.emplace();
        if (display_->name().empty()) return false;
        on_display_ = "DISPLAY=" + display_->name();
        env_.push_back(on_display_);
        return true;
    }

    // A program a failed test left running must not outlive it.
    void TearDown() override {
        for (pid_t pid : started_) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    pid_t Start(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {kx::test::ProgramPath("pellam").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envs = env_;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e, name = entry.substr(0, entry.find('=') + 1);
            bool ours = false;
            for (const std::string& x : env_) ours = ours || x.compare(0, name.size(), name) == 0;
            if (!ours) envs.push_back(entry);
        }
        pid_t pid = fork();
        if (pid == 0) {
            if (!stderr_file_.empty()) {
                int fd = open(stderr_file_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                if (fd >= 0) dup2(fd, 2);
            }
            std::vector<char*> a, e;
            for (auto& s : argv) a.push_back(s.data());
            a.push_back(nullptr);
            for (auto& s : envs) e.push_back(s.data());
            e.push_back(nullptr);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
        started_.push_back(pid);
        return pid;
    }

    // The id of the mapped window of process `pid` whose whole title is
    // `title`, once it comes up within `tries` looks a tenth of a second
    // apart, or "". Other tests may have windows on the same display, so the
    // process picks out ours; `display` is "DISPLAY=..." or empty.
    std::string FindWindow(pid_t pid, const std::string& title, const std::string& display = {}, int tries = 300) {
        const std::vector<std::string> env = display.empty() ? std::vector<std::string>{} : std::vector{display};
        for (int i = 0; i < tries; ++i) {
            std::string ids = RunCommand({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                                          "--name", "^" + RegexQuote(title) + "$"},
                                         "", env)
                                  .output;
            // The output holds X errors too when a window goes away meanwhile; and
            // xwininfo given no usable id waits for a click, so pass only a number.
            std::string id = ids.substr(0, ids.find('\n'));
            if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) return id;
            if (i + 1 < tries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    // The window's place once it is mapped: "WIDTHxHEIGHT+X+Y", or "" when none comes up.
    std::string WaitForWindow(pid_t pid, const std::string& title) {
        for (int i = 0; i < 30; ++i) {
            const std::string id = FindWindow(pid, title);
            if (id.empty()) return {};
            std::string info = RunCommand({"xwininfo", "-id", id}).output;
            size_t at = info.find("-geometry ");
            if (at != std::string::npos) return info.substr(at + 10, info.find('\n', at) - at - 10);
        }
        return {};
    }

    static std::string RegexQuote(const std::string& s) {
        std::string out;
        for (char c : s) {
            if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
            out += c;
        }
        return out;
    }

    // Asks the program to end and waits for it (at most 30 seconds).
    int Terminate(pid_t pid) {
        kill(pid, SIGTERM);
        return WaitForExit(pid);
    }

    int WaitForExit(pid_t pid) {
        // Woken by the end itself: a process descriptor is readable once it has ended.
        const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        pollfd ended{handle, POLLIN, 0};
        int status = 0;
        if (handle >= 0 && poll(&ended, 1, 30000) == 1 && waitpid(pid, &status, 0) == pid) {
            close(handle);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (handle >= 0) close(handle);
        ADD_FAILURE() << "the program did not end";
        return -1;  // TearDown kills it
    }

    std::string Hive() { return ReadFileBytes(dir_ / "reg/HKEY_CURRENT_USER.txt"); }
    // The "start with the Unzip Wizard" setting in the program's registry.
    void SetStartWithWizard(bool on) {
        const char* was = std::getenv("KESTRIX_REGISTRY_DIR");
        const std::string saved = was ? was : "";
        setenv("KESTRIX_REGISTRY_DIR", (dir_ / "reg").c_str(), 1);
        kx::app::WriteStartWithWizard(on ? 1 : 0);
        if (was) setenv("KESTRIX_REGISTRY_DIR", saved.c_str(), 1); else unsetenv("KESTRIX_REGISTRY_DIR");
    }
    bool TempEmpty() { return fs::is_empty(dir_ / "tmp"); }

    TempDir dir_;
    std::vector<std::string> env_;
    std::vector<pid_t> started_;
    std::optional<PrivateDisplay> display_;
    std::string on_display_;
    fs::path stderr_file_;  // the started program's standard error, when set
};

TEST_F(PellamProcess, OpensItsWindowAndExitsCleanlyWithTheSettingsWritten) {
    fs::path sample = kx::test::SourceDir() / "resources/sample.zip";
    pid_t pid = Start({sample.string()});
    ASSERT_EQ(WaitForWindow(pid, sample.string() + " - Kestrix"), "800x560+50+50");
    EXPECT_FALSE(TempEmpty());  // the run folder exists while it runs
    EXPECT_EQ(Terminate(pid), 0);
    EXPECT_TRUE(TempEmpty());

    std::string hive = Hive();
    for (const char* row : {"[Software\\Ostrevin\\Kestrix\\Settings]\n", "\"lastWndpos_X\"=dword:00000032\n",
                            "\"SortType\"=dword:00000007\n", "\"SrchShowZIP_KXE\"=dword:00000003\n",
                            "\"DefTextModeExts\"=\".txt;.htm;.html;\"\n", "\"CustFilterStr\"=\"All files (*)\\n*\"\n",
                            "\"n_ExtractToDir\"=dword:00000000\n", "\"WizardRadio\"=dword:00000000\n"})
        EXPECT_NE(hive.find(row), std::string::npos) << row << hive;
    EXPECT_NE(hive.find("\"File1\"=\"" + sample.string() + "\"\n"), std::string::npos) << hive;
    EXPECT_NE(hive.find("\"g_exefilename\"=\"" + kx::test::ProgramPath("pellam").string() + "\"\n"),
              std::string::npos);

    // The next window opens 25 pixels further down and right, titled for no file.
    pid = Start({});
    EXPECT_EQ(WaitForWindow(pid, "Kestrix"), "800x560+75+75");
    EXPECT_EQ(Terminate(pid), 0);
    EXPECT_TRUE(TempEmpty());
    EXPECT_NE(Hive().find("\"lastWndpos_Y\"=dword:0000004b\n"), std::string::npos);
}

// Processor time the process has used so far, in clock ticks.
long CpuTicks(pid_t pid) {
    std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// Left alone, with or without a document, the window sleeps: under 1% of a
// core over four seconds once its start is over. The use is sampled every
// half second; the first four-second stretch that is that quiet passes, so
// a start slowed by a loaded machine is not taken for a busy idle.
TEST_F(PellamProcess, IdlesWithoutUsingTheProcessor) {
    using Clock = std::chrono::steady_clock;
    fs::path sample = kx::test::SourceDir() / "resources/sample.zip";
    for (bool withDocument : {false, true}) {
        pid_t pid = Start(withDocument ? std::vector<std::string>{sample.string()} : std::vector<std::string>{});
        ASSERT_FALSE(WaitForWindow(pid, withDocument ? sample.string() + " - Kestrix" : "Kestrix").empty());
        std::deque<std::pair<Clock::time_point, long>> samples;
        double share = 1;
        for (const auto until = Clock::now() + std::chrono::seconds(30); share >= 0.01 && Clock::now() < until;) {
            samples.emplace_back(Clock::now(), CpuTicks(pid));
            if (samples.size() > 9) samples.pop_front();
            const double seconds = std::chrono::duration<double>(samples.back().first - samples.front().first).count();
            if (seconds >= 4)
                share = double(samples.back().second - samples.front().second) / double(sysconf(_SC_CLK_TCK)) / seconds;
            if (share >= 0.01) std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the sampling step
        }
        EXPECT_LT(share, 0.01) << (withDocument ? "with" : "without") << " a document";
        EXPECT_EQ(Terminate(pid), 0);
    }
}

TEST_F(PellamProcess, ShortcutOnTheCommandLineOpensItsTarget) {
    fs::path target = dir_ / "an archive.zip";
    fs::copy_file(kx::test::SourceDir() / "resources/sample.zip", target);
    ASSERT_EQ(kx::platform::CreateShortcut(target.string(), (dir_ / "Archive.lnk").string(), "Archive"), 0);
    pid_t pid = Start({(dir_ / "Archive.desktop").string()});
    EXPECT_FALSE(WaitForWindow(pid, target.string() + " - Kestrix").empty());
    EXPECT_EQ(Terminate(pid), 0);
    EXPECT_TRUE(TempEmpty());
}

TEST_F(PellamProcess, RunFolderThatCannotBeMadeShowsItsMessageAndEnds) {
    if (!kx::test::HaveProgram("Xvfb")) GTEST_SKIP() << "needs Xvfb for a display of its own";
    ASSERT_TRUE(UseOwnDisplay()) << "Xvfb did not start";
    const std::string on_display = on_display_;
    for (std::string& e : env_)
        if (e.rfind("TMPDIR=", 0) == 0) e = "TMPDIR=" + (dir_ / "none").string();
    pid_t pid = Start({});
    const std::string window = FindWindow(pid, "Temporary Directory Error", on_display);
    ASSERT_FALSE(window.empty()) << "no message box";
    RunCommand({"xdotool", "windowfocus", "--sync", window}, "", {on_display});
    RunCommand({"xdotool", "key", "Return"}, "", {on_display});
    EXPECT_EQ(WaitForExit(pid), 1);
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    EXPECT_NE(Hive().find("\"SortType\"=dword:00000007\n"), std::string::npos);  // exit still ran
    EXPECT_EQ(Hive().find("lastWndpos"), std::string::npos);                     // no main window
}

// Alt+S typed on the keyboard selects every row instead of opening the
// Signature menu (whose mnemonic it also is): the Delete key then asks about
// the selected files; with no row selected, or with a menu open, it does
// nothing. Typed on a display of its own, so no other window takes the keys.
TEST_F(PellamProcess, AltSTypedSelectsEveryRow) {
    if (!kx::test::HaveProgram("Xvfb")) GTEST_SKIP() << "needs Xvfb for a display of its own";
    ASSERT_TRUE(UseOwnDisplay()) << "Xvfb did not start";
    const std::string on_display = on_display_;
    const fs::path archive = dir_ / "rows.zip";
    fs::copy_file(kx::test::SourceDir() / "resources/sample.zip", archive);
    pid_t pid = Start({archive.string()});
    auto window = [&](const std::string& title, int tries) { return FindWindow(pid, title, on_display, tries); };
    const std::string frame = window(archive.string() + " - Kestrix", 300);
    ASSERT_FALSE(frame.empty()) << "no main window";
    // The keys do nothing until the listing has ended; a menu they opened is
    // closed before the next try.
    std::string question;
    for (int attempt = 0; attempt < 10 && question.empty(); ++attempt) {
        RunCommand({"xdotool", "windowfocus", "--sync", frame}, "", {on_display});
        RunCommand({"xdotool", "key", "Escape", "alt+s", "Delete"}, "", {on_display});
        question = window("Delete Files from ZIP Archive", 10);
    }
    EXPECT_FALSE(question.empty()) << "Delete found no row selected after Alt+S";
    if (!question.empty()) {
        RunCommand({"xdotool", "windowfocus", "--sync", question}, "", {on_display});
        RunCommand({"xdotool", "key", "Escape"}, "", {on_display});
    }
    EXPECT_EQ(Terminate(pid), 0);
}

// Logout or kill while a dialog is open: the dialog ends as cancelled, the
// program ends at once with status 0, its run folder removed and its
// settings written, and nothing is printed. Each kind of dialog: the
// toolkit's own file dialogs, a question box, the wizard (also before any
// main window exists), dialogs with a worker thread or a network wait, the
// signature dialogs.
struct TerminationCase {
    const char* name;
    const char* keys;    // typed into the main window; none for the wizard at start-up
    const char* dialog;  // its title; "%s" stands for the archive's path
    int signal;
};

class PellamTermination : public PellamProcess, public ::testing::WithParamInterface<TerminationCase> {};

TEST_P(PellamTermination, WithADialogOpenEndsCleanly) {
    if (!kx::test::HaveProgram("Xvfb")) GTEST_SKIP() << "needs Xvfb for a display of its own";
    ASSERT_TRUE(UseOwnDisplay()) << "Xvfb did not start";
    const std::string on_display = on_display_;
    for (std::string& e : env_)
        if (e.rfind("LSAN_OPTIONS=", 0) == 0) e += ":print_suppressions=0";
    // Settings the file dialog writes go to memory, as without a session bus.
    env_.push_back("GSETTINGS_BACKEND=memory");
    const fs::path archive = dir_ / "rows.zip";
    fs::copy_file(kx::test::SourceDir() / "resources/sample.zip", archive);
    const TerminationCase& c = GetParam();
    std::string title = c.dialog;
    if (size_t at = title.find("%s"); at != std::string::npos) title.replace(at, 2, archive.string());
    const bool atStart = !*c.keys;
    if (atStart) SetStartWithWizard(true);
    stderr_file_ = dir_ / "stderr";
    pid_t pid = Start({archive.string()});
    std::string dialog;
    if (atStart) {
        dialog = FindWindow(pid, title, on_display);
    } else {
        const std::string frame = FindWindow(pid, archive.string() + " - Kestrix", on_display);
        ASSERT_FALSE(frame.empty()) << "no main window";
        for (int attempt = 0; attempt < 10 && dialog.empty(); ++attempt) {
            RunCommand({"xdotool", "windowfocus", "--sync", frame}, "", {on_display});
            std::vector<std::string> press = {"xdotool", "key"};
            for (std::istringstream keys(c.keys); keys.good();) press.emplace_back(), keys >> press.back();
            RunCommand(press, "", {on_display});
            dialog = FindWindow(pid, title, on_display, 10);
        }
    }
    ASSERT_FALSE(dialog.empty()) << title << " did not open";
    kill(pid, c.signal);
    EXPECT_EQ(WaitForExit(pid), 0);
    EXPECT_TRUE(TempEmpty());
    const std::string hive = Hive();
    EXPECT_NE(hive.find("\"SortType\""), std::string::npos) << "the settings were written at exit";
    if (atStart) {
        EXPECT_NE(hive.find("\"g_bStartWithWizard\"=dword:00000001"), std::string::npos) << "nothing was answered";
        EXPECT_EQ(hive.find("\"File1\""), std::string::npos) << "no window opened the archive after the wizard";
    }
    EXPECT_EQ(ReadFileBytes(stderr_file_), "");
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, PellamTermination,
    ::testing::Values(TerminationCase{"Extract", "ctrl+x", "Extract", SIGTERM},
                      TerminationCase{"ExtractInterrupted", "ctrl+x", "Extract", SIGINT},
                      TerminationCase{"OpenFileDialog", "ctrl+o", "Open", SIGTERM},
                      TerminationCase{"QuestionBox", "alt+s Delete", "Delete Files from ZIP Archive", SIGTERM},
                      TerminationCase{"WizardAtStart", "", "Unzip Wizard - Unzip", SIGTERM},
                      TerminationCase{"Wizard", "ctrl+w", "Unzip Wizard - Unzip", SIGTERM},
                      TerminationCase{"Add", "ctrl+a", "Add Files to: %s", SIGTERM},
                      TerminationCase{"ViewFile", "ctrl+v", "View File", SIGTERM},
                      TerminationCase{"LastOutput", "ctrl+t", "View Last Output", SIGTERM},
                      TerminationCase{"SaveAs", "ctrl+s", "Save As", SIGTERM},
                      TerminationCase{"SmartSearch", "ctrl+f", "Smart Search", SIGTERM},
                      TerminationCase{"GetFileFromWeb", "ctrl+g", "Get File From Web", SIGINT},
                      TerminationCase{"NewSignature", "alt+g Return", "Please specify the validity period of your signature", SIGTERM},
                      TerminationCase{"About", "alt+h a", "About Kestrix", SIGTERM}),
    [](const ::testing::TestParamInfo<TerminationCase>& info) { return std::string(info.param.name); });

// Every command from the keyboard, typed as a user would: Tab and F6 move
// between the toolbar, the pane's buttons and the list, Alt+G opens the
// Signature menu (Alt+S stays Select All), Ctrl+I is Install.
TEST_F(PellamProcess, KeysReachThePaneTheMenusAndInstall) {
    if (!kx::test::HaveProgram("Xvfb")) GTEST_SKIP() << "needs Xvfb for a display of its own";
    ASSERT_TRUE(UseOwnDisplay()) << "Xvfb did not start";
    const std::string on_display = on_display_;
    const fs::path archive = dir_ / "pkg.zip";
    ASSERT_EQ(kx::test::RunPython("import sys, zipfile\n"
                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                  "    z.writestr('setup.sh', 'echo hi\\n')\n    z.writestr('a.txt', 'x')\n",
                                  {archive.string()})
                  .exit_code,
              0);
    pid_t pid = Start({archive.string()});
    const std::string frame = FindWindow(pid, archive.string() + " - Kestrix", on_display);
    ASSERT_FALSE(frame.empty()) << "no main window";
    auto keys = [&](std::vector<std::string> names) {
        names.insert(names.begin(), {"xdotool", "key", "--delay", "50"});
        RunCommand(names, "", {on_display});
    };
    // Types `press` into the main window until `title` opens, then closes it with Escape.
    auto opens = [&](const std::vector<std::string>& press, const std::string& title) {
        std::string dialog;
        for (int attempt = 0; attempt < 5 && dialog.empty(); ++attempt) {
            RunCommand({"xdotool", "windowfocus", "--sync", frame}, "", {on_display});
            keys(press);
            dialog = FindWindow(pid, title, on_display, 20);
        }
        if (dialog.empty()) return false;
        RunCommand({"xdotool", "windowfocus", "--sync", dialog}, "", {on_display});
        keys({"Escape"});
        for (int i = 0; i < 50 && !FindWindow(pid, title, on_display, 1).empty(); ++i) {}
        return true;
    };
    // The listing has ended once Ctrl+I opens Install; the focus is then in the list.
    EXPECT_TRUE(opens({"ctrl+i"}, "Install"));
    // Tab from the list goes round to the toolbar, where the arrow keys move
    // along its buttons.
    EXPECT_TRUE(opens({"Tab", "Right", "Return"}, "Open"));
    // The unsigned archive's pane offers List and Help: Tab from the toolbar reaches List.
    EXPECT_TRUE(opens({"Tab", "space"}, "List All Signature IDs"));
    // F6 goes round the list, the toolbar and the pane.
    EXPECT_TRUE(opens({"F6", "F6", "F6", "space"}, "List All Signature IDs"));
    // Shift+F6 back from the pane to the toolbar's first button.
    EXPECT_TRUE(opens({"shift+F6", "Return"}, "New ZIP Archive"));
    // Shift+F6 from the toolbar to the list; Shift+Tab from the list goes
    // round to the pane's last button, Help.
    keys({"shift+F6"});
    keys({"shift+Tab", "space"});
    EXPECT_TRUE(kx::test::WaitForFile(dir_ / "opened")) << "Help was not pressed";
    EXPECT_NE(ReadFileBytes(dir_ / "opened").find("help/"), std::string::npos) << "Help was not pressed";
    EXPECT_TRUE(opens({"alt+g", "Return"}, "Please specify the validity period of your signature"));
    EXPECT_EQ(Terminate(pid), 0);
}

TEST_F(PellamProcess, SetupShowsTheWelcomePageWithoutAWindow) {
    auto r = RunCommand({kx::test::ProgramPath("pellam").string(), "-SeTuP"}, "", env_);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    ASSERT_TRUE(kx::test::WaitForFile(dir_ / "opened")) << "the welcome page was not opened";
    EXPECT_EQ(ReadFileBytes(dir_ / "opened"),
              "file://" + kx::test::ProgramPath("help/welcome.html").string() + "\n");
    EXPECT_TRUE(TempEmpty());
    EXPECT_NE(Hive().find("\"SortType\"=dword:00000007\n"), std::string::npos);
    EXPECT_EQ(Hive().find("lastWndpos"), std::string::npos);  // no window was made
}

}  // namespace
}  // namespace kx::app
