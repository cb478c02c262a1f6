// Message boxes as an interface: the programs ask a `Prompter` a question
// (text, title, buttons, icon, default button) and get the button pressed.
// Forms: the wxWidgets message dialog (wx_prompter.h), a terminal form, and
// `ScriptedPrompter`, which answers from a queue in tests and records every
// question. Code that asks uses `CurrentPrompter()`; a program installs its
// form once at start-up.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kx::platform {

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class PromptIcon { None, Information, Question, Warning, Error };
// The numbers are those of the message-box results the callers compare with.
enum class PromptAnswer { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct Prompt {
    std::string text;
    std::string title;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
    PromptAnswer default_answer = PromptAnswer::None;  // None: the first button
    bool task_modal = false;  // blocks every window of the program, owner or not
};

// The buttons of a set, left to right.
std::vector<PromptAnswer> ButtonAnswers(PromptButtons buttons);
// The button Enter presses: the prompt's default when it is one of its buttons, else the first.
PromptAnswer DefaultAnswer(const Prompt& prompt);
// What closing the box without a button means: Cancel, the only button, or No of Yes/No; else None.
PromptAnswer DismissAnswer(const Prompt& prompt);
// The button's caption with its mnemonic marked by "&" ("&Yes", "&No", "OK", ...).
const char* AnswerLabel(PromptAnswer answer);
// `text` with every line longer than `width` characters broken at its last
// blank within that width, so that a message box stays readable; a longer
// word (a path) stays whole on a line of its own. Lines already broken stay.
std::string WrapMessageText(const std::string& text, size_t width = 60);
// The caption as text outside a window: without the "&" ("Yes", "No", "OK", ...).
std::string AnswerCaption(PromptAnswer answer);

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual PromptAnswer Ask(const Prompt& prompt) = 0;
};

// The program's prompter. Until one is installed, questions are written to
// standard error and take their default answer.
Prompter& CurrentPrompter();
void SetCurrentPrompter(Prompter* prompter);  // nullptr restores the fallback

// Whether a desktop session is there to show message boxes on (DISPLAY or
// WAYLAND_DISPLAY set); the helper programs ask on the terminal otherwise.
bool HaveDisplay();

// Installs a prompter for the lifetime of the object, then restores the previous one.
class ScopedPrompter {
public:
    explicit ScopedPrompter(Prompter& prompter);
    ~ScopedPrompter();
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

private:
    Prompter* previous_;
};

// Shorthand for CurrentPrompter().Ask(...).
PromptAnswer Ask(const std::string& text, const std::string& title, PromptButtons buttons = PromptButtons::Ok,
                 PromptIcon icon = PromptIcon::None, PromptAnswer default_answer = PromptAnswer::None);

// Answers questions from a queue and records each one. A question with no
// answer queued, or an answer that is not one of its buttons, is a test
// failure reported to `on_failure` (default: print and abort); the question
// then takes its default answer.
class ScriptedPrompter : public Prompter {
public:
    using FailureHandler = std::function<void(const std::string& message)>;
    explicit ScriptedPrompter(FailureHandler on_failure = {});

    ScriptedPrompter& Then(PromptAnswer answer);  // queue the next answer
    PromptAnswer Ask(const Prompt& prompt) override;

    const std::vector<Prompt>& asked() const { return asked_; }
    size_t unanswered() const { return answers_.size(); }  // queued but not yet used

private:
    void Fail(const std::string& message);
    FailureHandler on_failure_;
    std::deque<PromptAnswer> answers_;
    std::vector<Prompt> asked_;
};

}  // namespace kx::platform
