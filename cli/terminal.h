// Terminal helpers shared by the subcommands: a one-line progress display
// that only draws on a terminal, and byte figures for it.
#pragma once
#include <cstdint>
#include <string>

namespace kx::cli {

bool IsTerminal(int fd);

// Redraws one status line on standard error when it is a terminal; silent otherwise.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    void Show(const std::string& text);
    void Done();  // ends the line so later output starts on a fresh one
private:
    bool active_;
    bool drawn_ = false;
};

// "12.3 MB" style figure for progress lines.
std::string FormatBytes(uint64_t bytes);

}  // namespace kx::cli
