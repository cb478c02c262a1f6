// kestrix: the engine and the signatures for scripts and terminal users.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/command.h"
#include "cli/terminal.h"
#include "platform/program_info.h"
#include "platform/registry.h"
#include "zip/host_files.h"
#include "zip/replace_journal.h"

namespace kx::cli {
namespace {

std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

void PrintOverview(FILE* out) {
    std::fprintf(out, "usage: kestrix COMMAND [OPTIONS] [ARGS]\n\ncommands:\n");
    std::vector<Command> sorted = Commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const Command& c : sorted) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'kestrix COMMAND --help' describes a command's options; "
                      "'kestrix --version' shows the version.\n");
}

// Every file a command names that has an update cut short (a journal
// beside it) is put right before the command runs, whatever the command.
void RecoverNamedArchives(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (lstat(kx::zip::JournalPath(kx::zip::ResolveLinks(argv[i])).c_str(), &st) != 0) continue;
        const kx::zip::Recovery r = kx::zip::RecoverArchive(argv[i]);
        if (r.outcome != kx::zip::Recovery::Outcome::kNone) ReportArchiveRecovery(r.message);
    }
}

}  // namespace

void RegisterCommand(const Command& command) { Commands().push_back(command); }

}  // namespace kx::cli

int main(int argc, char** argv) {
    using namespace kx::cli;
    if (argc < 2) {
        PrintOverview(stderr);
        return kExitUsage;
    }
    std::string name = argv[1];
    if (name == "--version" && argc == 2) {
        std::fputs(kx::platform::VersionText("kestrix").c_str(), stdout);
        return kExitOk;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return kExitOk;
    }
    for (const Command& c : Commands()) {
        if (name != c.name) continue;
        for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
            if (std::strcmp(argv[i], "--help") == 0) {
                std::fputs(c.help, stdout);
                return kExitOk;
            }
        }
        // A setting that could not be stored fails the command, whatever it
        // printed: a failure to store is an input error.
        std::vector<std::string> store_failures;
        kx::platform::SetRegistryWriteFailureReporter([&](const std::string& message) {
            if (std::find(store_failures.begin(), store_failures.end(), message) != store_failures.end()) return;
            store_failures.push_back(message);
            std::fprintf(stderr, "kestrix: %s\n", message.c_str());
        });
        RecoverNamedArchives(argc - 2, argv + 2);
        int status = c.run(argc - 1, argv + 1);
        kx::platform::SetRegistryWriteFailureReporter({});
        return store_failures.empty() ? status : kExitUsage;
    }
    std::fprintf(stderr, "kestrix: unknown command '%s'\n\n", name.c_str());
    PrintOverview(stderr);
    return kExitUsage;
}
