// What the shell would run to open a file of a given type, read from the
// file-type rows of HKEY_CLASSES_ROOT (extension -> class -> open command).
#pragma once

#include <string>

namespace kx::platform {

// The open command of the class named by `extension`'s default value, with
// every "%SystemRoot%" replaced by the Windows folder; "" when the extension,
// its class or the command is missing.
std::string AssociatedOpenCommand(const std::string& extension);

}  // namespace kx::platform
