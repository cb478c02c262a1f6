// The four most recently opened files, kept in the "Recent File List"
// section as "File1" to "File4", most recent first.
#pragma once

#include <string>
#include <vector>

namespace kx::app {

class RecentFileList {
public:
    static constexpr size_t kSize = 4;
    void Load();        // at start-up
    void Save() const;  // at exit
    void Add(const std::string& path);  // moves an existing entry to the front
    const std::vector<std::string>& files() const { return files_; }

private:
    std::vector<std::string> files_;
};

}  // namespace kx::app
