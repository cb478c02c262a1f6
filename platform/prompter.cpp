#include "platform/prompter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kx::platform {

std::vector<PromptAnswer> ButtonAnswers(PromptButtons buttons) {
    using A = PromptAnswer;
    switch (buttons) {
    case PromptButtons::Ok: return {A::Ok};
    case PromptButtons::OkCancel: return {A::Ok, A::Cancel};
    case PromptButtons::YesNo: return {A::Yes, A::No};
    case PromptButtons::YesNoCancel: return {A::Yes, A::No, A::Cancel};
    case PromptButtons::RetryCancel: return {A::Retry, A::Cancel};
    case PromptButtons::AbortRetryIgnore: return {A::Abort, A::Retry, A::Ignore};
    }
    // Reached only by a value outside the enumeration; the list is never empty, so DefaultAnswer
    // can call front().
    return {A::Ok};
}

namespace {
bool HasButton(const Prompt& p, PromptAnswer a) {
    std::vector<PromptAnswer> all = ButtonAnswers(p.buttons);
    return std::find(all.begin(), all.end(), a) != all.end();
}
}  // namespace

PromptAnswer DefaultAnswer(const Prompt& prompt) {
    // A default that is not among the buttons is ignored: Cancel on a YesNo prompt gives Yes, the
    // first button.
    if (prompt.default_answer != PromptAnswer::None && HasButton(prompt, prompt.default_answer))
        return prompt.default_answer;
    return ButtonAnswers(prompt.buttons).front();
}

PromptAnswer DismissAnswer(const Prompt& prompt) {
    if (HasButton(prompt, PromptAnswer::Cancel)) return PromptAnswer::Cancel;
    if (prompt.buttons == PromptButtons::Ok) return PromptAnswer::Ok;
    if (prompt.buttons == PromptButtons::YesNo) return PromptAnswer::No;
    // Left for AbortRetryIgnore, where no button stands for closing the box.
    return PromptAnswer::None;
}

const char* AnswerLabel(PromptAnswer answer) {
    switch (answer) {
    case PromptAnswer::Ok: return "OK";
    case PromptAnswer::Cancel: return "Cancel";
    case PromptAnswer::Abort: return "&Abort";
    case PromptAnswer::Retry: return "&Retry";
    case PromptAnswer::Ignore: return "&Ignore";
    case PromptAnswer::Yes: return "&Yes";
    case PromptAnswer::No: return "&No";
    case PromptAnswer::None: break;
    }
    return "";
}

namespace {
// Characters, not bytes: continuation bytes of UTF-8 do not count.
size_t Characters(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}
}  // namespace

std::string WrapMessageText(const std::string& text, size_t width) {
    std::string out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        while (Characters(line) > width) {
            // The last blank with no more than `width` before it; else the first blank.
            size_t cut = line.find(' ');
            for (size_t i = cut; i != std::string_view::npos && Characters(line.substr(0, i)) <= width;
                 i = line.find(' ', i + 1))
                cut = i;
            if (cut == std::string_view::npos) break;
            out.append(line.substr(0, cut));
            out += '\n';
            line.remove_prefix(cut + 1);
        }
        out.append(line);
        if (end == text.size()) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::string AnswerCaption(PromptAnswer answer) {
    std::string caption;
    for (const char* c = AnswerLabel(answer); *c; ++c)
        if (*c != '&') caption += *c;
    return caption;
}

namespace {

// Without a window or terminal form nobody can answer: say what was asked
// and take the default, which for questions that could lose work is No or Cancel.
class FallbackPrompter : public Prompter {
public:
    PromptAnswer Ask(const Prompt& p) override {
        PromptAnswer a = DefaultAnswer(p);
        std::fprintf(stderr, "%s: %s [%s]\n", p.title.c_str(), p.text.c_str(), AnswerCaption(a).c_str());
        return a;
    }
};

FallbackPrompter g_fallback;
Prompter* g_current = nullptr;

}  // namespace

Prompter& CurrentPrompter() { return g_current ? *g_current : g_fallback; }
void SetCurrentPrompter(Prompter* prompter) { g_current = prompter; }

// Scopes must end in the reverse order of their start, as each one puts back the pointer it found.
ScopedPrompter::ScopedPrompter(Prompter& prompter) : previous_(g_current) { g_current = &prompter; }
ScopedPrompter::~ScopedPrompter() { g_current = previous_; }

PromptAnswer Ask(const std::string& text, const std::string& title, PromptButtons buttons, PromptIcon icon,
                 PromptAnswer default_answer) {
    // `task_modal` keeps its default of false; a caller that needs it fills in a Prompt itself.
    Prompt p;
    p.text = text;
    p.title = title;
    p.buttons = buttons;
    p.icon = icon;
    p.default_answer = default_answer;
    return CurrentPrompter().Ask(p);
}

ScriptedPrompter::ScriptedPrompter(FailureHandler on_failure) : on_failure_(std::move(on_failure)) {}

ScriptedPrompter& ScriptedPrompter::Then(PromptAnswer answer) {
    answers_.push_back(answer);
    return *this;
}

PromptAnswer ScriptedPrompter::Ask(const Prompt& prompt) {
    // Recorded before the checks, so questions that fail are listed in asked() too.
    asked_.push_back(prompt);
    if (answers_.empty()) {
        Fail("unexpected question \"" + prompt.title + "\": " + prompt.text);
        return DefaultAnswer(prompt);
    }
    PromptAnswer a = answers_.front();
    // The answer is used up even when it does not fit, so the next question gets the one after it.
    answers_.pop_front();
    if (!HasButton(prompt, a)) {
        Fail(std::string("answer ") + AnswerLabel(a) + " is not a button of \"" + prompt.title + "\": " + prompt.text);
        return DefaultAnswer(prompt);
    }
    return a;
}

// Comes back only when a handler is set and returns; the callers then go on with the default
// answer.
void ScriptedPrompter::Fail(const std::string& message) {
    if (on_failure_) {
        on_failure_(message);
        return;
    }
    std::fprintf(stderr, "ScriptedPrompter: %s\n", message.c_str());
    std::abort();
}

bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no display.
        if (value && *value) return true;
    }
    return false;
}

}  // namespace kx::platform
