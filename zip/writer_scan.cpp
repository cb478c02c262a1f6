// Reading the old archive for a rewrite: the local headers are walked from
// the first signature on (so a stub before the archive and offsets that do
// not account for it are both handled), then the central headers are paired
// with them in order, and the end record checked. Anything that does not
// add up ends the run with code 3 before a byte is written.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "zip/archive_end.h"
#include "zip/host_files.h"
#include "zip/records.h"
#include "zip/replace_journal.h"
#include "zip/writer_state.h"

namespace kx::zip {

namespace {

// A buffered reader over the old archive that knows its position.
class ArchiveReader {
public:
    explicit ArchiveReader(FILE* f) : f_(f) {}
    bool Read(void* p, size_t n) {
        size_t got = std::fread(p, 1, n, f_);
        pos_ += got;
        return got == n;
    }
    bool ReadString(std::string& s, size_t n) {
        s.resize(n);
        return n == 0 || Read(s.data(), n);
    }
    bool Seek(uint64_t to) {
        if (fseeko(f_, static_cast<off_t>(to), SEEK_SET) != 0) return false;
        pos_ = to;
        return true;
    }
    uint64_t pos() const { return pos_; }
    bool error() const { return std::ferror(f_) != 0; }
    int ReadByte() {
        int c = std::fgetc(f_);
        if (c != EOF) ++pos_;
        return c;
    }
private:
    FILE* f_;
    uint64_t pos_ = 0;
};

struct FileCloser {
    FILE* f;
    ~FileCloser() { if (f) std::fclose(f); }
};

// Scans forward from the reader's position for the first local header or
// end record signature; leaves the reader just after it.
bool FindFirstSignature(ArchiveReader& r, uint32_t& sig) {
    uint32_t window = 0;
    int count = 0;
    for (int c; (c = r.ReadByte()) != EOF;) {
        window = (window >> 8) | (static_cast<uint32_t>(c) << 24);
        if (++count >= 4 && (window == kLocalHeaderSig || window == kEndRecordSig)) {
            sig = window;
            return true;
        }
    }
    return false;
}

bool ReadSig(ArchiveReader& r, uint32_t& sig) {
    uint8_t b[4];
    if (!r.Read(b, 4)) return false;
    sig = Get32(b);
    return true;
}

// The 24 bytes of a header from the version-needed field to the name length.
void HeaderImage(uint8_t* p, uint16_t version_needed, uint16_t flags, uint16_t method, uint32_t dos_time, uint32_t crc,
                 uint32_t csize, uint32_t usize, uint16_t name_length) {
    Put16(p, version_needed);
    Put16(p + 2, flags);
    Put16(p + 4, method);
    Put32(p + 6, dos_time);
    Put32(p + 10, crc);
    Put32(p + 14, csize);
    Put32(p + 18, usize);
    Put16(p + 22, name_length);
}

// Where the archive is, found from its end as the reader finds it, and
// where its first entry starts, as the first central header says.
struct ArchiveLayout {
    uint64_t end_record_at = 0;   // of the classic end record's signature
    int64_t adjustment = 0;       // bytes before the archive its offsets do not count
    uint64_t first_entry_at = 0;  // the first local header, as the directory says
    bool has_entries = false;
};

bool LocateFromEnd(FILE* f, uint64_t size, ArchiveLayout& layout) {
    const int64_t length = static_cast<int64_t>(size);
    ArchiveEnd end;
    if (LocateArchiveEnd(fileno(f), length, std::min(length, kEndRecordSearch), end) != EndSearch::kFound)
        return false;
    layout.end_record_at = static_cast<uint64_t>(end.end_record_offset);
    layout.adjustment = end.OffsetAdjustment();
    layout.has_entries = end.total_entries > 0;
    // The first central header names where the first entry starts.
    uint8_t h[4 + kCentralEntrySize];
    const int64_t first_central = static_cast<int64_t>(end.central_offset) + layout.adjustment;
    layout.first_entry_at = static_cast<uint64_t>(std::max<int64_t>(layout.adjustment, 0));
    if (layout.has_entries && first_central >= 0 && fseeko(f, first_central, SEEK_SET) == 0 &&
        std::fread(h, 1, sizeof h, f) == sizeof h && Get32(h) == kCentralHeaderSig) {
        const CentralEntry c = ParseCentralEntry(h + 4);
        if (c.local_header_offset != 0xFFFFFFFFu)
            layout.first_entry_at = static_cast<uint64_t>(
                std::max<int64_t>(static_cast<int64_t>(c.local_header_offset) + layout.adjustment, 0));
    }
    return true;
}

// One reading of the old archive, section by section. Each section returns
// 0 or an error the handler has taken.
class OldArchiveScan {
public:
    OldArchiveScan(WriterRun& run, FILE* f, uint64_t size) : run_(run), f_(f), r_(f), size_(size) {}

