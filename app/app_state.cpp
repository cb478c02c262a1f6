#include "app/app_state.h"

#include <algorithm>

namespace kx::app {

void AppState::AddRemoveAtExit(const std::string& folder) {
    if (std::find(RemoveAtExitList.begin(), RemoveAtExitList.end(), folder) == RemoveAtExitList.end())
        RemoveAtExitList.push_back(folder);
}

}  // namespace kx::app
