// The journal file, its writing by the writer and its reading by the next
// run. Its layout (little-endian):
//
//   0   8  "KXJRNL2\n"
//   8   1  state: 'P' pending, 'N' a grow's new end recorded (journals of
//          earlier builds), 'C' complete (written in place)
//   9   1  kind:  'G' grow, 'O' copy-over
//   16  16 the archive's device and inode
//   32  8  grow: the old length; 40 8 the old directory's offset
//   48  8  grow: where the check range starts; 56 4 the range's CRC-32
//          (the range ends at the old directory: bytes a grow never writes)
//   64  32 copy-over: the temporary file's device, inode, size, time (ns)
//   96  4  length of the archive's name, 100 4 of the temporary's name
//   104 8  length of the saved tail
//   112 8  grow, state 'N': where the new directory starts; 120 8 the new
//          length; 128 4 the CRC-32 of the new directory and end record
//          (a grow's new end is now appended instead, below)
//   112 8  copy-over: the old archive's length
//   136 .. the archive's name, the temporary's name, the tail
//   end-40 HMAC-SHA256 of everything before it (state taken as 'P'), keyed
//          by the user's journal secret
//   end-8  CRC-32 of everything before it (state taken as 'P'), "END\n"
//
// A grow's new end is appended to the journal in force, and synced:
//
//   0   8  "KXGROWN\n"
//   8   8  where the new directory starts; 16 8 the new length
//   24  4  CRC-32 of the new directory and end record; 28 4 zero
//   32  32 HMAC-SHA256 of the journal's own MAC and bytes 0-31
//   64  4  CRC-32 of bytes 0-63; 68 4 "END\n"
//
// so the old directory saved in the journal is written once. An append cut
// short (a crash before its sync) counts as none: the new directory is
// only written after it, and a grow whose new end record is in place is
// never undone anyway (below).
//
// The journal is written under a second name, synced, then renamed into
// place and the folder synced: under its own name it is always whole.
//
// A journal is only ever applied by its own user: it must be a regular
// file of that user, mode 0600, with one link, opened without following
// a link, and its MAC must be right. The secret (journal_secret.h) never
// leaves the user's private folder, so nobody else can make a journal
// that passes, even one who can write to the archive's folder and read
// every field of a journal there.
#include "zip/replace_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "zip/archive_end.h"
#include "zip/archive_lock.h"
#include "zip/crc32.h"
#include "zip/host_files.h"
#include "zip/journal_secret.h"
#include "zip/records.h"

