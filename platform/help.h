// Help: HTML pages opened in the desktop's browser. The help file
// ("pellam.hlp" in the program folder) is a text index mapping context
// numbers to pages in the "help" folder beside it:
//   # comment
//   index index.html        the page for numbers the index does not list
//   131306 setup.html       decimal or 0x-prefixed context number, page
#pragma once

#include <cstdint>
#include <string>

namespace kx::platform {

inline constexpr uint32_t kHelpDialogBase = 0x20000;  // + a dialog's template number

// The page for `context` (the index page when it is not listed); "" when the
// help file cannot be read or names no page for it.
std::string HelpPagePath(const std::string& help_file, uint32_t context);

// Whether a browser can show the pages: the desktop's opener is installed
// and the desktop names a program for web pages, or $BROWSER is set, or a
// common browser is on PATH (the opener falls back to those).
bool HelpBrowserAvailable();

// Opens that page; a ShellOpen result (above 32 is success, 2 when there is
// no page, kShellNoAssociation when no browser is available).
int OpenHelp(const std::string& help_file, uint32_t context);

}  // namespace kx::platform
