// kestrix add killed with SIGKILL at moments spread over a grow in place,
// a copy-over (a hard-linked archive) and a plain add, then another program
// (Python's zipfile) adding an entry where it can: after the next run,
// every trial leaves an archive that Python's zipfile and our test accept,
// with exactly the old entries or the new ones, and Python's entry when it
// was added: nothing that finished is rolled back. bench/kill_loops.py
// runs many more trials on a large archive.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "zip/replace_journal.h"
#include "zip/zip_writer_support.h"

namespace kx::zip::test {
namespace {

using kx::test::ProgramPath;
using kx::test::RunCommand;
using kx::test::TempDir;
using Clock = std::chrono::steady_clock;

// kestrix with `args` in `dir`, started and left running, its output thrown away.
kx::test::BackgroundRun Start(const fs::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {ProgramPath("kestrix").string()};
    all.insert(all.end(), args.begin(), args.end());
    return kx::test::BackgroundRun(all, dir);
}

// Python's zipfile adds "py.txt" to the archive, if it can read it; whether it did.
bool PythonAdds(const fs::path& archive) {
    auto py = kx::test::RunPython(
        "import sys, zipfile\n"
        "try:\n"
        "    zipfile.ZipFile(sys.argv[1], 'a').writestr('py.txt', 'from python\\n')\n"
        "    print('added')\n"
        "except Exception as e:\n"
        "    print('not added:', e)\n",
        {archive.string()});
    return py.output.rfind("added\n", 0) == 0;
}

// "old", "new" or what is wrong with the archive.
std::string Outcome(const fs::path& archive, const std::vector<std::string>& old_names,
                    const std::vector<std::string>& new_names) {
    // The count tells the script where the old names stop: with 12 old names, argv[3:15] is the
    // old list and the rest the new one. Sorted lists are compared, so order is free but a doubled
    // entry counts as wrong.
    std::vector<std::string> args = {archive.string(), std::to_string(old_names.size())};
    args.insert(args.end(), old_names.begin(), old_names.end());
    args.insert(args.end(), new_names.begin(), new_names.end());
    auto py = kx::test::RunPython(
        "import sys, zipfile\n"
        "n = int(sys.argv[2]); old = sorted(sys.argv[3:3 + n]); new = sorted(sys.argv[3 + n:])\n"
        "try:\n"
        "    z = zipfile.ZipFile(sys.argv[1]); bad = z.testzip(); names = sorted(z.namelist())\n"
        "except Exception as e:\n"
        "    print('bad:', e); sys.exit()\n"
        "print('bad: testzip ' + bad if bad else 'old' if names == old else 'new' if names == new else 'bad: entries')\n",
        args);
    return py.output.substr(0, py.output.find('\n'));
}

TEST(ZipKillLoop, GrowAndCopyOverEndAsTheOldOrTheNewArchive) {
    TempDir dir;
    std::vector<std::string> old_names;
    for (int i = 0; i < 12; ++i) {
        std::string name = "e" + std::to_string(i) + ".bin";
        Write(dir / "src" / name, RandomBytes(256 << 10, i));
        old_names.push_back(name);
    }
    Write(dir / "src/big.bin", RandomBytes(6 << 20, 99));
    std::vector<std::string> new_names = old_names;
    new_names.push_back("big.bin");
    std::vector<std::string> add_old = {"add", "-0", "-j", "old.zip"};
    for (const auto& n : old_names) add_old.push_back("src/" + n);
    ASSERT_EQ(Start(dir.path(), add_old).Finish(), 0);
    const std::string old = Read(dir / "old.zip");

    struct Mode {
        const char* what;
        std::vector<std::string> args;
        bool linked;
    } modes[] = {
        {"grow in place", {"add", "-0", "-j", "-g", "old.zip", "src/big.bin"}, false},
        {"copy-over", {"add", "-0", "-j", "old.zip", "src/big.bin"}, true},
        {"plain add", {"add", "-0", "-j", "old.zip", "src/big.bin"}, false},
    };
    constexpr int kTrials = 6;
    for (const Mode& m : modes) {
        auto reset = [&] {
            for (const auto& e : fs::directory_iterator(dir.path()))
                if (e.is_regular_file()) fs::remove(e.path());
            Write(dir / "old.zip", old);
            if (m.linked) fs::create_hard_link(dir / "old.zip", dir / "link.zip");
        };
        reset();
        const auto t0 = Clock::now();
        ASSERT_EQ(Start(dir.path(), m.args).Finish(), 0) << m.what;
        const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0);
        ASSERT_EQ(Outcome(dir / "old.zip", old_names, new_names), "new") << m.what;
        std::map<std::string, int> seen;
        for (int trial = 0; trial < kTrials; ++trial) {
            reset();
            // Moments spread over the whole run, the last ones near its end.
            const auto at = whole * (trial + 0.5) / kTrials;
            kx::test::BackgroundRun add = Start(dir.path(), m.args);
            std::this_thread::sleep_for(at);
            kill(add.pid(), SIGKILL);
            add.Finish();
            const bool python_added = PythonAdds(dir / "old.zip");
            std::vector<std::string> old_after = old_names, new_after = new_names;
            if (python_added) {
                old_after.push_back("py.txt");
                new_after.push_back("py.txt");
            }
            auto next = RunCommand({ProgramPath("kestrix").string(), "test", "old.zip"}, "", {}, dir.path());
            EXPECT_EQ(next.exit_code, 0) << m.what << " killed after " << at.count() << " us\n"
                                         << next.output.substr(0, 2000);
            // Python added to a grow that had finished, or to the old archive
            // it found in a half-grown file, or, finding none, appended an
            // archive of its own: what it wrote is kept, and so is the
            // journal, for the user to see.
            if (fs::exists(JournalPath((dir / "old.zip").string()))) {
                EXPECT_TRUE(python_added) << m.what;
                EXPECT_NE(next.output.find("it is kept as it is"), std::string::npos) << next.output;
                const std::string kept = Outcome(dir / "old.zip", old_after, new_after);
                EXPECT_TRUE(kept == "old" || kept == "new" || Outcome(dir / "old.zip", {"py.txt"}, {}) == "old")
                    << m.what << ": " << kept;
                ++seen["kept"];
                continue;
            }
            std::string outcome = Outcome(dir / "old.zip", old_after, new_after);
            EXPECT_TRUE(outcome == "old" || outcome == "new") << m.what << " killed after " << at.count() << " us: "
                                                              << outcome;
            if (m.linked) {
                EXPECT_EQ(fs::hard_link_count(dir / "old.zip"), 2u) << m.what;
            }
            ++seen[outcome + (python_added ? "+py" : "")];
        }
        std::printf("%s, %d kills over %lld us: %d old, %d new, %d old+py, %d new+py, %d kept with their journal\n",
                    m.what, kTrials, static_cast<long long>(whole.count()), seen["old"], seen["new"], seen["old+py"],
                    seen["new+py"], seen["kept"]);
    }
}

}  // namespace
}  // namespace kx::zip::test