namespace kx::zip {

namespace {

constexpr char kMagic[8] = {'K', 'X', 'J', 'R', 'N', 'L', '2', '\n'};
constexpr char kTrailer[4] = {'E', 'N', 'D', '\n'};
constexpr size_t kHeaderSize = 136;
constexpr size_t kSealSize = kJournalMacSize + 8;  // MAC, CRC-32, "END\n"
constexpr char kGrownMagic[8] = {'K', 'X', 'G', 'R', 'O', 'W', 'N', '\n'};
constexpr size_t kGrownSize = 72;
constexpr size_t kGrownMacAt = 32;
constexpr size_t kStateAt = 8;
constexpr uint64_t kCheckRange = 64 * 1024;
constexpr uint64_t kLargestJournal = uint64_t{1} << 30;
constexpr size_t kNameMax = 255;

// Fields of the journal's image, little-endian as in the archive's records.
uint8_t* At(std::string& s, size_t at) { return reinterpret_cast<uint8_t*>(s.data()) + at; }
const uint8_t* At(const std::string& s, size_t at) { return reinterpret_cast<const uint8_t*>(s.data()) + at; }
void Put32At(std::string& s, size_t at, uint32_t v) { Put32(At(s, at), v); }
void Put64At(std::string& s, size_t at, uint64_t v) { Put64(At(s, at), v); }
uint32_t Get32At(const std::string& s, size_t at) { return Get32(At(s, at)); }
uint64_t Get64At(const std::string& s, size_t at) { return Get64(At(s, at)); }

// The folder part of a path, with its '/': empty for a name alone.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolder(const std::string& folder) {
    int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::string Reason() { return errno ? std::strerror(errno) : "no space written"; }

// "." NAME SUFFIX beside the archive; a name too long for that keeps its
// start and gains a hash of the whole, so that it still names one archive.
std::string NameBeside(const std::string& archive_file, const char* suffix) {
    const std::string base = BaseName(archive_file);
    const size_t room = kNameMax - 1 - std::strlen(suffix);
    std::string name = base;
    if (name.size() > room) {
        uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
        for (unsigned char c : base) hash = (hash ^ c) * 0x100000001b3u;
        char hex[18];
        std::snprintf(hex, sizeof hex, "~%016llx", static_cast<unsigned long long>(hash));
        name = base.substr(0, room - 17) + hex;
    }
    return FolderOf(archive_file) + "." + name + suffix;
}

std::string NewJournalPath(const std::string& archive_file) { return NameBeside(archive_file, ".kxjournal-new"); }

bool WriteAll(int fd, const char* data, size_t size, uint64_t at) {
    while (size > 0) {
        errno = 0;
        ssize_t w = pwrite(fd, data, size, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        size -= static_cast<size_t>(w);
        at += static_cast<uint64_t>(w);
    }
    return true;
}

bool ReadAll(int fd, char* data, size_t size, uint64_t at) {
    while (size > 0) {
        ssize_t n = pread(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

// The image as sealed: the state byte, the only one written in place, taken as 'P'.
std::string SealedPart(const std::string& image, size_t length) {
    std::string part = image.substr(0, length);
    part[kStateAt] = 'P';
    return part;
}

// The MAC of a grow's appended end: of the journal's own MAC (which covers
// all the rest) and the record's fields.
bool GrownMac(const std::string& image, const std::string& grown, uint8_t mac[kJournalMacSize], std::string& why) {
    return JournalMac(image.substr(image.size() - kSealSize, kJournalMacSize) + grown.substr(0, kGrownMacAt), mac, why);
}

// CRC-32 of the file's bytes [from, to).
bool RangeCrc(int fd, uint64_t from, uint64_t to, uint32_t& crc) {
    std::vector<char> block(1 << 16);
    crc = 0;
    for (uint64_t at = from; at < to;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), to - at));
        if (!ReadAll(fd, block.data(), n, at)) return false;
        crc = Crc32(crc, block.data(), n);
        at += n;
    }
    return true;
}

// Puts the old directory, end record and length back and syncs them.
bool RestoreGrow(int fd, uint64_t central_start, uint64_t old_length, const std::string& tail, std::string& why) {
    bool ok = WriteAll(fd, tail.data(), tail.size(), central_start) &&
              ftruncate(fd, static_cast<off_t>(old_length)) == 0 && fsync(fd) == 0;
    if (!ok) why = Reason();
    return ok;
}

int64_t ModifiedNs(const struct stat& st) { return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec; }

// Marks the journal complete, then removes the temporary file (a copy's)
// and the journal itself.
bool Complete(int fd, const std::string& journal, const std::string& temp, std::string& why) {
    if (!WriteAll(fd, "C", 1, kStateAt) || fsync(fd) != 0) {
        why = Reason();
        return false;
    }
    if (!temp.empty()) unlink(temp.c_str());
    unlink(journal.c_str());
    return true;
}

// A file this user made for itself: regular, one link, owned by the user,
// readable and writable by nobody else.
bool OwnPrivateFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600;
}

// The journal beside `file` as read back, checked against its archive.
// Only called under the archive's exclusive lock (`archive_fd`).
class FoundJournal {
public:
    FoundJournal(const std::string& shown, const std::string& file, int archive_fd)
        : shown_(shown), file_(file), path_(JournalPath(file)), archive_fd_(archive_fd) {}

