/*
 * Turns an open or view request into a started process: ShellOpen decides between running a
 * program directly and handing the target to xdg-open. The order of its tests matters: verb, empty
 * name and working folder come first, then URLs leave before the name is treated as a path, and
 * only a path that stat finds reaches the folder and permission tests. Both routes end in
 * SpawnDetached, whose errno-style result FromErrno maps to the shell's result numbers.
 */
#include "platform/shell_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/process.h"

namespace kx::platform {

namespace {

bool IsUrl(const std::string& s) {
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = s[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.'))
            return false;
    }
    return s.compare(colon, 3, "://") == 0 || s.compare(0, 7, "mailto:") == 0;
}

int FromErrno(int err) {
    switch (err) {
    case 0: return kShellOk;
    case ENOENT: return kShellFileNotFound;
    case ENOTDIR: return kShellPathNotFound;
    case EACCES:
    case EPERM: return kShellAccessDenied;
    case ENOMEM:
    case E2BIG:
    case EAGAIN: return kShellOutOfMemory;
    case ENOEXEC:
    case ELIBBAD: return kShellBadFormat;
    case ETXTBSY: return kShellSharingViolation;
    default: return 0;
    }
}

// The desktop has no program for this file's type.
bool HasNoAssociation(const std::string& path) {
    if (FindProgram("xdg-mime").empty()) return false;  // cannot tell: let the opener decide
    std::string type, app;
    // A failed query does not prove that a program is missing, so the opener still gets its
    // chance.
    if (RunAndCapture({"xdg-mime", "query", "filetype", path}, type) != 0) return false;
    while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
    if (type.empty()) return true;
    RunAndCapture({"xdg-mime", "query", "default", type}, app);
    return app.find_first_not_of(" \n") == std::string::npos;
}

int OpenWithDesktop(const std::string& target, const std::string& folder, bool check_type) {
    std::string opener = FindProgram("xdg-open");
    if (opener.empty()) return kShellNoAssociation;
    if (check_type && HasNoAssociation(target)) return kShellNoAssociation;
    return FromErrno(SpawnDetached({opener, target}, folder));
}

}  // namespace

int ShellOpen(const std::string& verb, const std::string& file, const std::string& parameters,
              const std::string& folder) {
    const bool view = verb == "view";
    if (!verb.empty() && verb != "open" && !view) return kShellNoAssociation;
    if (file.empty()) return kShellFileNotFound;
    struct stat st;
    if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return kShellPathNotFound;
    if (IsUrl(file)) return OpenWithDesktop(file, folder, false);

    std::string path = file;
    // Folder "/srv" and file "a.txt" give "/srv/a.txt"; the slash is added only when the folder
    // does not end in one.
    if (path[0] != '/' && !folder.empty()) path = folder + (folder.back() == '/' ? "" : "/") + path;
    // The program starts in `folder`, so a relative name must not depend on ours.
    if (path[0] != '/') path = std::filesystem::absolute(path).string();
    if (::stat(path.c_str(), &st) != 0) {
        if (!view && file.find('/') == std::string::npos) {
            std::string found = FindProgram(file);
            if (!found.empty()) {
                std::vector<std::string> argv = SplitArguments(parameters);
                argv.insert(argv.begin(), found);
                return FromErrno(SpawnDetached(argv, folder));
            }
        }
        if (errno == ENOTDIR) return kShellPathNotFound;
        std::string parent = path.substr(0, path.find_last_of('/') + 1);
        if (!parent.empty() && ::access(parent.c_str(), F_OK) != 0) return kShellPathNotFound;
        return kShellFileNotFound;
    }
    if (S_ISDIR(st.st_mode)) return OpenWithDesktop(path, folder, false);
    // Viewing needs read permission. Opening accepts either read or execute permission, so a
    // program with mode 0711 that belongs to another user can still be started.
    if (::access(path.c_str(), R_OK) != 0 && (view || ::access(path.c_str(), X_OK) != 0)) return kShellAccessDenied;
    if (!view && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
        std::vector<std::string> argv = SplitArguments(parameters);
        argv.insert(argv.begin(), path);
        return FromErrno(SpawnDetached(argv, folder));
    }
    return OpenWithDesktop(path, folder, true);
}

}  // namespace kx::platform
