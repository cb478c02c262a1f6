#include "app/shell/command_line.h"

#include "platform/folders.h"
#include "platform/shortcuts.h"
#include "platform/text.h"

namespace kx::app {

namespace pf = kx::platform;

namespace {
bool IsOption(const std::string& a, const char* name) {
    return a.size() > 1 && (a[0] == '-' || a[0] == '/') && pf::EqualsNoCase(a.substr(1), name);
}
}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    std::string whole;
    for (size_t i = 0; i < args.size(); ++i) whole += (i ? " " : "") + args[i];
    if (pf::EqualsNoCase(whole, "-setup")) {
        cl.setup = true;
        return cl;
    }
    bool print = false, options_done = false;
    for (const std::string& a : args) {
        if (options_done) {
            if (cl.file.empty() && !a.empty()) cl.file = a;
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        if (IsOption(a, "p") || IsOption(a, "pt")) {
            print = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-') continue;  // other options do not apply here
        if (cl.file.empty() && !a.empty()) cl.file = a;
    }
    if (!cl.file.empty()) cl.command = print ? ShellCommand::Print : ShellCommand::OpenFile;
    return cl;
}

std::string FileFromStartFolder(const std::string& file, const std::string& start_dir) {
    if (file.empty() || file[0] == '/' || start_dir.empty()) return file;
    return pf::WithSlash(start_dir) + file;
}

namespace {
std::vector<std::string>& KeptArguments() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

void KeepRawArguments(int argc, const char* const* argv) {
    KeptArguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

const std::vector<std::string>& RawArguments() { return KeptArguments(); }

std::string ResolveFileArgument(const std::string& file) {
    std::string target;
    if (pf::IsShortcutPath(file) && pf::ResolveShortcut(file, target)) return target;
    return file;
}

int StartMode(const CommandLine& cl, const std::string& resolved_file) {
    switch (cl.command) {
    case ShellCommand::New: return 1;
    case ShellCommand::OpenFile: return pf::EndsWithNoCase(resolved_file, ".zip") ? 2 : 0;
    case ShellCommand::Print: return 0;
    }
    return 0;
}

}  // namespace kx::app
