// One writer at a time per archive, and no reader of a half-written one:
// real kestrix processes racing each other on one archive, readers racing
// a grow, a run waiting for a lock this test holds (and told not to wait,
// or stopped while it waits), and the temporary files of stopped runs.
// The archives left are checked by Python's zipfile, 7-Zip and bsdtar.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "zip/archive_lock.h"
#include "zip/replace_journal.h"
#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::ProgramPath;
using kx::test::RunCommand;
using kx::test::TempDir;

using Process = kx::test::BackgroundRun;

// kestrix ARGS in `dir`, started and left running; its output goes to `output`.
Process Start(const fs::path& dir, const std::vector<std::string>& args, const fs::path& output) {
    std::vector<std::string> all = {ProgramPath("kestrix").string()};
    all.insert(all.end(), args.begin(), args.end());
    return Process(all, dir, output);
}

// The exit status (128 + signal when killed) and the output.
std::pair<int, std::string> Finish(Process& p) {
    const int status = p.Finish();
    return {status, Read(p.output())};
}

// Waits until `file` holds `text` (the process writing it is alive until then).
void WaitForText(const fs::path& file, const std::string& text) {
    while (!fs::exists(file) || Read(file).find(text) == std::string::npos) usleep(1000);
}

// Every way of changing an archive, eight runs at once: each run's change
// is in the archive at the end.
TEST(ZipLock, ConcurrentWritersAllLand) {
    struct Mode {
        const char* what;
        std::vector<std::string> options;
        bool deletes;  // each run deletes its own entry instead of adding it
    } modes[] = {
        {"add", {}, false}, {"update", {"-u"}, false}, {"freshen", {"-f"}, false}, {"move", {"-m"}, false},
        {"grow", {"-g"}, false}, {"delete", {}, true},
    };
    for (const Mode& m : modes) {
        for (int writers : {2, 8}) {
            TempDir dir;
            std::map<std::string, std::string> expected = {{"base.bin", RandomBytes(30000, 1)}};
            std::vector<std::string> start = {ProgramPath("kestrix").string(), "add", "-q", "old.zip", "base.bin"};
            Write(dir / "base.bin", expected["base.bin"]);
            // Freshen needs an older entry to replace, delete an entry to remove.
            for (int i = 0; i < writers && (m.deletes || std::string(m.what) == "freshen"); ++i) {
                const std::string name = "f" + std::to_string(i) + ".bin";
                Write(dir / name, "old " + name);
                start.push_back(name);
            }
            ASSERT_EQ(RunCommand(start, "", {}, dir.path()).exit_code, 0);
            std::vector<Process> runs;
            for (int i = 0; i < writers; ++i) {
                const std::string name = "f" + std::to_string(i) + ".bin";
                std::vector<std::string> args;
                if (m.deletes) {
                    args = {"delete", "-q", "old.zip", name};
                } else {
                    // Newer than the entry freshen replaces.
                    const std::string data = RandomBytes(20000 + 1000 * i, 10 + i);
                    Write(dir / name, data);
                    fs::last_write_time(dir / name, fs::file_time_type::clock::now() + std::chrono::hours(1));
                    expected[name] = data;
                    args = {"add", "-q"};
                    args.insert(args.end(), m.options.begin(), m.options.end());
                    args.insert(args.end(), {"old.zip", name});
                }
                runs.push_back(Start(dir.path(), args, dir / ("out" + std::to_string(i))));
            }
            for (Process& p : runs) {
                auto [status, output] = Finish(p);
                EXPECT_EQ(status, 0) << m.what << " x" << writers << "\n" << output;
            }
            ExpectPeersAccept(dir / "old.zip", expected);
            if (std::string(m.what) == "move") {
                for (int i = 0; i < writers; ++i) EXPECT_FALSE(fs::exists(dir / ("f" + std::to_string(i) + ".bin")));
            }
            EXPECT_TRUE(Temporaries(dir.path()).empty()) << m.what;
        }
    }
}

