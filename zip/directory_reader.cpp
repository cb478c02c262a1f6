// The archive directory reader: finds the end-of-central-directory record,
// checks and compensates the offsets it states, and walks the central
// directory entry by entry through the 8 KiB input buffer, so the directory
// is never held in memory as a whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

#include "zip/reader_state.h"

namespace kx::zip {
namespace {

constexpr int64_t kEndRecordSearch = 66000;  // room for a 65535-byte archive comment
constexpr size_t kBlock = 8192;

// Of the ZIP64 end record and locator (archives of more than 65535
// entries), only their entry count, size and offset are used.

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
int FindEndRecord(ReaderState& G, int64_t search_length) {
    uint8_t buf[kBlock + 3];
    const int64_t len = G.ziplen;
    int64_t found = -1;
    if (len >= 22) {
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
                if (start + i + 22 > len || static_cast<size_t>(i) + 4 > have) continue;
                if (Get32(buf + i) == kEndRecordSig) return start + i;
            }
            return int64_t{-1};
        };
        if (tail > 0) {
            if (!ReadAt(G.fd, block_start, buf, static_cast<size_t>(tail))) return 2;
            have = static_cast<size_t>(tail);
            if (tail > 18) found = scan(block_start, have);
        }
        for (int64_t b = 0; found < 0 && b < blocks && block_start > 0; ++b) {
            uint8_t carry[3];
            size_t carry_n = std::min<size_t>(3, have);
            std::memcpy(carry, buf, carry_n);
            block_start -= static_cast<int64_t>(kBlock);
            if (!ReadAt(G.fd, block_start, buf, kBlock)) return 2;
            std::memcpy(buf + kBlock, carry, carry_n);
            have = kBlock + carry_n;
            found = scan(block_start, kBlock);
        }
    }
    if (found < 0) {
        Message(G, kMsgError,
                "  End-of-central-directory signature not found.  Either this file is not\n"
                "  a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
                "  latter case the central directory and zipfile comment will be found on\n"
                "  the last disk(s) of this archive.\n");
        return 2;
    }
    G.real_ecrec_offset = found;
    uint8_t rec[kEndRecordSize];
    if (!ReadAt(G.fd, found + 4, rec, kEndRecordSize)) return kUnzipUnexpectedEnd;
    G.ecrec = ParseEndRecord(rec);
    SeekArchive(G, found + 4 + static_cast<int64_t>(kEndRecordSize));
    return 0;
}

// When a ZIP64 locator and record sit right before the end record (archives
// of more than 65535 entries), takes the entry count, size and offset from
// the ZIP64 record, and makes the record's own position the place where the
// directory is expected to end. Returns the directory's real end.
int64_t ApplyZip64(ReaderState& G, uint64_t* total_entries) {
    *total_entries = G.ecrec.total_entries;
    int64_t loc = G.real_ecrec_offset - kZip64LocatorSize;
    uint8_t b[kZip64EndRecordSize];
    if (loc < kZip64EndRecordSize || !ReadAt(G.fd, loc, b, kZip64LocatorSize) ||
        Get32(b) != kZip64LocatorSig)
        return G.real_ecrec_offset;
    int64_t rec = loc - kZip64EndRecordSize;
    if (!ReadAt(G.fd, rec, b, kZip64EndRecordSize) || Get32(b) != kZip64EndRecordSig) return G.real_ecrec_offset;
    auto get64 = [](const uint8_t* p) { return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32; };
    uint64_t count = get64(b + 32), size = get64(b + 40), offset = get64(b + 48);
    if (size > 0xffffffffu || offset > 0xffffffffu) return G.real_ecrec_offset;  // entries stay 32-bit
    *total_entries = count;
    G.zip64_end = true;
    G.ecrec.central_size = static_cast<uint32_t>(size);
    G.ecrec.central_offset = static_cast<uint32_t>(offset);
    return rec;
}

bool LooksLikeProgram(const std::string& name) {
    size_t n = name.size();
    if (n < 4 || name[n - 4] != '.') return false;
    const char* ext = name.c_str() + n - 3;
    return !strcasecmp(ext, "exe") || !strcasecmp(ext, "com") || !strcasecmp(ext, "bat") || !strcasecmp(ext, "cmd");
}

