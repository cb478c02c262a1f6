/*
 * Converts between Unix times and 100-nanosecond ticks since 1601, and derives attribute bits from
 * a file's mode and name. Reading and setting times go through the same pair of conversions. No
 * state is kept between calls, and symbolic links are followed throughout.
 */
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx::platform {

FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    // Unix time 0 gives 11644473600 * 10000000 = 116444736000000000 ticks; moments before 1601
    // become 0.
    int64_t ticks = (seconds + kFileTimeEpochOffset) * 10000000 + nanoseconds / 100;
    return FileTime::FromValue(ticks < 0 ? 0 : uint64_t(ticks));
}

int64_t UnixFromFileTime(const FileTime& t, uint32_t* nanoseconds) {
    uint64_t v = t.value();
    // The remainder is taken from an unsigned count, so the nanoseconds are not negative even
    // before 1970, as timespec requires.
    if (nanoseconds) *nanoseconds = uint32_t(v % 10000000) * 100;
    return int64_t(v / 10000000) - kFileTimeEpochOffset;
}

namespace {
FileTime FromStatx(const struct statx_timestamp& ts) { return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec); }
}  // namespace

bool GetFileTimes(const std::string& path, FileTimes& out) {
    struct statx st;
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
    // The returned mask tells whether the file system supplied a birth time.
    out.creation = FromStatx((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime);
    out.access = FromStatx(st.stx_atime);
    out.write = FromStatx(st.stx_mtime);
    return true;
}

bool SetFileTimes(const std::string& path, const FileTime* access, const FileTime* write) {
    struct timespec ts[2];
    const FileTime* in[2] = {access, write};
    for (int i = 0; i < 2; ++i) {
        if (!in[i]) {
            ts[i].tv_sec = 0;
            ts[i].tv_nsec = UTIME_OMIT;
            continue;
        }
        uint32_t ns = 0;
        ts[i].tv_sec = UnixFromFileTime(*in[i], &ns);
        ts[i].tv_nsec = ns;
    }
    return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

uint32_t GetFileAttributes(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return kInvalidAttributes;
    uint32_t a = 0;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= kAttrReadOnly;
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    name = name.substr(name.find_last_of('/') + 1);  // npos + 1 == 0
    // The names "." and ".." are folders, not hidden files.
    if (name.size() > 1 && name[0] == '.' && name != "..") a |= kAttrHidden;
    if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
    else a |= kAttrArchive;
    return a;
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    if (attributes & kAttrReadOnly) mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH))) mode |= S_IWUSR;
    // An unchanged mode skips chmod, which would fail on another user's file.
    return mode == (st.st_mode & 07777) || ::chmod(path.c_str(), mode) == 0;
}

}  // namespace kx::platform
