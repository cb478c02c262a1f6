// POSIX forms of the file services the writer uses.
#include "zip/zip_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kx::zip {

// One stat call fills every field, and a failed lookup leaves `info` untouched.
bool StatFile(const std::string& path, FileInfo& info) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    info.is_dir = S_ISDIR(st.st_mode);
    info.size = info.is_dir ? 0 : static_cast<uint64_t>(st.st_size);
    info.mtime = st.st_mtime;
    info.mode = st.st_mode;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.links = st.st_nlink;
    size_t slash = path.find_last_of('/');
    const char* base = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    uint8_t a = 0;
    // Any one write bit, for owner, group or others, keeps the read-only flag off. A file ".cfg"
    // with mode 0444 gets 0x01 | 0x02 | 0x20 = 0x23.
    if ((st.st_mode & 0222) == 0) a |= 0x01;
    if (base[0] == '.' && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0) a |= 0x02;
    a |= info.is_dir ? 0x10 : 0x20;
    info.attributes = a;
    return true;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names) {
    DIR* d = opendir(path.empty() ? "." : path.c_str());
    if (!d) return false;
    // Names are appended in the order the system returns them, unsorted, after whatever `names`
    // already holds.
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    return true;
}

bool ShortNameVolume(const std::string& path) {
    struct statvfs vfs;
    if (statvfs(path.empty() ? "." : path.c_str(), &vfs) != 0) return false;
    // An 8.3 name takes up to 12 characters, so a limit of 12 counts as short and 255 does not.
    return vfs.f_namemax < 13;
}

// Call before anything else can change errno.
std::string SystemErrorText() { return std::strerror(errno); }

void ReportSystemError(const char* prefix) { std::perror(prefix); }

std::string ResolveLinks(const std::string& path) {
    struct stat st;
    // lstat examines the link itself, where stat would follow it.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // Follows the whole chain to an absolute path; a dangling link fails and yields `path`.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace kx::zip
