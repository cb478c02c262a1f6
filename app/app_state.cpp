/*
 * Adds a folder to the remove-at-exit list unless the same string is already there, and drops
 * every entry that equals a given folder when case is ignored.
 */
#include "app/app_state.h"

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

}  // namespace kx::app
