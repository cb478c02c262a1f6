// Shortcuts as freedesktop launcher files. A name ending in ".lnk" is written
// as ".desktop" instead. A program target becomes an Application entry (Exec
// holds the program and its arguments, Path the working folder); any other
// target a Link entry whose URL names the file, which the desktop opens with
// the file type's program. Name holds the description.
#pragma once

#include <string>

namespace kx::platform {

// The launcher file's name for a shortcut path: ".lnk" becomes ".desktop".
std::string ShortcutFilePath(const std::string& shortcut_path);
// Names a shortcut: ends in ".desktop" or ".lnk" (any case).
bool IsShortcutPath(const std::string& path);

// Writes (or replaces) the shortcut; 0 on success, -1 on failure.
int CreateShortcut(const std::string& target, const std::string& shortcut_path, const std::string& description,
                   const std::string& arguments = {}, const std::string& folder = {});

// The target a shortcut file points to; false when the file is no shortcut we can read.
bool ResolveShortcut(const std::string& shortcut_path, std::string& target, std::string* arguments = nullptr);

}  // namespace kx::platform
