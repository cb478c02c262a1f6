// What the program was asked to do on its command line.
#pragma once

#include <string>
#include <vector>

namespace kx::app {

inline constexpr const char* kPellamUsage =
    "usage: pellam [--] [FILE]\n"
    "       pellam -setup\n"
    "Kestrix, the archive manager: opens FILE (a ZIP archive, an encrypted \".kxe\"\n"
    "file or any other file, whose signature is checked) in its window, or starts\n"
    "with an empty window or the Unzip Wizard.\n"
    "\n"
    "  --          ends the options: the next argument is the file, whatever it begins with\n"
    "  -setup      register the file types and the desktop files, open the welcome page, end\n"
    "  /p FILE     open FILE (the print command of the file-type registration)\n"
    "  --help      show this help and end\n"
    "  --version   show the version and end\n"
    "\n"
    "A relative FILE is taken in the folder pellam was started from.\n";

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
// Everything after "--" is a file name, whatever it begins with.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// A relative file argument taken in `start_dir`, the folder the user
// started from (start-up later moves into the last session's folder).
std::string FileFromStartFolder(const std::string& file, const std::string& start_dir);

// The program's arguments as the bytes it was given: the toolkit's own
// copy holds text of its string type, which cannot carry every byte.
void KeepRawArguments(int argc, const char* const* argv);
// Those arguments without the program name; empty when none were kept.
const std::vector<std::string>& RawArguments();

// The file with a launcher shortcut replaced by its target (unchanged when
// it is no shortcut or cannot be read).
std::string ResolveFileArgument(const std::string& file);

// How the Unzip Wizard would start: 1 at its open page (no file), 2 with a
// ".zip" file (any case), 0 not at all.
int StartMode(const CommandLine& cl, const std::string& resolved_file);

}  // namespace kx::app
