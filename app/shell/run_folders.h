// The folders of one run of the program: where it started, where its file
// is, where the user's keys and records go, and its own temporary folder.
#pragma once

#include <string>

namespace kx::app {

struct RunFolders {
    std::string StartDir;     // current folder when the program started
    std::string ProgramDir;   // folder of the program file, ending in "/"
    std::string ProgramFile;  // the program file's full path
    std::string UserDataDir;  // the user's key and record files, ending in "/"
    std::string RunTempDir;   // this run's temporary folder; empty until made
};

// StartDir, ProgramDir and ProgramFile from the running process; ProgramDir
// is StartDir when the program file cannot be found.
RunFolders LocateProgram();

// Makes `wanted` (with all parents) the user-data folder; when it cannot be
// made, the program folder takes its place, silently.
std::string SettleUserDataDir(const std::string& wanted, const std::string& program_dir);

// Creates this run's own folder "STM" + six unique characters in the
// temporary path (mode 0700, made atomically so nobody else can own it);
// "" when that fails.
std::string CreateRunTempDir();

// Removes the run folder with everything the run left in it.
void RemoveRunTempDir(const std::string& run_temp_dir);

}  // namespace kx::app
