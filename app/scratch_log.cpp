/*
 * Creates the file on construction and deletes it in Close, whose null check makes the
 * destructor's second call do nothing.
 */
#include "app/scratch_log.h"

#include <unistd.h>

namespace kx::app {

ScratchLog::ScratchLog(const std::string& folder, const char* name) {
    if (folder.empty()) return;
    path_ = folder + (folder.back() == '/' ? "" : "/") + name;
    file_ = std::fopen(path_.c_str(), "wb");
}

void ScratchLog::Close() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
    ::unlink(path_.c_str());
}

}  // namespace kx::app
