// Advisory locks between processes: open-file-description locks over a
// whole file. They belong to the open file (not to the process, as POSIX
// record locks do), so two opens in one process exclude each other as two
// processes would, and the kernel drops them when the last descriptor of
// that open file closes, a killed process included.
//
// Files that a run leaves behind while it works (temporary copies, work
// files) are "owned": their names carry the owner's process id and the
// owner holds the lock on them, so a later run can tell the leftovers of a
// run that is gone from the files of one still working.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kx::platform {

enum class LockKind { kShared, kExclusive };

// 0 when the lock is held; EAGAIN when another open file holds a
// conflicting one; another errno on failure. An exclusive lock needs `fd`
// open for writing, a shared one for reading.
int TryLockFile(int fd, LockKind kind);
// Waits for the lock; EINTR when a signal came first.
int WaitLockFile(int fd, LockKind kind);
void UnlockFile(int fd);

// Creates `folder` + `prefix` + "-" + process id + "-" + six unique
// characters, with `mode` less the umask, locked exclusively for as long
// as the returned descriptor stays open. -1 (errno set) on failure.
int CreateOwnedFile(const std::string& folder, const std::string& prefix, unsigned mode, std::string& path);
// Removes the files of `folder` that CreateOwnedFile made with `prefix`
// whose process is gone: regular files of this user, not locked, whose
// process id no longer runs. Returns the paths removed.
std::vector<std::string> RemoveStaleOwnedFiles(const std::string& folder, const std::string& prefix);

// Says that a stopped run's file was removed (`text` names it and why):
// on stderr, or to the report a program with a window set, which may be
// called from any thread. An empty report goes back to stderr.
void SetStaleFileReport(std::function<void(const std::string& text)> report);
void ReportStaleFile(const std::string& text);

}  // namespace kx::platform
