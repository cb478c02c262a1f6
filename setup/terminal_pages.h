// The setup's pages and progress on a terminal, for when no display is
// available: the same texts, the folder typed on a line, the options and
// the buttons answered by letter.
#pragma once

#include <cstdio>

#include "platform/prompter.h"
#include "setup/payload.h"
#include "setup/setup_pages.h"

namespace kx::setup {

class TerminalPages : public SetupPagesForm {
public:
    explicit TerminalPages(std::FILE* in = stdin, std::FILE* out = stdout) : in_(in), out_(out) {}
    PageChoice Welcome(std::string& folder) override;
    PageChoice Options(const std::string& folder, bool& desktop, bool& start_menu) override;
    PageChoice Summary(const std::string& folder, const SummaryLines& lines) override;

private:
    bool ReadLine(std::string& line);  // false at the end of the input
    PageChoice Choose(bool back, const char* next_label);
    bool YesNo(const std::string& question, bool current);
    std::FILE* in_;
    std::FILE* out_;
};

// Progress as lines: the title once, then each file.
class TerminalProgress : public PayloadProgress {
public:
    explicit TerminalProgress(std::FILE* out = stdout) : out_(out) {}
    void Open(const std::string& title, const std::string& text) override;
    void SetEntry(const std::string& text) override;

private:
    std::FILE* out_;
};

// For "--yes": every question takes Yes (or its only button) and every text
// is printed, so a script sees what happened.
class YesPrompter : public platform::Prompter {
public:
    explicit YesPrompter(std::FILE* out = stdout) : out_(out) {}
    platform::PromptAnswer Ask(const platform::Prompt& prompt) override;

private:
    std::FILE* out_;
};

}  // namespace kx::setup
