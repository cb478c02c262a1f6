// kestrix: the engine and the signatures for scripts and terminal users.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command.h"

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
    std::fprintf(out, "\n'kestrix COMMAND --help' describes a command's options.\n");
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
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return kExitOk;
    }
    for (const Command& c : Commands()) {
        if (name != c.name) continue;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--help") == 0) {
                std::fputs(c.help, stdout);
                return kExitOk;
            }
        }
        return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "kestrix: unknown command '%s'\n\n", name.c_str());
    PrintOverview(stderr);
    return kExitUsage;
}
