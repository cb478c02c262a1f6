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

// How a shortcut shows in the desktop's menus.
struct ShortcutLook {
    std::string icon;             // Icon=
    std::string categories;       // Categories=, "A;B;"
    // A document target becomes an Application entry that opens it through
    // xdg-open: menus list only those, not Link entries.
    bool menu_entry = false;
};

// Writes (or replaces) the shortcut; 0 on success, -1 on failure. The file
// carries the marker of Kestrix's files.
int CreateShortcut(const std::string& target, const std::string& shortcut_path, const std::string& description,
                   const std::string& arguments = {}, const std::string& folder = {}, const ShortcutLook& look = {});

// The target a shortcut file points to; false when the file is no shortcut we can read.
bool ResolveShortcut(const std::string& shortcut_path, std::string& target, std::string* arguments = nullptr);

}  // namespace kx::platform
