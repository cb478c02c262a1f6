// The uninstaller's run: open the script, ask whether to remove the product,
// remove the installation set, ask about the user's preference settings,
// remove those if wanted, and delete the script. It talks to the user only
// through the prompter it is given.
#pragma once
#include <string>

#include "platform/prompter.h"

namespace kx {

// The script path as the command line gives it: the arguments after the
// program's name joined by single blanks, so that a path with blanks passed
// unquoted (and so split by whoever started us) is one path again. Quotes
// are kept as they stand. Empty without arguments.
std::string ArgumentText(int argc, const char* const* argv);

// One run on the script `argument_text` names ("Deinst.lst" when empty).
void RunUninstaller(const std::string& argument_text, platform::Prompter& prompter);

}  // namespace kx
