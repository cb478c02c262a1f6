#include "app/shell/command_line.h"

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
    bool print = false;
    for (const std::string& a : args) {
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
