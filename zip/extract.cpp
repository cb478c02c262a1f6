// Extraction and testing: selects entries from the central directory in
// batches of up to 64, finds each one's local header, maps its name to an
// output path, decides about an existing file, runs the decompressor,
// compares the CRC-32, and gives the file its time and attributes.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "zip/crc32.h"
#include "zip/host_files.h"
#include "zip/reader_state.h"

namespace kx::zip {
namespace {

constexpr size_t kStoredChunk = 32768;

// ---------------------------------------------------------------------------
// Output: every decoded byte passes FlushOutput
// ---------------------------------------------------------------------------

int FlushOutput(ReaderState& G, const uint8_t* data, size_t n) {
    G.crc = Crc32(G.crc, data, n);
    G.bytes_out += n;
    if (G.memory_out) {
        if (G.memory_out->size() + n > G.memory_limit) return kUnzipWriteFailed;
        G.memory_out->insert(G.memory_out->end(), data, data + n);
        return 0;
    }
    if (G.opt.test) return 0;
    if (G.opt.to_print) {
        SendRaw(G, reinterpret_cast<const char*>(data), n);
        return 0;
    }
    if (G.disk_full == DiskFull::kStop) return kUnzipWriteFailed;
    size_t written = WriteOutput(G.outfd, data, n);
    PrintWriteFailed = written < n;
    if (written < n) {
        Message(G, kMsgError, "\n%s:  write error (disk full?).  Continue? (y/n/^C) ", G.outpath.c_str());
        G.disk_full = DiskFull::kStop;  // no answer is awaited
        return kUnzipWriteFailed;
    }
    return 0;
}

class EngineSink : public ByteSink {
public:
    explicit EngineSink(ReaderState& G) : G_(G) {}
    int Write(const uint8_t* data, size_t length) override { return FlushOutput(G_, data, length); }
    void Note(const char* text) override { Message(G_, kMsgError, "%s", text); }
private:
    ReaderState& G_;
};

// ---------------------------------------------------------------------------
// The entry's time and the existing file
// ---------------------------------------------------------------------------

const uint8_t* LocalExtra(const ReaderState& G) { return G.have_extra ? G.extra.data() : nullptr; }

// Seconds since 1970 of the entry: the local "UX" time, else the DOS time as local time.
time_t EntryTime(const ReaderState& G, bool* ok) {
    uint32_t mtime;
    *ok = true;
    if (ExtraUnixModTime(LocalExtra(G), G.extra.size(), &mtime)) return static_cast<time_t>(mtime);
    time_t t = DosDateTimeToUnix(G.lrec.dos_date, G.lrec.dos_time);
    *ok = t != static_cast<time_t>(-1);
    return t;
}

enum class Decision { kExtract, kSkip, kCancel };

Decision DecideReplacement(ReaderState& G) {
    if (G.replace_all && !G.opt.update) return Decision::kExtract;  // whatever exists is replaced
    PathInfo existing = InspectPath(G.outpath);
    if (!existing.exists) return Decision::kExtract;
    bool ok;
    time_t entry_time = EntryTime(G, &ok);
    time_t existing_time = (existing.mtime + 1) & ~static_cast<time_t>(1);  // rounded up to even, as DOS times
    bool newer = existing_time >= entry_time;
    bool ask = false;
    if (!newer) {
        if (G.replace_all) return Decision::kExtract;
        if (!G.opt.prompt_overwrite) {
            std::string note = "Target file exists.\nSkipping " + G.outpath + "\n";
            SendRaw(G, note.data(), note.size());
            return Decision::kSkip;
        }
        ask = true;
    } else {
        if (G.replace_all && !G.opt.update) return Decision::kExtract;
        if (!G.opt.prompt_overwrite) {
            std::string note = "Target file newer.\nSkipping " + G.outpath + "\n";
            SendRaw(G, note.data(), note.size());
            return Decision::kSkip;
        }
        ask = true;
    }
    if (!ask || !G.host || !G.host->ConfirmOverwrite) return Decision::kSkip;
    EntryDate d = ListDate(LocalExtra(G), G.extra.size(), G.lrec.dos_date, G.lrec.dos_time);
    int answer = G.host->ConfirmOverwrite(G.outpath.c_str(), existing.size, static_cast<int64_t>(existing.mtime),
                                          CurrentEntrySize, d.year, d.month, d.day, d.hour, d.minute);
    switch (answer) {
        case kOverwriteYes:
            return Decision::kExtract;
        case kOverwriteAll:
            G.replace_all = true;
            G.never_replace = false;
            return Decision::kExtract;
        case kOverwriteCancel:
            return Decision::kCancel;
        default:
            return Decision::kSkip;
    }
}

// Sets the time and attributes through the still open file, then closes it.
void CloseOutputFile(ReaderState& G) {
    bool ok;
    time_t mtime = EntryTime(G, &ok);
    if (!ok) {
        Message(G, kMsgError, "DosDateTime failed: %d\n", errno);
    } else if (int e = SetModificationTime(G.outfd, mtime)) {
        Message(G, kMsgError, "\nSetFileTime failed: %d\n", e);
    }
    if (int e = SetDosAttributes(G.outfd, G.info.attributes & 0x7f))
        Message(G, kMsgError, "\nwarning (%d): could not set file attributes\n", e);
    close(G.outfd);
    G.outfd = -1;
}

// ---------------------------------------------------------------------------
// Test mode: the local extra field's OS/2 extended attributes
// ---------------------------------------------------------------------------

UnzipResult TestExtraField(ReaderState& G) {
    const uint8_t* ef = LocalExtra(G);
    size_t size = ef ? G.extra.size() : 0;
    size_t pos = 0;
    while (pos + 4 <= size) {
        uint16_t tag = Get16(ef + pos), len = Get16(ef + pos + 2);
        size_t rest = size - pos - 4;
        if (len > rest) {
            Message(G, kMsgError, "bad EF entry: block length %u > rest EF_size %u\n", len,
                    static_cast<unsigned>(rest));
            return kUnzipError;
        }
        const uint8_t* data = ef + pos + 4;
        if (tag == kExtraOs2Ea && len) {
            if (len < 11) {
                Message(G, kMsgError, " compressed EA data missing (%d bytes)%s", len, "\n");
                return kUnzipError;
            }
            uint32_t full = Get32(data);
            uint16_t method = Get16(data + 4);
            uint32_t want = Get32(data + 6);
            std::vector<uint8_t> expanded;
            uint32_t saved_crc = G.crc;
            uint64_t saved_out = G.bytes_out;
            G.memory_out = &expanded;
            G.memory_limit = full;
            G.crc = 0;
            int r = 0;
            MemorySource src(data + 10, len - 10u);
            if (method == kMethodStored) {
                r = FlushOutput(G, data + 10, len - 10u);
            } else if (method == kMethodDeflated) {
                EngineSink sink(G);
                r = G.inflater->Run(src, sink);
                if (r == kInflateNoMemory) {
                    Message(G, kMsgError, " out of memory while inflating EAs\n");
                    r = -1;
                } else if (r != 0) {
                    Message(G, kMsgError, " invalid compressed data for EAs\n");
                    r = -1;
                }
            } else {
                Message(G, kMsgError, "\nerror:  unsupported extra field compression type (%u)--skipping\n", method);
                Message(G, kMsgError, " unknown compression method for EAs (%u)\n", method);
                r = -1;
            }
            uint32_t got = G.crc;
            G.memory_out = nullptr;
            G.crc = saved_crc;
            G.bytes_out = saved_out;
            if (r > 0) {
                Message(G, kMsgError, " unknown error on extended attributes\n");
                return kUnzipError;
            }
            if (r < 0) return kUnzipError;
            if (got != want) {
                Message(G, kMsgError, "error [%s]:  bad extra field CRC %08lx (should be %08lx)\n", G.zipfn.c_str(),
                        static_cast<unsigned long>(got), static_cast<unsigned long>(want));
                Message(G, kMsgError, " bad CRC for extended attributes\n");
                return kUnzipError;
            }
        }
        pos += 4 + static_cast<size_t>(len);
    }
    Message(G, 0, " OK\n");
    return kUnzipOk;
}

// ---------------------------------------------------------------------------
// One entry
// ---------------------------------------------------------------------------

UnzipResult ExtractOrTestEntry(ReaderState& G) {
    const LocalHeader& h = G.lrec;
    const EntryInfo& info = G.info;
    const uint32_t csize = info.has_data_descriptor ? info.compressed_size : h.compressed_size;
    const uint32_t ucsize = info.has_data_descriptor ? info.uncompressed_size : h.uncompressed_size;
    CurrentEntrySize = ucsize;
    G.crc = 0;
    G.bytes_out = 0;

    const bool files = !G.opt.test && !G.opt.to_print;
    if (G.opt.test) {
        Message(G, 0, "%8sing: %-22s  %s%s", "test", Printable(G.filename).c_str(), "", "");
    } else if (files) {
        G.outfd = CreateOutputFile(G.outpath);
        if (G.outfd < 0) {  // the old file could not be removed (a folder, say) or the new one made
            G.outfd = -1;
            Message(G, kMsgError, "error:  cannot create %s\n", G.outpath.c_str());
            return kUnzipWriteFailed;
        }
    }
    auto verb = [&](const char* stem) {
        if (files) Message(G, 0, "%8sing: %-22s  %s%s", stem, G.outpath.c_str(), "", "");
    };

    UnzipResult result = kUnzipOk;
    EntryDataSource src(G, csize);
    EngineSink sink(G);
    switch (h.method) {
        case kMethodStored: {
            verb("extract");
            uint8_t window[kStoredChunk];
            size_t have = 0;
            const uint8_t* data;
            size_t n;
            while (G.disk_full != DiskFull::kStop && src.Next(&data, &n)) {
                while (n) {
                    size_t k = std::min(n, kStoredChunk - have);
                    std::memcpy(window + have, data, k);
                    have += k;
                    data += k;
                    n -= k;
                    if (have == kStoredChunk) {
                        FlushOutput(G, window, have);
                        have = 0;
                    }
                }
            }
            if (have) FlushOutput(G, window, have);
            break;
        }
        case kMethodShrunk:
            verb("unshrink");
            if (Unshrink(src, sink) != 0) {
                Message(G, kMsgError, "\n  error:  %s%s\n", "not enough memory to ", "unshrink");
                result = kUnzipNoMemory;
            }
            break;
        case kMethodImploded: {
            verb("explod");
            uint64_t used = 0;
            int r = Explode(src, sink, h.flags, ucsize, csize, &used);
            if (r == kExplodeNoMemory) {
                Message(G, kMsgError, "\n  error:  %s%s\n", "not enough memory to ", "explode");
                result = kUnzipNoMemory;
            } else if (r == kExplodeIncompleteTable || r == kExplodeBadTable || r == kExplodeBadLengths) {
                Message(G, kMsgError, "\n  error:  %s%s\n", "invalid compressed data to ", "explode");
                result = kUnzipError;
            } else if (r == kExplodeSizeMismatch) {
                bool warning = csize >= used;
                Message(G, kMsgError,
                        "%s  %s:  %ld bytes required to uncompress to %lu bytes;\n"
                        "    %s      supposed to require %lu bytes%s%s%s\n",
                        "\n", warning ? "warning" : "error", static_cast<long>(used),
                        static_cast<unsigned long>(ucsize), warning ? "  " : "", static_cast<unsigned long>(csize), "",
                        "", ".");
                result = warning ? kUnzipWarning : kUnzipError;
            }
            break;
        }
        case kMethodDeflated: {
            verb("inflat");
            int r = G.inflater->Run(src, sink);
            if (r == kInflateNoMemory) {
                Message(G, kMsgError, "\n  error:  %s%s\n", "not enough memory to ", "inflate");
                result = kUnzipNoMemory;
            } else if (r != kInflateOk) {
                Message(G, kMsgError, "\n  error:  %s%s\n", "invalid compressed data to ", "inflate");
                result = kUnzipError;
            }
            break;
        }
        default:
            Message(G, kMsgError, "%s:  unknown compression method\n", Printable(G.filename).c_str());
            result = kUnzipWarning;
            break;
    }

    if (G.disk_full == DiskFull::kStop) {
        if (G.outfd >= 0) close(G.outfd);
        G.outfd = -1;
        return kUnzipWriteFailed;
    }
    if (files) CloseOutputFile(G);

    if (G.crc == info.crc32) {
        if (G.opt.test) {
            UnzipResult ef = TestExtraField(G);
            result = std::max(result, ef);
        } else if (result == kUnzipOk) {
            Message(G, 0, "\n");
        }
    } else {
        Message(G, kMsgError, " bad CRC %08lx  (should be %08lx)\n", static_cast<unsigned long>(G.crc),
                static_cast<unsigned long>(info.crc32));
        result = std::max(result, kUnzipError);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

// Whether the engine can handle the entry; prints why not.
bool Accept(ReaderState& G) {
    const CentralEntry& c = G.crec;
    std::string name = Printable(G.filename);
    if (c.host_needed == kHostVms) {
        if (c.version_needed > 42) {
            Message(G, kMsgError, "   skipping: %-22s  need %s compat. v%u.%u (can do v%u.%u)\n", name.c_str(), "VMS",
                    c.version_needed / 10u, c.version_needed % 10u, 4u, 2u);
            return false;
        }
        if (!G.opt.test && !G.replace_all) {
            // The question cannot be answered without a terminal: the answer is no.
            Message(G, kMsgError, "\n%s:  stored in VMS format.  Extract anyway? (y/n) ", name.c_str());
            Message(G, kMsgError, "\n");
            return false;
        }
    } else if (c.version_needed > 20) {
        Message(G, kMsgError, "   skipping: %-22s  need %s compat. v%u.%u (can do v%u.%u)\n", name.c_str(), "PK",
                c.version_needed / 10u, c.version_needed % 10u, 2u, 0u);
        return false;
    }
    if (c.method != kMethodStored && c.method != kMethodShrunk && c.method != kMethodImploded &&
        c.method != kMethodDeflated) {
        Message(G, kMsgError, "   skipping: %-22s  unsupported compression method %d\n", name.c_str(), c.method);
        return false;
    }
    if (G.info.encrypted) {
        Message(G, kMsgError, "   skipping: %-22s  encrypted (not supported)\n", name.c_str());
        return false;
    }
    return true;
}

struct BatchEntry {
    EntryInfo info;
    uint64_t number;  // counted from 0 over the whole archive
};

// Finds, reads and processes one entry of a batch. Returns the entry's
// result; sets `stop` when the whole archive must end.
class EntryProcessor {
public:
    explicit EntryProcessor(ReaderState& G) : G_(G) {}

    UnzipResult Process(const BatchEntry& e, bool* stop);
    uint64_t processed() const { return processed_; }

private:
    bool SeekLocal(const BatchEntry& e, UnzipResult* r, bool* stop);

    ReaderState& G_;
    bool first_ = true;
    bool recompensated_ = false;
    int64_t saved_extra_ = 0;
    uint64_t processed_ = 0;
};

bool EntryProcessor::SeekLocal(const BatchEntry& e, UnzipResult* r, bool* stop) {
    ReaderState& G = G_;
    const char* name = G.zipfn.c_str();
    int64_t target = int64_t{e.info.local_offset} + G.extra_bytes;
    if (target < 0) {
        Message(G, kMsgError, "error [%s]:  attempt to seek before beginning of zipfile\n%s", name, kBinaryModeAdvice);
        if (!(first_ && G.extra_bytes != 0)) {
            *r = kUnzipBadArchive;
            return false;
        }
        Message(G, kMsgError, "  (attempting to re-compensate)\n");
        saved_extra_ = G.extra_bytes;
        G.extra_bytes = 0;
        recompensated_ = true;
        target = e.info.local_offset;
        *r = kUnzipError;
    }
    uint8_t sig[4];
    SeekArchive(G, target);
    if (ReadArchive(G, sig, 4) < 4) {
        Message(G, kMsgError, "file #%d:  bad zipfile offset (%s):  %ld\n", static_cast<int>(e.number), "EOF",
                static_cast<long>(e.info.local_offset));
        *r = kUnzipBadArchive;
        return false;
    }
    if (Get32(sig) == kLocalHeaderSig) return true;

    Message(G, kMsgError, "file #%d:  bad zipfile offset (%s):  %ld\n", static_cast<int>(e.number),
            "local header sig", static_cast<long>(e.info.local_offset));
    *r = kUnzipError;
    if (!((first_ && G.extra_bytes != 0) || (!first_ && recompensated_))) {
        *r = kUnzipBadArchive;
        return false;
    }
    Message(G, kMsgError, "  (attempting to re-compensate)\n");
    if (G.extra_bytes != 0) {
        saved_extra_ = G.extra_bytes;
        G.extra_bytes = 0;
        recompensated_ = true;
    } else {
        G.extra_bytes = saved_extra_;
    }
    target = int64_t{e.info.local_offset} + G.extra_bytes;
    if (target < 0) {
        Message(G, kMsgError, "error [%s]:  attempt to seek before beginning of zipfile\n%s", name, kBinaryModeAdvice);
        *r = kUnzipBadArchive;
        *stop = true;
        return false;
    }
    SeekArchive(G, target);
    if (ReadArchive(G, sig, 4) < 4) {
        *r = kUnzipUnexpectedEnd;
        *stop = true;
        return false;
    }
    if (Get32(sig) != kLocalHeaderSig) {
        Message(G, kMsgError, "file #%d:  bad zipfile offset (%s):  %ld\n", static_cast<int>(e.number),
                "local header sig", static_cast<long>(e.info.local_offset));
        *r = kUnzipBadArchive;
        return false;
    }
    return true;
}

UnzipResult EntryProcessor::Process(const BatchEntry& e, bool* stop) {
    ReaderState& G = G_;
    UnzipResult r = kUnzipOk;
    bool found = SeekLocal(e, &r, stop);
    first_ = false;
    if (!found) return r;

    uint8_t raw[kLocalHeaderSize];
    if (ReadArchive(G, raw, kLocalHeaderSize) < kLocalHeaderSize) {
        Message(G, kMsgError, "file #%d:  bad local header\n", static_cast<int>(e.number));
        return std::max(r, kUnzipBadArchive);
    }
    G.lrec = ParseLocalHeader(raw);
    G.info = e.info;
    int s = ReadString(G, G.lrec.name_length, StringMode::kFileName);
    if (s > kUnzipWarning) {
        Message(G, kMsgError, "%s:  bad filename length (%s)\n", Printable(G.filename).c_str(), "local");
        return std::max(r, s);
    }
    G.have_extra = false;
    G.extra.clear();
    if ((s = ReadString(G, G.lrec.extra_length, StringMode::kExtraField)) != 0) {
        Message(G, kMsgError, "%s:  bad extra field length (%s)\n", Printable(G.filename).c_str(), "local");
        return std::max(r, s);
    }

    if (!G.opt.test) {
        if (e.info.host == kHostFat && G.filename.find('/') == std::string::npos &&
            G.filename.find('\\') != std::string::npos) {
            for (char& c : G.filename)
                if (c == '\\') c = '/';
            if (!G.backslash_warned) {
                Message(G, kMsgError, "warning:  %s appears to use backslashes as path separators\n",
                        G.zipfn.c_str());
                G.backslash_warned = true;
            }
            r = std::max(r, kUnzipWarning);
        }
        if (!G.opt.to_print) {
            int m = MapName(G);
            if (m == kMapFolderCreated || m == kMapNothing) {
                ++processed_;
                return r;
            }
            if (m == kMapVolumeLabel) {
                Message(G, kMsgError, "   skipping: %-22s  %svolume label\n", Printable(G.filename).c_str(), "");
                return r;
            }
            if (m > kMapNothing) return std::max(r, kUnzipError);
            CurrentEntrySize = e.info.has_data_descriptor ? e.info.uncompressed_size : G.lrec.uncompressed_size;
            // An entry kept by the replacement decision was still dealt with:
            // a run that keeps every existing file has matched entries.
            ++processed_;
            Decision d = DecideReplacement(G);
            if (d == Decision::kCancel) {
                *stop = true;
                return std::max(r, kUnzipCancelled);
            }
            if (d == Decision::kSkip) return r;
        }
    }

    if (G.opt.before_extract) G.opt.before_extract();
    G.disk_full = DiskFull::kNo;
    if (G.opt.test || G.opt.to_print) ++processed_;
    r = std::max(r, ExtractOrTestEntry(G));
    if (G.disk_full == DiskFull::kStop || UnzipAbortFlag || G.read_error) *stop = true;
    if (G.read_error) r = std::max(r, kUnzipBadArchive);
    return r;
}

}  // namespace

UnzipResult ExtractOrTestEntries(ReaderState& G, uint64_t total_entries) {
    std::vector<bool> matched(static_cast<size_t>(std::max(G.opt.pattern_count, 0)), false);
    std::vector<BatchEntry> batch;
    batch.reserve(kBatchSize);
    UnzipResult result = kUnzipOk;
    uint64_t skipped = 0;
    EntryProcessor processor(G);

    uint64_t j = 0;
    while (j < total_entries) {
        // 1-3. Select up to a batch of entries from the directory.
        batch.clear();
        while (batch.size() < static_cast<size_t>(kBatchSize) && j < total_entries) {
            uint8_t sig[4];
            if (ReadArchive(G, sig, 4) < 4) return std::max(result, kUnzipUnexpectedEnd);
            if (Get32(sig) != kCentralHeaderSig) {
                Message(G, kMsgError, "error:  expected central file header signature not found (file #%u).\n",
                        static_cast<unsigned>(j));
                Message(G, kMsgError, "%s", kBinaryModeAdvice);
                return std::max(result, kUnzipBadArchive);
            }
            uint64_t number = j++;
            G.filename.clear();
            int r = ReadCentralEntry(G);
            if (r > kUnzipWarning) {
                bool name_read = G.filename.size() > 0 || G.crec.name_length == 0;
                Message(G, kMsgError, name_read ? "%s:  bad extra field length (%s)\n" : "%s:  bad filename length (%s)\n",
                        Printable(G.filename).c_str(), "central");
                return std::max(result, r);
            }
            result = std::max(result, r);
            if (int c = ReadString(G, G.crec.comment_length, StringMode::kSkip)) {
                Message(G, kMsgError, "%s:  bad file comment length\n", Printable(G.filename).c_str());
                return std::max(result, c);
            }

            if (G.opt.pattern_count > 0) {
                bool selected = false;
                for (int i = 0; i < G.opt.pattern_count && !selected; ++i) {
                    if (WildcardMatch(G.filename.c_str(), G.opt.patterns[i], false)) {
                        matched[static_cast<size_t>(i)] = true;
                        selected = true;
                    }
                }
                if (!selected) continue;
            }
            if (!Accept(G)) {
                ++skipped;
                continue;
            }
            EntryInfo info = G.info;
            info.crc32 = G.crec.crc32;
            info.compressed_size = G.crec.compressed_size;
            info.uncompressed_size = G.crec.uncompressed_size;
            info.local_offset = G.crec.local_header_offset;
            info.attributes = static_cast<uint8_t>((G.crec.external_attributes & 0xff) | 0x20);
            batch.push_back(BatchEntry{info, number});
        }

        // 4. Process the batch in directory order, then read on.
        int64_t directory_position = ArchivePosition(G);
        for (const BatchEntry& e : batch) {
            bool stop = false;
            result = std::max(result, processor.Process(e, &stop));
            if (stop) return result;
        }
        SeekArchive(G, directory_position);
    }

    // 5. Patterns that matched nothing; the end record after the directory.
    for (int i = 0; i < G.opt.pattern_count; ++i) {
        if (matched[static_cast<size_t>(i)]) continue;
        Message(G, kMsgError, "caution: filename not matched:  %s\n", G.opt.patterns[i]);
        if (result <= kUnzipWarning) result = kUnzipNoMatch;
    }
    uint8_t sig[4];
    if (ReadArchive(G, sig, 4) < 4) {
        result = std::max(result, kUnzipUnexpectedEnd);
    } else if (!IsDirectoryEnd(G, Get32(sig))) {
        Message(G, 0, "\nnote:  didn't find end-of-central-dir signature at end of central dir.\n");
        Message(G, 0, "%s", kBinaryModeAdvice);
        if (result == kUnzipOk) result = kUnzipWarning;
    }

    // 6. The test summary.
    uint64_t processed = processor.processed();
    if (G.opt.test) {
        const char* shown = TestDisplayName.empty() ? G.zipfn.c_str() : TestDisplayName.c_str();
        if (result != kUnzipOk) {
            Message(G, 0, "At least one %serror was detected in %s.\n", result == kUnzipWarning ? "warning-" : "",
                    shown);
        } else if (processed == 0) {
            Message(G, 0, "Caution:  zero files tested in %s.\n", shown);
        } else if (G.opt.pattern_count > 0 || skipped > 0) {
            Message(G, 0, "No errors detected in %s for the %d file%s tested.\n", shown, static_cast<int>(processed),
                    processed == 1 ? "" : "s");
        } else {
            Message(G, 0, "No errors detected in compressed data of %s.\n", shown);
        }
        if (skipped)
            Message(G, 0, "%d file%s skipped because of unsupported compression or encoding.\n",
                    static_cast<int>(skipped), skipped == 1 ? "" : "s");
    }

    // 7.
    if (processed == 0 && result <= kUnzipWarning) return kUnzipNoMatch;
    if (result == kUnzipOk && skipped > 0) return kUnzipWarning;
    return result;
}

}  // namespace kx::zip
