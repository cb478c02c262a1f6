/*
 * Locks whole files through open descriptors and uses those locks, with a process id in the file
 * name, to tell live files from leftovers. CreateOwnedFile hands back a descriptor already locked;
 * RemoveStaleOwnedFiles later parses the id out of matching names and deletes a file only if that
 * process is gone and the lock can be had. Messages about such files go through one process-wide
 * callback, or to stderr when none is set.
 */
#include "platform/file_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace kx::platform {

namespace {

// Returns 0 or an errno value. POSIX lets a conflicting lock fail with EACCES or EAGAIN, so both
// come back as EAGAIN and callers test one value.
int SetLock(int fd, short type, int command) {
    // Zeroing matters beyond the range: the F_OFD commands fail with EINVAL unless l_pid is 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;  // start 0, length 0: the whole file, however it grows
    if (::fcntl(fd, command, &lock) == 0) return 0;
    return errno == EACCES ? EAGAIN : errno;
}

std::mutex g_reportMutex;
std::function<void(const std::string&)> g_report;

short TypeOf(LockKind kind) { return kind == LockKind::kShared ? F_RDLCK : F_WRLCK; }

std::string WithSlashOrDot(const std::string& folder) {
    if (folder.empty()) return "./";
    return folder.back() == '/' ? folder : folder + "/";
}

// "-PID-XXXXXX" after the prefix: the process id, or 0 when the name is not one of ours.
pid_t OwnerOf(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 || name[prefix.size()] != '-') return 0;
    const char* p = name + prefix.size() + 1;
    long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && pid < 1L << 30) pid = pid * 10 + (*p++ - '0');
    // With prefix "kx", "kx-412-aB3dE9" gives 412; "kx--aB3dE9" has no digits and gives 0.
    if (p == digits || *p != '-' || std::strlen(p + 1) != 6) return 0;
    return static_cast<pid_t>(pid);
}

}  // namespace

// The lock belongs to the open file description, so closing another descriptor of the same file
// doesn't drop it, and a second open in this process conflicts too.
int TryLockFile(int fd, LockKind kind) { return SetLock(fd, TypeOf(kind), F_OFD_SETLK); }

int WaitLockFile(int fd, LockKind kind) { return SetLock(fd, TypeOf(kind), F_OFD_SETLKW); }

void UnlockFile(int fd) { SetLock(fd, F_UNLCK, F_OFD_SETLK); }

// On success the caller owns the locked descriptor and `path` is set; on failure the result is -1
// with errno set and `path` untouched.
int CreateOwnedFile(const std::string& folder, const std::string& prefix, unsigned mode, std::string& path) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    const std::string start = WithSlashOrDot(folder) + prefix + "-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = start;
        for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Until the lock is held the name's process id marks the file as live.
        if (int e = TryLockFile(fd, LockKind::kExclusive)) {
            ::close(fd);
            ::unlink(name.c_str());
            // close and unlink may have overwritten errno.
            errno = e;
            return -1;
        }
        path = name;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

std::vector<std::string> RemoveStaleOwnedFiles(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> removed;
    const std::string base = WithSlashOrDot(folder);
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return removed;
    while (const dirent* e = ::readdir(dir)) {
        const pid_t pid = OwnerOf(e->d_name, prefix);
        if (pid <= 0 || pid == ::getpid()) continue;
        // A process id in use (perhaps by another program since) keeps the file.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        const std::string path = base + e->d_name;
        // O_NONBLOCK keeps a FIFO of that name from stalling the scan; write access is needed for
        // the exclusive lock.
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st, named;
        // Removed only while locked, and only when the name still leads to that file.
        bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                     TryLockFile(fd, LockKind::kExclusive) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                     named.st_dev == st.st_dev && named.st_ino == st.st_ino;
        if (stale && ::unlink(path.c_str()) == 0) removed.push_back(path);
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

void SetStaleFileReport(std::function<void(const std::string& text)> report) {
    std::lock_guard<std::mutex> hold(g_reportMutex);
    g_report = std::move(report);
}

// The callback runs with the mutex held, so it must not call this function or SetStaleFileReport.
void ReportStaleFile(const std::string& text) {
    std::lock_guard<std::mutex> hold(g_reportMutex);
    if (g_report)
        g_report(text);
    else
        std::fprintf(stderr, "kestrix: %s\n", text.c_str());
}

}  // namespace kx::platform
