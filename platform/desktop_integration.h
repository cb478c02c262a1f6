// Kestrix in the freedesktop desktops: the launcher with its file types, the
// MIME type of encrypted files, the icons, and "Open with Kestrix" (plus
// "Extract Here" for ZIP archives) in the context menus of the file managers
// people use (KDE's service menus, Nautilus scripts, Thunar's Send To, Nemo
// actions). Everything is per user, under $XDG_DATA_HOME (~/.local/share).
//
// The main program writes these at every start beside its registry rows, so
// a moved installation repairs itself; the setup program writes them before
// the first start and records what was created in the uninstall script.
// Files already as they should be are left alone, and the desktop databases
// are rebuilt only when their folder changed, so a second start changes
// nothing on disk.
#pragma once

#include <string>
#include <vector>

namespace kx::platform {

inline constexpr const char* kLauncherName = "ostrevin-kestrix.desktop";
inline constexpr const char* kIconName = "ostrevin-kestrix";
inline constexpr const char* kEncryptedMimeType = "application/x-kestrix-encrypted";

struct DesktopPath {
    std::string path;
    bool folder = false;
};

// $XDG_DATA_HOME, else ~/.local/share, ending in "/".
std::string DesktopDataHome();

// Writes or repairs the files for the programs in `program_dir` ("pellam",
// "kxshlext-host", "kestrix" and the icons in "icons/hicolor/"; ends in
// "/"). Returns every file and folder that did not exist before, in the
// order they came into being (a folder before what it holds), including
// database files the desktop tools made where there were none. A folder
// path no desktop file can hold (a control character) writes nothing.
std::vector<DesktopPath> IntegrateWithDesktop(const std::string& program_dir);

// Quoting of one argument for an Exec line of a desktop entry, as the value
// is written in the file (field codes and string escapes included).
std::string DesktopExecArgument(const std::string& argument);

}  // namespace kx::platform
