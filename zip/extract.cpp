// Extraction and testing: selects entries from the central directory in
// batches of up to 64, finds each one's local header, maps its name to an
// output path, decides about an existing file, runs the decompressor,
// compares the CRC-32, and gives the file its time and attributes.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zip/crc32.h"
#include "zip/decoders.h"
#include "zip/entry_names.h"
#include "zip/host_files.h"
#include "zip/reader_state.h"

namespace kx::zip {
namespace {

constexpr size_t kStoredChunk = 32768;

// ---------------------------------------------------------------------------
// Output: every decoded byte of an entry passes its EntryOutput
// ---------------------------------------------------------------------------

enum class OutputKind {
    kDiscard,  // testing: only the CRC and the count
    kPrint,    // to the message stream
    kFile,     // to the output file
    kMemory,   // into a buffer of bounded size (extra-field expansion)
};

// The sink of one entry's data: keeps its CRC and byte count and sends the
// bytes where the entry goes. A short write on a file is a full disk, which
// stops this entry and the call.
class EntryOutput : public ByteSink {
public:
    EntryOutput(ReaderState& reader, OutputKind kind) : reader_(reader), kind_(kind) {}
    void ToFile(int fd, const std::string& path) {
        fd_ = fd;
        path_ = &path;
    }
    void ToMemory(std::vector<uint8_t>& memory, size_t limit) {
        memory_ = &memory;
        memory_limit_ = limit;
    }
    // Data past `size` is not taken: the entry declared no more.
    void LimitTo(uint64_t size) { size_limit_ = size; }

    int Write(const uint8_t* data, size_t n) override {
        if (n > size_limit_ - bytes_) {
            oversized_ = true;
            n = static_cast<size_t>(size_limit_ - bytes_);
            if (n) Write(data, n);
            return kUnzipError;
        }
        crc_ = Crc32(crc_, data, n);
        bytes_ += n;
        switch (kind_) {
            case OutputKind::kMemory:
                if (memory_->size() + n > memory_limit_) return kUnzipWriteFailed;
                memory_->insert(memory_->end(), data, data + n);
                return 0;
            case OutputKind::kDiscard:
                return 0;
            case OutputKind::kPrint:
                SendRaw(reader_, reinterpret_cast<const char*>(data), n);
                return 0;
            case OutputKind::kFile:
                break;
        }
        if (disk_full_) return kUnzipWriteFailed;
        size_t written = WriteOutput(fd_, data, n);
        PrintWriteFailed = written < n;
        if (written < n) {
            Message(reader_, kMsgError, "\n%s:  write error (disk full?).  Continue? (y/n/^C) ", path_->c_str());
            disk_full_ = true;  // no answer is awaited
            return kUnzipWriteFailed;
        }
        return 0;
    }
    void Note(const char* text) override { Message(reader_, kMsgError, "%s", text); }

