// The few file-system services extraction needs, on POSIX: existence, size
// and time of a target, folders, creating the output file, and its
// modification time and read-only attribute afterwards.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace kx::zip {

struct PathInfo {
    bool exists = false;
    bool is_folder = false;
    uint64_t size = 0;
    time_t mtime = 0;
};
PathInfo InspectPath(const std::string& path);  // does not follow a final symbolic link

bool MakeFolder(const std::string& path);  // false with errno set
// Replaces `path` with a new empty file for writing (a read-only file is
// made writable first, a symbolic link is replaced, never followed).
// Returns the descriptor, -1 when the old file cannot be removed, -2 when
// the new one cannot be created.
int CreateOutputFile(const std::string& path);
// Sets the last-write time of an open file; returns 0 or errno.
int SetModificationTime(int fd, time_t mtime);
// Applies the DOS attribute bits to an open file: read-only (0x01) removes
// the write bits. Hidden, system and archive have no equivalent here.
// Returns 0 or errno.
int SetDosAttributes(int fd, uint8_t attributes);
// Writes all of `data`; returns the bytes written (fewer on a full disk).
size_t WriteOutput(int fd, const uint8_t* data, size_t length);

}  // namespace kx::zip
