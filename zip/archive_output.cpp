// Buffered writes to the archive being written, and rewrites of its earlier bytes.
#include "zip/archive_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx::zip {

// Only releases the descriptor; bytes still buffered are dropped, so a finished archive needs
// Close() first.
ArchiveOutput::~ArchiveOutput() {
    if (fd_ >= 0) close(fd_);
}

// Keeps the first reason only. The write loops zero errno beforehand, so a write that returns 0
// without an error gets the fixed text instead of a stale one.
void ArchiveOutput::Fail() {
    if (!failed_) failure_ = errno ? std::strerror(errno) : "no space written";
    failed_ = true;
}

bool ArchiveOutput::Flush() {
    size_t done = 0;
    while (!failed_ && done < used_) {
        errno = 0;
        ssize_t w = pwrite(fd_, buf_.get() + done, used_ - done, static_cast<off_t>(pos_ + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            Fail();
            break;
        }
        done += static_cast<size_t>(w);
    }
    // The buffer is emptied even after a failure; failed_ stays set, so later writes are refused.
    pos_ += used_;
    used_ = 0;
    if (!failed_ && pos_ - written_back_ >= kWriteBackStep) {
        // Starts write-back without waiting for it; a failure shows in the closing sync.
        sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(pos_ - written_back_),
                        SYNC_FILE_RANGE_WRITE);
        written_back_ = pos_;
    }
    return !failed_;
}

bool ArchiveOutput::Write(const uint8_t* data, size_t size) {
    while (size > 0 && !failed_) {
        if (used_ == kBufferSize) Flush();
        size_t n = std::min(size, kBufferSize - used_);
        std::memcpy(buf_.get() + used_, data, n);
        // Encrypts the copy in the buffer: the caller's data stays unchanged and each byte passes
        // the cipher once, in stream order.
        if (cipher_) cipher_->Encrypt(buf_.get() + used_, n);
        used_ += n;
        data += n;
        size -= n;
    }
    return !failed_;
}

bool ArchiveOutput::WriteAt(uint64_t at, const uint8_t* data, size_t size) {
    if (failed_) return false;
    // Only a range wholly in the buffer is patched there. With pos_ 16384, a rewrite of 8 bytes at
    // 16380 straddles the border, so the buffer goes out first; flushed later, it would overwrite
    // the new bytes.
    if (at >= pos_ && at + size <= pos_ + used_) {
        std::memcpy(buf_.get() + (at - pos_), data, size);
        return true;
    }
    if (!Flush()) return false;
    while (size > 0) {
        errno = 0;
        ssize_t w = pwrite(fd_, data, size, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            Fail();
            return false;
        }
        data += w;
        at += static_cast<uint64_t>(w);
        size -= static_cast<size_t>(w);
    }
    return true;
}

void ArchiveOutput::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    used_ = 0;
}

bool ArchiveOutput::Close() {
    if (fd_ < 0) return !failed_;
    // Flush's result lands in failed_, so the sync and close still run and the descriptor is
    // released either way.
    Flush();
    if (fsync(fd_) != 0) Fail();
    if (close(fd_) != 0) Fail();
    fd_ = -1;
    return !failed_;
}

}  // namespace kx::zip