// Our readers started while a grow with -m runs, some of them before it
// takes the lock and some once its journal is there: each sees the whole
// old archive or the whole new one, and no moved file is lost.
TEST(ZipLock, ReadersNeverMeetAHalfGrownArchive) {
    TempDir dir;
    std::map<std::string, std::string> old = {{"a.txt", "first\n"}, {"b.bin", RandomBytes(200000, 2)}};
    for (const auto& [n, d] : old) Write(dir / n, d);
    ASSERT_EQ(RunCommand({ProgramPath("kestrix").string(), "add", "-q", "old.zip", "a.txt", "b.bin"}, "", {},
                         dir.path()).exit_code, 0);
    std::map<std::string, std::string> expected = old;
    const fs::path journal = JournalPath((dir / "old.zip").string());
    for (int trial = 0; trial < 10; ++trial) {
        const std::string name = "new" + std::to_string(trial) + ".bin";
        expected[name] = RandomBytes(3 << 20, 100 + trial);
        Write(dir / name, expected[name]);
        Process grow = Start(dir.path(), {"add", "-q", "-0", "-g", "-m", "old.zip", name}, dir / "grow.out");
        std::vector<Process> readers;
        const std::vector<std::vector<std::string>> reads = {
            {"list", "old.zip"}, {"test", "old.zip"}, {"extract", "-o", "-d", "x" + std::to_string(trial), "old.zip"}};
        for (size_t i = 0; i < reads.size(); ++i)
            readers.push_back(Start(dir.path(), reads[i], dir / ("early" + std::to_string(i))));
        // Once the grow is writing over the old directory.
        if (trial % 2 == 0)
            while (!fs::exists(journal) && grow.Running()) usleep(200);
        for (size_t i = 0; i < reads.size(); ++i)
            readers.push_back(Start(dir.path(), reads[i], dir / ("late" + std::to_string(i))));
        auto [status, output] = Finish(grow);
        EXPECT_EQ(status, 0) << output;
        for (Process& r : readers) {
            auto [code, text] = Finish(r);
            EXPECT_EQ(code, 0) << r.output() << "\n" << text.substr(0, 2000);
        }
        EXPECT_FALSE(fs::exists(dir / name));
        EXPECT_FALSE(fs::exists(journal));
    }
    ExpectPeersAccept(dir / "old.zip", expected);
}

// A lock held by another program: --no-wait refuses at once; otherwise the
// run says once that it waits, and goes on when the lock is released, or
// ends with the old archive when it is stopped while it waits.
TEST(ZipLock, WaitingRefusingAndStopping) {
    TempDir dir;
    Write(dir / "a.txt", "a\n");
    Write(dir / "b.txt", "b\n");
    ASSERT_EQ(RunCommand({ProgramPath("kestrix").string(), "add", "-q", "old.zip", "a.txt"}, "", {}, dir.path())
                  .exit_code, 0);
    const std::string before = Read(dir / "old.zip");
    const std::string file = (dir / "old.zip").string();
    for (auto kind : {platform::LockKind::kExclusive, platform::LockKind::kShared}) {
        ArchiveLock held;
        ASSERT_EQ(held.Take(file, file, kind, LockWait{}), ArchiveLock::Result::kHeld);
        auto add = RunCommand({ProgramPath("kestrix").string(), "add", "--no-wait", "old.zip", "b.txt"}, "", {},
                              dir.path());
        EXPECT_EQ(add.exit_code, 1);
        EXPECT_NE(add.output.find("zip error: Archive in use by another program (old.zip is in use by another "
                                  "program, and this run does not wait for it)"),
                  std::string::npos)
            << add.output;
        auto list = RunCommand({ProgramPath("kestrix").string(), "list", "--no-wait", "old.zip"}, "", {}, dir.path());
        // Readers share the lock with readers.
        EXPECT_EQ(list.exit_code, kind == platform::LockKind::kShared ? 0 : 2) << list.output;
        EXPECT_EQ(Read(dir / "old.zip"), before);

        const fs::path out = dir / (kind == platform::LockKind::kShared ? "shared.out" : "exclusive.out");
        Process waiting = Start(dir.path(), {"add", "-q", "old.zip", "b.txt"}, out);
        WaitForText(out, "kestrix: waiting for old.zip, which another program is using... (Ctrl+C "
                                      "stops waiting)\n");
        if (kind == platform::LockKind::kExclusive) {
            kill(waiting.pid(), SIGINT);
            auto [status, output] = Finish(waiting);
            EXPECT_EQ(status, 1) << output;
            EXPECT_NE(output.find("zip error: Interrupted (Operation aborted by user.)"), std::string::npos) << output;
            EXPECT_EQ(Read(dir / "old.zip"), before);
        } else {
            held.Release();
            auto [status, output] = Finish(waiting);
            EXPECT_EQ(status, 0) << output;
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;  // said once
        }
    }
    ExpectPeersAccept(dir / "old.zip", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
}

// A new archive made by eight runs at once: one makes it, the others add to it.
TEST(ZipLock, ANewArchiveMadeByManyRunsAtOnce) {
    TempDir dir;
    std::map<std::string, std::string> expected;
    std::vector<Process> runs;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        expected[name] = "file " + std::to_string(i) + "\n";
        Write(dir / name, expected[name]);
    }
    for (int i = 0; i < 8; ++i)
        runs.push_back(Start(dir.path(), {"add", "-q", "new.zip", "f" + std::to_string(i) + ".txt"},
                             dir / ("out" + std::to_string(i))));
    for (Process& p : runs) EXPECT_EQ(Finish(p).first, 0);
    ExpectPeersAccept(dir / "new.zip", expected);
    // A run that fails leaves no empty archive behind.
    auto r = RunCommand({ProgramPath("kestrix").string(), "add", "other.zip", "missing.txt"}, "", {}, dir.path());
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_FALSE(fs::exists(dir / "other.zip"));
}

