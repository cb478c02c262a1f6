// The terminal form of `Prompter`, for programs started where no display is
// available: the title and the text, then the buttons as letters with the
// default one pressed by Enter.
//
//   Uninstalling Kestrix (stop)
//   ARE YOU SURE YOU WANT TO REMOVE THIS PROGRAM?
//   [y] Yes  [n] No  (Enter: No) >
//
// An answer is one line: a button's letter or caption in either case, or
// nothing for the default; anything else asks again. The end of the input closes the box as
// its window would be closed (No, Cancel or OK, else the default).
#pragma once

#include <cstdio>

#include "platform/prompter.h"

namespace kx::platform {

class TerminalPrompter : public Prompter {
public:
    explicit TerminalPrompter(std::FILE* in = stdin, std::FILE* out = stdout) : in_(in), out_(out) {}
    PromptAnswer Ask(const Prompt& prompt) override;

private:
    std::FILE* in_;
    std::FILE* out_;
};

// The letter that answers with `answer`: its mnemonic, else its first letter, in lower case.
char AnswerLetter(PromptAnswer answer);

}  // namespace kx::platform
