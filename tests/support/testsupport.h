// Helpers every test binary may use: where the sources and built programs
// are, throw-away folders, whole files, and running a real process.
#pragma once
#include <filesystem>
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

struct CommandResult {
    int exit_code = -1;   // the exit status, or 128 + signal number
    std::string output;   // standard output and standard error together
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
