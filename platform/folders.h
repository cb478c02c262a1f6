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
// The name carries the process id (".kxwork-PID-XXXXXX"), so that the
// work files of runs that were stopped are removed by the next run that
// makes one in that folder (said on standard error).
std::string CreateWorkFileBeside(const std::string& target, unsigned mode = 0600);
inline constexpr const char* kWorkFilePrefix = ".kxwork";

// A work file for what must never be left behind (decrypted plaintext):
// it has no name while it is written (an unnamed file in the target's
// folder), so that however the process ends nothing of it stays; Commit
// syncs it and puts it in place of `target`. Where the file system has no
// unnamed files an owned work file beside the target stands in.
class HiddenWorkFile {
public:
    explicit HiddenWorkFile(const std::string& target, unsigned mode = 0600);
    ~HiddenWorkFile();
    HiddenWorkFile(const HiddenWorkFile&) = delete;
    HiddenWorkFile& operator=(const HiddenWorkFile&) = delete;
    int fd() const { return fd_; }  // -1 when none could be made
    bool Commit();                  // false when it could not be put in place
private:
    std::string target_;
    std::string named_;  // the stand-in's name, while it has one
    int fd_ = -1;
};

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
