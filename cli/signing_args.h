// Argument handling the signing commands share: one FILE, "-o OUT",
// "--passphrase-file FILE", and each command's own options.
#pragma once
#include <functional>
#include <string>

#include "cli/secret_input.h"

namespace kx::cli {

// Prints "kestrix: " + message to standard error; returns kExitUsage.
int UsageError(const std::string& message);

struct SigningArgs {
    std::string file;   // the one operand
    std::string out;    // -o
    SecretSource secrets;
};

// `option(arg, &i)` handles a command's own option at argv[i] (advancing i
// past a value it takes) and returns false for one it does not know.
// False with *error set for an unknown option, a missing value or a second FILE.
bool ParseSigningArgs(int argc, char** argv, const char* command, SigningArgs* args,
                      const std::function<bool(const std::string& arg, int* i)>& option, std::string* error);

}  // namespace kx::cli
