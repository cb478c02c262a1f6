/*
 * Reads the last part of a file, finds the ZIP end record there and walks the central directory
 * entry by entry, looking only at names and attributes. Each entry may set flag bits and may
 * replace the best installer or read-me name found so far. The walk depends on the file position:
 * every entry must be consumed whole before the next header is read.
 */
#include "app/wizard/archive_scan.h"

#include "app/checkout/setup_program.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

namespace kx::app {

namespace {

constexpr long kTailLength = 32000;
constexpr size_t kEndRecordLength = 22;
constexpr size_t kNameLimit = 260;

uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Closes the file on each early return of the scan.
struct FileCloser { void operator()(FILE* f) const { std::fclose(f); } };

struct Candidate {
    const char* text;
    int bit;
    size_t rankBonus;
    bool installer;
};

// The documentation names rank by length plus a bonus, so "readme.txt"
// beats a bare "readme" of about the same length.
constexpr Candidate kCandidates[] = {
    {"readme.txt", kScanReadmeTxt, 0, false}, {"readme", kScanReadme, 5, false},
    {"readme.", kScanReadmeDot, 4, false},    {"read.me", kScanReadDotMe, 4, false},
};

// A setup program under any of the names setup_program.h knows. A bare
// "setup" or "install" counts only with an execute bit from a Unix host: an
// "INSTALL" text beside the sources is no installer.
int InstallerBit(const std::string& name, const unsigned char* header) {
    // For a plain program name, byte 5 must give Unix as the host, since only then are the upper
    // 16 bits of the external attributes (offset 38) a Unix mode. Mode 0755 passes the execute
    // test, 0644 does not.
    const SetupKind kind = SetupKindOf(name);
    if (kind == SetupKind::None) return 0;
    if (kind == SetupKind::Program) {
        const bool unixHost = header[5] == 3;
        const uint32_t mode = Le32(header + 38) >> 16;
        if (!unixHost || !(mode & 0111)) return 0;
    }
    const size_t slash = name.rfind('/');
    const char first = name[slash == std::string::npos ? 0 : slash + 1];
    return first == 's' || first == 'S' ? kScanSetupExe : kScanInstallExe;
}

// Matches the last path component, ignoring case: "docs/README.TXT" matches "readme.txt",
// "myreadme.txt" does not.
bool NameMatches(const std::string& name, const char* x) {
    size_t n = std::strlen(x);
    if (name.size() < n || strcasecmp(name.c_str() + name.size() - n, x) != 0) return false;
    return name.size() == n || name[name.size() - n - 1] == '/';
}

}  // namespace

ArchiveScan ScanArchiveContents(const std::string& path) {
    ArchiveScan scan;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        scan.result = -1;
        return scan;
    }
    // Set before the parsing, so every early return below reports an unreadable archive; only a
    // complete walk replaces it.
    scan.result = -2;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return scan;
    long fileSize = std::ftell(f.get());
    if (fileSize < 0) return scan;
    long tailLength = fileSize < kTailLength ? fileSize : kTailLength;
    long tailStart = fileSize - tailLength;
    std::vector<unsigned char> tail(static_cast<size_t>(tailLength));
    if (std::fseek(f.get(), tailStart, SEEK_SET) != 0 ||
        std::fread(tail.data(), 1, tail.size(), f.get()) != tail.size())
        return scan;
    // Without this check the unsigned subtraction below would wrap on a shorter file.
    if (tail.size() < kEndRecordLength) return scan;

    // Search backwards for the end record; the newest match is the real one.
    long at = -1;
    for (long i = long(tail.size() - kEndRecordLength); i >= 0; --i) {
        if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6) {
            at = i;
            break;
        }
    }
    if (at < 0) return scan;
    const unsigned char* end = tail.data() + at;
    uint16_t totalEntries = Le16(end + 10);
    uint32_t directorySize = Le32(end + 12);
    // The start is worked out from where the end record was found, not from the offset stored in
    // it, so bytes put in front of the archive do no harm. With 100000 bytes, no comment and a
    // 500-byte directory: 68000 + 31978 - 500 = 99478.
    long long directoryStart = (long long)tailStart + at - directorySize;
    if (directoryStart < 0) return scan;
    if (std::fseek(f.get(), long(directoryStart), SEEK_SET) != 0) return scan;

    // Higher than any rank, as names are cut at 260 and the largest bonus is 5, so the first match
    // is taken.
    size_t bestInstaller = 20000, bestDoc = 20000;
    int flags = 0;
    for (unsigned entry = 0; entry < totalEntries; ++entry) {
        unsigned char header[46];
        if (std::fread(header, 1, sizeof header, f.get()) != sizeof header) return scan;
        if (header[0] != 'P' || header[1] != 'K' || header[2] != 1 || header[3] != 2) return scan;
        size_t nameLength = Le16(header + 28), extraLength = Le16(header + 30), commentLength = Le16(header + 32);
        size_t readLength = nameLength < kNameLimit ? nameLength : kNameLimit;
        std::string name(readLength, '\0');
        if (std::fread(name.data(), 1, readLength, f.get()) != readLength) return scan;
        // Whatever was not read of the name is skipped with the extra field and comment: a
        // 300-byte name with 20 extra bytes skips 60.
        long skip = long(nameLength - readLength + extraLength + commentLength);
        if (skip && std::fseek(f.get(), skip, SEEK_CUR) != 0) return scan;

        if (int bit = InstallerBit(name, header)) {
            flags |= bit;
            // The shortest full path wins, which favours the archive's top level; on a tie the
            // earlier entry stays.
            if (name.size() < bestInstaller) {
                bestInstaller = name.size();
                scan.installerEntryName = name;
            }
        }
        for (const Candidate& c : kCandidates) {
            if (!NameMatches(name, c.text)) continue;
            flags |= c.bit;
            // "readme.txt" ranks 10 + 0 and "readme" 6 + 5 = 11, so the former wins in either
            // order.
            size_t rank = name.size() + c.rankBonus;
            size_t& best = c.installer ? bestInstaller : bestDoc;
            if (rank < best) {
                best = rank;
                (c.installer ? scan.installerEntryName : scan.docEntryName) = name;
            }
        }
    }
    scan.result = flags;
    return scan;
}

}  // namespace kx::app
