// EmptyFolder: deletes what a folder holds, for the folders the program
// made (checkouts, installation and view folders). It refuses a path that
// is not full, the root folder and the home folder, and it never follows a
// symbolic link: a link inside is removed, never what it points to.
#pragma once
#include <string>

namespace kx::app {

// Shows its own message (task-modal) when it refuses; true when it emptied
// the folder (files that could not be deleted are ignored).
bool EmptyFolder(const std::string& path);

// The refusal message for `path`, or "" when it may be emptied.
std::string EmptyFolderRefusal(const std::string& path);

// EmptyFolder, then the folder itself.
void EmptyAndRemoveFolder(const std::string& path);

}  // namespace kx::app
