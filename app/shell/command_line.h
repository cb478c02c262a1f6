// What the program was asked to do on its command line.
#pragma once

#include <string>
#include <vector>

namespace kx::app {

enum class ShellCommand {
    New,       // no file: an empty document
    OpenFile,  // a file to open
    Print,     // "/p FILE" or "/pt FILE PRINTER DRIVER PORT" from the file-type registration
};

struct CommandLine {
    bool setup = false;  // the whole command line is "-setup", in any case
    ShellCommand command = ShellCommand::New;
    std::string file;    // OpenFile, Print: the file argument as given
};

// `args` excludes the program name. Options begin with "-" or "/" and are
// recognised by name only (a path such as "/home/x.zip" is a file);
// unknown options are ignored; the first other argument is the file.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The file with a launcher shortcut replaced by its target (unchanged when
// it is no shortcut or cannot be read).
std::string ResolveFileArgument(const std::string& file);

// How the Unzip Wizard would start: 1 at its open page (no file), 2 with a
// ".zip" file (any case), 0 not at all.
int StartMode(const CommandLine& cl, const std::string& resolved_file);

}  // namespace kx::app
