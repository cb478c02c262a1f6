// The uninstaller's run: open the script, ask whether to remove the product,
// remove the installation set, ask about the user's preference settings,
// remove those if wanted, and delete the script. It talks to the user only
// through the prompter it is given.
#pragma once
#include <functional>
#include <string>

#include "platform/prompter.h"

namespace kx {

// The script path as the command line gives it: the arguments after the
// program's name joined by single blanks, so that a path with blanks passed
// unquoted (and so split by whoever started us) is one path again. Quotes
// are kept as they stand. A first argument "--" only ends the options and
// is dropped. Empty without arguments.
std::string ArgumentText(int argc, const char* const* argv);

// Called once an installation's files are removed, with its script's path:
// what the installation shared with others is handed to one that remains.
using HandOver = std::function<void(const std::string& removed_script)>;

// One run on the script `argument_text` names ("Deinst.lst" when empty).
// After the removal the desktop's MIME and launcher databases are rebuilt.
void RunUninstaller(const std::string& argument_text, platform::Prompter& prompter, const HandOver& hand_over = {});

}  // namespace kx
