#include "setup/terminal_pages.h"

#include <cctype>

namespace kx::setup {

namespace pf = kx::platform;

namespace {
// The dialogs' texts name buttons with their "&" mnemonic markers; a terminal shows none.
std::string Plain(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '&' && p[1] != '&') continue;
        if (*p == '&') ++p;
        out += *p;
    }
    return out;
}
}  // namespace

bool TerminalPages::ReadLine(std::string& line) {
    line.clear();
    // An int, so that EOF stays distinct from every character value.
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') line += char(c);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A last line without a newline still counts: "c" and then the end gives true, and the next
    // call gives false.
    return c != EOF || !line.empty();
}

// Enter takes Next (Finish); the end of the input is Cancel, as closing the window.
PageChoice TerminalPages::Choose(bool back, const char* next_label) {
    while (true) {
        std::fprintf(out_, "[%c] %s  %s[c] Cancel  (Enter: %s) > ", std::tolower(next_label[0]), next_label,
                     back ? "[b] < Back  " : "", next_label);
        std::fflush(out_);
        std::string line;
        if (!ReadLine(line)) {
            std::fputc('\n', out_);
            return PageChoice::Cancel;
        }
        const char c = line.empty() ? std::tolower(next_label[0]) : char(std::tolower(line[0]));
        // Only an empty line or a single letter is accepted, so "next" asks again, as does "b"
        // where there is no Back.
        if (line.size() <= 1 && c == std::tolower(next_label[0])) return PageChoice::Next;
        if (line.size() <= 1 && c == 'c') return PageChoice::Cancel;
        if (line.size() <= 1 && back && c == 'b') return PageChoice::Back;
    }
}

bool TerminalPages::YesNo(const std::string& question, bool current) {
    while (true) {
        std::fprintf(out_, "%s [%s] > ", question.c_str(), current ? "Y/n" : "y/N");
        std::fflush(out_);
        std::string line;
        // The end of the input keeps the current value here; the Choose that follows on the page
        // meets the same end and cancels.
        if (!ReadLine(line) || line.empty()) return current;
        const char c = char(std::tolower(line[0]));
        if (c == 'y') return true;
        if (c == 'n') return false;
    }
}

PageChoice TerminalPages::Welcome(std::string& folder) {
    std::fprintf(out_, "\n%s\n\n%s\n\n%s\n\n%s\n%s\n", PageTitle().c_str(), WelcomeText().c_str(), kWelcomeHowText, kFolderHelpText,
                 kFolderLabel);
    std::fprintf(out_, "[%s] > ", folder.c_str());
    std::fflush(out_);
    std::string line;
    if (!ReadLine(line)) {
        std::fputc('\n', out_);
        return PageChoice::Cancel;
    }
    if (!line.empty()) folder = line;
    return Choose(false, "Next >");
}

PageChoice TerminalPages::Options(const std::string& folder, bool& desktop, bool& start_menu) {
    std::fprintf(out_, "\n%s\n\n%s\n%s\n    %s\n2) %s\n", PageTitle().c_str(), kOptionsText, kOptionsFolder, folder.c_str(),
                 kOptionsSubmenu);
    desktop = YesNo(std::string("3) ") + kOptionsDesktop, desktop);
    start_menu = YesNo(std::string("4) ") + kOptionsStartMenu, start_menu);
    std::fprintf(out_, "\n%s\n", kOptionsHowText);
    return Choose(true, "Next >");
}

PageChoice TerminalPages::Summary(const std::string& folder, const SummaryLines& lines) {
    std::fprintf(out_, "\n%s\n\n%s\n%s\n    %s\n*  %s\n", PageTitle().c_str(), Plain(kSummaryText).c_str(), kSummaryFolder, folder.c_str(),
                 kOptionsSubmenu);
    for (const std::string* l : {&lines.line1006, &lines.line1007})
        if (!l->empty()) std::fprintf(out_, "%s\n", l->c_str());
    std::fprintf(out_, "\n%s\n", kSummaryHowText);
    return Choose(true, "Finish");
}

void TerminalProgress::Open(const std::string& title, const std::string& text) {
    std::fprintf(out_, "%s\n%s\n", title.c_str(), text.c_str());
}

void TerminalProgress::SetEntry(const std::string& text) {
    std::fprintf(out_, "  %s\n", text.c_str());
    std::fflush(out_);
}

pf::PromptAnswer YesPrompter::Ask(const pf::Prompt& prompt) {
    const std::vector<pf::PromptAnswer> buttons = pf::ButtonAnswers(prompt.buttons);
    pf::PromptAnswer answer = buttons.front();
    for (pf::PromptAnswer b : buttons)
        if (b == pf::PromptAnswer::Yes) answer = b;
    std::fprintf(out_, "%s\n%s\n", prompt.title.c_str(), prompt.text.c_str());
    if (buttons.size() > 1) std::fprintf(out_, "(answered: %s)\n", pf::AnswerCaption(answer).c_str());
    std::fflush(out_);
    return answer;
}

}  // namespace kx::setup
