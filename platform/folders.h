// Folders and names of the running system: the current and program folders,
// the user's name, the temporary path with unique names, folder creation with
// all parents, and removal of what a folder holds.
#pragma once

#include <string>

namespace kx::platform {

std::string CurrentFolder();                          // "" when it cannot be obtained
bool SetCurrentFolder(const std::string& path);
std::string ProgramFilePath();                        // the running program's file; "" when unknown
std::string UserName();                               // the login name; "" when unknown
std::string WindowsFolder();                          // where system programs live: "/usr/bin"
// Where per-user data of the programs goes by default: $XDG_DATA_HOME/kestrix/
// (~/.local/share/kestrix/), ending in "/".
std::string UserDataBaseFolder();
// The user-data folder a fresh user gets: UserDataBaseFolder() plus the
// login name and "/", or UserDataBaseFolder() alone without a login name.
std::string DefaultUserDataDir();

// $TMPDIR, else "/tmp", ending in "/".
std::string TempPath();
// Creates a new empty file `folder` + `prefix` + six unique characters +
// ".tmp" and gives its name; false when none could be made.
bool UniqueTempFileName(const std::string& folder, const std::string& prefix, std::string& out);

// A new empty work file in the folder of `target`, so that a rename can put
// it in place: ".kxwork-" and six unique characters, a name that fits
// whatever the length of the target's; created with `mode` less the umask.
// "" when none could be made.
std::string CreateWorkFileBeside(const std::string& target, unsigned mode = 0600);

std::string WithSlash(std::string path);              // appends "/" unless it ends in one

enum class FolderResult { Failed = 0, Existed = 1, Created = 2 };
// Creates the folder and every missing parent, one component after the other.
// On failure `failed_at` (when given) is the path up to the folder that could not be made.
FolderResult MakeFolders(const std::string& path, std::string* failed_at = nullptr);
// The same for folders that hold the user's keys and records: every folder it
// makes is 0700, whatever the umask.
FolderResult MakePrivateFolders(const std::string& path);

// Deletes everything inside `folder`, never following a symbolic link out of
// it (a link is removed, not its target). Refuses relative paths and "/".
// False when something could not be removed.
bool DeleteFolderContents(const std::string& folder);
// DeleteFolderContents, then the folder itself.
bool RemoveFolderTree(const std::string& folder);

}  // namespace kx::platform
