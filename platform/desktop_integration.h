// Kestrix in the freedesktop desktops: the launcher with its file types, the
// MIME type of encrypted files, the icons, and "Open with Kestrix" (plus
// "Extract Here" for ZIP archives) in the context menus of the file managers
// people use (KDE's service menus, Nautilus scripts, Thunar's Send To, Nemo
// actions). Everything is per user, under $XDG_DATA_HOME (~/.local/share).
//
// The main program writes these at every start beside its registry rows, so
// a moved installation repairs itself; the setup program writes them before
// the first start and records what is ours in the uninstall script.
//
// Places other programs share are treated as shared: a file there that
// exists and is not Kestrix's (no marker, and not known to be ours) is left
// as it is; defaults go into mimeapps.list as one line of their own; the
// MIME type is our own package file, and the databases are rebuilt by the
// tools that own them. Files already as they should be are left alone, so a
// second start changes nothing on disk.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace kx::platform {

inline constexpr const char* kLauncherName = "ostrevin-kestrix.desktop";
inline constexpr const char* kIconName = "ostrevin-kestrix";
inline constexpr const char* kEncryptedMimeType = "application/x-kestrix-encrypted";
// The key (a comment in scripts and XML) that marks a file as Kestrix's.
inline constexpr const char* kOwnMarker = "X-Ostrevin-Kestrix";

// A line added to a shared text file.
struct AddedLine {
    std::string file, line;
};

// What one integration found and did.
struct DesktopFiles {
    std::vector<std::string> folders_made;  // in the order made (a parent first)
    std::vector<std::string> ours;          // every file that now holds our content
    std::vector<AddedLine> lines;           // our lines in shared files, present now
    std::vector<std::string> left_alone;    // someone else's files where ours would go
};

// $XDG_DATA_HOME, else ~/.local/share, ending in "/".
std::string DesktopDataHome();
// $XDG_CONFIG_HOME, else ~/.config, ending in "/".
std::string DesktopConfigHome();

// Writes or repairs the files for the programs in `program_dir` ("pellam",
// "kxshlext-host", "kestrix" and the icons in "icons/hicolor/"; ends in
// "/"). `known_ours` names files an earlier installation recorded as ours,
// which are replaced even without the marker. A folder path no desktop
// file can hold (a control character) writes nothing, and so does a
// program folder below /usr/, whose desktop files come with its package.
DesktopFiles IntegrateWithDesktop(const std::string& program_dir, const std::set<std::string>& known_ours = {});

// The system-wide files of a package, written below `data_dir` (its
// /usr/share/) for the programs that will be in `program_dir`, with the
// icons copied from `icons_from`: the launcher shown in the menus, the MIME
// package, the icons and the file managers' entries that have a system
// folder. No user defaults, no databases (the package's scripts rebuild them).
DesktopFiles WriteSystemDesktopFiles(const std::string& program_dir, const std::string& icons_from,
                                     const std::string& data_dir);

// True when the file at `path` may be (re)written by us: it does not exist,
// holds the marker, or is in `known_ours`.
bool MayWriteOurs(const std::string& path, const std::set<std::string>& known_ours);

// After files were removed: rebuilds the user's MIME and launcher databases
// with their tools where those folders exist, and removes a database that
// has nothing left to be built from (no MIME package, no launcher).
void RefreshDesktopDatabases();

// Quoting of one argument for an Exec line of a desktop entry, as the value
// is written in the file (field codes and string escapes included).
std::string DesktopExecArgument(const std::string& argument);

}  // namespace kx::platform
