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
#include "platform/registry.h"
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
// ~/.local/bin/, where the uninstaller and the `kestrix` command go.
std::string UserProgramFolder();
// The folder of the running setup program (from its own path).
std::string SourceFolder(const std::string& program_path);
// The text a user typed as the installation folder, ending in "/"; a
// leading "~/" is the home folder.
std::string InstallFolderFromText(const std::string& text);

// ============================================================ the operations

// The "Shell Folders" value `name` ("Desktop", "Start Menu", "Programs"); false when missing.
bool ShellFolderPath(const std::string& name, std::string& out);
// A launcher link_folder + name + ".desktop" for target_folder + target_file;
// its "File:" line is written whether or not it could be made. 0 or -1.
int AddShortcut(const std::string& target_folder, const std::string& target_file, const std::string& arguments,
                const std::string& name, const std::string& link_folder, std::FILE* script);
// Makes parent + name + "/" and writes its "Dire:" line. 0 or -1.
int AddMenuFolder(const std::string& parent, const std::string& name, std::FILE* script, std::string& folder,
                  platform::Prompter& prompter);
// Copies source_folder + name to target_folder + name (with its permissions), replacing it. 0 or -1.
int CopyToFolder(const std::string& source_folder, const std::string& name, const std::string& target_folder);
// Opens `path` below `root` one key at a time (a fresh hive's missing
// system keys are made) and creates `subkey` below it: 0, -103 when the
// path cannot be opened, -104 when the subkey cannot be created.
int CreateKeyUnder(platform::Hive root, const std::string& path, const std::string& subkey, platform::RegKey& out);
// The uninstall key below kUninstallKeyPath with its "HKLM:" line and values: 0, -100, -101 or CreateKeyUnder's codes.
int RegisterUninstall(const std::string& key_name, const std::string& display_name, const std::string& command,
                      std::FILE* script);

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
