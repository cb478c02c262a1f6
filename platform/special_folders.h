// The desktop's special folders and the "Shell Folders" registry values that
// name them for programs that look them up there.
#pragma once

#include <string>

namespace kx::platform {

enum class SpecialFolder { Desktop, StartMenu, Programs };

// The folder with a trailing "/": Desktop from `xdg-user-dir DESKTOP`
// (~/Desktop when that gives nothing), Programs the user's launcher folder
// ($XDG_DATA_HOME/applications/), Start Menu the same folder, whose
// launchers menus show at their top level.
std::string SpecialFolderPath(SpecialFolder folder);

// HKEY_CURRENT_USER key holding the values "Desktop", "Start Menu" and "Programs".
inline constexpr const char* kShellFoldersKey = "Software\\microsoft\\Windows\\CurrentVersion\\explorer\\Shell Folders";

// Writes those three values where they are missing (existing ones stay).
void SeedShellFolders();

}  // namespace kx::platform
