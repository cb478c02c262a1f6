// The window form of `Prompter`: a modal wxMessageDialog over the program's
// active window (or none when there is no window yet).
#pragma once

#include "platform/prompter.h"

namespace kx::platform {

class WxPrompter : public Prompter {
public:
    PromptAnswer Ask(const Prompt& prompt) override;
};

}  // namespace kx::platform