    uint32_t crc() const { return crc_; }
    uint64_t bytes() const { return bytes_; }
    bool disk_full() const { return disk_full_; }
    bool oversized() const { return oversized_; }

private:
    ReaderState& reader_;
    OutputKind kind_;
    int fd_ = -1;
    const std::string* path_ = nullptr;
    std::vector<uint8_t>* memory_ = nullptr;
    size_t memory_limit_ = 0;
    uint32_t crc_ = 0;
    uint64_t bytes_ = 0;
    uint64_t size_limit_ = UINT64_MAX;
    bool disk_full_ = false;
    bool oversized_ = false;
};

// What processing one entry came to; `ends_archive` stops the whole archive.
struct EntryOutcome {
    UnzipResult result = kUnzipOk;
    bool ends_archive = false;
};

// ---------------------------------------------------------------------------
// The entry's time and the existing file
// ---------------------------------------------------------------------------

// Seconds since 1970 of the entry: the local "UX" time, else the DOS time as local time.
time_t EntryTime(const LocalEntry& local, bool* ok) {
    uint32_t mtime;
    *ok = true;
    if (ExtraUnixModTime(local.extra.data(), local.extra.size(), &mtime)) return static_cast<time_t>(mtime);
    time_t t = DosDateTimeToUnix(local.header.dos_date, local.header.dos_time);
    *ok = t != static_cast<time_t>(-1);
    return t;
}

enum class Decision { kExtract, kSkip, kCancel };

Decision DecideReplacement(ReaderState& reader, const LocalEntry& local, const MappedName& target) {
    const UnzipOptions& o = reader.options;
    if (reader.replace_all && !o.update) return Decision::kExtract;  // whatever exists is replaced
    const std::string& path = target.path;
    PathInfo existing = InspectPath(target.folder, target.leaf);
    if (!existing.exists) return Decision::kExtract;
    bool ok;
    time_t entry_time = EntryTime(local, &ok);
    time_t existing_time = (existing.mtime + 1) & ~static_cast<time_t>(1);  // rounded up to even, as DOS times
    bool newer = existing_time >= entry_time;
    bool ask = false;
    if (!newer) {
        if (reader.replace_all) return Decision::kExtract;
        if (!o.prompt_overwrite) {
            std::string note = "Target file exists.\nSkipping " + path + "\n";
            SendRaw(reader, note.data(), note.size());
            return Decision::kSkip;
        }
        ask = true;
    } else {
        if (reader.replace_all && !o.update) return Decision::kExtract;
        if (!o.prompt_overwrite) {
            std::string note = "Target file newer.\nSkipping " + path + "\n";
            SendRaw(reader, note.data(), note.size());
            return Decision::kSkip;
        }
        ask = true;
    }
    const HostServices* host = reader.host;
    if (!ask || !host || !host->ConfirmOverwrite) return Decision::kSkip;
    EntryDate d = ListDate(local.extra, local.header.dos_date, local.header.dos_time);
    int answer = host->ConfirmOverwrite(path.c_str(), existing.size, static_cast<int64_t>(existing.mtime),
                                        CurrentEntrySize, d.year, d.month, d.day, d.hour, d.minute);
    switch (answer) {
        case kOverwriteYes:
            return Decision::kExtract;
        case kOverwriteAll:
            reader.replace_all = true;
            return Decision::kExtract;
        case kOverwriteCancel:
            return Decision::kCancel;
        default:
            return Decision::kSkip;
    }
}

// Sets the time and attributes through the still open file, then closes it.
void CloseOutputFile(ReaderState& reader, int fd, const LocalEntry& local, const EntryInfo& info) {
    bool ok;
    time_t mtime = EntryTime(local, &ok);
    if (!ok) {
        Message(reader, kMsgError, "DosDateTime failed: %d\n", errno);
    } else if (int e = SetModificationTime(fd, mtime)) {
        Message(reader, kMsgError, "\nSetFileTime failed: %d\n", e);
    }
    // A Unix host's permission bits, when it stored them for a regular file;
    // the DOS attributes otherwise. Link entries stay plain files.
    const uint32_t type = info.unix_mode & 0170000;
    const bool unix_permissions = (info.unix_mode & 0777) && (type == 0 || type == 0100000);
    if (int e = unix_permissions ? SetUnixPermissions(fd, info.unix_mode) : SetDosAttributes(fd, info.attributes & 0x7f))
        Message(reader, kMsgError, "\nwarning (%d): could not set file attributes\n", e);
    close(fd);
}

// ---------------------------------------------------------------------------
// Test mode: the local extra field's OS/2 extended attributes
// ---------------------------------------------------------------------------

UnzipResult TestExtraField(ReaderState& reader, const LocalEntry& local) {
    const uint8_t* ef = local.extra.data();
    const size_t size = local.extra.size();
    size_t pos = 0;
    while (pos + 4 <= size) {
        uint16_t tag = Get16(ef + pos), len = Get16(ef + pos + 2);
        size_t rest = size - pos - 4;
        if (len > rest) {
            Message(reader, kMsgError, "bad EF entry: block length %u > rest EF_size %u\n", len,
                    static_cast<unsigned>(rest));
            return kUnzipError;
        }
        const uint8_t* data = ef + pos + 4;
        if (tag == kExtraOs2Ea && len) {
            if (len < 11) {
                Message(reader, kMsgError, " compressed EA data missing (%d bytes)%s", len, "\n");
                return kUnzipError;
            }
            uint32_t full = Get32(data);
            uint16_t method = Get16(data + 4);
            uint32_t want = Get32(data + 6);
            std::vector<uint8_t> expanded;
            EntryOutput memory(reader, OutputKind::kMemory);
            memory.ToMemory(expanded, full);
            int r = 0;
            MemorySource src(data + 10, len - 10u);
            if (method == kMethodStored) {
                r = memory.Write(data + 10, len - 10u);
            } else if (method == kMethodDeflated) {
                r = reader.inflater->Run(src, memory);
                if (r == kInflateNoMemory) {
                    Message(reader, kMsgError, " out of memory while inflating EAs\n");
                    r = -1;
                } else if (r != 0) {
                    Message(reader, kMsgError, " invalid compressed data for EAs\n");
                    r = -1;
                }
            } else {
                Message(reader, kMsgError, "\nerror:  unsupported extra field compression type (%u)--skipping\n",
                        method);
                Message(reader, kMsgError, " unknown compression method for EAs (%u)\n", method);
                r = -1;
            }
            if (r > 0) {
                Message(reader, kMsgError, " unknown error on extended attributes\n");
                return kUnzipError;
            }
            if (r < 0) return kUnzipError;
            if (memory.crc() != want) {
                Message(reader, kMsgError, "error [%s]:  bad extra field CRC %08lx (should be %08lx)\n",
                        reader.archive.path.c_str(), static_cast<unsigned long>(memory.crc()),
                        static_cast<unsigned long>(want));
                Message(reader, kMsgError, " bad CRC for extended attributes\n");
                return kUnzipError;
            }
        }
        pos += 4 + static_cast<size_t>(len);
    }
    Message(reader, 0, " OK\n");
    return kUnzipOk;
}

// ---------------------------------------------------------------------------
// One entry
// ---------------------------------------------------------------------------

// The sizes that hold for the entry's data: the central ones when a data
// descriptor follows it, else the local header's.
uint64_t DeclaredCompressedSize(const LocalEntry& local, const EntryInfo& info) {
    return info.has_data_descriptor ? info.compressed_size : local.compressed_size;
}
uint64_t DeclaredSize(const LocalEntry& local, const EntryInfo& info) {
    return info.has_data_descriptor ? info.uncompressed_size : local.uncompressed_size;
}

// Why an encrypted entry is not decoded; the entry stays untouched.
EntryOutcome RefuseLocked(ReaderState& reader, const LocalEntry& local, UnlockResult why) {
    const std::string name = Printable(local.name);
    switch (why) {
        case UnlockResult::kNoPassword:
            // As an entry that cannot be decoded: skipped with a warning.
            Message(reader, kMsgError, "   skipping: %-22s  no password given\n", name.c_str());
            ++UnzipSkippedEntries;
            return EntryOutcome{kUnzipWarning, false};
        case UnlockResult::kWrongPassword:
            Message(reader, kMsgError, "   skipping: %-22s  incorrect password\n", name.c_str());
            break;
        case UnlockResult::kForged:
            Message(reader, kMsgError,
                    "   skipping: %-22s  authentication code mismatch: the entry is damaged or was altered\n",
                    name.c_str());
            break;
        default:
            Message(reader, kMsgError, "   skipping: %-22s  encrypted data too short\n", name.c_str());
            break;
    }
    return EntryOutcome{kUnzipError, false};
}

// Copies a stored entry through the window, writing every full window.
void CopyStored(ByteSource& src, EntryOutput& out) {
    uint8_t window[kStoredChunk];
    size_t have = 0;
    const uint8_t* data;
    size_t n;
    while (!out.disk_full() && !out.oversized() && src.Next(&data, &n)) {
        while (n) {
            size_t k = std::min(n, kStoredChunk - have);
            std::memcpy(window + have, data, k);
            have += k;
            data += k;
            n -= k;
            if (have == kStoredChunk) {
                out.Write(window, have);
                have = 0;
            }
        }
    }
    if (have) out.Write(window, have);
}

// Decodes the entry whose data starts at the current input position into
// the file at `path` (or tests it, or prints it).
EntryOutcome ExtractOrTestEntry(ReaderState& reader, const LocalEntry& local, const EntryInfo& info,
                                const MappedName& target) {
    const std::string& path = target.path;
    const LocalHeader& h = local.header;
    const UnzipOptions& o = reader.options;
    const uint64_t csize = DeclaredCompressedSize(local, info);
    const uint64_t ucsize = DeclaredSize(local, info);
    const uint16_t method = h.method == kMethodAes ? info.method : h.method;

    // An encrypted entry is unlocked before any file is made: a wrong
    // password or forged data leaves nothing behind.
    std::unique_ptr<ByteSource> decrypted;
    if (info.encrypted) {
        UnlockResult why = UnlockEntry(reader, local, info, csize, decrypted);
        if (why != UnlockResult::kUnlocked) return RefuseLocked(reader, local, why);
    }
    EntryDataSource plain(reader, csize);
    ByteSource& src = decrypted ? *decrypted : plain;

    const bool files = !o.test && !o.to_print;
    EntryOutput out(reader, o.test ? OutputKind::kDiscard : o.to_print ? OutputKind::kPrint : OutputKind::kFile);
    int fd = -1;
    if (o.test) {
        Message(reader, 0, "%8sing: %-22s  %s%s", "test", Printable(local.name).c_str(), "", "");
    } else if (files) {
        fd = CreateOutputFile(target.folder, target.leaf);
        if (fd < 0) {  // the old file could not be removed (a folder, say) or the new one made
            Message(reader, kMsgError, "error:  cannot create %s\n", path.c_str());
            return EntryOutcome{kUnzipWriteFailed, false};
        }
        out.ToFile(fd, path);
    }
    auto verb = [&](const char* stem) {
        if (files) Message(reader, 0, "%8sing: %-22s  %s%s", stem, path.c_str(), "", "");
    };

    UnzipResult result = kUnzipOk;
    out.LimitTo(ucsize);
    switch (method) {
        case kMethodStored:
            verb("extract");
            CopyStored(src, out);
            break;
        case kMethodShrunk:
            verb("unshrink");
            if (Unshrink(src, out) != kUnshrinkOk) {
                Message(reader, kMsgError, "\n  error:  %s%s\n", "invalid compressed data to ", "unshrink");
                result = kUnzipError;
            }
            break;
        case kMethodImploded: {
            verb("explod");
            uint64_t used = 0;
            int r = Explode(src, out, h.flags, static_cast<uint32_t>(ucsize), static_cast<uint32_t>(csize), &used);
            if (r == kExplodeNoMemory) {
                Message(reader, kMsgError, "\n  error:  %s%s\n", "not enough memory to ", "explode");
                result = kUnzipNoMemory;
            } else if (r == kExplodeIncompleteTable || r == kExplodeBadTable || r == kExplodeBadLengths) {
                Message(reader, kMsgError, "\n  error:  %s%s\n", "invalid compressed data to ", "explode");
                result = kUnzipError;
            } else if (r == kExplodeSizeMismatch) {
                bool warning = csize >= used;
                Message(reader, kMsgError,
                        "%s  %s:  %ld bytes required to uncompress to %lu bytes;\n"
                        "    %s      supposed to require %lu bytes%s%s%s\n",
                        "\n", warning ? "warning" : "error", static_cast<long>(used),
                        static_cast<unsigned long>(ucsize), warning ? "  " : "", static_cast<unsigned long>(csize), "",
                        "", ".");
                result = warning ? kUnzipWarning : kUnzipError;
            }
            break;
        }
        case kMethodDeflated:
        case kMethodDeflate64: {
            verb("inflat");
            int r = reader.inflater->Run(src, out,
                                         method == kMethodDeflate64 ? InflateFormat::kDeflate64 : InflateFormat::kDeflate);
            if (r == kInflateNoMemory) {
                Message(reader, kMsgError, "\n  error:  %s%s\n", "not enough memory to ", "inflate");
                result = kUnzipNoMemory;
            } else if (r != kInflateOk) {
                Message(reader, kMsgError, "\n  error:  %s%s\n", "invalid compressed data to ", "inflate");
                result = kUnzipError;
            }
            break;
        }
        case kMethodBzip2:
        case kMethodLzma:
        case kMethodXz:
        case kMethodZstd:
        case kMethodZstdOld: {
            verb("expand");
            const char* name = DescribeMethod(method).name;
            int r = DecodeStream(method, src, out, ucsize, h.flags);
            if (r == kStreamNoMemory) {
                Message(reader, kMsgError, "\n  error:  %s%s\n", "not enough memory to expand ", name);
                result = kUnzipNoMemory;
            } else if (r == kStreamBadData) {
                Message(reader, kMsgError, "\n  error:  %s%s\n", "invalid compressed data to expand ", name);
                result = kUnzipError;
            }
            break;
        }
        default:
            Message(reader, kMsgError, "%s:  unknown compression method\n", Printable(local.name).c_str());
            result = kUnzipWarning;
            break;
    }

    if (out.disk_full()) {
        if (fd >= 0) close(fd);
        return EntryOutcome{kUnzipWriteFailed, true};
    }
    // The data must come to its declared size: no more is ever written,
    // and less is an error too when the decoder found nothing wrong.
    const bool size_wrong = out.oversized() || (result == kUnzipOk && out.bytes() != ucsize);
    // AE-2 entries carry no CRC: their authentication code stands for it.
    const bool crc_wrong = !(info.aes.version == 2) && out.crc() != info.crc32;
    // An entry that Abort cut short is not left on disk under its real name
    // with the entry's date, where it would pass for the whole file. Nor is
    // an encrypted entry that failed: with the traditional cipher a wrong
    // password shows only here. (A plain file that only failed its CRC
    // check stays, for the user to judge.)
    const bool cut_short = UnzipAbortFlag && out.bytes() != ucsize;
    const bool failed_secret = info.encrypted && (size_wrong || crc_wrong || result > kUnzipWarning);
    if (files && (cut_short || failed_secret)) {
        close(fd);
        RemoveFile(target.folder, target.leaf);
    } else if (files) {
        CloseOutputFile(reader, fd, local, info);
    }

    if (size_wrong) {
        Message(reader, kMsgError, "\n  error:  %s:  data %s than its declared size of %llu bytes\n",
                Printable(local.name).c_str(), out.oversized() ? "larger" : "smaller",
                static_cast<unsigned long long>(ucsize));
        return EntryOutcome{std::max(result, kUnzipError), false};
    }
    if (!crc_wrong) {
        if (o.test) {
            UnzipResult ef = TestExtraField(reader, local);
            result = std::max(result, ef);
        } else if (result == kUnzipOk) {
            Message(reader, 0, "\n");
        }
    } else {
        Message(reader, kMsgError, " bad CRC %08lx  (should be %08lx)%s\n", static_cast<unsigned long>(out.crc()),
                static_cast<unsigned long>(info.crc32),
                info.encrypted ? "  (wrong password or damaged entry)" : "");
        result = std::max(result, kUnzipError);
    }
    return EntryOutcome{result, false};
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

// The line after a refusal that names what the engine does not decode:
// the encryption, or the compression method.
std::string WhyNotDecoded(const DirectoryEntry& entry) {
    const CentralEntry& c = entry.header;
    const MethodSupport m = DescribeMethod(entry.info.method);
    char line[160];
    if (c.method == kMethodAes && !entry.info.aes.version)
        std::snprintf(line, sizeof line, "             AES encryption without a valid AES extra block\n");
    else if (c.flags & kFlagStrongEncryption)
        std::snprintf(line, sizeof line, "             strong encryption is not supported\n");
    else if (m.version)
        std::snprintf(line, sizeof line, "             compression method %u (%s) with features of version %u.%u\n",
                      entry.info.method, m.name, c.version_needed / 10u, c.version_needed % 10u);
    else
        std::snprintf(line, sizeof line, "             compression method %u (%s) is not supported\n",
                      entry.info.method, m.name);
    return line;
}

// Whether the engine can handle the entry; prints why not. A method read
// here raises the version an entry may need to what that method's format
// needs (and AES encryption to its own); unknown methods keep the ZIP64
// version, so their refusals name what is still missing.
bool Accept(ReaderState& reader, const DirectoryEntry& entry) {
    const CentralEntry& c = entry.header;
    const EntryInfo& info = entry.info;
    std::string name = Printable(entry.name);
    const MethodSupport m = DescribeMethod(info.method);
    const bool aes_ok = c.method != kMethodAes || info.aes.version;
    uint16_t can_do = kZip64Version;
    if (m.version && aes_ok) can_do = std::max<uint16_t>(can_do, m.version);
    if (info.aes.version && m.version) can_do = std::max(can_do, kAesVersion);
    if (c.host_needed == kHostVms) {
        if (c.version_needed > 42) {
            Message(reader, kMsgError, "   skipping: %-22s  need %s compat. v%u.%u (can do v%u.%u)\n", name.c_str(),
                    "VMS", c.version_needed / 10u, c.version_needed % 10u, 4u, 2u);
            return false;
        }
        if (!reader.options.test && !reader.replace_all) {
            // The question cannot be answered without a terminal: the answer is no.
            Message(reader, kMsgError, "\n%s:  stored in VMS format.  Extract anyway? (y/n) ", name.c_str());
            Message(reader, kMsgError, "\n");
            return false;
        }
    } else if (c.version_needed > can_do) {
        Message(reader, kMsgError, "   skipping: %-22s  need %s compat. v%u.%u (can do v%u.%u)\n", name.c_str(), "PK",
                c.version_needed / 10u, c.version_needed % 10u, can_do / 10u, can_do % 10u);
        Message(reader, kMsgError, "%s", WhyNotDecoded(entry).c_str());
        return false;
    }
    if (!m.version || !aes_ok || (c.flags & kFlagStrongEncryption)) {
        Message(reader, kMsgError, "   skipping: %-22s  unsupported compression method %d\n", name.c_str(), c.method);
        Message(reader, kMsgError, "%s", WhyNotDecoded(entry).c_str());
        return false;
    }
    return true;
}

// Finds, reads and processes the selected entries one by one. Keeps what
// one entry's search for its local header teaches the next: whether the
// archive's offsets had to be re-compensated.
class EntryProcessor {
public:
    explicit EntryProcessor(ReaderState& reader) : reader_(reader) {}

    EntryOutcome Process(const SelectedEntry& entry);
    uint64_t processed() const { return processed_; }

private:
    // Positions the input after the entry's local-header signature; false
    // when it is not found, with the outcome set.
    bool SeekLocalHeader(const SelectedEntry& entry, EntryOutcome& outcome);
    // Reads the local header, its name and extra field.
    bool ReadLocalEntry(const SelectedEntry& entry, LocalEntry& local, EntryOutcome& outcome);

    ReaderState& reader_;
    bool first_ = true;
    bool recompensated_ = false;
    int64_t saved_adjustment_ = 0;
    uint64_t processed_ = 0;
};

bool EntryProcessor::SeekLocalHeader(const SelectedEntry& entry, EntryOutcome& outcome) {
    ReaderState& reader = reader_;
    ArchiveFile& archive = reader.archive;
    const char* name = archive.path.c_str();
    const uint64_t offset = entry.info.local_offset;
    int64_t target = static_cast<int64_t>(offset) + archive.offset_adjustment;
    if (target < 0) {
        Message(reader, kMsgError, "error [%s]:  attempt to seek before beginning of zipfile\n%s", name,
                kBinaryModeAdvice);
        if (!(first_ && archive.offset_adjustment != 0)) {
            outcome.result = kUnzipBadArchive;
            return false;
        }
        Message(reader, kMsgError, "  (attempting to re-compensate)\n");
        saved_adjustment_ = archive.offset_adjustment;
        archive.offset_adjustment = 0;
        recompensated_ = true;
        target = static_cast<int64_t>(offset);
        outcome.result = kUnzipError;
    }
    uint8_t sig[4];
    SeekArchive(reader, target);
    if (ReadArchive(reader, sig, 4) < 4) {
        Message(reader, kMsgError, "file #%d:  bad zipfile offset (%s):  %ld\n", static_cast<int>(entry.number), "EOF",
                static_cast<long>(offset));
        outcome.result = kUnzipBadArchive;
        return false;
    }
    if (Get32(sig) == kLocalHeaderSig) return true;

    Message(reader, kMsgError, "file #%d:  bad zipfile offset (%s):  %ld\n", static_cast<int>(entry.number),
            "local header sig", static_cast<long>(offset));
    outcome.result = kUnzipError;
    if (!((first_ && archive.offset_adjustment != 0) || (!first_ && recompensated_))) {
        outcome.result = kUnzipBadArchive;
        return false;
    }
    Message(reader, kMsgError, "  (attempting to re-compensate)\n");
    if (archive.offset_adjustment != 0) {
        saved_adjustment_ = archive.offset_adjustment;
        archive.offset_adjustment = 0;
        recompensated_ = true;
    } else {
        archive.offset_adjustment = saved_adjustment_;
    }
    target = static_cast<int64_t>(offset) + archive.offset_adjustment;
    if (target < 0) {
        Message(reader, kMsgError, "error [%s]:  attempt to seek before beginning of zipfile\n%s", name,
                kBinaryModeAdvice);
        outcome = EntryOutcome{kUnzipBadArchive, true};
        return false;
    }
    SeekArchive(reader, target);
    if (ReadArchive(reader, sig, 4) < 4) {
        outcome = EntryOutcome{kUnzipUnexpectedEnd, true};
        return false;
    }
    if (Get32(sig) != kLocalHeaderSig) {
        Message(reader, kMsgError, "file #%d:  bad zipfile offset (%s):  %ld\n", static_cast<int>(entry.number),
                "local header sig", static_cast<long>(offset));
        outcome.result = kUnzipBadArchive;
        return false;
    }
    return true;
}

bool EntryProcessor::ReadLocalEntry(const SelectedEntry& entry, LocalEntry& local, EntryOutcome& outcome) {
    ReaderState& reader = reader_;
    uint8_t raw[kLocalHeaderSize];
    if (ReadArchive(reader, raw, kLocalHeaderSize) < kLocalHeaderSize) {
        Message(reader, kMsgError, "file #%d:  bad local header\n", static_cast<int>(entry.number));
        outcome.result = std::max(outcome.result, kUnzipBadArchive);
        return false;
    }
    local.header = ParseLocalHeader(raw);
    UnzipResult s = ReadEntryName(reader, local.header.name_length, local.name);
    if (s > kUnzipWarning) {
        Message(reader, kMsgError, "%s:  bad filename length (%s)\n", Printable(local.name).c_str(), "local");
        outcome.result = std::max(outcome.result, s);
        return false;
    }
    if ((s = ReadExtraField(reader, local.header.extra_length, local.extra)) != kUnzipOk) {
        Message(reader, kMsgError, "%s:  bad extra field length (%s)\n", Printable(local.name).c_str(), "local");
        outcome.result = std::max(outcome.result, s);
        return false;
    }
    Zip64Fields wide;
    ReadZip64Fields(local.extra.data(), local.extra.size(), local.header.uncompressed_size,
                    local.header.compressed_size, nullptr, wide);
    local.compressed_size = wide.compressed_size;
    local.uncompressed_size = wide.uncompressed_size;
    return true;
}

EntryOutcome EntryProcessor::Process(const SelectedEntry& entry) {
    ReaderState& reader = reader_;
    const UnzipOptions& o = reader.options;
    EntryOutcome outcome;
    bool found = SeekLocalHeader(entry, outcome);
    first_ = false;
    if (!found) return outcome;

    LocalEntry local;
    if (!ReadLocalEntry(entry, local, outcome)) return outcome;
    NameFromArchive(local.name, entry.info.name_is_utf8 ? kFlagUtf8 : local.header.flags, entry.info.host);
    CurrentEntrySize = DeclaredSize(local, entry.info);

    MappedName target;
    if (!o.test) {
        if (entry.info.host == kHostFat && local.name.find('/') == std::string::npos &&
            local.name.find('\\') != std::string::npos) {
            for (char& c : local.name)
                if (c == '\\') c = '/';
            if (!reader.backslash_warned) {
                Message(reader, kMsgError, "warning:  %s appears to use backslashes as path separators\n",
                        reader.archive.path.c_str());
                reader.backslash_warned = true;
            }
            outcome.result = std::max(outcome.result, kUnzipWarning);
        }
        if (!o.to_print) {
            target = MapName(reader, local.name, entry.info);
            if (target.code == kMapFolderCreated || target.code == kMapNothing) {
                ++processed_;
                return outcome;
            }
            if (target.code == kMapVolumeLabel) {
                Message(reader, kMsgError, "   skipping: %-22s  %svolume label\n", Printable(local.name).c_str(), "");
                return outcome;
            }
            if (target.code > kMapNothing) {
                outcome.result = std::max(outcome.result, kUnzipError);
                return outcome;
            }
            // An entry kept by the replacement decision was still dealt with:
            // a run that keeps every existing file has matched entries.
            ++processed_;
            Decision d = DecideReplacement(reader, local, target);
            if (d == Decision::kCancel) return EntryOutcome{std::max(outcome.result, kUnzipCancelled), true};
            if (d == Decision::kSkip) return outcome;
        }
    }

    if (o.before_extract) o.before_extract();
    if (o.test || o.to_print) ++processed_;
    EntryOutcome done = ExtractOrTestEntry(reader, local, entry.info, target);
    outcome.result = std::max(outcome.result, done.result);
    outcome.ends_archive = done.ends_archive || UnzipAbortFlag || reader.input.read_error;
    if (reader.input.read_error) outcome.result = std::max(outcome.result, kUnzipBadArchive);
    return outcome;
}

// ---------------------------------------------------------------------------
// The layout check: no entry overlaps another or the directory
// ---------------------------------------------------------------------------

// The bytes an entry claims at least: its local header with the central
// name's length, and its compressed data (the local extra field and a data
// descriptor only add to it).
struct Span {
    uint64_t start, end;
    uint64_t number;
};

// The name of entry `number`, read from the directory again (for the
// refusal message only).
std::string EntryName(ReaderState& reader, int64_t directory_start, uint64_t number) {
    SeekArchive(reader, directory_start);
    DirectoryEntry entry;
    for (uint64_t j = 0; j <= number; ++j) {
        uint8_t sig[4];
        if (ReadArchive(reader, sig, 4) < 4 || ReadCentralEntry(reader, entry) > kUnzipWarning ||
            SkipArchiveBytes(reader, entry.header.comment_length) != kUnzipOk)
            return "?";
    }
    return Printable(entry.name);
}

// Reads the directory from the current position and calls `visit` with
// each entry's span until it returns false. Stops quietly at directory
// damage, which the extraction pass reports as before.
template <typename Visit>
void ForEachSpan(ReaderState& reader, Visit visit) {
    for (uint64_t j = 0; MoreEntries(reader, j); ++j) {
        uint8_t sig[4], raw[kCentralEntrySize];
        if (ReadArchive(reader, sig, 4) < 4 || Get32(sig) != kCentralHeaderSig ||
            ReadArchive(reader, raw, kCentralEntrySize) < kCentralEntrySize)
            return;
        const CentralEntry c = ParseCentralEntry(raw);
        uint64_t compressed = c.compressed_size, offset = c.local_header_offset;
        if (compressed == kZip64Marker || offset == kZip64Marker || c.uncompressed_size == kZip64Marker) {
            std::vector<uint8_t> extra;
            if (SkipArchiveBytes(reader, c.name_length) != kUnzipOk ||
                ReadExtraField(reader, c.extra_length, extra) != kUnzipOk)
                return;
            Zip64Fields wide;
            ReadZip64Fields(extra.data(), extra.size(), c.uncompressed_size, c.compressed_size,
                            &c.local_header_offset, wide);
            compressed = wide.compressed_size;
            offset = wide.local_header_offset;
            if (SkipArchiveBytes(reader, c.comment_length) != kUnzipOk) return;
        } else if (SkipArchiveBytes(reader, unsigned{c.name_length} + c.extra_length + c.comment_length) !=
                   kUnzipOk) {
            return;
        }
        if (!visit(Span{offset, offset + 4 + kLocalHeaderSize + c.name_length + compressed, j})) return;
    }
}

// Overlapping entries are how a small archive expands to gigabytes: every
// entry's data is the next one's too. Such an archive is refused before
// anything is written. Spans are compared in offset order; most archives
// list their entries in that order already, so they are checked as the
// directory is read and only the others are collected and sorted.
UnzipResult CheckLayout(ReaderState& reader) {
    const int64_t directory_start = ArchivePosition(reader);
    // An offset that points at no local header is damage, not an overlap:
    // the extraction pass reports that entry alone.
    const int64_t adjustment = reader.archive.offset_adjustment;
    auto has_local_header = [&](const Span& s) {
        const int64_t position = ArchivePosition(reader);
        uint8_t sig[4];
        SeekArchive(reader, static_cast<int64_t>(s.start) + adjustment);
        bool found = ReadArchive(reader, sig, 4) == 4 && Get32(sig) == kLocalHeaderSig;
        SeekArchive(reader, position);
        return found;
    };

    // Walks spans in offset order, keeping the one reaching farthest.
    bool any = false, ordered = true;
    Span widest{}, overlapped{}, overlapping{};
    bool found = false;
    auto step = [&](const Span& s) {
        if (!any) {
            widest = s;
            any = true;
        } else if (s.start < widest.end) {
            if (has_local_header(s) && has_local_header(widest)) {
                overlapped = widest;
                overlapping = s;
                found = true;
                return false;
            }
        } else if (s.end > widest.end) {
            widest = s;
        }
        return true;
    };
    uint64_t last_start = 0;
    ForEachSpan(reader, [&](const Span& s) {
        if (s.start < last_start) return ordered = false;
        last_start = s.start;
        return step(s);
    });
    if (!ordered) {
        std::vector<Span> spans;
        SeekArchive(reader, directory_start);
        ForEachSpan(reader, [&](const Span& s) {
            spans.push_back(s);
            return true;
        });
        std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
        any = found = false;
        for (const Span& s : spans)
            if (!step(s)) break;
    }
    SeekArchive(reader, directory_start);
    if (!any) return kUnzipOk;

    const char* archive = reader.archive.path.c_str();
    if (found) {
        std::string first = EntryName(reader, directory_start, overlapped.number);
        std::string second = EntryName(reader, directory_start, overlapping.number);
        SeekArchive(reader, directory_start);
        Message(reader, kMsgError,
                "error [%s]:  entries \"%s\" and \"%s\" overlap;\n"
                "  the archive may be a zip bomb, so nothing is extracted or tested.\n",
                archive, first.c_str(), second.c_str());
        return kUnzipBadArchive;
    }
    const int64_t data_end = static_cast<int64_t>(widest.end) + adjustment;
    if (data_end > directory_start && has_local_header(widest)) {
        std::string name = EntryName(reader, directory_start, widest.number);
        SeekArchive(reader, directory_start);
        Message(reader, kMsgError,
                "error [%s]:  entry \"%s\" overlaps the central directory;\n"
                "  the archive may be a zip bomb, so nothing is extracted or tested.\n",
                archive, name.c_str());
        return kUnzipBadArchive;
    }
    return kUnzipOk;
}

}  // namespace

UnzipResult ExtractOrTestEntries(ReaderState& reader) {
    // 1. Refusing an archive of overlapping entries.
    if (UnzipResult r = CheckLayout(reader)) return r;

    const UnzipOptions& o = reader.options;
    std::vector<bool> matched(static_cast<size_t>(std::max(o.pattern_count, 0)), false);
    std::vector<SelectedEntry> batch;
    batch.reserve(kBatchSize);
    UnzipResult result = kUnzipOk;
    uint64_t skipped = 0;
    EntryProcessor processor(reader);
    DirectoryEntry entry;

    uint64_t j = 0;
    while (MoreEntries(reader, j)) {
        // 2. Selecting up to a batch of entries from the directory.
        batch.clear();
        while (batch.size() < static_cast<size_t>(kBatchSize) && MoreEntries(reader, j)) {
            uint8_t sig[4];
            if (ReadArchive(reader, sig, 4) < 4) return std::max(result, kUnzipUnexpectedEnd);
            if (Get32(sig) != kCentralHeaderSig) {
                Message(reader, kMsgError, "error:  expected central file header signature not found (file #%u).\n",
                        static_cast<unsigned>(j));
                Message(reader, kMsgError, "%s", kBinaryModeAdvice);
                return std::max(result, kUnzipBadArchive);
            }
            uint64_t number = j++;
            UnzipResult r = ReadCentralEntry(reader, entry);
            if (r > kUnzipWarning) {
                bool name_read = entry.name.size() > 0 || entry.header.name_length == 0;
                Message(reader, kMsgError,
                        name_read ? "%s:  bad extra field length (%s)\n" : "%s:  bad filename length (%s)\n",
                        Printable(entry.name).c_str(), "central");
                return std::max(result, r);
            }
            result = std::max(result, r);
            if (UnzipResult c = SkipArchiveBytes(reader, entry.header.comment_length)) {
                Message(reader, kMsgError, "%s:  bad file comment length\n", Printable(entry.name).c_str());
                return std::max(result, c);
            }

            if (o.pattern_count > 0) {
                bool selected = false;
                for (int i = 0; i < o.pattern_count && !selected; ++i) {
                    if (WildcardMatch(entry.name.c_str(), o.patterns[i], false)) {
                        matched[static_cast<size_t>(i)] = true;
                        selected = true;
                    }
                }
                if (!selected) continue;
            }
            if (!Accept(reader, entry)) {
                ++skipped;
                ++UnzipSkippedEntries;
                continue;
            }
            batch.push_back(SelectedEntry{entry.info, number});
        }

        // 3. Processing the batch in directory order, then reading on.
        int64_t directory_position = ArchivePosition(reader);
        for (const SelectedEntry& selected : batch) {
            EntryOutcome outcome = processor.Process(selected);
            result = std::max(result, outcome.result);
            if (outcome.ends_archive) return result;
        }
        SeekArchive(reader, directory_position);
    }

    // 4. Patterns that matched nothing; the end record after the directory.
    for (int i = 0; i < o.pattern_count; ++i) {
        if (matched[static_cast<size_t>(i)]) continue;
        Message(reader, kMsgError, "caution: filename not matched:  %s\n", o.patterns[i]);
        if (result <= kUnzipWarning) result = kUnzipNoMatch;
    }
    uint8_t sig[4];
    if (ReadArchive(reader, sig, 4) < 4) {
        result = std::max(result, kUnzipUnexpectedEnd);
    } else if (!IsDirectoryEnd(reader, Get32(sig))) {
        Message(reader, 0, "\nnote:  didn't find end-of-central-dir signature at end of central dir.\n");
        Message(reader, 0, "%s", kBinaryModeAdvice);
        if (result == kUnzipOk) result = kUnzipWarning;
    }

    // 5. The test summary.
    uint64_t processed = processor.processed();
    if (o.test) {
        const char* shown = TestDisplayName.empty() ? reader.archive.path.c_str() : TestDisplayName.c_str();
        if (result != kUnzipOk) {
            Message(reader, 0, "At least one %serror was detected in %s.\n", result == kUnzipWarning ? "warning-" : "",
                    shown);
        } else if (processed == 0) {
            Message(reader, 0, "Caution:  zero files tested in %s.\n", shown);
        } else if (o.pattern_count > 0 || skipped > 0) {
            Message(reader, 0, "No errors detected in %s for the %d file%s tested.\n", shown,
                    static_cast<int>(processed), processed == 1 ? "" : "s");
        } else {
            Message(reader, 0, "No errors detected in compressed data of %s.\n", shown);
        }
        if (skipped)
            Message(reader, 0, "%d file%s skipped because of unsupported compression or encoding.\n",
                    static_cast<int>(skipped), skipped == 1 ? "" : "s");
    }

    // 6. The call's result: nothing processed, or entries skipped.
    if (processed == 0 && result <= kUnzipWarning) return kUnzipNoMatch;
    if (result == kUnzipOk && skipped > 0) return kUnzipWarning;
    return result;
}

}  // namespace kx::zip
