/*
 * Writes status text to standard error and lets a running command be interrupted. ProgressLine
 * redraws one line in place until Done or its destructor ends it. Each archive message function
 * keeps its own set of texts already said, for the life of the process. InterruptGuard installs
 * its handlers on construction and puts the former ones back on destruction.
 */
#include "cli/terminal.h"

#include <unistd.h>

#include <cstdio>
#include <set>

#include "platform/visible_text.h"

namespace kx::cli {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

void ReportArchiveRecovery(const std::string& text) {
    // Said once, though both the start of a command and the engine may find it.
    static std::set<std::string> said;
    if (!said.insert(text).second) return;
    std::fprintf(stderr, "kestrix: %s\n", platform::VisibleText(text).c_str());
    std::fflush(stderr);
}

void ReportArchiveWait(const std::string& text) {
    static std::set<std::string> said;
    if (!said.insert(text).second) return;
    std::fprintf(stderr, "kestrix: %s (Ctrl+C stops waiting)\n", platform::VisibleText(text).c_str());
    std::fflush(stderr);
}

ProgressLine::ProgressLine() : active_(IsTerminal(STDERR_FILENO)) {}

ProgressLine::~ProgressLine() { Done(); }

void ProgressLine::Show(const std::string& text) {
    if (!active_) return;
    // \r returns to the line start, \033[K clears what a longer earlier text left.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::Done() {
    // Clearing drawn_ makes a repeated call do nothing, so the destructor adds no second newline
    // after an explicit Done.
    if (active_ && drawn_) std::fputc('\n', stderr);
    drawn_ = false;
}

InterruptGuard::InterruptGuard(void (*on_interrupt)(int)) {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    // The reset is per signal: once one is delivered, its repeat gets the default action. Leaving
    // out SA_RESTART is what lets blocking calls return early.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_int_);
    sigaction(SIGTERM, &action, &previous_term_);
    sigaction(SIGHUP, &action, &previous_hup_);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &previous_int_, nullptr);
    sigaction(SIGTERM, &previous_term_, nullptr);
    sigaction(SIGHUP, &previous_hup_, nullptr);
}

std::string FormatBytes(uint64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int u = 0;
    // 1536 bytes give 1.5 KB. The bound on u keeps larger values in TB instead of running past the
    // table.
    while (v >= 1024.0 && u < 4) {
        v /= 1024.0;
        ++u;
    }
    char buf[32];
    if (u == 0)
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

}  // namespace kx::cli
