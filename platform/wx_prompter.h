// The window form of `Prompter`: a modal message dialog over the program's
// active window (or none when there is no window yet), never narrower than
// its title.
#pragma once

#include <wx/string.h>

#include "platform/prompter.h"

class wxWindow;

namespace kx::platform {

// The width a window needs for the whole of `title` in its title bar.
int TitleBarWidth(wxWindow& window, const wxString& title);

class WxPrompter : public Prompter {
public:
    PromptAnswer Ask(const Prompt& prompt) override;
};

}  // namespace kx::platform
