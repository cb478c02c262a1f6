/*
 * Checks the prompt layer from both sides: a scripted prompter that answers in place of a user,
 * and the plain functions that pick answers and wrap message text. Answers are queued with Then,
 * ScopedPrompter makes the script current, and the free Ask draws from it, after which asked() and
 * unanswered() show what took place. Script mistakes go to the callback given to the constructor,
 * so tests can collect them in a vector; without a callback the process dies.
 */
#include "platform/prompter.h"

#include <gtest/gtest.h>

namespace kx::platform {
namespace {

using A = PromptAnswer;

TEST(ScriptedPrompter, AnswersInOrderAndRecordsEveryQuestion) {
    std::vector<std::string> failures;
    ScriptedPrompter p([&](const std::string& m) { failures.push_back(m); });
    p.Then(A::No).Then(A::Cancel);
    // Declared after p, so it is destroyed first and p outlives its time as the current prompter.
    ScopedPrompter use(p);
    EXPECT_EQ(Ask("Save changes?", "Kestrix", PromptButtons::YesNo, PromptIcon::Question, A::No), A::No);
    EXPECT_EQ(Ask("Replace?", "Confirm", PromptButtons::YesNoCancel), A::Cancel);
    ASSERT_EQ(p.asked().size(), 2u);
    EXPECT_EQ(p.asked()[0].text, "Save changes?");
    EXPECT_EQ(p.asked()[0].title, "Kestrix");
    EXPECT_EQ(p.asked()[0].icon, PromptIcon::Question);
    EXPECT_EQ(p.asked()[0].default_answer, A::No);
    EXPECT_EQ(p.unanswered(), 0u);
    EXPECT_TRUE(failures.empty());
}

TEST(ScriptedPrompter, UnexpectedQuestionsAndImpossibleAnswersFail) {
    std::vector<std::string> failures;
    ScriptedPrompter p([&](const std::string& m) { failures.push_back(m); });
    Prompt q;
    q.text = "Delete?";
    q.buttons = PromptButtons::YesNo;
    q.default_answer = A::No;
    EXPECT_EQ(p.Ask(q), A::No);  // nothing queued: the default, and a failure
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Delete?"), std::string::npos);
    p.Then(A::Ok);  // OK is not a button of a Yes/No question
    // The unusable Ok gives way to the default No and counts as the second failure; the first came
    // from the empty queue.
    EXPECT_EQ(p.Ask(q), A::No);
    EXPECT_EQ(failures.size(), 2u);
}

TEST(ScriptedPrompter, UnexpectedQuestionAbortsWithoutAHandler) {
    // The block runs in a child process, and the text is matched against what that child wrote to
    // stderr before dying.
    EXPECT_DEATH(
        {
            ScriptedPrompter p;
            p.Ask(Prompt{});
        },
        "unexpected question");
}

TEST(Prompt, DefaultAndDismissAnswers) {
    struct Case {
        PromptButtons buttons;
        // A::None as the wanted default means no preference, so the first button wins: Retry for
        // RetryCancel. Dismissing gives Cancel where that button exists, No for YesNo, the lone
        // Ok, and None for AbortRetryIgnore.
        A wanted_default, default_answer, dismiss;
    } cases[] = {
        {PromptButtons::Ok, A::None, A::Ok, A::Ok},
        {PromptButtons::OkCancel, A::Cancel, A::Cancel, A::Cancel},
        {PromptButtons::YesNo, A::None, A::Yes, A::No},
        {PromptButtons::YesNo, A::No, A::No, A::No},
        {PromptButtons::YesNo, A::Cancel, A::Yes, A::No},  // not a button: the first one
        {PromptButtons::YesNoCancel, A::Cancel, A::Cancel, A::Cancel},
        {PromptButtons::RetryCancel, A::None, A::Retry, A::Cancel},
        {PromptButtons::AbortRetryIgnore, A::Ignore, A::Ignore, A::None},
    };
    for (const Case& c : cases) {
        Prompt p;
        p.buttons = c.buttons;
        p.default_answer = c.wanted_default;
        SCOPED_TRACE(static_cast<int>(c.buttons));
        EXPECT_EQ(DefaultAnswer(p), c.default_answer);
        EXPECT_EQ(DismissAnswer(p), c.dismiss);
    }
}

TEST(Prompt, MessagesWrapAtAReadableWidth) {
    const std::string question =
        "You have chosen to start with the normal window. Do you still want to start Kestrix with the Unzip Wizard "
        "next time?";
    const std::string wrapped = WrapMessageText(question);
    // The limit is 60 characters, inclusive: the first line has 55 and " still" would make 61,
    // while the second is exactly 60.
    EXPECT_EQ(wrapped,
              "You have chosen to start with the normal window. Do you\n"
              "still want to start Kestrix with the Unzip Wizard next time?");
    // Line breaks already in the text stay, and a word longer than the limit is kept whole on its
    // own line. Width counts UTF-8 characters, not bytes.
    struct Case {
        std::string text, wrapped;
    } cases[] = {
        {"short\nlines stay", "short\nlines stay"},
        {"", ""},
        {"File:\n/" + std::string(70, 'p') + " is gone", "File:\n/" + std::string(70, 'p') + "\nis gone"},
        {std::string(20, 'a') + " \xC3\xA9\xC3\xA9\xC3\xA9 " + std::string(36, 'b'),  // 61 characters, 64 bytes
         std::string(20, 'a') + " \xC3\xA9\xC3\xA9\xC3\xA9\n" + std::string(36, 'b')},
        {std::string(20, 'a') + " \xC3\xA9\xC3\xA9 " + std::string(36, 'b'),  // 60 characters: whole
         std::string(20, 'a') + " \xC3\xA9\xC3\xA9 " + std::string(36, 'b')},
    };
    for (const Case& c : cases) EXPECT_EQ(WrapMessageText(c.text), c.wrapped) << c.text;
}

TEST(Prompt, FallbackTakesTheDefaultAnswer) {
    SetCurrentPrompter(nullptr);
    EXPECT_EQ(Ask("Overwrite?", "Kestrix", PromptButtons::YesNoCancel, PromptIcon::Warning, A::Cancel), A::Cancel);
}

}  // namespace
}  // namespace kx::platform
