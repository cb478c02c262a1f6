// POSIX forms of the engine's file services: extraction's, then the writer's.
#include "zip/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kx::zip {

// Wraps POSIX calls for two users. The extraction half works relative to an open folder descriptor
// and on open files, while the writer half takes whole paths and fills plain structs and name
// lists. Failures come back as return values, mostly with the cause left in errno. The assertion
// ties the header's literal to AT_FDCWD, because folder arguments go to the *at calls unchanged.
static_assert(kCurrentFolder == AT_FDCWD);

// ---- extraction -------------------------------------------------------------
PathInfo InspectPath(int folder, const std::string& name) {
    PathInfo info;
    struct stat st;
    // Any lookup failure, not just a missing name, returns the defaults with exists false.
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return info;
    info.exists = true;
    info.is_folder = S_ISDIR(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.mtime = st.st_mtime;
    return info;
}

int OpenFolder(int folder, const std::string& name) {
    // O_PATH: a folder without read permission still takes new files.
    return openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void CloseFolder(int fd) { close(fd); }

bool MakeFolder(int folder, const std::string& name) { return mkdirat(folder, name.c_str(), 0777) == 0; }

int CreateOutputFile(int folder, const std::string& name) {
    // O_EXCL makes an existing name, even a symbolic link, fail with EEXIST instead of being
    // opened, so the old entry is removed and a new file created. Other hard links to the old file
    // keep their contents.
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const char* n = name.c_str();
    int fd = openat(folder, n, flags, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -2;
    struct stat st;
    if (fstatat(folder, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        fchmodat(folder, n, st.st_mode | S_IWUSR, 0);
    // Flag 0 removes non-folders only, so a folder under this name gives -1.
    if (unlinkat(folder, n, 0) != 0) return -1;
    fd = openat(folder, n, flags, 0666);
    return fd >= 0 ? fd : -2;
}

bool RemoveFile(int folder, const std::string& name) { return unlinkat(folder, name.c_str(), 0) == 0; }

size_t WriteOutput(int fd, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        // A write may be partial: if 4 of 10 bytes go out, the next call sends 6 from data + 4.
        ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Call after the last write, since writing updates the time again.
int SetModificationTime(int fd, time_t mtime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // only the last-write time
    times[1].tv_sec = mtime;
    times[1].tv_nsec = 0;
    return futimens(fd, times) == 0 ? 0 : errno;
}

int SetUnixPermissions(int fd, uint32_t mode) {
    // umask can only be read by setting it, so the old value is put straight back. With mask 022,
    // mode 0775 becomes 0755.
    mode_t mask = umask(0);
    umask(mask);
    return fchmod(fd, static_cast<mode_t>(mode & 0777) & ~mask) == 0 ? 0 : errno;
}

// Starts from the file's current mode, so it belongs after SetUnixPermissions, which would replace
// the result: 0755 becomes 0555.
int SetDosAttributes(int fd, uint8_t attributes) {
    if (!(attributes & 0x01)) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    return fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 0 : errno;
}


// ---- the writer -------------------------------------------------------------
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
    // Read-only means nobody has a write bit. A file .profile with mode 0444 gets 0x01 + 0x02 +
    // 0x20 = 0x23.
    if ((st.st_mode & 0222) == 0) a |= 0x01;
    if (base[0] == '.' && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0) a |= 0x02;
    a |= info.is_dir ? 0x10 : 0x20;
    info.attributes = a;
    return true;
}

bool PathExists(const std::string& path) {
    struct stat st;
    // Follows links, so a dangling link counts as absent.
    return stat(path.c_str(), &st) == 0;
}

// Appends to names without clearing it, in the order the system returns them.
bool ListFolder(const std::string& path, std::vector<std::string>& names) {
    DIR* d = opendir(path.empty() ? "." : path.c_str());
    if (!d) return false;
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
    // An 8.3 name has at most 8 + 1 + 3 = 12 characters.
    return vfs.f_namemax < 13;
}

// Call before anything else can change errno.
std::string SystemErrorText() { return std::strerror(errno); }

void ReportSystemError(const char* prefix) { std::perror(prefix); }

std::string ResolveLinks(const std::string& path) {
    struct stat st;
    // Only the last component is tested; a plain file reached through a linked folder keeps its
    // path as given.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = realpath(path.c_str(), nullptr);
    // A dangling link cannot be resolved, so the link's own path is returned.
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace kx::zip
