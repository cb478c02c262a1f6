/*
 * Probes a file's first bytes and its tail, and fills a shape whose fields keep their defaults
 * wherever a step fails.
 */
#include "app/listing/archive_shape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "zip/archive_end.h"
#include "zip/records.h"

namespace kx::app {

ArchiveShape ReadArchiveShape(const std::string& path) {
    ArchiveShape shape;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return shape;
    struct stat st;
    // Only a regular file has a meaningful st_size, and the search for the end record depends on
    // it.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        uint8_t first[4];
        if (::pread(fd, first, sizeof first, 0) == ssize_t(sizeof first)) {
            const uint32_t sig = zip::Get32(first);
            shape.startsAsZip = sig == zip::kLocalHeaderSig || sig == zip::kDataDescriptorSig;
        }
        zip::ArchiveEnd end;
        const int64_t length = st.st_size;
        // The window is capped at the file's length, so a file shorter than kEndRecordSearch is
        // searched whole.
        if (zip::LocateArchiveEnd(fd, length, std::min<int64_t>(length, zip::kEndRecordSearch), end) ==
            zip::EndSearch::kFound) {
            shape.hasEndRecord = true;
            shape.statedEntries = end.total_entries;
        }
    }
    ::close(fd);
    return shape;
}

}  // namespace kx::app
