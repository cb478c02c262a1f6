// Starting other programs: always with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace kx::platform {

// Finds `name` on PATH (or takes it as it is when it holds a "/"); "" when absent.
std::string FindProgram(const std::string& name);

// Starts argv[0] in `folder` (the current folder when empty), detached: it is
// not waited for and leaves no zombie. Returns 0, or the errno of the failed
// start (exec errors included).
int SpawnDetached(const std::vector<std::string>& argv, const std::string& folder = {});

// Runs argv[0] to its end and collects its standard output; -1 when it could
// not start, else its exit status.
int RunAndCapture(const std::vector<std::string>& argv, std::string& output);

// Splits a command-line parameter text into arguments: blanks separate them,
// double quotes group blanks into one argument and are dropped. A double
// quote is kept as a character when a backslash stands before it; 2n
// backslashes before a double quote are n backslashes, other backslashes
// are plain characters. (QuoteArgument makes such a text.)
std::vector<std::string> SplitArguments(const std::string& text);

// One argument as SplitArguments reads it back: unchanged unless it holds a
// blank, a tab or a double quote (or is empty), else in double quotes.
std::string QuoteArgument(const std::string& argument);

}  // namespace kx::platform
