/*
 * Locks an archive file for one writer or for several readers, and settles leftovers of
 * interrupted runs before the caller goes on. Both LockArchive functions resolve links, then use
 * Take, which opens the file, locks it and confirms that the name still leads to it. The lock
 * belongs to the open descriptor, so it lasts until Release, also run by the destructor, closes
 * it. Recovery runs only between an exclusive Take and the Release that ends it.
 */
#include "zip/archive_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zip/host_files.h"
#include "zip/replace_journal.h"

namespace kx::zip {

namespace {

using platform::LockKind;

// The name still leads to the file `fd` has open.
bool StillNamed(int fd, const std::string& file) {
    // Device and inode together identify a file, whatever its name. A file that was deleted or
    // replaced by a rename fails one of these tests, and a failing stat counts as "no longer
    // named".
    struct stat open_file, named;
    return fstat(fd, &open_file) == 0 && open_file.st_nlink > 0 && stat(file.c_str(), &named) == 0 &&
           named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
}

// A wait in slices, so that an abort and the host's window are seen.
int WaitInSlices(int fd, LockKind kind, const LockWait& wait, const std::string& text) {
    // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms: a short hold costs little delay, a long
    // one little work. Abort is checked before each pause, so it is noticed within about one
    // slice.
    for (int slice_ms = 1;; slice_ms = std::min(slice_ms * 2, 50)) {
        if (wait.abort && wait.abort->load()) return ECANCELED;
        if (wait.waiting) wait.waiting(text);
        poll(nullptr, 0, slice_ms);
        int e = platform::TryLockFile(fd, kind);
        // EAGAIN means the lock is still held elsewhere; success (0) and real errors both end the
        // wait.
        if (e != EAGAIN) return e;
    }
}

}  // namespace

std::string WaitingText(const std::string& shown) {
    return "waiting for " + shown + ", which another program is using...";
}

ArchiveLock::Result ArchiveLock::Take(const std::string& file, const std::string& shown, LockKind kind,
                                      const LockWait& wait, bool make_missing) {
    // Whatever this object held is given up first, so it can be reused for another kind of lock
    // but guards one archive at a time.
    Release();
    why_.clear();
    const bool exclusive = kind == LockKind::kExclusive;
    // A run that waits for a file another one then replaces locks the new one in turn.
    for (int round = 0; round < 1000; ++round) {
        bool made = false;
        // An exclusive lock needs a descriptor open for writing. O_CLOEXEC keeps a program started
        // meanwhile from inheriting the descriptor and with it the lock.
        int fd = open(file.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && make_missing) {
            // O_EXCL ensures that `made` is set only for a file this call created. If another run
            // creates it first, EEXIST leads to a new round that opens that file.
            fd = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            made = fd >= 0;
            if (fd < 0 && errno == EEXIST) continue;
        }
        if (fd < 0) {
            // Reached with `make_missing` too, when the folder itself does not exist; why() stays
            // empty for this result.
            if (errno == ENOENT) return Result::kMissing;
            why_ = shown + " cannot be opened " + (exclusive ? "for writing" : "for reading") + ": " +
                   std::strerror(errno);
            return Result::kFailed;
        }
        int e = platform::TryLockFile(fd, kind);
        if (e == EAGAIN && !wait.wait) {
            close(fd);
            why_ = shown + " is in use by another program, and this run does not wait for it";
            return Result::kBusy;
        }
        // The wait's result replaces the first one, so the tests below serve both ways of getting
        // here.
        if (e == EAGAIN) e = WaitInSlices(fd, kind, wait, WaitingText(shown));
        if (e == ECANCELED) {
            close(fd);
            why_ = "stopped while waiting for " + shown;
            return Result::kAborted;
        }
        if (e != 0) {
            close(fd);
            why_ = shown + " cannot be locked: " + std::strerror(e);
            return Result::kFailed;
        }
        // Suppose this run waits on inode 10 while the writer renames inode 11 into place. The
        // lock then gained on 10 protects nothing, so it is dropped and the next round locks 11.
        if (!StillNamed(fd, file)) {
            close(fd);
            continue;
        }
        fd_ = fd;
        file_ = file;
        made_ = made;
        // Remembered so that Release can tell this empty file from one that has since taken its
        // name.
        if (made) {
            struct stat st;
            fstat(fd, &st);
            made_dev_ = st.st_dev;
            made_ino_ = st.st_ino;
        }
        return Result::kHeld;
    }
    why_ = shown + " keeps being replaced by other programs";
    return Result::kFailed;
}

// Never waits. The lock stays with the open file through a rename, so whoever opens the archive's
// name afterwards meets it.
bool ArchiveLock::HoldAlso(const std::string& file) {
    int fd = open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    if (platform::TryLockFile(fd, LockKind::kExclusive) != 0) {
        close(fd);
        return false;
    }
    also_.push_back(fd);
    return true;
}

void ArchiveLock::Release() {
    if (fd_ >= 0 && made_) {
        // Still the empty file this lock made: nothing was written to the archive.
        struct stat st;
        // Done while the lock is still held; a run waiting for this file then finds the name gone
        // and starts a new round. A finished archive renamed into place has another inode and is
        // kept.
        if (stat(file_.c_str(), &st) == 0 && st.st_dev == made_dev_ && st.st_ino == made_ino_ && st.st_size == 0)
            unlink(file_.c_str());
    }
    if (fd_ >= 0) close(fd_);
    for (int fd : also_) close(fd);
    also_.clear();
    // Resetting the state makes a second Release harmless.
    fd_ = -1;
    made_ = false;
}

ArchiveLock::Result LockArchiveForReading(ArchiveLock& lock, const std::string& archive, const LockWait& wait,
                                          const std::function<void(const Recovery&)>& report) {
    const std::string file = ResolveLinks(archive);
    for (int round = 0;; ++round) {
        // A journal while nobody holds the lock is one of a run that is gone.
        bool left = false;
        // A missing file falls through to the shared Take below, which reports it.
        if (HasJournal(file)) {
            const auto r = lock.Take(file, archive, LockKind::kExclusive, wait);
            if (r == ArchiveLock::Result::kAborted || r == ArchiveLock::Result::kBusy) return r;
            if (r == ArchiveLock::Result::kHeld) {
                const Recovery recovery = RecoverLockedArchive(archive, file, lock.fd());
                if (recovery.outcome != Recovery::Outcome::kNone) report(recovery);
                left = recovery.outcome == Recovery::Outcome::kLeft;
            } else if (r == ArchiveLock::Result::kFailed) {
                // For example, the user may read the archive but not write it: the problem is
                // reported and reading still goes ahead.
                report({Recovery::Outcome::kLeft, archive + ": an update of it was cut short, and it cannot be put "
                                                            "right (" + lock.why() + "); the journal " +
                                                      JournalPath(file) + " is left as it is."});
                left = true;
            }
            lock.Release();
        }
        // Between the two locks a writer can slip in and be cut short, hence the second look for a
        // journal. After three rounds, or when a journal had to be left, the shared lock is
        // returned regardless.
        const auto r = lock.Take(file, archive, LockKind::kShared, wait);
        // A journal that appeared meanwhile is one of a writer stopped since.
        if (r != ArchiveLock::Result::kHeld || left || round == 2 || !HasJournal(file)) return r;
        lock.Release();
    }
}

ArchiveLock::Result LockArchiveForWriting(ArchiveLock& lock, const std::string& archive, const LockWait& wait,
                                          const std::string& temp_folder, Recovery& recovery,
                                          const std::function<void(const std::string&)>& report_removed) {
    const std::string file = ResolveLinks(archive);
    // On any result but kHeld, `recovery` is left unchanged and no temporary files are removed.
    const auto r = lock.Take(file, archive, LockKind::kExclusive, wait, true);
    if (r != ArchiveLock::Result::kHeld) return r;
    recovery = RecoverLockedArchive(archive, file, lock.fd());
    for (const std::string& removed : platform::RemoveStaleOwnedFiles(temp_folder, kWriterTempPrefix))
        report_removed(removed);
    return r;
}

}  // namespace kx::zip
