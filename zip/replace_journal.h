// The journal of the two ways the writer overwrites an archive in place:
// growing it (new entries written over its old central directory) and
// copying a finished new archive over it (an archive with other hard links,
// or one a rename cannot reach). Either can be cut short by a kill, a power
// loss or a full disk with the archive half old, half new; the journal,
// written and synced beside the archive before its first byte is touched,
// lets the next run put it back as one or the other:
//
//   grow       the old directory, end record and length are saved; an
//              unfinished grow is undone (the old archive comes back).
//              Before the new directory is written its end is recorded
//              too: a grow whose new end is in place has finished and is
//              never undone, and an archive longer than that (another
//              program added to it since) is left alone;
//   copy-over  the new archive is complete and synced in its temporary
//              file; an unfinished copy is done again (the new one stays).
//
// The journal is marked complete once the new archive is synced, then
// removed: a complete journal only means its files are to be cleared away.
// A journal that does not match its archive (another file's, damaged, not
// made by this user, or the archive changed since) is never applied: it is
// reported and left. Journals are only applied under the archive's
// exclusive lock (archive_lock.h), so a live run's journal is never touched.
#pragma once
#include <cstdint>
#include <string>

namespace kx::zip {

// The journal's name beside `archive_file`: derived from the file's own
// name, and short enough for the file system whatever that name's length.
std::string JournalPath(const std::string& archive_file);

struct Recovery {
    enum class Outcome {
        kNone,      // no journal: nothing to do
        kRestored,  // an unfinished grow was undone: the old archive is back
        kFinished,  // an unfinished copy-over was done: the new archive is in place
        kCleared,   // the journal of a finished replacement was removed
        kLeft,      // a journal that could not be applied is left as it is
    };
    Outcome outcome = Outcome::kNone;
    std::string message;  // for the user; empty with kNone
};

// Whether a journal lies beside `archive_file` (links resolved), in force
// or still being written.
bool HasJournal(const std::string& archive_file);
// Applies a journal found beside `archive_file`, if any; the caller holds
// the archive's exclusive lock on `archive_fd`. `shown` names it in messages.
Recovery RecoverLockedArchive(const std::string& shown, const std::string& archive_file, int archive_fd);
// The same for `archive` (symbolic links followed), taking the lock
// itself; while another run holds it nothing is done (its journal is its
// own). The programs call this on the files they are given.
Recovery RecoverArchive(const std::string& archive);

// Copies the whole of `from` over the contents of `to`, keeping `to`'s
// identity (links, owner, mode) and syncing it. Space is reserved first,
// so a full disk usually stops the copy before `to` is touched; `touched`
// tells whether it was. Returns false with the reason in `why`.
bool CopyContentsOver(const std::string& from, const std::string& to, bool& touched, std::string& why);

// The writer's side: one journal for one run. Each step returns false with
// the system's reason in `why`; nothing of the archive is touched before
// a Begin call has succeeded.
class ReplaceJournal {
public:
    ReplaceJournal() = default;
    ~ReplaceJournal();
    ReplaceJournal(const ReplaceJournal&) = delete;
    ReplaceJournal& operator=(const ReplaceJournal&) = delete;

    // Grow: `old_tail` is the archive's bytes from `central_start` (its old
    // directory) to its end.
    bool BeginGrow(const std::string& archive_file, uint64_t central_start, const std::string& old_tail,
                   std::string& why);
    // Before the grow's new directory and end record (`new_tail`, to be
    // written at `new_dir_start`, the archive's data up to there synced)
    // are written: from here on the grow counts as finished once they are
    // in place.
    bool RecordGrowEnd(uint64_t new_dir_start, const std::string& new_tail, std::string& why);
    // Copy-over: `temp_file`, beside the archive, holds the complete new
    // archive, already synced.
    bool BeginCopy(const std::string& archive_file, const std::string& temp_file, std::string& why);
    // The new archive is complete and synced: the journal is marked so, then
    // removed (with the temporary file of a copy-over).
    bool Finish(std::string& why);
    // A grow that failed: the old directory and length are put back, and
    // the journal removed once that is synced. On failure it stays, for
    // the next run to try again.
    bool UndoGrow(std::string& why);
    // A copy-over that failed before touching the archive: the journal goes.
    void Drop();
    bool active() const { return fd_ >= 0; }

private:
    bool Begin(const std::string& archive_file, const std::string& image, std::string& why);
    int fd_ = -1;
    std::string path_;
    std::string archive_;
    std::string temp_;
    uint64_t central_start_ = 0;
    uint64_t old_length_ = 0;
    std::string old_tail_;
    std::string image_;  // as written, sealed
};

}  // namespace kx::zip
