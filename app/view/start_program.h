// Starting what the user asked to see or run: StartProgram opens a file with
// its program (or starts a named program with the file), falling back to a
// viewer when the file type has no program, and explains a failure with the
// probable cause of the shell's result number.
#pragma once
#include <functional>
#include <string>

namespace kx::app {

// The shell's "open" (platform::ShellOpen's shape); tests give their own.
using ShellOpener = std::function<int(const std::string& verb, const std::string& file,
                                      const std::string& parameters, const std::string& folder)>;

enum StartMode : int {
    kStartWithAssociation = 0,  // open `file` by its type, never as a program; `program` when it has none
    kStartWithProgram = 1,      // start `program` with `file` as its parameter
    kStartAsProgram = 2,        // run `file` itself (what the user asked to run)
};

// A file name as one parameter: wrapped in double quotes when it holds a
// blank and does not already begin with one.
std::string QuotedParameter(const std::string& file);

// The "Probable cause: ..." text of a shell result of 32 or less.
std::string ProbableCause(int shellResult);
// The whole failure message StartProgram shows.
std::string StartProgramFailureText(int shellResult);

// Opens or starts as `mode` says, with `folder` as the working folder, and
// shows the failure message (titled "Kestrix"; task-modal when `ownerless`,
// the Unzip Wizard's case) when the shell reports one. Returns the final
// shell result (above 32 is success).
int StartProgram(const std::string& file, const std::string& folder, const std::string& program, int mode,
                 bool ownerless = false, const ShellOpener& open = {});

}  // namespace kx::app
