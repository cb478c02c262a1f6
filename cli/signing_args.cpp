/*
 * Walks a signing command's arguments once, left to right, and sorts them into the operand, the -o
 * value, the secret source and whatever the command's own callback accepts. The first problem
 * stops the walk with a message in *error, which suits UsageError.
 */
#include "cli/signing_args.h"

#include <cstdio>

#include "cli/command.h"

namespace kx::cli {

int UsageError(const std::string& message) {
    std::fprintf(stderr, "kestrix: %s\n", message.c_str());
    return kExitUsage;
}

bool ParseSigningArgs(int argc, char** argv, const char* command, SigningArgs* args,
                      const std::function<bool(const std::string& arg, int* i)>& option, std::string* error) {
    bool options_done = false;  // after "--" every argument is a file name
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!options_done && a == "--") {
            options_done = true;
        } else if (options_done) {
            if (!args->file.empty()) {
                *error = std::string(command) + ": one FILE only";
                return false;
            }
            args->file = a;
        } else if (TakeSecretOption(argc, argv, &i, &args->secrets, error)) {
            // TakeSecretOption also returns true when its value is missing, so *error tells the
            // two cases apart and must be empty on entry.
            if (!error->empty()) return false;
        } else if (a == "-o" && i + 1 < argc) {
            args->out = argv[++i];
        } else if (option && option(a, &i)) {
        } else if (a.size() > 1 && a[0] == '-') {
            *error = std::string(command) + ": unknown option " + a;
            return false;
        } else if (args->file.empty()) {
            args->file = a;
        } else {
            *error = std::string(command) + ": one FILE only";
            return false;
        }
    }
    // args->file may still be empty here; a missing FILE is for the caller to notice.
    return true;
}

}  // namespace kx::cli
