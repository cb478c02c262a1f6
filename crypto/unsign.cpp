/*
 * Fills a work copy beside the target and renames it over the target once complete, so a failed or
 * aborted copy leaves the old target untouched. UnsignFile has ReadSignedFile fill the copy, while
 * CopyDocument and CopyOriginal use CopyFile. Recorded times and attributes are restored only
 * after the rename, so a result of 1, 2 or 3 means the new content is already in place.
 */
#include "crypto/unsign.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/file_times.h"
#include "platform/folders.h"

namespace kx::crypto {
namespace {

// The work copy beside the target, removed unless it was moved into place.
struct WorkFile {
    // Empty when there is nothing to remove: either no work file could be created, or Commit has
    // moved it.
    std::string path;
    explicit WorkFile(const std::string& target) : path(platform::CreateWorkFileBeside(target)) {}
    ~WorkFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
    // Moves the copy over the target with ordinary file permissions.
    bool Commit(const std::string& target) {
        // umask can only be read by setting it, so the old value is put back at once. A mask of
        // 022 gives the file mode 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::chmod(path.c_str(), 0666 & ~mask) != 0 || ::rename(path.c_str(), target.c_str()) != 0) return false;
        path.clear();
        return true;
    }
};

int CopyFile(const std::string& from, const std::string& to, const DigestProgress& progress) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return kUnsignCannotWrite;
    // There is no O_CREAT because CreateWorkFileBeside is expected to have made the file.
    int out = ::open(to.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return kUnsignCannotWrite;
    }
    struct stat st;
    // When the size cannot be read, progress is reported with a total of 0 and the copy still
    // runs.
    const uint64_t total = ::fstat(in, &st) == 0 ? uint64_t(st.st_size) : 0;
    std::vector<char> buf(1 << 20);
    uint64_t done = 0;
    int rc = 0;
    for (;;) {
        ssize_t got = ::read(in, buf.data(), buf.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) { rc = kUnsignCannotWrite; break; }
        if (got == 0) break;
        // write may take only part of the data: if 600 of 1000 bytes go out, the next pass writes
        // 400 from offset 600.
        for (ssize_t off = 0; off < got;) {
            ssize_t put = ::write(out, buf.data() + off, size_t(got - off));
            if (put < 0 && errno == EINTR) continue;
            // Zero counts as a failure too, since repeating it could loop forever.
            if (put <= 0) { rc = kUnsignCannotWrite; break; }
            off += put;
        }
        if (rc) break;
        done += uint64_t(got);
        if (progress.report) progress.report(done, total);
        // The abort flag is looked at once per block, so up to 1 MiB is still copied after it is
        // set.
        if (progress.abort && progress.abort->load(std::memory_order_relaxed)) { rc = kUnsignAborted; break; }
    }
    ::close(in);
    // close can report a delayed write error, but it does not replace an earlier failure or an
    // abort.
    if (::close(out) != 0 && rc == 0) rc = kUnsignCannotWrite;
    return rc;
}

}  // namespace

int RestoreOriginalStamp(const std::string& target, const SignatureInfo& info) {
    int bits = 0;
    const platform::FileTime access{info.access_low, info.access_high}, write{info.write_low, info.write_high};
    // A recorded value of 0 means no time was recorded, and null is passed in its place.
    const bool has_access = access.value() != 0, has_write = write.value() != 0;
    if ((has_access || has_write) &&
        !platform::SetFileTimes(target, has_access ? &access : nullptr, has_write ? &write : nullptr))
        bits |= kUnsignTimesNotRestored;
    if (!platform::SetFileAttributes(target, info.attributes)) bits |= kUnsignAttributesNotRestored;
    return bits;
}

int UnsignFile(const std::string& signed_path, const std::string& target, const DigestProgress& progress,
               SignatureInfo* info_out, int* verified) {
    WorkFile work(target);
    if (work.path.empty()) return kUnsignCannotWrite;
    SignatureInfo info;
    int r = ReadSignedFile(signed_path, work.path, {}, info, progress);
    // Both outputs are set before the checks below, so the caller also gets them when the unsign
    // fails.
    if (verified) *verified = r;
    if (info_out) *info_out = info;
    if (r == kSignedAborted) return kUnsignAborted;
    // Positive results go on: a signature that does not match (500) still yields its original.
    if (r < 0) return r;
    // The flag is tested first, so a work file without the complete original never replaces the
    // target.
    if (!(info.status_flags & kStatusOriginalWritten) || !work.Commit(target)) return kUnsignCannotWrite;
    return RestoreOriginalStamp(target, info);
}

int CopyDocument(const std::string& source, const std::string& target, const DigestProgress& progress) {
    WorkFile work(target);
    if (work.path.empty()) return kUnsignCannotWrite;
    if (int rc = CopyFile(source, work.path, progress); rc != 0) return rc;
    platform::FileTimes times;
    // Set on the work copy because a rename keeps a file's times. Failure here does not change the
    // result, unlike in RestoreOriginalStamp.
    if (platform::GetFileTimes(source, times)) platform::SetFileTimes(work.path, &times.access, &times.write);
    return work.Commit(target) ? 0 : kUnsignCannotWrite;
}

int CopyOriginal(const std::string& original, const SignatureInfo& info, const std::string& target,
                 const DigestProgress& progress) {
    WorkFile work(target);
    if (work.path.empty()) return kUnsignCannotWrite;
    if (int rc = CopyFile(original, work.path, progress); rc != 0) return rc;
    if (!work.Commit(target)) return kUnsignCannotWrite;
    return RestoreOriginalStamp(target, info);
}

}  // namespace kx::crypto
