// The shell's "open": a program is started directly with its arguments, a
// document, folder or URL goes to the desktop's opener (xdg-open).
#pragma once

#include <string>

namespace kx::platform {

// Result numbers: above 32 is success; failures are
enum : int {
    kShellOutOfMemory = 8,     // (also 0: out of resources)
    kShellFileNotFound = 2,
    kShellPathNotFound = 3,
    kShellAccessDenied = 5,
    kShellBadFormat = 11,
    kShellSharingViolation = 26,
    kShellNoAssociation = 31,
    kShellOk = 42,
};

// `verb` is "open" (or empty, meaning "open") or "view"; other verbs have no
// association here. "open" starts a program; "view" opens any file by its
// type with the desktop's opener and never starts it, whatever its mode
// bits: what a user only looks at must not run. `parameters` is a
// command-line text split by blanks and double quotes into arguments, used
// when "open" starts a program. `folder` is the working folder and also
// where a relative `file` is looked for; a program name without a "/" not
// found there is searched on PATH ("open" only).
int ShellOpen(const std::string& verb, const std::string& file, const std::string& parameters = {},
              const std::string& folder = {});

}  // namespace kx::platform