    Recovery Apply() {
        RemoveStaleNewJournal();
        // Another user's file is refused before it is opened (which it may not be).
        struct stat named;
        if (lstat(path_.c_str(), &named) == 0 && !S_ISLNK(named.st_mode) && !OwnPrivateFile(named))
            return Left("it was not made by this user's Kestrix: not a private file of this user");
        int fd = open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) return {};
            if (errno == ELOOP) return Left("it is a symbolic link");
            return Stuck("it cannot be opened: " + Reason());
        }
        struct Closer {
            int fd;
            ~Closer() { close(fd); }
        } closer{fd};
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Left("it is not a file");
        if (!OwnPrivateFile(st)) return Left("it was not made by this user's Kestrix: not a private file of this user");
        if (static_cast<uint64_t>(st.st_size) > kLargestJournal) return Left("it is too large to be one");
        image_.assign(static_cast<size_t>(st.st_size), '\0');
        if (!ReadAll(fd, image_.data(), image_.size(), 0)) return Stuck("it cannot be read: " + Reason());
        if (std::string why; !Parse(why)) return Left(why);
        if (std::string why; !Authentic(why)) return Left(why);
        // Whatever its state, a journal of another file is never acted on.
        struct stat archive;
        if (fstat(archive_fd_, &archive) != 0) return Left("the archive cannot be found: " + Reason());
        if (archive_name_ != BaseName(file_) || Get64At(image_, 16) != archive.st_dev ||
            Get64At(image_, 24) != archive.st_ino)
            return Left("it belongs to another file");
        const char kind = image_[9], state = image_[kStateAt];
        if (state == 'C') {
            if (kind == 'O' && TempMatches()) unlink(TempPath().c_str());
            unlink(path_.c_str());
            return Done(Recovery::Outcome::kCleared, "the journal of an update that had finished was removed");
        }
        return kind == 'G' ? ApplyGrow(fd, archive) : ApplyCopy(fd);
    }

private:
    // A grow cut short: undone while only its own bytes are changed; a
    // grow whose new end is in place has finished and stays.
    Recovery ApplyGrow(int fd, const struct stat& archive) {
        const uint64_t old_length = Get64At(image_, 32), central_start = Get64At(image_, 40);
        const uint64_t check_from = Get64At(image_, 48);
        const uint64_t length = static_cast<uint64_t>(archive.st_size);
        if (tail_.size() != old_length - central_start || check_from >= central_start)
            return Left("it is damaged");
        uint32_t crc = 0;
        if (length < central_start || !RangeCrc(archive_fd_, check_from, central_start, crc) ||
            crc != Get32At(image_, 56))
            return Left("the archive has changed since");
        std::string why;
        if (image_[kStateAt] == 'N') {
            const uint64_t new_dir = Get64At(image_, 112), new_length = Get64At(image_, 120);
            if (new_dir < central_start || new_length <= new_dir) return Left("it is damaged");
            if (length == new_length && RangeCrc(archive_fd_, new_dir, new_length, crc) && crc == Get32At(image_, 128)) {
                if (!Complete(fd, path_, "", why)) return Stuck(why);
                return Done(Recovery::Outcome::kCleared,
                            "growing it in place had finished; the journal left behind was removed");
            }
            // Longer than the grow made it: another program has added to the finished archive.
            if (length >= new_length)
                return Left("the archive has changed since its grow finished; it is kept as it is");
        }
        // The grow writes no end record but its new one, after recording it:
        // any other end record after the old directory was written by another
        // program since (which added to the archive, or appended one of its
        // own), and undoing the grow would lose what it wrote.
        ArchiveEnd found;
        if (LocateArchiveEnd(archive_fd_, static_cast<int64_t>(length), kEndRecordSearch, found) ==
                EndSearch::kFound &&
            found.end_record_offset >= static_cast<int64_t>(central_start) && !OwnEndRecordAt(found, central_start))
            return Left("another program has written to the archive since; it is kept as it is");
        if (!RestoreGrow(archive_fd_, central_start, old_length, tail_, why) || !Complete(fd, path_, "", why))
            return Stuck(why);
        return Done(Recovery::Outcome::kRestored,
                    "growing it in place was cut short; the archive is restored to what it was before");
    }

    // The old end record, where the saved tail holds it, or the new one a
    // recorded grow writes.
    bool OwnEndRecordAt(const ArchiveEnd& found, uint64_t central_start) const {
        const uint64_t at = static_cast<uint64_t>(found.end_record_offset);
        const uint64_t end = at + 22 + found.end_record.comment_length;
        if (end == central_start + tail_.size() && Get32At(tail_, static_cast<size_t>(at - central_start)) == kEndRecordSig)
            return true;
        return image_[kStateAt] == 'N' && end == Get64At(image_, 120);
    }

