// Putting the new archive in the old one's place, and what follows a
// successful run: the archive's time (-o) and deleting moved files (-m).
//
// The temporary file is complete and on disk before this runs. One rename
// over the old name replaces the archive atomically: at every instant the
// name holds either the whole old archive or the whole new one. Only a
// hard-linked archive (whose other names must see the new contents) and a
// rename across devices fall back to copying into the old file; the copy
// first reserves the space it needs, so a full disk stops it before the
// old contents are touched.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zip/host_files.h"
#include "zip/records.h"
#include "zip/writer_state.h"

namespace kx::zip {

namespace {

void SyncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Copies the temporary file over the archive. `touched` tells whether the
// old contents were changed when the copy fails; `why` gets the system's
// reason for the failure.
int CopyOver(WriterRun& run, bool& touched, std::string& why) {
    auto failed = [&why](int code) {
        if (why.empty()) why = errno ? std::strerror(errno) : "no space written";
        return code;
    };
    errno = 0;
    int from = open(run.temp_name.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        run.Print(" replace: can't open %s\n", run.temp_name.c_str());
        return kZipTempFile;
    }
    int to = open(run.archive_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (to < 0) {
        close(from);
        return kZipCreateFailed;
    }
    struct stat src, dst;
    int rc = 0;
    if (fstat(from, &src) != 0 || fstat(to, &dst) != 0) rc = failed(14);
    if (!rc && src.st_size > dst.st_size) {
        if (int e = posix_fallocate(to, 0, src.st_size)) {
            errno = e;  // posix_fallocate returns its error rather than setting errno
            rc = failed(14);
            if (ftruncate(to, dst.st_size) != 0) touched = true;
        }
    }
    std::vector<uint8_t> block(1 << 16);
    for (off_t at = 0; !rc && at < src.st_size;) {
        ssize_t n = pread(from, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) { rc = failed(14); break; }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = pwrite(to, block.data() + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) { rc = failed(14); break; }
            touched = true;
            done += w;
        }
        at += n;
    }
    if (!rc && (ftruncate(to, src.st_size) != 0 || fsync(to) != 0)) {
        touched = true;
        rc = failed(14);
    }
    close(from);
    if (close(to) != 0 && !rc) rc = failed(14);
    if (!rc) unlink(run.temp_name.c_str());
    return rc;
}

}  // namespace

int ReplaceArchive(WriterRun& run) {
    FileInfo info;
    bool exists = StatFile(run.archive_file, info);
    bool touched = false;
    std::string why;
    int rc;
    if (exists && info.links > 1) {
        rc = CopyOver(run, touched, why);
    } else if (rename(run.temp_name.c_str(), run.archive_file.c_str()) == 0) {
        SyncFolderOf(run.archive_file);
        rc = 0;
    } else {
        if (errno != EXDEV) why = std::strerror(errno);
        rc = errno == EXDEV ? CopyOver(run, touched, why) : 15;
    }
    if (rc == 0) {
        run.temp_name.clear();
        return 0;
    }
    if (touched) {
        // The old contents are gone: the new archive must stay where it is.
        run.Warn("new zip file left as: ", run.temp_name);
        run.temp_name.clear();
    }
    return run.Error(rc, "was replacing the original zip file" + (why.empty() ? "" : ": " + why));
}

void SetLatestTime(WriterRun& run, const std::vector<WriterEntry*>& list) {
    uint32_t latest = 0;
    bool any = false;
    for (const WriterEntry* e : list) {
        if (!e->name.empty() && e->name.back() == '/') continue;
        any = true;
        latest = std::max(latest, e->dos_time);
    }
    if (!any) {
        run.Warn(list.empty() ? "zip file is empty, can't make it as old as latest entry"
                              : "zip file has only directories, can't make it as old as latest entry",
                 "");
        return;
    }
    time_t t = DosDateTimeToUnix(static_cast<uint16_t>(latest >> 16), static_cast<uint16_t>(latest));
    struct timeval times[2] = {{t, 0}, {t, 0}};
    utimes(run.archive_file.c_str(), times);
}

int MoveFiles(WriterRun& run) {
    const WriterSettings& s = run.settings;
    std::vector<std::string> folders;
    for (const WriterEntry& e : run.entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            if (s.folder_entries) folders.push_back(e.fs_name);
            continue;
        }
        run.Diagnostic("zip diagnostic: deleting file %s\n", e.fs_name.c_str());
        if (unlink(e.fs_name.c_str()) != 0) run.Warn("error deleting ", e.fs_name);
        if (!s.folder_entries) {
            size_t slash = e.fs_name.rfind('/');
            if (slash != std::string::npos) folders.push_back(e.fs_name.substr(0, slash));
        }
    }
    // Only folders the names reached may go, and only when empty, deepest first.
    auto normal = [](std::string f) {
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        return f;
    };
    std::vector<std::string> allowed;
    for (const std::string& f : run.named_folders) allowed.push_back(normal(f));
    std::sort(allowed.begin(), allowed.end());
    for (std::string& f : folders) f = normal(f);
    std::sort(folders.begin(), folders.end(), std::greater<>());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& f : folders) {
        if (!std::binary_search(allowed.begin(), allowed.end(), f)) continue;
        run.Diagnostic("zip diagnostic: trashing directory %s (if empty)\n", f.c_str());
        rmdir(f.c_str());
    }
    return 0;
}

}  // namespace kx::zip
