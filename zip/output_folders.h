// The output folders one extraction run has opened, by their path under the
// destination (ending in '/'). Each stays open, so an entry in a folder
// already met is created through it without walking or checking its
// parents again, and always inside that very folder: if the path is later
// made to name something else (an entry cannot, a folder is never replaced;
// another program could), the folder held is still the one inside the
// destination. The least recently used are closed past a bound, as an
// archive can hold any number of folders.
#pragma once
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace kx::zip {

class OutputFolders {
public:
    OutputFolders() = default;
    OutputFolders(const OutputFolders&) = delete;
    OutputFolders& operator=(const OutputFolders&) = delete;
    ~OutputFolders();

    // The open folder at `path`, or -1. It stays open at least until the
    // next call of Keep.
    int Find(const std::string& path);
    // Takes over the open folder `fd` as the one at `path`.
    void Keep(const std::string& path, int fd);

private:
    static constexpr size_t kMaxOpen = 128;
    using Order = std::list<std::pair<std::string, int>>;  // most recently used first
    Order order_;
    std::unordered_map<std::string, Order::iterator> by_path_;
};

}  // namespace kx::zip