// The temporary file of a killed run is removed by the next run on the
// archive, which says so; one of a live process, or of another user's, stays.
TEST(ZipLock, StaleTemporaryFilesAreRemovedByTheNextRun) {
    TempDir dir;
    Write(dir / "a.txt", "a\n");
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string stale = "zi-" + std::to_string(gone) + "-AbCdEf";
    const std::string live = "zi-" + std::to_string(getpid()) + "-AbCdEf";
    Write(dir / stale, "half an archive");
    Write(dir / live, "being written");
    Write(dir / "ziNOTOURS", "someone's file");
    auto r = RunCommand({ProgramPath("kestrix").string(), "add", "old.zip", "a.txt"}, "", {}, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("zip warning: removed the temporary file of a run that was stopped: ./" + stale),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir / stale));
    EXPECT_TRUE(fs::exists(dir / live));
    EXPECT_TRUE(fs::exists(dir / "ziNOTOURS"));
}

// Ctrl+C late in a large add (90% of the new archive written): the run
// ends with the engine's code 9, the old archive and no temporary file.
TEST(ZipLock, StopLateInALargeAddKeepsTheOldArchive) {
    TempDir dir;
    Write(dir / "a.txt", "a\n");
    ASSERT_EQ(RunCommand({ProgramPath("kestrix").string(), "add", "-q", "old.zip", "a.txt"}, "", {}, dir.path())
                  .exit_code, 0);
    const std::string before = Read(dir / "old.zip");
    constexpr size_t kSize = 48 << 20;
    Write(dir / "big.bin", RandomBytes(kSize, 7));
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-0"}, {"-0", "-g"}}) {
        std::vector<std::string> args = {"add"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"old.zip", "big.bin"});
        Process add = Start(dir.path(), args, dir / "add.out");
        // 90% of the new data is written (beside the archive, or onto it).
        auto written = [&] {
            uint64_t most = 0;
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (e.path().filename().string().rfind("zi", 0) == 0 || e.path().filename() == "old.zip")
                    most = std::max<uint64_t>(most, e.file_size());
            return most;
        };
        while (written() < kSize / 10 * 9 && add.Running()) usleep(500);
        kill(add.pid(), SIGINT);
        auto [status, output] = Finish(add);
        EXPECT_EQ(status, 1) << options.size() << output;
        EXPECT_NE(output.find("zip error: Interrupted ("), std::string::npos) << output;
        EXPECT_EQ(Read(dir / "old.zip"), before) << options.size();
        EXPECT_TRUE(Temporaries(dir.path()).empty());
        EXPECT_FALSE(fs::exists(JournalPath((dir / "old.zip").string())));
    }
}

}  // namespace
}  // namespace kx::zip::test
