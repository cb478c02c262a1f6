// Helpers every test binary may use: where the sources and built programs
// are, throw-away folders, whole files, waiting for a file, and running a
// real process.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kx::test {

std::filesystem::path SourceDir();                    // the repository
std::filesystem::path BinaryDir();                    // this build's folder
std::filesystem::path ProgramPath(const std::string& name);  // a built program, e.g. "kestrix"
std::filesystem::path FixturePath(const std::string& relative);  // tests/data/<relative>

// A fresh folder under $TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
private:
    std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& data);

// Waits until `path` exists, woken by the folder's changes rather than
// polling; `limit` only bounds a wait for a file that never comes. True when
// it came. A file that a test waits for is written whole before it appears
// (WriteThenRename), so it can be read at once.
bool WaitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit = std::chrono::seconds(60));
// Waits until `done()` holds, asking again each time a file in `folder` is
// made, renamed into it, written or closed. True when it came to hold.
bool WaitInFolder(const std::filesystem::path& folder, const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(60));

// `text` quoted for /bin/sh.
std::string ShellQuote(const std::string& text);
// A shell command that runs `command` with its standard output written to
// `path.tmp` and renamed to `path` when it is done.
std::string WriteThenRename(const std::string& command, const std::filesystem::path& path);
// A stand-in program: a shell script at `program` that writes its arguments,
// one a line, to `record` (through WriteThenRename).
void WriteRecordingProgram(const std::filesystem::path& program, const std::filesystem::path& record);

// A display of its own (an Xvfb server), for a test that needs the keyboard
// focus or presses keys: no other test's windows can take them there. The
// server ends with this object, or with the thread that made it.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::string& screen = "1024x768x24");
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    const std::string& name() const { return name_; }  // ":N", or "" when it did not start

private:
    int pid_ = -1;
    int display_fd_ = -1;
    std::string name_;
};

struct CommandResult {
    int exit_code = -1;   // the exit status, or 128 + signal number
    std::string output;   // standard output and standard error together
};

// A program started and left running in `dir`, its standard output and
// error written to `output` (thrown away when empty); killed if it is still
// running when this goes.
class BackgroundRun {
public:
    BackgroundRun(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                  const std::filesystem::path& output = {});
    ~BackgroundRun();
    BackgroundRun(BackgroundRun&& other) noexcept;
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;
    BackgroundRun& operator=(BackgroundRun&&) = delete;

    pid_t pid() const { return pid_; }
    const std::filesystem::path& output() const { return output_; }
    // Not ended yet (an ended run is left for Finish to collect).
    bool Running() const;
    // Waits for the end: the exit code, or 128 + the signal that ended it.
    int Finish();

private:
    pid_t pid_ = -1;
    std::filesystem::path output_;
};

// Runs argv[0] (searched on PATH) with the given standard input; no shell.
// `env` entries ("NAME=value") are added to the environment, replacing
// inherited ones of the same name; `cwd` is the
// working folder when not empty.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::vector<std::string>& env = {},
                         const std::filesystem::path& cwd = {});

// Runs a Python 3 snippet (python3 -c) with extra arguments in sys.argv[1:].
CommandResult RunPython(const std::string& code, const std::vector<std::string>& args = {});

bool HaveProgram(const std::string& name);  // on PATH

}  // namespace kx::test