UnzipResult ListEntries(ReaderState& G, uint64_t total_entries) {
    UnzipResult result = kUnzipOk;
    uint64_t listed = 0;
    for (uint64_t j = 0; j < total_entries; ++j) {
        uint8_t sig[4];
        if (ReadArchive(G, sig, 4) < 4) return kUnzipUnexpectedEnd;
        if (Get32(sig) != kCentralHeaderSig) {
            Message(G, kMsgError, "error:  expected central file header signature not found (file #%u).\n",
                    static_cast<unsigned>(j));
            Message(G, kMsgError, "%s", kBinaryModeAdvice);
            return kUnzipBadArchive;
        }
        int r = ReadCentralEntry(G);
        if (r > kUnzipWarning) return r;
        if (r == kUnzipWarning) result = kUnzipWarning;

        bool selected = G.opt.pattern_count == 0;
        for (int i = 0; !selected && i < G.opt.pattern_count; ++i)
            selected = WildcardMatch(G.filename.c_str(), G.opt.patterns[i], false);
        if (!selected) {
            if ((r = ReadString(G, G.crec.comment_length, StringMode::kSkip)) != 0) return r;
            continue;
        }

        const CentralEntry& c = G.crec;
        uint32_t csize = c.compressed_size;
        if (G.info.encrypted) csize -= 12;
        EntryDate d = ListDate(G.have_extra ? G.extra.data() : nullptr, G.extra.size(), c.dos_date, c.dos_time);
        if (G.host && G.host->AddListEntry)
            G.host->AddListEntry(G.filename.c_str(), c.uncompressed_size, csize, d.month, d.day, d.year, d.hour,
                                 d.minute);
        if (G.host && G.host->AddListEntryDetails) {
            int full_year = d.year < 70 ? 2000 + d.year : 1900 + d.year;
            G.host->AddListEntryDetails(ListedEntry{G.filename.c_str(), c.uncompressed_size, csize, c.crc32,
                                                    c.method, c.flags, full_year, d.month, d.day, d.hour,
                                                    d.minute});
        }
        if (UnzipAbortFlag) return kUnzipCancelled;
        if (c.comment_length && (r = ReadString(G, c.comment_length, StringMode::kDisplay)) != 0) return r;
        ++listed;
    }
    uint8_t sig[4];
    if (ReadArchive(G, sig, 4) < 4) return kUnzipUnexpectedEnd;
    if (!IsDirectoryEnd(G, Get32(sig))) {
        Message(G, 0, "\nnote:  didn't find end-of-central-dir signature at end of central dir.\n");
        result = kUnzipWarning;
    }
    if (listed == 0 && result <= kUnzipWarning) result = kUnzipNoMatch;
    return result;
}

}  // namespace

