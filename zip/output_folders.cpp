/*
 * A list in order of use owns the descriptors, and a map leads from path to list node.
 */
#include "zip/output_folders.h"

#include "zip/host_files.h"

namespace kx::zip {

OutputFolders::~OutputFolders() {
    for (auto& [path, fd] : order_) CloseFolder(fd);
}

int OutputFolders::Find(const std::string& path) {
    auto it = by_path_.find(path);
    if (it == by_path_.end()) return -1;
    // Splicing only relinks the node, so the iterator held in by_path_ stays valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void OutputFolders::Keep(const std::string& path, int fd) {
    if (order_.size() == kMaxOpen) {
        CloseFolder(order_.back().second);
        // The key is read from the list node, so this must precede pop_back.
        by_path_.erase(order_.back().first);
        order_.pop_back();
    }
    order_.emplace_front(path, fd);
    by_path_[path] = order_.begin();
}

}  // namespace kx::zip
