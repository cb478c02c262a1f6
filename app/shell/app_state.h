// Application-wide state of the main program: everything that lives for the
// whole run and that start-up creates or resets.
#pragma once

#include <string>
#include <vector>

#include "app/shell/command_line.h"
#include "app/shell/recent_files.h"
#include "app/shell/run_folders.h"
#include "app/shell/settings.h"

namespace kx::app {

struct AppState {
    RunFolders folders;
    Settings settings;
    bool settings_ready = false;  // defaults in place: exit may write them back
    RecentFileList recent_files;
    CommandLine command_line;

    std::vector<std::string> RemoveAtExitList;  // folders emptied and removed at exit
    std::string WizardFilePath;
    // Folders handed to the next Smart Search as ZIP folders (each ending
    // in "/"): the Unzip Wizard's archives, archives created or saved.
    std::vector<std::string> PendingZipFolders;
    int start_mode = 0;  // 1 wizard at its open page, 2 with WizardFilePath, 0 no wizard
    bool StartedWithWizard = false;
    bool ExitChosenInWizard = false;

    int idle_count = 0;  // idle passes so far (the first ones refresh the title)
    bool busy = false;  // an engine operation runs in the main window
    int last_double_click_x = 0, last_double_click_y = 0;  // of the latest left double-click
    std::string store_failure;  // a settings write that failed, not yet shown (ShowStoreFailure)

    // Appends a folder unless the very same text is already listed.
    void AddRemoveAtExit(const std::string& folder);
    // Adds the folder of `archivePath` to PendingZipFolders unless it is there.
    void AddPendingZipFolder(const std::string& archivePath);
    // Drops every listed folder equal to `folder` without regard to case.
    void ForgetRemoveAtExit(const std::string& folder);
};

}  // namespace kx::app