    int Run() {
        if (int rc = FindFirstEntry()) return rc;
        if (int rc = ReadLocalEntries()) return rc;
        if (int rc = ReadCentralHeaders()) return rc;
        return ReadEndRecords();
    }

private:
    int ShortRead() { return run_.Error(r_.error() ? kZipReadFailed : kZipUnexpectedEnd, run_.archive); }
    // `n` bytes into the run's arena.
    bool ReadText(Text& text, size_t n) {
        if (!r_.ReadString(bytes_, n)) return false;
        text = run_.texts.Keep(bytes_);
        return true;
    }
    int NotAnArchive() {
        run_.Warn("missing end signature--probably not a zip file (did you", "");
        run_.Warn("remember to use binary mode when you transferred it?)", "");
        return run_.Error(kZipBadStructure, run_.archive);
    }

    // The archive is found from its end, as the reader finds it; the walk
    // forward starts at the first entry the directory names, so that a
    // self-extractor's stub, whatever bytes it holds, is never taken for
    // the archive. Without an end record the walk starts at the beginning
    // and fails with the usual message.
    int FindFirstEntry() {
        located_ = LocateFromEnd(f_, size_, layout_);
        uint64_t start = located_ && layout_.first_entry_at + 22 <= size_ ? layout_.first_entry_at : 0;
        if (!r_.Seek(start)) return ShortRead();
        bool found = FindFirstSignature(r_, sig_);
        if (!found && start != 0) {
            r_.Seek(0);
            found = FindFirstSignature(r_, sig_);
        }
        // A first entry the directory names must be where the walk begins.
        if (found && located_ && layout_.has_entries && r_.pos() - 4 != start) found = false;
        if (!found) {
            if (r_.error()) return ShortRead();
            return NotAnArchive();
        }
        run_.preamble = r_.pos() - 4;
        return 0;
    }

    // Local headers and their data.
    int ReadLocalEntries() {
        while (sig_ == kLocalHeaderSig) {
            uint8_t h[kLocalHeaderSize];
            uint64_t header_at = r_.pos() - 4;
            if (!r_.Read(h, sizeof h)) return ShortRead();
            LocalHeader lh = ParseLocalHeader(h);
            WriterEntry e;
            e.version_needed = static_cast<uint16_t>(lh.version_needed | (lh.host_needed << 8));
            e.flags = e.local_flags = lh.flags;
            e.method = lh.method;
            e.dos_time = static_cast<uint32_t>(lh.dos_date) << 16 | lh.dos_time;
            e.crc = lh.crc32;
            e.compressed_size = lh.compressed_size;
            e.size = lh.uncompressed_size;
            e.offset = header_at;
            e.local_name_length = lh.name_length;
            if (lh.name_length == 0) {
                run_.Warn("zero-length name for entry #", std::to_string(run_.entries.size() + 1));
                return run_.Error(kZipBadStructure, run_.archive);
            }
            if (!ReadText(e.name, lh.name_length) || !ReadText(e.local_extra, lh.extra_length)) return ShortRead();
            uint64_t data_at = r_.pos();
            Zip64Fields wide;
            ReadZip64Fields(reinterpret_cast<const uint8_t*>(e.local_extra.data()), e.local_extra.size(),
                            lh.uncompressed_size, lh.compressed_size, nullptr, wide);
            e.compressed_size = wide.compressed_size;
            e.size = wide.uncompressed_size;
            if (lh.flags & kFlagDataDescriptor) {
                if (int rc = ReadDataDescriptor(e, lh.compressed_size, data_at)) return rc;
            } else if (!r_.Seek(data_at + e.compressed_size)) {
                return ShortRead();
            }
            run_.entries.push_back(std::move(e));
            if (!ReadSig(r_, sig_)) return ShortRead();
        }
        return 0;
    }

