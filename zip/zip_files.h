// The writer's view of the file system: the POSIX calls it needs, in one
// place, until the platform layer takes them over.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kx::zip {

struct FileInfo {
    bool is_dir = false;
    uint64_t size = 0;
    time_t mtime = 0;
    uint32_t mode = 0;     // st_mode
    uint64_t device = 0;   // identity, to keep the archive out of itself
    uint64_t inode = 0;
    uint64_t links = 1;
    uint8_t attributes = 0;  // DOS attribute byte: 0x01 read-only, 0x02 hidden, 0x10 folder, 0x20 archive
};

// Follows symbolic links. False (errno set) when the path cannot be looked up.
bool StatFile(const std::string& path, FileInfo& info);
bool PathExists(const std::string& path);
// Entry names of a folder without "." and ".."; false when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& names);
// Whether the volume holding `path` allows only names shorter than 13 characters.
bool ShortNameVolume(const std::string& path);
// The system's text for the current errno.
std::string SystemErrorText();
// Writes "prefix: text" for the current errno to the process's error stream.
void ReportSystemError(const char* prefix);
// The target of `path` when it is a symbolic link (so that replacing the
// archive replaces the file, not the link); `path` itself otherwise.
std::string ResolveLinks(const std::string& path);

}  // namespace kx::zip
