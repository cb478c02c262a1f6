// File times and attributes in the form the file formats and callers expect:
// times as 100-nanosecond units since 1601-01-01 UTC in two 32-bit halves,
// attributes as the classic bit set.
#pragma once

#include <cstdint>
#include <string>

namespace kx::platform {

struct FileTime {
    uint32_t low = 0;
    uint32_t high = 0;
    uint64_t value() const { return (uint64_t(high) << 32) | low; }
    static FileTime FromValue(uint64_t v) { return {uint32_t(v), uint32_t(v >> 32)}; }
    bool operator==(const FileTime&) const = default;
};

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kFileTimeEpochOffset = 11644473600;

FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0);
int64_t UnixFromFileTime(const FileTime& t, uint32_t* nanoseconds = nullptr);  // rounds down

struct FileTimes {
    FileTime creation;  // birth time where the file system keeps one, else the change time
    FileTime access;
    FileTime write;
};
bool GetFileTimes(const std::string& path, FileTimes& out);
// Sets the access and modification times; a null pointer leaves that time as it is.
// The creation time cannot be set here and is ignored by callers.
bool SetFileTimes(const std::string& path, const FileTime* access, const FileTime* write);

enum : uint32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrNormal = 0x80,
    kInvalidAttributes = 0xFFFFFFFF,
};
// Read-only when nobody may write, hidden for a leading dot, directory, and
// archive for every file that is not a folder. Symbolic links report their
// target. kInvalidAttributes when the path does not exist.
uint32_t GetFileAttributes(const std::string& path);
// Read-only clears every write bit; clearing it gives the owner write access
// back. The other bits cannot be set here and are ignored.
bool SetFileAttributes(const std::string& path, uint32_t attributes);

}  // namespace kx::platform