    // The descriptor after an entry's data, which holds its CRC and sizes;
    // leaves the reader after it.
    int ReadDataDescriptor(WriterEntry& e, uint32_t stated_size, uint64_t data_at) {
        uint8_t d[16];
        if (stated_size != 0) {
            if (!r_.Seek(data_at + stated_size)) return ShortRead();
            if (!r_.Read(d, 16) || Get32(d) != kDataDescriptorSig)
                return run_.Error(kZipBadStructure, "extended local header not found for " + e.name.str());
        } else {
            // Unknown size: the descriptor is found by its signature and
            // must sit right before the next header.
            uint32_t window = 0;
            int count = 0;
            bool got = false;
            for (int c; (c = r_.ReadByte()) != EOF;) {
                window = (window >> 8) | (static_cast<uint32_t>(c) << 24);
                if (++count >= 4 && window == kDataDescriptorSig) {
                    got = true;
                    break;
                }
            }
            uint64_t desc_at = r_.pos() - 4;
            Put32(d, kDataDescriptorSig);
            uint8_t next[4];
            if (!got || !r_.Read(d + 4, 12) || Get32(d + 8) != desc_at - data_at || !r_.Read(next, 4) ||
                (Get32(next) != kLocalHeaderSig && Get32(next) != kCentralHeaderSig))
                return run_.Error(kZipBadStructure, "bad extended local header for " + e.name.str());
            r_.Seek(desc_at + 16);
        }
        e.crc = Get32(d + 4);
        e.compressed_size = Get32(d + 8);
        e.size = Get32(d + 12);
        return 0;
    }

    // Central headers, paired in order with the local entries.
    int ReadCentralHeaders() {
        run_.central_start = r_.pos() - 4;
        while (sig_ == kCentralHeaderSig) {
            uint8_t h[kCentralEntrySize];
            if (!r_.Read(h, sizeof h)) return ShortRead();
            if (paired_ >= run_.entries.size()) return run_.Error(kZipBadStructure, "extraneous central header signature");
            CentralEntry c = ParseCentralEntry(h);
            WriterEntry& e = run_.entries[paired_];
            WarnOfDifferences(e, h);
            std::string name;
            if (!r_.ReadString(name, c.name_length) || !ReadText(e.central_extra, c.extra_length) ||
                !ReadText(e.comment, c.comment_length))
                return ShortRead();
            if (name != e.name.view())
                return run_.Error(kZipBadStructure, "names in local and central differ for " + e.name.str());
            e.version_made_by = static_cast<uint16_t>(c.version_made_by | (c.host_made_by << 8));
            e.disk = c.disk_start;
            e.internal_attributes = c.internal_attributes;
            e.external_attributes = c.external_attributes;
            e.dos = c.host_made_by == 0;
            central_size_ += 4 + kCentralEntrySize + c.name_length + c.extra_length + c.comment_length;
            ++paired_;
            if (!ReadSig(r_, sig_)) return ShortRead();
        }
        return 0;
    }

    // The central header `h` against its local header, field by field.
    void WarnOfDifferences(const WriterEntry& e, const uint8_t* h) {
        uint8_t local_image[24];
        // ZIP64 sizes stand as their markers in both headers.
        const bool wide_sizes = HasZip64Block(e.local_extra);
        HeaderImage(local_image, e.version_needed, e.flags, e.method, e.dos_time, e.crc,
                    wide_sizes ? kZip64Marker : static_cast<uint32_t>(e.compressed_size),
                    wide_sizes ? kZip64Marker : static_cast<uint32_t>(e.size), e.local_name_length);
        uint8_t central_image[24];
        std::memcpy(central_image, h + 2, 24);
        central_image[1] &= 0x1f;  // host part of version needed
        local_image[1] &= 0x1f;
        if (wide_sizes) std::memcpy(local_image + 14, central_image + 14, 8);  // the central ones mark only what needs it
        // An offset past 4 GiB raises only the central version needed to 4.5.
        if (central_image[0] == kZip64Version && local_image[0] < kZip64Version) local_image[0] = kZip64Version;
        bool told = false;
        for (int k = 0; k < 24; ++k) {
            if (local_image[k] == central_image[k]) continue;
            if (run_.settings.noisy) {
                if (!told) run_.Warn("local and central headers differ for ", e.name.str());
                told = true;
                run_.Print(" offset %d--local = %02x, central = %02x\n", k + 6, local_image[k], central_image[k]);
            }
        }
    }

