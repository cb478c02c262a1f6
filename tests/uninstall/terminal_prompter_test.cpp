// The terminal form of Prompter: what it shows and how typed lines map to buttons.
#include "platform/terminal_prompter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kx::platform;

namespace {

// Drives TerminalPrompter without a terminal. AskWith feeds the typed text through a read stream,
// catches what is written in a memory stream, and returns the answer together with the shown text
// as one Exchange. The tests compare both, and count how often the buttons came up when the input
// matched none of them. YesNo builds the two-button prompt whose default the cases vary.
struct Exchange {
    PromptAnswer answer;
    std::string shown;
};

Exchange AskWith(const Prompt& prompt, const std::string& typed) {
    // fmemopen may refuse a buffer of size zero, so empty input comes from /dev/null, which is at
    // its end at once. The const_cast is for the signature: mode "r" does not write to the string.
    std::FILE* in = typed.empty() ? std::fopen("/dev/null", "r") : fmemopen(const_cast<char*>(typed.data()), typed.size(), "r");
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    TerminalPrompter prompter(in, out);
    Exchange e{prompter.Ask(prompt), ""};
    // buf and len are valid after a flush or close, so the stream is closed before they are
    // copied. The buffer then belongs to the caller, hence the free.
    std::fclose(out);
    e.shown.assign(buf, len);
    std::free(buf);
    std::fclose(in);
    return e;
}

Prompt YesNo(PromptAnswer def) {
    return Prompt{"Remove it?\n", "Uninstalling X", PromptButtons::YesNo, PromptIcon::Error, def};
}

TEST(TerminalPrompter, ShowsTitleTextAndButtonsAsLetters) {
    Exchange e = AskWith(YesNo(PromptAnswer::No), "\n");
    EXPECT_EQ(e.answer, PromptAnswer::No);
    // The text gets a line feed after it, so "Remove it?\n" leaves a blank line above the buttons
    // while "Done." below leaves none.
    EXPECT_EQ(e.shown, "\nUninstalling X (stop)\nRemove it?\n\n[y] Yes  [n] No  (Enter: No) > ");
    e = AskWith(Prompt{"Done.", "T", PromptButtons::AbortRetryIgnore, PromptIcon::Question}, "\n");
    EXPECT_EQ(e.answer, PromptAnswer::Abort) << "no default given: the first button";
    EXPECT_EQ(e.shown, "\nT (question)\nDone.\n[a] Abort  [r] Retry  [i] Ignore  (Enter: Abort) > ");
}

TEST(TerminalPrompter, TypedAnswers) {
    struct Case {
        const char* typed;
        PromptAnswer def;
        PromptAnswer answer;
        int prompts;  // how often the buttons were shown
    } cases[] = {
        {"y\n", PromptAnswer::No, PromptAnswer::Yes, 1},
        {"Y\n", PromptAnswer::No, PromptAnswer::Yes, 1},
        {"  yes \r\n", PromptAnswer::No, PromptAnswer::Yes, 1},
        {"NO\n", PromptAnswer::Yes, PromptAnswer::No, 1},
        {"\n", PromptAnswer::Yes, PromptAnswer::Yes, 1},
        {"maybe\nx\nyy\nn\n", PromptAnswer::Yes, PromptAnswer::No, 4},
        {"", PromptAnswer::Yes, PromptAnswer::No, 1},        // end of input: closed, as a window would be
        {"q\n", PromptAnswer::Yes, PromptAnswer::No, 2},      // then the end of input
        {"y", PromptAnswer::No, PromptAnswer::Yes, 1},        // last line without its line feed
    };
    for (const Case& c : cases) {
        Exchange e = AskWith(YesNo(c.def), c.typed);
        EXPECT_EQ(e.answer, c.answer) << '"' << c.typed << '"';
        int prompts = 0;
        // One showing of the buttons holds "(Enter: " once, so the matches count the prompts:
        // "maybe", "x" and "yy" fit no button and "n" does, which makes 4.
        for (std::string::size_type p = 0; (p = e.shown.find("(Enter: ", p)) != std::string::npos; ++p) ++prompts;
        EXPECT_EQ(prompts, c.prompts) << '"' << c.typed << '"';
    }
    // The end of the input does not take the first button: RetryCancel gives Cancel here, though
    // an empty line would take the default.
    EXPECT_EQ(AskWith(Prompt{"Oops", "E", PromptButtons::Ok, PromptIcon::Error}, "").answer, PromptAnswer::Ok);
    EXPECT_EQ(AskWith(Prompt{"?", "Q", PromptButtons::RetryCancel}, "").answer, PromptAnswer::Cancel);
    EXPECT_EQ(AskWith(Prompt{"?", "Q", PromptButtons::RetryCancel}, "r\n").answer, PromptAnswer::Retry);
}

}  // namespace
