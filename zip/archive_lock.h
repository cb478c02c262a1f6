// One writer at a time per archive, and no reader while it writes. Every
// run that changes an archive holds an exclusive lock on the archive file
// from reading the old archive until the new one is in place; readers hold
// the shared lock while they read. The locks are the kernel's
// open-file-description locks (platform/file_lock.h), so a killed run
// leaves none behind.
//
// A rename puts a new file under the archive's name, so a lock taken on the
// file a name led to is only kept when the name still leads there; else
// the new file is locked in turn. A writer that makes a new archive makes
// an empty file first to hold the lock on, and removes it again when the
// run ends with nothing written to it.
//
// A journal beside the archive (an update cut short, replace_journal.h) is
// put right only under the exclusive lock: under the lock no writer is
// working, so any journal found is one of a run that is gone.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_lock.h"

namespace kx::zip {

struct Recovery;

// How a run waits for a lock another program holds.
struct LockWait {
    bool wait = true;                           // false: refused at once
    const std::atomic<bool>* abort = nullptr;   // set while waiting: the wait ends
    // Called when the wait begins and then about every 50 ms while it
    // lasts, always with the same text: the host says it once and may
    // handle its window's events meanwhile.
    std::function<void(const std::string& text)> waiting;
};

class ArchiveLock {
public:
    enum class Result {
        kHeld,     // locked: the archive file is open as fd()
        kMissing,  // no such file (and none was to be made)
        kBusy,     // another program holds it and the run does not wait
        kAborted,  // the wait was aborted
        kFailed,   // the file cannot be opened for this lock (why())
    };
    ArchiveLock() = default;
    ~ArchiveLock() { Release(); }
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

    // `file` is the archive's file (links resolved); `shown` its name for
    // messages. With `make_missing` (writers) a missing archive is made
    // empty to be locked.
    Result Take(const std::string& file, const std::string& shown, platform::LockKind kind, const LockWait& wait,
                bool make_missing = false);
    // Locks `file` (the new archive that is to take the archive's name)
    // as well, so that nobody takes the name's new file before this run
    // ends. False when it cannot be locked at once.
    bool HoldAlso(const std::string& file);
    // Unlocks; an empty archive this lock made is removed first.
    void Release();

    bool held() const { return fd_ >= 0; }
    bool made() const { return made_; }  // the archive was missing; this lock made it empty
    int fd() const { return fd_; }
    const std::string& why() const { return why_; }  // for kBusy, kAborted and kFailed

private:
    int fd_ = -1;
    std::vector<int> also_;
    std::string file_;
    bool made_ = false;
    dev_t made_dev_ = 0;
    ino_t made_ino_ = 0;
    std::string why_;
};

// The text of a wait for `shown`.
std::string WaitingText(const std::string& shown);

// A reader's lock: shared, after putting right a journal of a run that is
// gone (under the exclusive lock, when the run can write the archive).
// What recovery did goes to `report`.
ArchiveLock::Result LockArchiveForReading(ArchiveLock& lock, const std::string& archive, const LockWait& wait,
                                          const std::function<void(const Recovery&)>& report);
// A writer's lock: exclusive, made when missing, with a journal put right
// first and the temporary files of stopped runs in `temp_folder` removed
// (each said through `report_removed`). `recovery` tells what was found.
ArchiveLock::Result LockArchiveForWriting(ArchiveLock& lock, const std::string& archive, const LockWait& wait,
                                          const std::string& temp_folder, Recovery& recovery,
                                          const std::function<void(const std::string&)>& report_removed);

// The prefix of the writer's temporary files ("zi-PID-XXXXXX").
inline constexpr const char* kWriterTempPrefix = "zi";

}  // namespace kx::zip