    // A copy-over cut short is done again from the complete new archive,
    // unless the archive already holds it.
    Recovery ApplyCopy(int fd) {
        if (!TempMatches()) return Left("its new archive (" + temp_name_ + ") is missing or has changed");
        const std::string temp = TempPath();
        std::string why;
        if (SameContents(temp)) {
            if (!Complete(fd, path_, temp, why)) return Stuck(why);
            return Done(Recovery::Outcome::kCleared, "the journal of an update that had finished was removed");
        }
        // A copy never makes the archive longer than the old or the new one:
        // one longer than both was added to by another program after the copy.
        struct stat archive;
        if (fstat(archive_fd_, &archive) == 0 &&
            static_cast<uint64_t>(archive.st_size) > std::max(Get64At(image_, 112), Get64At(image_, 80)))
            return Left("the archive has changed since its copy finished; it is kept as it is");
        bool touched = false;
        if (!CopyContentsOver(temp, file_, touched, why) || !Complete(fd, path_, temp, why)) return Stuck(why);
        return Done(Recovery::Outcome::kFinished,
                    "copying its new contents over it was cut short; the copy is now complete");
    }

    bool Parse(std::string& why) {
        why = "it is damaged";
        const size_t n = image_.size();
        if (n < kHeaderSize + kSealSize || std::memcmp(image_.data(), kMagic, sizeof kMagic) != 0) {
            why = "it is not a journal of this program, or it is damaged";
            return false;
        }
        const char state = image_[kStateAt], kind = image_[9];
        if ((state != 'P' && state != 'N' && state != 'C') || (kind != 'G' && kind != 'O')) return false;
        if (state == 'N' && kind != 'G') return false;
        const uint64_t a = Get32At(image_, 96), t = Get32At(image_, 100), l = Get64At(image_, 104);
        if (a > n || t > n || l > n) return false;
        const uint64_t own = kHeaderSize + a + t + l + kSealSize;
        if (own > n) return false;
        if (own < n) {
            // What follows can only be a grow's appended end; one cut short counts as none.
            grown_ = image_.substr(static_cast<size_t>(own));
            image_.resize(static_cast<size_t>(own));
            if (kind != 'G' || state == 'N') return false;
            if (grown_.size() != kGrownSize || std::memcmp(grown_.data(), kGrownMagic, sizeof kGrownMagic) != 0 ||
                std::memcmp(grown_.data() + kGrownSize - 4, kTrailer, 4) != 0 ||
                Get32At(grown_, kGrownSize - 8) != Crc32(0, grown_.data(), kGrownSize - 8))
                grown_.clear();
        }
        if (std::memcmp(image_.data() + own - 4, kTrailer, 4) != 0 ||
            Get32At(image_, own - 8) != Crc32(0, SealedPart(image_, own - 8).data(), own - 8))
            return false;
        archive_name_ = image_.substr(kHeaderSize, a);
        temp_name_ = image_.substr(kHeaderSize + a, t);
        tail_ = image_.substr(kHeaderSize + a + t, l);
        if (kind == 'O' && (temp_name_.empty() || temp_name_.find('/') != std::string::npos)) return false;
        return true;
    }

    bool Authentic(std::string& why) {
        const size_t at = image_.size() - kSealSize;
        uint8_t mac[kJournalMacSize];
        if (!JournalMac(SealedPart(image_, at), mac, why)) {
            why = "its MAC cannot be checked: " + why;
            return false;
        }
        if (std::memcmp(mac, image_.data() + at, kJournalMacSize) != 0) {
            why = "it was not made by this user's Kestrix: its MAC is wrong";
            return false;
        }
        if (grown_.empty()) return true;
        if (!GrownMac(image_, grown_, mac, why)) {
            why = "its MAC cannot be checked: " + why;
            return false;
        }
        if (std::memcmp(mac, grown_.data() + kGrownMacAt, kJournalMacSize) != 0) {
            why = "it was not made by this user's Kestrix: the MAC of its grow's end is wrong";
            return false;
        }
        // Read from here on as a journal whose new end is recorded.
        if (image_[kStateAt] == 'P') image_[kStateAt] = 'N';
        Put64At(image_, 112, Get64At(grown_, 8));
        Put64At(image_, 120, Get64At(grown_, 16));
        Put32At(image_, 128, Get32At(grown_, 24));
        return true;
    }

