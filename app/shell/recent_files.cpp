#include "app/shell/recent_files.h"

#include <algorithm>

#include "platform/profile.h"
#include "platform/registry.h"

namespace kx::app {

namespace pf = kx::platform;

namespace {
constexpr const char* kSection = "Recent File List";
std::string ValueName(size_t i) { return "File" + std::to_string(i + 1); }
}  // namespace

void RecentFileList::Load() {
    files_.clear();
    for (size_t i = 0; i < kSize; ++i) {
        std::string f = pf::ProfileGetString(kSection, ValueName(i), "");
        if (!f.empty()) files_.push_back(f);
    }
}

void RecentFileList::Save() const {
    pf::RegistryBatch batch(pf::Hive::CurrentUser);
    pf::RegKey key;
    for (size_t i = 0; i < kSize; ++i) {
        if (i < files_.size()) pf::ProfileWriteString(kSection, ValueName(i), files_[i]);
        else if (pf::ProfileSectionKey(kSection, false, key)) pf::RegDeleteValue(key, ValueName(i));
    }
}

void RecentFileList::Add(const std::string& path) {
    files_.erase(std::remove(files_.begin(), files_.end(), path), files_.end());
    files_.insert(files_.begin(), path);
    if (files_.size() > kSize) files_.resize(kSize);
}

}  // namespace kx::app
