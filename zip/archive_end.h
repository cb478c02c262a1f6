// Finding an archive from the end of its file, the same way for the reader
// and for the writer's reading of the old archive: the last end record in
// the file's last bytes, and the ZIP64 end record when its locator sits
// right before that end record.
#pragma once
#include <cstdint>

#include "zip/records.h"

namespace kx::zip {

constexpr int64_t kEndRecordSearch = 66000;  // room for a 65535-byte archive comment

struct ArchiveEnd {
    int64_t end_record_offset = 0;  // of its signature
    EndRecord end_record;
    bool has_zip64_end = false;
    // The directory as the end record states it, or its ZIP64 form.
    uint64_t total_entries = 0;
    uint64_t central_offset = 0;
    uint64_t central_size = 0;
    // Where the directory really ends: at the ZIP64 end record, or the end record.
    int64_t directory_end = 0;

    // Bytes in front of the archive that its offsets do not count (negative
    // when bytes are missing).
    int64_t OffsetAdjustment() const {
        return directory_end - static_cast<int64_t>(central_offset + central_size);
    }
};

enum class EndSearch { kFound, kNotFound, kReadError };

// Searches the last `search_length` bytes of the `length`-byte file `fd`
// backwards for an end-record signature whose record fits in the file.
// Reads with pread, so the descriptor's position is left alone.
EndSearch LocateArchiveEnd(int fd, int64_t length, int64_t search_length, ArchiveEnd& end);

}  // namespace kx::zip
