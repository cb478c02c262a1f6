// Putting the new archive in the old one's place, and what follows a
// successful run: the archive's time (-o) and deleting moved files (-m).
//
// The temporary file is complete and on disk before this runs. One rename
// over the old name replaces the archive atomically: at every instant the
// name holds either the whole old archive or the whole new one. Only a
// hard-linked archive (whose other names must see the new contents) and a
// rename across devices fall back to copying into the old file; the copy
// first reserves the space it needs, so a full disk stops it before the
// old contents are touched, and a journal names the complete new archive,
// so that the next run finishes a copy that was cut short.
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

// Copies the temporary file over the archive, under a journal that lets
// the next run finish a copy cut short. `touched` tells whether the old
// contents were changed when the copy fails; `why` gets the system's reason.
int CopyOver(WriterRun& run, bool& touched, std::string& why) {
    if (!run.journal.BeginCopy(run.archive_file, run.temp_name, why)) {
        why = "could not save its journal: " + why;
        return kZipWriteFailed;
    }
    if (!CopyContentsOver(run.temp_name, run.archive_file, touched, why)) {
        if (!touched) run.journal.Drop();
        return kZipWriteFailed;
    }
    // Removes the temporary file too; a failure here leaves a journal the
    // next run completes.
    std::string ignored;
    run.journal.Finish(ignored);
    return 0;
}

// An abort that came after the replacement began: the run completes.
void TooLateToStop(WriterRun& run) {
    if (run.Aborted()) run.Warn("the update could not be stopped: the archive was already being replaced", "");
}

}  // namespace

int ReplaceArchive(WriterRun& run) {
    if (run.in_place) {
        // The grown archive is on disk: its journal is no longer needed (one
        // left by a failure here is only cleared away by the next run).
        std::string why;
        run.journal.Finish(why);
        TooLateToStop(run);
        return 0;
    }
    // The last moment a stop leaves the old archive as it was.
    if (run.Aborted()) return run.Error(kZipInterrupted, "Operation aborted by user.");
    // The new file is locked before it takes the name, so that runs waiting
    // for the archive get it only once this run has ended.
    run.lock.HoldAlso(run.temp_name);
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
        TooLateToStop(run);
        return 0;
    }
    if (touched) {
        // The old contents are gone: the new archive must stay where it is.
        run.Warn("new zip file left as: ", run.temp_name);
        if (run.journal.active()) run.Warn("the next run on the archive completes the copy from it", "");
        run.temp_name.clear();
    }
    return run.Error(rc, "was replacing the original zip file" + (why.empty() ? "" : ": " + why));
}

void SetLatestTime(WriterRun& run) {
    const auto& list = run.entries;
    uint32_t latest = 0;
    bool any = false;
    for (const WriterEntry& e : list) {
        if (!e.name.empty() && e.name.back() == '/') continue;
        any = true;
        latest = std::max(latest, e.dos_time);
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

void MoveFiles(WriterRun& run) {
    const WriterSettings& s = run.settings;
    std::vector<std::string> folders;
    for (const WriterEntry& e : run.entries) {
        if (e.fate != EntryFate::kFromFile) continue;  // entries written from files in this run are the ones moved
        if (!e.name.empty() && e.name.back() == '/') {
            if (s.folder_entries) folders.push_back(e.fs_name.str());
            continue;
        }
        run.Diagnostic("zip diagnostic: deleting file %s\n", e.fs_name.c_str());
        if (unlink(e.fs_name.c_str()) != 0) run.Warn("error deleting ", e.fs_name.str());
        if (!s.folder_entries) {
            size_t slash = e.fs_name.view().rfind('/');
            if (slash != std::string::npos) folders.push_back(std::string(e.fs_name.view().substr(0, slash)));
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
}

}  // namespace kx::zip
