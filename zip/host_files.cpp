// POSIX forms of the file services of extraction.
#include "zip/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kx::zip {

PathInfo InspectPath(const std::string& path) {
    PathInfo info;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return info;
    info.exists = true;
    info.is_folder = S_ISDIR(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.mtime = st.st_mtime;
    return info;
}

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

int CreateOutputFile(const std::string& path) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -2;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        chmod(path.c_str(), st.st_mode | S_IWUSR);
    if (unlink(path.c_str()) != 0) return -1;
    fd = open(path.c_str(), flags, 0666);
    return fd >= 0 ? fd : -2;
}

size_t WriteOutput(int fd, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int SetModificationTime(int fd, time_t mtime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // only the last-write time
    times[1].tv_sec = mtime;
    times[1].tv_nsec = 0;
    return futimens(fd, times) == 0 ? 0 : errno;
}

int SetDosAttributes(int fd, uint8_t attributes) {
    if (!(attributes & 0x01)) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    return fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 0 : errno;
}

}  // namespace kx::zip
