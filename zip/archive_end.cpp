#include "zip/archive_end.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kx::zip {
namespace {

constexpr size_t kBlock = 8192;
constexpr int64_t kRecordBytes = 4 + static_cast<int64_t>(kEndRecordSize);  // with the signature

bool ReadAt(int fd, int64_t offset, uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t k = pread(fd, dst + done, n - done, offset + static_cast<int64_t>(done));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

// Scans backwards, block by block from the end, for the end-record
// signature. The first 3 bytes of each scanned block are kept behind the
// next (earlier) block, so a signature across a block boundary is found.
// The found offset, -1 when there is none, -2 on a read error.
int64_t FindEndRecord(int fd, int64_t len, int64_t search_length) {
    if (len < kRecordBytes) return -1;
    uint8_t buf[kBlock + 3];
    int64_t tail = len % static_cast<int64_t>(kBlock);
    int64_t block_start = len - tail;
    int64_t blocks = 0;
    if (len <= static_cast<int64_t>(kBlock)) {
        block_start = 0;
        tail = len;
    } else {
        blocks = (search_length - tail + static_cast<int64_t>(kBlock) - 1) / static_cast<int64_t>(kBlock);
    }
    size_t have = 0;  // bytes in buf, including the 3 carried behind a block
    auto scan = [&](int64_t start, size_t n) {
        // Positions whose 22-byte record fits before the end of the file.
        for (int64_t i = static_cast<int64_t>(n) - 1; i >= 0; --i) {
            if (start + i + kRecordBytes > len || static_cast<size_t>(i) + 4 > have) continue;
            if (Get32(buf + i) == kEndRecordSig) return start + i;
        }
        return int64_t{-1};
    };
    int64_t found = -1;
    if (tail > 0) {
        if (!ReadAt(fd, block_start, buf, static_cast<size_t>(tail))) return -2;
        have = static_cast<size_t>(tail);
        if (tail > 18) found = scan(block_start, have);
    }
    for (int64_t b = 0; found < 0 && b < blocks && block_start > 0; ++b) {
        uint8_t carry[3];
        size_t carry_n = std::min<size_t>(3, have);
        std::memcpy(carry, buf, carry_n);
        block_start -= static_cast<int64_t>(kBlock);
        if (!ReadAt(fd, block_start, buf, kBlock)) return -2;
        std::memcpy(buf + kBlock, carry, carry_n);
        have = kBlock + carry_n;
        found = scan(block_start, kBlock);
    }
    return found;
}

// Takes the entry count, size and offset of the directory from the ZIP64
// end record when its locator sits right before the end record (archives
// with more than 65535 entries, or past 4 GiB); the ZIP64 record's own
// position is then where the directory ends.
void FindZip64End(int fd, ArchiveEnd& end) {
    int64_t loc = end.end_record_offset - kZip64LocatorSize;
    uint8_t b[kZip64EndRecordSize];
    if (loc < kZip64EndRecordSize || !ReadAt(fd, loc, b, kZip64LocatorSize) || Get32(b) != kZip64LocatorSig) return;
    // The record usually ends where the locator starts; with extensible
    // data it starts where the locator says (plus any bytes before the archive).
    int64_t rec = loc - kZip64EndRecordSize;
    const uint64_t stated = ParseZip64Locator(b + 4).end_record_offset;
    if (!ReadAt(fd, rec, b, kZip64EndRecordSize) || Get32(b) != kZip64EndRecordSig) {
        if (stated >= static_cast<uint64_t>(loc)) return;
        rec = static_cast<int64_t>(stated);
        if (!ReadAt(fd, rec, b, kZip64EndRecordSize) || Get32(b) != kZip64EndRecordSig) return;
    }
    const Zip64EndRecord z = ParseZip64EndRecord(b + 4);
    end.total_entries = z.total_entries;
    end.central_size = z.central_size;
    end.central_offset = z.central_offset;
    end.has_zip64_end = true;
    end.directory_end = rec;
}

}  // namespace

EndSearch LocateArchiveEnd(int fd, int64_t length, int64_t search_length, ArchiveEnd& end) {
    end = ArchiveEnd{};
    const int64_t found = FindEndRecord(fd, length, search_length);
    if (found == -1) return EndSearch::kNotFound;
    uint8_t rec[kEndRecordSize];
    if (found < 0 || !ReadAt(fd, found + 4, rec, kEndRecordSize)) return EndSearch::kReadError;
    end.end_record_offset = found;
    end.end_record = ParseEndRecord(rec);
    end.total_entries = end.end_record.total_entries;
    end.central_offset = end.end_record.central_offset;
    end.central_size = end.end_record.central_size;
    end.directory_end = found;
    FindZip64End(fd, end);
    return EndSearch::kFound;
}

}  // namespace kx::zip