EntryDate ListDate(const uint8_t* extra, size_t extra_length, uint16_t dos_date, uint16_t dos_time) {
    uint32_t mtime;
    if (ExtraUnixModTime(extra, extra_length, &mtime)) {
        time_t t = static_cast<time_t>(mtime);
        struct tm tm;
        if (localtime_r(&t, &tm)) return EntryDate{tm.tm_year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
    }
    DosDateTime d = SplitDosDateTime(dos_date, dos_time);
    return EntryDate{(d.year - 1900) % 100, d.month, d.day, d.hour, d.minute};
}

int ReadCentralEntry(ReaderState& G) {
    uint8_t raw[kCentralEntrySize];
    if (ReadArchive(G, raw, kCentralEntrySize) < kCentralEntrySize) return kUnzipUnexpectedEnd;
    G.crec = ParseCentralEntry(raw);
    CentralEntry& c = G.crec;
    if (c.host_made_by > kHostUnknown) c.host_made_by = kHostUnknown;
    EntryInfo& info = G.info;
    info = EntryInfo{};
    info.host = c.host_made_by;
    info.encrypted = c.flags & kFlagEncrypted;
    info.has_data_descriptor = c.flags & kFlagDataDescriptor;
    info.text = c.internal_attributes & 1;
    info.lowercase = false;  // the lower-case option is never on
    uint8_t h = info.host;
    info.volume_label = (c.external_attributes & 0x08) &&
                        (h == kHostFat || h == kHostAtari || h == kHostHpfs || h == kHostNtfs);

    int r = ReadString(G, c.name_length, StringMode::kFileName);
    if (r > kUnzipWarning) return r;
    if (info.volume_label && G.filename.size() > 8 && G.filename[8] == '.') G.filename.erase(8, 1);
    int e = ReadString(G, c.extra_length, StringMode::kExtraField);
    if (e != kUnzipOk) return e;
    return r;
}

UnzipResult ProcessArchive(ReaderState& G, bool last_chance, const std::string& path_given,
                           bool end_record_missing_before, bool* end_record_missing) {
    // 1. The archive in the file system.
    struct stat st;
    bool is_folder = stat(G.zipfn.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (is_folder || stat(G.zipfn.c_str(), &st) != 0) {
        if (last_chance) {
            std::string with_zip = path_given + ".zip";
            if (end_record_missing_before)
                Message(G, kMsgError, "%s:  can't find zipfile directory in %s,\n        %sand can't find %s, period.\n",
                        kEngineProgramName, path_given.c_str(), "", with_zip.c_str());
            else
                Message(G, kMsgError, "%s:  can't find either %s or %s, so there.\n", kEngineProgramName,
                        path_given.c_str(), with_zip.c_str());
        }
        return is_folder ? kUnzipIsFolder : kUnzipNotFound;
    }

    // 2. Open it.
    G.fd = open(G.zipfn.c_str(), O_RDONLY | O_CLOEXEC);
    if (G.fd < 0) {
        Message(G, kMsgError, "error:  can't open zipfile [ %s ]\n", G.zipfn.c_str());
        return kUnzipNotFound;
    }
    struct Closer {
        ReaderState& G;
        ~Closer() {
            if (G.fd >= 0) close(G.fd);
            G.fd = -1;
        }
    } closer{G};
    G.ziplen = static_cast<int64_t>(st.st_size);
    G.bufstart = 0;
    G.inpos = G.incnt = 0;
    G.extra_bytes = 0;
    G.zip64_end = false;

    // 3. The end record.
    int r = FindEndRecord(G, std::min<int64_t>(G.ziplen, kEndRecordSearch));
    if (r != 0) {
        if (LooksLikeProgram(G.zipfn))
            Message(G, kMsgError, "note:  %s may be a plain executable, not an archive\n", G.zipfn.c_str());
        if (last_chance) return r;
        *end_record_missing = true;
        return kUnzipNotFound;
    }

    // 4. Comment only.
    if (G.opt.comment_only) return ReadString(G, G.ecrec.comment_length, StringMode::kDisplay);

    UnzipResult noted = kUnzipOk;
    const char* name = G.zipfn.c_str();
    // 5. One disk of several.
    if (G.ecrec.disk_number != 0) {
        Message(G, kMsgError,
                "warning [%s]:  zipfile claims to be last disk of a multi-part archive;\n"
                "  attempting to process anyway, assuming all parts have been concatenated\n"
                "  together in order.  Expect \"errors\" and warnings...true multi-part support\n"
                "  doesn't exist yet (coming soon).\n",
                name);
        noted = kUnzipWarning;
    }

    // 6. Bytes before the archive, or missing.
    uint64_t total_entries;
    int64_t directory_end = ApplyZip64(G, &total_entries);
    G.expect_ecrec_offset = int64_t{G.ecrec.central_offset} + G.ecrec.central_size;
    G.extra_bytes = directory_end - G.expect_ecrec_offset;
    if (G.extra_bytes < 0) {
        Message(G, kMsgError, "error [%s]:  missing %ld bytes in zipfile\n  (attempting to process anyway)\n", name,
                static_cast<long>(-G.extra_bytes));
        noted = kUnzipError;
    } else if (G.extra_bytes > 0 && G.ecrec.central_offset == 0 && G.ecrec.central_size != 0) {
        Message(G, kMsgError, "error [%s]:  NULL central directory offset\n  (attempting to process anyway)\n", name);
        G.ecrec.central_offset = static_cast<uint32_t>(G.extra_bytes);
        G.extra_bytes = 0;
        noted = kUnzipError;
    }
    ArchivePreambleLength = G.extra_bytes;

    // 7. Empty.
    if (G.expect_ecrec_offset == 0 && G.ecrec.central_size == 0) {
        Message(G, kMsgError, "warning [%s]:  zipfile is empty\n", name);
        return std::max(noted, kUnzipWarning);
    }

    // 8. The start of the central directory.
    int64_t start = int64_t{G.ecrec.central_offset} + G.extra_bytes;
    if (start < 0) {
        Message(G, kMsgError, "error [%s]:  attempt to seek before beginning of zipfile\n%s", name, kBinaryModeAdvice);
        return kUnzipBadArchive;
    }
    uint8_t sig[4];
    SeekArchive(G, start);
    if (ReadArchive(G, sig, 4) < 4) return kUnzipUnexpectedEnd;
    if (Get32(sig) != kCentralHeaderSig) {
        int64_t old_extra = G.extra_bytes;
        start = G.ecrec.central_offset;
        SeekArchive(G, start);
        if (ReadArchive(G, sig, 4) < 4) return kUnzipUnexpectedEnd;
        if (Get32(sig) != kCentralHeaderSig) {
            Message(G, kMsgError, "error [%s]:  start of central directory not found;\n  zipfile corrupt.\n%s", name,
                    kBinaryModeAdvice);
            return kUnzipBadArchive;
        }
        Message(G, kMsgError,
                "error [%s]:  reported length of central directory is\n"
                "  %ld bytes too long (Atari STZip zipfile?  Tovell ZIPSPLIT 1.1\n"
                "  zipfile?).  Compensating...\n",
                name, static_cast<long>(-old_extra));
        G.extra_bytes = 0;
        ArchivePreambleLength = 0;
        noted = kUnzipError;
    }

    // 9. List, or extract and test.
    SeekArchive(G, start);
    UnzipResult op = (G.opt.list && !G.opt.test && !G.opt.to_print) ? ListEntries(G, total_entries)
                                                                     : ExtractOrTestEntries(G, total_entries);
    return std::max(noted, op);
}

}  // namespace kx::zip
