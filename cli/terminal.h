// Terminal helpers shared by the subcommands: a one-line progress display
// that only draws on a terminal, and byte figures for it.
#pragma once
#include <signal.h>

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

// While alive, the first Ctrl+C, hang-up or termination request calls `on_interrupt`
// (which sets the running operation's abort flag, so it cleans up) instead of
// ending the program; a second one ends it, for a call that never looks at its
// flag. Interrupted waits are not restarted, so a blocking call wakes at once.
class InterruptGuard {
public:
    explicit InterruptGuard(void (*on_interrupt)(int));
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
private:
    struct sigaction previous_int_ {}, previous_term_ {}, previous_hup_ {};
};

// What the engine did about an archive update cut short, on standard error
// as "kestrix: TEXT" (names shown with control characters made visible).
void ReportArchiveRecovery(const std::string& text);

// A wait for an archive another program is using, said once per text on
// standard error as "kestrix: TEXT (Ctrl+C stops waiting)".
void ReportArchiveWait(const std::string& text);

// "12.3 MB" style figure for progress lines.
std::string FormatBytes(uint64_t bytes);

}  // namespace kx::cli
