// The installation the setup program carries out once its pages are done:
// the payload into the installation folder, the uninstaller and the
// `kestrix` command into the user's program folder, shortcuts, the Programs
// submenu, the desktop files, the uninstall registration and script, and at
// the end the main program started with "-setup". A failure the user does
// not choose to go past takes back everything the script lists so far.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "platform/shortcuts.h"
#include "platform/registry.h"
#include "setup/install_record.h"
#include "setup/payload.h"

namespace kx::setup {

inline constexpr const char* kPayloadName = "data2.kxp";
inline constexpr const char* kUninstallerName = "UninstallVMK";
inline constexpr const char* kScriptName = "deinst.lst";
inline constexpr const char* kUninstallKeyPath = "Software\\microsoft\\windows\\CurrentVersion\\Uninstall";

struct SetupOptions {
    std::string install_folder;  // ends in "/"
    bool desktop = true;         // a shortcut on the desktop
    bool start_menu = true;      // an entry in the Start Menu
};

// ~/.local/opt/kestrix/
std::string DefaultInstallFolder();
// ~/.local/bin/, where the `kestrix` command goes.
std::string UserProgramFolder();
// The folder of the running setup program (from its own path).
std::string SourceFolder(const std::string& program_path);
// The text a user typed as the installation folder, ending in "/"; a
// leading "~/" is the home folder.
std::string InstallFolderFromText(const std::string& text);

// ============================================================ the operations

// The "Shell Folders" value `name` ("Desktop", "Start Menu", "Programs"); false when missing.
bool ShellFolderPath(const std::string& name, std::string& out);
// A launcher link_folder + name + ".desktop" for target_folder + target_file,
// recorded as ours. A file of that name that is someone else's stays, and
// the result is -1 as for any failure. 0 or -1.
int AddShortcut(const std::string& target_folder, const std::string& target_file, const std::string& arguments,
                const std::string& name, const std::string& link_folder, InstallRecord& record,
                const platform::ShortcutLook& look = {});
// Makes parent + name + "/" (recorded with the parents it made) and the
// menu files that show it as a submenu of the desktop's menu: a ".menu"
// file merged into the applications menu and its ".directory" entry. 0 or -1.
int AddMenuFolder(const std::string& parent, const std::string& name, InstallRecord& record, std::string& folder,
                  platform::Prompter& prompter);
// Copies source_folder + name to target_folder + name (with its permissions), replacing it. 0 or -1.
int CopyToFolder(const std::string& source_folder, const std::string& name, const std::string& target_folder);
// Opens `path` below `root` one key at a time (a fresh hive's missing
// system keys are made) and creates `subkey` below it: 0, -103 when the
// path cannot be opened, -104 when the subkey cannot be created.
int CreateKeyUnder(platform::Hive root, const std::string& path, const std::string& subkey, platform::RegKey& out);
// The uninstall key below kUninstallKeyPath with its "HKLM:" line and values: 0, -100, -101 or CreateKeyUnder's codes.
int RegisterUninstall(const std::string& key_name, const std::string& display_name, const std::string& command,
                      InstallRecord& record, platform::RegKey* out = nullptr);

// The uninstall key of the installation whose script is `script_path`:
// "Kestrix" for the first, "Kestrix (2)" and on for other folders, the
// key that already names that script on a reinstall.
std::string UninstallKeyName(const std::string& script_path);

// ============================================================ what installations share

// The entries outside the installation folder: the `kestrix` link, the
// desktop files, the desktop shortcut, the Start Menu entry and the
// submenu. Every installation writes them for itself; uninstalling one
// hands them to an installation that remains.
struct SharedEntries {
    std::string folder;        // the installation folder, ending in "/"
    std::string uninstaller;   // the uninstaller's full path
    std::string script_path;
    bool desktop = true, start_menu = true;
};
// The `kestrix` link in ~/.local/bin (a file there that is not our link stays).
void AddCommandLink(const SharedEntries& e, InstallRecord& record);
// The desktop files; gives the files left alone because they are someone else's.
std::vector<std::string> AddDesktopFiles(const SharedEntries& e, InstallRecord& record);
// The desktop shortcut, the desktop folder made when missing (`xdg-user-dir
// DESKTOP` names it); false with `why` (the folder and the system's reason).
bool AddDesktopShortcut(const SharedEntries& e, InstallRecord& record, platform::Prompter& prompter, std::string& why);
bool AddStartMenuEntry(const SharedEntries& e, InstallRecord& record);
// 0, -1 when the submenu could not be made, -2 when one of its entries failed.
int AddSubmenu(const SharedEntries& e, InstallRecord& record, platform::Prompter& prompter, std::string& submenu);

// Called by the uninstaller once it removed an installation: the shared
// entries are written again for another installation that remains (the
// first one the uninstall keys name), and its script is rewritten with them
// merged in. Nothing happens when none remains.
void HandOverSharedEntries(const std::string& removed_script);

// ============================================================ the run

// What the installation starts: the main program with "-setup"; replaced in tests.
using ProgramStarter = std::function<void(const std::vector<std::string>& argv)>;

struct InstallResult {
    bool installed = false;
    std::string script_path;     // kept after a complete installation
    std::string uninstall_command;
};

InstallResult RunInstallation(const std::string& source_folder, const SetupOptions& options,
                              platform::Prompter& prompter, PayloadProgress& progress,
                              const ProgramStarter& start);

}  // namespace kx::setup
