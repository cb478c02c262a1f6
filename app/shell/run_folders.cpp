#include "app/shell/run_folders.h"

#include <stdlib.h>

#include <vector>

#include "platform/folders.h"

namespace kx::app {

namespace pf = kx::platform;

RunFolders LocateProgram() {
    RunFolders f;
    f.StartDir = pf::CurrentFolder();
    f.ProgramFile = pf::ProgramFilePath();
    if (!f.ProgramFile.empty()) f.ProgramDir = f.ProgramFile.substr(0, f.ProgramFile.find_last_of('/') + 1);
    if (f.ProgramDir.empty()) f.ProgramDir = f.StartDir;
    f.ProgramDir = pf::WithSlash(f.ProgramDir);
    return f;
}

std::string SettleUserDataDir(const std::string& wanted, const std::string& program_dir) {
    if (pf::MakePrivateFolders(wanted) != pf::FolderResult::Failed) return wanted;  // keys and records go here
    return program_dir;
}

std::string CreateRunTempDir() {
    std::string tmpl = pf::TempPath() + "STMXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return {};
    return buf.data();
}

void RemoveRunTempDir(const std::string& run_temp_dir) {
    // Everything in it is this run's own temporary data (copies, logs, view
    // folders, the icon dummy), so it all goes, not only the named copies.
    if (!run_temp_dir.empty()) pf::RemoveFolderTree(run_temp_dir);
}

}  // namespace kx::app