    std::string TempPath() const { return FolderOf(file_) + temp_name_; }

    // The temporary file is the one recorded, a private file of this user,
    // and neither the archive nor the journal.
    bool TempMatches() const {
        struct stat st, archive;
        const std::string temp = TempPath();
        return lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
               st.st_nlink == 1 && fstat(archive_fd_, &archive) == 0 &&
               (st.st_dev != archive.st_dev || st.st_ino != archive.st_ino) && temp != path_ &&
               Get64At(image_, 64) == st.st_dev && Get64At(image_, 72) == st.st_ino &&
               Get64At(image_, 80) == static_cast<uint64_t>(st.st_size) &&
               static_cast<int64_t>(Get64At(image_, 88)) == ModifiedNs(st);
    }

    bool SameContents(const std::string& temp) const {
        struct stat a;
        if (fstat(archive_fd_, &a) != 0 || static_cast<uint64_t>(a.st_size) != Get64At(image_, 80)) return false;
        int tfd = open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (tfd < 0) return false;
        uint32_t mine = 0, theirs = 0;
        const uint64_t size = static_cast<uint64_t>(a.st_size);
        const bool same = RangeCrc(tfd, 0, size, theirs) && RangeCrc(archive_fd_, 0, size, mine) && mine == theirs;
        close(tfd);
        return same;
    }

    // The second name holds a journal that was never in force: nothing of
    // the archive is touched before it has its own name.
    void RemoveStaleNewJournal() {
        const std::string path = NewJournalPath(file_);
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        char head[sizeof kMagic];
        ssize_t n = read(fd, head, sizeof head);
        struct stat st;
        bool ours = fstat(fd, &st) == 0 && OwnPrivateFile(st) && n >= 0 &&
                    std::memcmp(head, kMagic, static_cast<size_t>(n)) == 0;
        close(fd);
        if (ours) unlink(path.c_str());
    }

    Recovery Done(Recovery::Outcome outcome, const std::string& what) {
        return {outcome, shown_ + ": " + what + "."};
    }
    // A journal that is not this archive's: never applied.
    Recovery Left(const std::string& why) {
        return {Recovery::Outcome::kLeft, shown_ + ": the journal " + path_ +
                                              " of an update that was cut short does not match the archive (" + why +
                                              "); it is not applied and is left as it is."};
    }
    // This archive's journal, which could not be applied now.
    Recovery Stuck(const std::string& why) {
        return {Recovery::Outcome::kLeft, shown_ + ": the journal " + path_ +
                                              " of an update that was cut short could not be applied (" + why +
                                              "); it is left as it is, to be applied by the next run."};
    }

    std::string shown_, file_, path_;
    int archive_fd_;
    std::string image_, archive_name_, temp_name_, tail_;
    std::string grown_;  // a grow's appended end, whole
};

}  // namespace

std::string JournalPath(const std::string& archive_file) { return NameBeside(archive_file, ".kxjournal"); }

bool HasJournal(const std::string& archive_file) {
    struct stat st;
    return lstat(JournalPath(archive_file).c_str(), &st) == 0 || lstat(NewJournalPath(archive_file).c_str(), &st) == 0;
}

Recovery RecoverLockedArchive(const std::string& shown, const std::string& archive_file, int archive_fd) {
    return FoundJournal(shown, archive_file, archive_fd).Apply();
}

Recovery RecoverArchive(const std::string& archive) {
    const std::string file = ResolveLinks(archive);
    if (!HasJournal(file)) return {};
    ArchiveLock lock;
    LockWait at_once;
    at_once.wait = false;
    switch (lock.Take(file, archive, platform::LockKind::kExclusive, at_once)) {
        case ArchiveLock::Result::kHeld:
            return RecoverLockedArchive(archive, file, lock.fd());
        case ArchiveLock::Result::kFailed:
            return {Recovery::Outcome::kLeft, archive + ": an update of it was cut short, and it cannot be put right (" +
                                                  lock.why() + "); the journal " + JournalPath(file) +
                                                  " is left as it is."};
        default:  // a run at work on it: its journal is its own
            return {};
    }
}