    // Archives of more than 65535 entries carry the true count in a
    // 64-bit end record and its locator before the classic end record.
    int ReadEndRecords() {
        uint64_t total = 0;
        bool zip64 = false;
        if (sig_ == kZip64EndRecordSig) {
            uint8_t z[kZip64EndRecordSize - 4];
            if (!r_.Read(z, sizeof z)) return ShortRead();
            const Zip64EndRecord wide = ParseZip64EndRecord(z);
            total = wide.total_entries;
            zip64 = true;
            if (wide.record_size < static_cast<uint64_t>(kZip64EndRecordSize - 12) || !r_.Seek(r_.pos() - sizeof z + 8 + wide.record_size) ||
                !ReadSig(r_, sig_))
                return ShortRead();
            if (sig_ == kZip64LocatorSig) {
                uint8_t l[kZip64LocatorSize - 4];
                if (!r_.Read(l, sizeof l) || !ReadSig(r_, sig_)) return ShortRead();
            }
        }
        if (sig_ != kEndRecordSig || paired_ != run_.entries.size()) return NotAnArchive();
        // The walk must end at the end record the reader finds: one that ends
        // anywhere else has taken something else for the archive, and writing
        // what it found would lose entries the reader sees.
        if (!located_ || r_.pos() - 4 != layout_.end_record_at) {
            run_.Warn("the entries of this archive do not end at its end record;", "");
            run_.Warn("it may be damaged, or hold another archive, so it is left as it is", "");
            return run_.Error(kZipBadStructure, run_.archive);
        }
        uint8_t h[kEndRecordSize];
        if (!r_.Read(h, sizeof h)) return ShortRead();
        EndRecord end = ParseEndRecord(h);
        if (!zip64) total = end.total_entries;
        if (end.disk_number != 0 || end.central_disk != 0 || end.entries_on_disk != end.total_entries)
            run_.Warn("multiple disk information ignored", "");
        if (total != run_.entries.size()) return run_.Error(kZipBadStructure, "count in end of central directory incorrect");
        if (!zip64 && end.central_size != central_size_) run_.Warn("central directory size is incorrect (made by stzip?)", "");
        if (!r_.ReadString(run_.archive_comment, end.comment_length)) return ShortRead();
        if (run_.preamble > 0) run_.Warn(run_.archive, " has a preamble of " + std::to_string(run_.preamble) + " bytes");
        if (r_.pos() < size_) run_.Warn("garbage at end of zip file ignored", "");
        run_.old_has_entries = !run_.entries.empty();
        return 0;
    }

    WriterRun& run_;
    FILE* f_;
    ArchiveReader r_;
    const uint64_t size_;
    ArchiveLayout layout_;
    bool located_ = false;
    uint32_t sig_ = 0;       // the signature just read
    size_t paired_ = 0;      // local entries matched with their central header
    uint64_t central_size_ = 0;
    std::string bytes_;      // ReadText's buffer
};

// The archive's exclusive lock comes first; under it an update cut short
// is put right, and a journal that cannot be applied keeps every writer
// away from the archive.
int LockFirst(WriterRun& run) {
    const HostServices* host = run.options.host;
    bool wait_said = false;
    LockWait wait;
    wait.wait = !run.options.no_wait;
    wait.abort = &ZipAbortFlag;
    wait.waiting = [&](const std::string& text) {
        if (host && host->ReportArchiveWait)
            host->ReportArchiveWait(text);
        else if (!wait_said)
            run.Print("zip: %s\n", text.c_str());
        wait_said = true;
    };
    const std::string file = run.archive_file;
    const std::string folder = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/') + 1);
    Recovery recovery;
    switch (LockArchiveForWriting(run.lock, run.archive, wait, folder, recovery, [&](const std::string& removed) {
        run.Warn("removed the temporary file of a run that was stopped: ", removed);
    })) {
        case ArchiveLock::Result::kHeld: break;
        case ArchiveLock::Result::kBusy: return run.Error(kZipBusy, run.lock.why());
        case ArchiveLock::Result::kAborted: return run.Error(kZipInterrupted, "Operation aborted by user.");
        default: return run.Error(kZipCreateFailed, run.archive);
    }
    if (recovery.outcome != Recovery::Outcome::kNone) {
        const HostServices* host = run.options.host;
        if (host && host->ReportArchiveRecovery)
            host->ReportArchiveRecovery(recovery.message);
        else
            run.Print("zip warning: %s\n", recovery.message.c_str());
    }
    if (recovery.outcome == Recovery::Outcome::kLeft)
        return run.Error(kZipBadStructure, "a journal of an update cut short lies beside " + run.archive);
    return 0;
}

}  // namespace

int ReadOldArchive(WriterRun& run) {
    run.archive_file = ResolveLinks(run.archive);
    if (int rc = LockFirst(run)) return rc;
    FileInfo info;
    if (run.lock.made() || !StatFile(run.archive_file, info)) return 0;  // a new archive
    run.archive_exists = true;
    if (!info.is_dir && info.size == 0) return 0;
    std::vector<char> buffer(1 << 16);
    // The file under the lock, whatever its name leads to now.
    const int fd = dup(run.lock.fd());
    FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!f && fd >= 0) close(fd);
    if (!f) return run.Error(kZipMissing, run.archive);
    FileCloser closer{f};
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    return OldArchiveScan(run, f, info.size).Run();
}

}  // namespace kx::zip
