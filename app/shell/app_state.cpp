#include "app/shell/app_state.h"

#include <algorithm>

#include "platform/text.h"

namespace kx::app {

void AppState::AddRemoveAtExit(const std::string& folder) {
    if (std::find(RemoveAtExitList.begin(), RemoveAtExitList.end(), folder) == RemoveAtExitList.end())
        RemoveAtExitList.push_back(folder);
}

void AppState::ForgetRemoveAtExit(const std::string& folder) {
    std::erase_if(RemoveAtExitList, [&](const std::string& f) { return platform::EqualsNoCase(f, folder); });
}

void AppState::AddPendingZipFolder(const std::string& archivePath) {
    const size_t slash = archivePath.rfind('/');
    if (slash == std::string::npos) return;
    std::string folder = archivePath.substr(0, slash + 1);
    if (std::find(PendingZipFolders.begin(), PendingZipFolders.end(), folder) == PendingZipFolders.end())
        PendingZipFolders.push_back(std::move(folder));
}

}  // namespace kx::app
