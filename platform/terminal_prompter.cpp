/*
 * Puts a prompt on a text stream and reads lines until one of them settles it.
 * TerminalPrompter::Ask takes the buttons and the default from the shared prompt helpers, prints
 * the question once and repeats only the line of choices after an answer it does not know. A line
 * is trimmed and compared with the buttons' letters and captions, so what is offered and what is
 * accepted both come from AnswerLetter and AnswerCaption.
 */
#include "platform/terminal_prompter.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace kx::platform {

namespace {

// Shown beside the title, as the icon is beside the text in a window.
const char* IconWord(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Information: return " (information)";
    case PromptIcon::Question: return " (question)";
    case PromptIcon::Warning: return " (warning)";
    case PromptIcon::Error: return " (stop)";
    case PromptIcon::None: break;
    }
    return "";
}

// Reads one line of any length; false at the end of the input.
bool ReadAnswerLine(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = std::getc(in)) != EOF && c != '\n') line += static_cast<char>(c);
    // Text that ends without a line feed still counts as an answer; only the following call
    // reports the end of the input.
    return c != EOF || !line.empty();
}

bool SameLetters(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::string::size_type i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::string Trimmed(const std::string& s) {
    const char* blanks = " \t\r";
    std::string::size_type b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    // For " yes\r" the first kept index is 1 and the last 3, so 3 - 1 + 1 = 3 characters remain.
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

char AnswerLetter(PromptAnswer answer) {
    const char* label = AnswerLabel(answer);
    const char* mark = std::strchr(label, '&');
    // "&Yes" gives y and "Sa&ve" gives v; with nothing after the mark the first character is used.
    char letter = mark && mark[1] ? mark[1] : label[0];
    return static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
}

PromptAnswer TerminalPrompter::Ask(const Prompt& prompt) {
    const std::vector<PromptAnswer> buttons = ButtonAnswers(prompt.buttons);
    const PromptAnswer def = DefaultAnswer(prompt);

    std::string choices;
    for (PromptAnswer b : buttons) choices += std::string("[") + AnswerLetter(b) + "] " + AnswerCaption(b) + "  ";
    choices += "(Enter: " + AnswerCaption(def) + ") > ";

    std::fprintf(out_, "\n%s%s\n%s\n", prompt.title.c_str(), IconWord(prompt.icon), prompt.text.c_str());
    std::string line;
    for (;;) {
        std::fputs(choices.c_str(), out_);
        std::fflush(out_);
        if (!ReadAnswerLine(in_, line)) {
            std::fputc('\n', out_);
            std::fflush(out_);
            PromptAnswer dismissed = DismissAnswer(prompt);
            return dismissed != PromptAnswer::None ? dismissed : def;
        }
        const std::string answer = Trimmed(line);
        if (answer.empty()) return def;
        // Buttons are tried in order, so if two shared a letter the first would win.
        for (PromptAnswer b : buttons)
            if (SameLetters(answer, std::string(1, AnswerLetter(b))) || SameLetters(answer, AnswerCaption(b))) return b;
    }
}

}  // namespace kx::platform
