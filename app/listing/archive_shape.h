// What a file's own ZIP records say before the engine reads it: whether it
// begins as a ZIP archive, whether it has an end record, and how many
// entries that record states. The listing takes its progress total from it,
// and tells a damaged archive from a file of another kind by it.
#pragma once
#include <cstdint>
#include <string>

namespace kx::app {

struct ArchiveShape {
    bool startsAsZip = false;     // a local header (or a split archive's marker) at its first byte
    bool hasEndRecord = false;    // an end-of-central-directory record in its last bytes
    uint64_t statedEntries = 0;   // the entries that record (or its ZIP64 form) states
    // Either sign: a file that the engine cannot list is a damaged archive.
    bool looksLikeZip() const { return startsAsZip || hasEndRecord; }
};

// Reads only the first four bytes and the end of `path`; an unreadable file
// has no shape.
ArchiveShape ReadArchiveShape(const std::string& path);

}  // namespace kx::app