bool CopyContentsOver(const std::string& from_path, const std::string& to_path, bool& touched, std::string& why) {
    auto failed = [&why] {
        if (why.empty()) why = Reason();
        return false;
    };
    errno = 0;
    int from = open(from_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return failed();
    int to = open(to_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (to < 0) {
        close(from);
        return failed();
    }
    struct stat src, dst;
    bool ok = fstat(from, &src) == 0 && fstat(to, &dst) == 0;
    if (!ok) failed();
    if (ok && src.st_size > dst.st_size) {
        if (int e = posix_fallocate(to, 0, src.st_size)) {
            errno = e;  // posix_fallocate returns its error rather than setting errno
            ok = failed();
            if (ftruncate(to, dst.st_size) != 0) touched = true;
        }
    }
    std::vector<char> block(1 << 16);
    for (off_t at = 0; ok && at < src.st_size;) {
        ssize_t n = pread(from, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = failed();
            break;
        }
        touched = true;
        if (!WriteAll(to, block.data(), static_cast<size_t>(n), static_cast<uint64_t>(at))) ok = failed();
        at += n;
    }
    if (ok && (ftruncate(to, src.st_size) != 0 || fsync(to) != 0)) {
        touched = true;
        ok = failed();
    }
    close(from);
    if (close(to) != 0 && ok) ok = failed();
    return ok;
}

// ---------------------------------------------------------------------------
// The writer's journal
// ---------------------------------------------------------------------------

ReplaceJournal::~ReplaceJournal() {
    if (fd_ >= 0) close(fd_);
}

namespace {

// Writes `image` under the second name, syncs it and renames it over the
// journal's name; the descriptor of the journal in force, or -1.
int PutJournal(const std::string& archive_file, const std::string& image, std::string& why) {
    const std::string path = JournalPath(archive_file), fresh = NewJournalPath(archive_file);
    errno = 0;
    int fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = Reason();
        return -1;
    }
    // Created 0600 whatever the umask; one left from an earlier run keeps no wider mode.
    if (fchmod(fd, 0600) != 0 || !WriteAll(fd, image.data(), image.size(), 0) || fsync(fd) != 0 ||
        rename(fresh.c_str(), path.c_str()) != 0) {
        why = Reason();
        close(fd);
        unlink(fresh.c_str());
        return -1;
    }
    SyncFolder(FolderOf(path));
    return fd;
}

// The fixed part and the names; the caller adds the kind's fields.
std::string JournalImage(char kind, const struct stat& archive, const std::string& archive_file,
                         const std::string& temp_name, const std::string& tail) {
    const std::string name = BaseName(archive_file);
    std::string image(kHeaderSize, '\0');
    std::memcpy(image.data(), kMagic, sizeof kMagic);
    image[kStateAt] = 'P';
    image[9] = kind;
    Put64At(image, 16, archive.st_dev);
    Put64At(image, 24, archive.st_ino);
    Put32At(image, 96, static_cast<uint32_t>(name.size()));
    Put32At(image, 100, static_cast<uint32_t>(temp_name.size()));
    Put64At(image, 104, tail.size());
    image += name;
    image += temp_name;
    image += tail;
    return image;
}

// `image` without its seal, sealed: the MAC, then the CRC-32 and the trailer.
bool Seal(std::string& image, std::string& why) {
    uint8_t mac[kJournalMacSize];
    if (!JournalMac(SealedPart(image, image.size()), mac, why)) return false;
    image.append(reinterpret_cast<const char*>(mac), sizeof mac);
    image.resize(image.size() + 8);
    Put32At(image, image.size() - 8, Crc32(0, SealedPart(image, image.size() - 8).data(), image.size() - 8));
    std::memcpy(image.data() + image.size() - 4, kTrailer, 4);
    return true;
}

}  // namespace

bool ReplaceJournal::Begin(const std::string& archive_file, const std::string& image, std::string& why) {
    archive_ = archive_file;
    path_ = JournalPath(archive_file);
    struct stat st;
    if (lstat(path_.c_str(), &st) == 0) {
        why = "the journal " + path_ + " of another run is in the way";
        return false;
    }
    int fd = PutJournal(archive_file, image, why);
    if (fd < 0) return false;
    fd_ = fd;
    image_ = image;
    return true;
}

bool ReplaceJournal::BeginGrow(const std::string& archive_file, uint64_t central_start, const std::string& old_tail,
                               std::string& why) {
    // A grow is undone only over bytes it can check: it needs some before the old directory.
    if (central_start == 0) {
        why = "the archive has no entries to grow after";
        return false;
    }
    int fd = open(archive_file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    uint32_t crc = 0;
    const uint64_t check_from = central_start > kCheckRange ? central_start - kCheckRange : 0;
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && RangeCrc(fd, check_from, central_start, crc);
    if (!ok) why = Reason();
    if (fd >= 0) close(fd);
    if (!ok) return false;
    std::string image = JournalImage('G', st, archive_file, "", old_tail);
    Put64At(image, 32, central_start + old_tail.size());
    Put64At(image, 40, central_start);
    Put64At(image, 48, check_from);
    Put32At(image, 56, crc);
    if (!Seal(image, why)) return false;
    central_start_ = central_start;
    old_length_ = central_start + old_tail.size();
    old_tail_ = old_tail;
    return Begin(archive_file, image, why);
}

bool ReplaceJournal::RecordGrowEnd(uint64_t new_dir_start, const std::string& new_tail, std::string& why) {
    if (fd_ < 0 || image_.size() < kHeaderSize + kSealSize) {
        why = "no grow is under way";
        return false;
    }
    std::string grown(kGrownSize, '\0');
    std::memcpy(grown.data(), kGrownMagic, sizeof kGrownMagic);
    Put64At(grown, 8, new_dir_start);
    Put64At(grown, 16, new_dir_start + new_tail.size());
    Put32At(grown, 24, Crc32(0, new_tail.data(), new_tail.size()));
    uint8_t mac[kJournalMacSize];
    if (!GrownMac(image_, grown, mac, why)) return false;
    std::memcpy(grown.data() + kGrownMacAt, mac, sizeof mac);
    Put32At(grown, kGrownSize - 8, Crc32(0, grown.data(), kGrownSize - 8));
    std::memcpy(grown.data() + kGrownSize - 4, kTrailer, 4);
    errno = 0;
    if (!WriteAll(fd_, grown.data(), grown.size(), image_.size()) || fdatasync(fd_) != 0) {
        why = Reason();
        return false;
    }
    return true;
}

bool ReplaceJournal::BeginCopy(const std::string& archive_file, const std::string& temp_file, std::string& why) {
    struct stat archive, temp, beside;
    if (stat(archive_file.c_str(), &archive) != 0 || stat(temp_file.c_str(), &temp) != 0) {
        why = Reason();
        return false;
    }
    // The journal names the temporary file by its name in the archive's folder.
    const std::string temp_beside = FolderOf(archive_file) + BaseName(temp_file);
    if (stat(temp_beside.c_str(), &beside) != 0 || beside.st_dev != temp.st_dev || beside.st_ino != temp.st_ino) {
        why = "the new archive is not beside the old one";
        return false;
    }
    std::string image = JournalImage('O', archive, archive_file, BaseName(temp_file), "");
    Put64At(image, 64, temp.st_dev);
    Put64At(image, 72, temp.st_ino);
    Put64At(image, 80, static_cast<uint64_t>(temp.st_size));
    Put64At(image, 88, static_cast<uint64_t>(ModifiedNs(temp)));
    Put64At(image, 112, static_cast<uint64_t>(archive.st_size));
    if (!Seal(image, why)) return false;
    temp_ = temp_beside;
    return Begin(archive_file, image, why);
}

bool ReplaceJournal::Finish(std::string& why) {
    if (fd_ < 0) return true;
    bool ok = Complete(fd_, path_, temp_, why);
    close(fd_);
    fd_ = -1;
    return ok;
}

bool ReplaceJournal::UndoGrow(std::string& why) {
    if (fd_ < 0) return true;
    int fd = open(archive_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = Reason();
        return false;
    }
    const bool ok = RestoreGrow(fd, central_start_, old_length_, old_tail_, why);
    close(fd);
    if (!ok) return false;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    return true;
}

void ReplaceJournal::Drop() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
}

}  // namespace kx::zip
