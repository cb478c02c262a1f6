// The engine's file-system services on POSIX, in one place: what
// extraction needs (existence, size and time of a target, folders, creating
// the output file, its time and read-only attribute afterwards) and what the
// writer needs (looking files up, listing folders, the volume's name limit,
// system error texts, resolving the archive's links).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace kx::zip {

// ---- extraction -------------------------------------------------------------
// Output goes through open folders: each name below is one component inside
// the folder `folder` (an open folder, or kCurrentFolder), so no link on the
// way is ever followed and a folder once checked stays the one written to.
inline constexpr int kCurrentFolder = -100;  // the system's "relative to the current folder"

struct PathInfo {
    bool exists = false;
    bool is_folder = false;
    uint64_t size = 0;
    time_t mtime = 0;
};
PathInfo InspectPath(int folder, const std::string& name);  // does not follow a symbolic link

// Opens the folder `name` for use as `folder` above, never through a
// symbolic link: -1 with errno set (ENOTDIR for a link or a file, ENOENT
// when it is missing). Close it with CloseFolder.
int OpenFolder(int folder, const std::string& name);
void CloseFolder(int fd);
bool MakeFolder(int folder, const std::string& name);  // false with errno set
// Replaces `name` with a new empty file for writing (a read-only file is
// made writable first, a symbolic link is replaced, never followed).
// Returns the descriptor, -1 when the old file cannot be removed, -2 when
// the new one cannot be created.
int CreateOutputFile(int folder, const std::string& name);
bool RemoveFile(int folder, const std::string& name);
// Sets the last-write time of an open file; returns 0 or errno.
int SetModificationTime(int fd, time_t mtime);
// Applies the DOS attribute bits to an open file: read-only (0x01) removes
// the write bits. Hidden, system and archive have no equivalent here.
// Returns 0 or errno.
int SetDosAttributes(int fd, uint8_t attributes);
// Applies an entry's Unix permission bits (read, write, execute) to an open
// file, masked by the process's umask; set-user-id, set-group-id and
// sticky are never set. Returns 0 or errno.
int SetUnixPermissions(int fd, uint32_t mode);
// Writes all of `data`; returns the bytes written (fewer on a full disk).
size_t WriteOutput(int fd, const uint8_t* data, size_t length);


// ---- the writer -------------------------------------------------------------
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
