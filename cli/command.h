// The `kestrix` subcommand registry. Each cmd_*.cpp defines one or more
// commands and registers them with KX_CLI_COMMAND; main.cpp dispatches.
#pragma once

namespace kx::cli {

// Exit statuses shared by every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitCheckFailed = 1;  // bad CRC, signature not valid, distrusted signer, HTTP status >= 300
constexpr int kExitUsage = 2;        // usage and input errors

struct Command {
    const char* name;     // "list"
    const char* summary;  // one line for `kestrix --help`
    const char* help;     // full text for `kestrix NAME --help`: usage line and every option
    int (*run)(int argc, char** argv);  // argv[0] is the command name
};

void RegisterCommand(const Command& command);

struct CommandRegistrar {
    explicit CommandRegistrar(const Command& command) { RegisterCommand(command); }
};

}  // namespace kx::cli

#define KX_CLI_CONCAT2(a, b) a##b
#define KX_CLI_CONCAT(a, b) KX_CLI_CONCAT2(a, b)
// KX_CLI_COMMAND({"list", "summary", "help text", &RunList});
#define KX_CLI_COMMAND(...) \
    static ::kx::cli::CommandRegistrar KX_CLI_CONCAT(kx_cli_registrar_, __LINE__)(::kx::cli::Command __VA_ARGS__)
