// The archive directory reader: finds the end-of-central-directory record,
// checks and compensates the offsets it states, and walks the central
// directory entry by entry through the 8 KiB input buffer, so the directory
// is never held in memory as a whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

#include "zip/archive_end.h"
#include "zip/archive_lock.h"
#include "zip/entry_names.h"
#include "zip/entry_crypto.h"
#include "zip/reader_state.h"
#include "zip/replace_journal.h"

namespace kx::zip {
namespace {

// Finds the end record and the directory it states (through the ZIP64 end
// record when there is one). Returns 0, or kUnzipError (after saying so
// when there is no end record). Leaves the input at the archive's comment.
int FindEndRecord(ReaderState& reader) {
    ArchiveFile& archive = reader.archive;
    // The record is parsed into a local first, so a failed search leaves the reset fields of
    // `archive` untouched.
    ArchiveEnd end;
    // The search window is capped at the file's length, so a file shorter than kEndRecordSearch is
    // searched whole.
    const EndSearch found =
        LocateArchiveEnd(archive.fd, archive.length, std::min<int64_t>(archive.length, kEndRecordSearch), end);
    if (found == EndSearch::kReadError) return kUnzipError;
    if (found == EndSearch::kNotFound) {
        Message(reader, kMsgError,
                "  End-of-central-directory signature not found.  Either this file is not\n"
                "  a zipfile, or it constitutes one disk of a multi-part archive.  In the\n"
                "  latter case the central directory and zipfile comment will be found on\n"
                "  the last disk(s) of this archive.\n");
        return kUnzipError;
    }
    archive.end_record_offset = end.end_record_offset;
    archive.end_record = end.end_record;
    archive.has_zip64_end = end.has_zip64_end;
    archive.total_entries = end.total_entries;
    archive.central_offset = end.central_offset;
    archive.central_size = end.central_size;
    // Where the end record would start if the stated numbers were true: a directory at 1000 that
    // is 300 bytes long puts it at 1300. ProcessArchive also uses this sum to recognise an empty
    // archive.
    archive.expected_end_record_offset = static_cast<int64_t>(end.central_offset + end.central_size);
    archive.offset_adjustment = end.OffsetAdjustment();
    // Steps over the 4 signature bytes and the fixed part of the record, which kEndRecordSize
    // counts without the signature. The comment-only path of ProcessArchive depends on this
    // position.
    SeekArchive(reader, end.end_record_offset + 4 + static_cast<int64_t>(kEndRecordSize));
    return 0;
}

// Tells by the last four characters, ignoring case, whether a name ends in a program extension:
// "setup.EXE" has its dot at n - 4 and "exe" after it. Names shorter than four characters are
// refused first, so the index can't wrap around.
bool LooksLikeProgram(const std::string& name) {
    size_t n = name.size();
    if (n < 4 || name[n - 4] != '.') return false;
    const char* ext = name.c_str() + n - 3;
    return !strcasecmp(ext, "exe") || !strcasecmp(ext, "com") || !strcasecmp(ext, "bat") || !strcasecmp(ext, "cmd");
}

// Walks the central directory from the current input position, which must be its first header.
// Each round has to consume one whole record (signature, header, comment), because the next round
// reads a signature straight away. Damage ends the walk at once, while warnings are remembered and
// returned at the end.
UnzipResult ListEntries(ReaderState& reader) {
    UnzipResult result = kUnzipOk;
    uint64_t listed = 0;
    const HostServices* host = reader.host;
    DirectoryEntry entry;
    // MoreEntries must leave the next signature unread: the loop body reads it when there is
    // another entry, and the check after the loop reads it when there is none.
    for (uint64_t j = 0; MoreEntries(reader, j); ++j) {
        uint8_t sig[4];
        if (ReadArchive(reader, sig, 4) < 4) return kUnzipUnexpectedEnd;
        if (Get32(sig) != kCentralHeaderSig) {
            Message(reader, kMsgError, "error:  expected central file header signature not found (file #%u).\n",
                    static_cast<unsigned>(j));
            Message(reader, kMsgError, "%s", kBinaryModeAdvice);
            return kUnzipBadArchive;
        }
        UnzipResult r = ReadCentralEntry(reader, entry);
        if (r > kUnzipWarning) return r;
        if (r == kUnzipWarning) result = kUnzipWarning;
        const CentralEntry& c = entry.header;

        // Without patterns every entry is selected; otherwise the first pattern that matches
        // settles it.
        bool selected = reader.options.pattern_count == 0;
        for (int i = 0; !selected && i < reader.options.pattern_count; ++i)
            selected = WildcardMatch(entry.name.c_str(), reader.options.patterns[i], false);
        if (!selected) {
            // The comment of an entry that is passed over still has to be consumed, or the next
            // signature would be read from the middle of it.
            if ((r = SkipArchiveBytes(reader, c.comment_length)) != kUnzipOk) return r;
            continue;
        }

        // The size shown leaves out the encryption's own bytes.
        uint64_t csize = entry.info.compressed_size;
        if (entry.info.encrypted) {
            const uint64_t overhead = entry.info.aes.version
                                          ? AesSaltSize(entry.info.aes.strength) + kAesVerifierSize + kAesAuthCodeSize
                                          : kTraditionalHeaderSize;
            // The subtraction is clamped because the size comes from the archive: a stated 20
            // bytes with an overhead of 28 gives 0 instead of wrapping to a huge unsigned number.
            csize -= std::min(csize, overhead);
        }
        EntryDate d = ListDate(entry.extra, c.dos_date, c.dos_time);
        // Names that are not valid UTF-8 are listed with replacement characters.
        std::string replaced;
        if (!IsValidUtf8(entry.name)) replaced = DisplayName(entry.name);
        // `shown` refers either to the entry's own name or to `replaced`, and both change or go
        // away with the next entry. The host must therefore copy the text if it keeps it beyond
        // the callback.
        const std::string& shown = replaced.empty() ? entry.name : replaced;
        if (host && host->AddListEntry)
            host->AddListEntry(shown.c_str(), entry.info.uncompressed_size, csize, d.month, d.day, d.year, d.hour,
                               d.minute);
        if (host && host->AddListEntryDetails)
            host->AddListEntryDetails(ListedEntry{shown.c_str(), entry.info.uncompressed_size, csize, c.crc32,
                                                  entry.info.method, c.flags, d.full_year, d.month, d.day, d.hour, d.minute});
        // Checked after the callbacks, so a cancellation requested during one of them takes effect
        // before the entry's comment is shown.
        if (UnzipAbortFlag) return kUnzipCancelled;
        if (c.comment_length && (r = ShowComment(reader, c.comment_length)) != kUnzipOk) return r;
        ++listed;
    }
    uint8_t sig[4];
    if (ReadArchive(reader, sig, 4) < 4) return kUnzipUnexpectedEnd;
    // A wrong signature here only lowers the result to a warning, since the entries have already
    // been listed; too few bytes to read one is an error.
    if (!IsDirectoryEnd(reader, Get32(sig))) {
        Message(reader, 0, "\nnote:  didn't find end-of-central-dir signature at end of central dir.\n");
        result = kUnzipWarning;
    }
    // Having listed nothing outranks a warning noted on the way.
    if (listed == 0 && result <= kUnzipWarning) result = kUnzipNoMatch;
    return result;
}

}  // namespace

// Takes one candidate path through opening, locating the directory, and listing or extracting.
// Recoverable problems are collected in `noted` and processing goes on; the others return at once.
// Before the last chance, a missing file or end record is not reported as an error, so that the
// caller can try another name.
ArchiveOutcome ProcessArchive(ReaderState& reader, const std::string& path, ArchiveTry attempt,
                              const std::string& path_given, EarlierTry earlier) {
    ArchiveFile& archive = reader.archive;
    archive = ArchiveFile{};
    archive.path = path;
    ArchiveOutcome outcome;

    // 1. The archive in the file system.
    struct stat st;
    bool is_folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (is_folder || stat(path.c_str(), &st) != 0) {
        if (attempt == ArchiveTry::kLastChance) {
            std::string with_zip = path_given + ".zip";
            if (earlier == EarlierTry::kNoEndRecord)
                Message(reader, kMsgError,
                        "%s:  can't find zipfile directory in %s,\n        %sand can't find %s, period.\n",
                        kEngineProgramName, path_given.c_str(), "", with_zip.c_str());
            else
                Message(reader, kMsgError, "%s:  can't find either %s or %s, so there.\n", kEngineProgramName,
                        path_given.c_str(), with_zip.c_str());
        }
        // A folder shares the path of a missing file, including its messages, but keeps its own
        // result code.
        outcome.result = is_folder ? kUnzipIsFolder : kUnzipNotFound;
        return outcome;
    }

    // 2. Opening it, under the shared lock: nobody writes it while it is
    // read, and an update of it cut short is put right first.
    ArchiveLock lock;
    bool wait_said = false;
    LockWait wait;
    wait.wait = !reader.options.no_wait;
    wait.abort = &UnzipAbortFlag;
    wait.waiting = [&](const std::string& text) {
        if (reader.host && reader.host->ReportArchiveWait) {
            reader.host->ReportArchiveWait(text);
        } else if (!wait_said) {
            // Without a host callback the wait is announced once, however often this is called; a
            // host receives each report.
            Message(reader, kMsgError, "%s\n", text.c_str());
        }
        wait_said = true;
    };
    const auto locked = LockArchiveForReading(lock, path, wait, [&](const Recovery& recovery) {
        if (reader.host && reader.host->ReportArchiveRecovery)
            reader.host->ReportArchiveRecovery(recovery.message);
        else
            Message(reader, kMsgError, "%s\n", recovery.message.c_str());
    });
    if (locked == ArchiveLock::Result::kBusy || locked == ArchiveLock::Result::kAborted) {
        Message(reader, kMsgError, "error:  %s\n", lock.why().c_str());
        outcome.result = locked == ArchiveLock::Result::kBusy ? kUnzipBusy : kUnzipCancelled;
        return outcome;
    }
    // The reader gets its own descriptor, so closing it leaves the lock's descriptor open. Lock
    // failures other than busy and aborted show up here as a lock not held.
    archive.fd = lock.held() ? dup(lock.fd()) : -1;
    if (archive.fd < 0 || fstat(archive.fd, &st) != 0) {
        Message(reader, kMsgError, "error:  can't open zipfile [ %s ]\n", path.c_str());
        outcome.result = kUnzipNotFound;
        return outcome;
    }
    // Runs on each return from here on: closes the archive and wipes the password with its flags,
    // so that none carries over to the next archive. `lock` is declared earlier and is therefore
    // destroyed after this.
    struct Closer {
        ReaderState& reader;
        ~Closer() {
            if (reader.archive.fd >= 0) close(reader.archive.fd);
            reader.archive.fd = -1;
            WipeSecret(reader.password);
            reader.have_password = reader.password_given_up = false;
        }
    } closer{reader};
    // `st` was refilled by fstat, so the length belongs to the file actually open, even if the
    // path was replaced since the first stat.
    archive.length = static_cast<int64_t>(st.st_size);
    reader.input.file_offset = 0;
    // Marks the buffer empty, so that bytes left from an earlier archive are not taken for this
    // one's.
    reader.input.position = reader.input.count = 0;

    // 3. The end record.
    int r = FindEndRecord(reader);
    if (r != 0) {
        if (LooksLikeProgram(path))
            Message(reader, kMsgError, "note:  %s may be a plain executable, not an archive\n", path.c_str());
        if (attempt == ArchiveTry::kLastChance) {
            outcome.result = r;
        } else {
            // Sets this case apart from a path that doesn't exist, which returns the same code.
            outcome.end_record_missing = true;
            outcome.result = kUnzipNotFound;
        }
        return outcome;
    }
    EndRecord& end = archive.end_record;

    // 4. Only the comment.
    if (reader.options.comment_only) {
        outcome.result = ShowComment(reader, end.comment_length);
        return outcome;
    }

    // The worst problem so far. It is merged with later results by std::max, so the numeric order
    // of the result codes must follow their severity.
    UnzipResult noted = kUnzipOk;
    const char* name = path.c_str();
    // 5. One disk of several.
    if (end.disk_number != 0) {
        Message(reader, kMsgError,
                "warning [%s]:  zipfile claims to be last disk of a multi-part archive;\n"
                "  attempting to process anyway, assuming all parts have been concatenated\n"
                "  together in order.  Expect \"errors\" and warnings...true multi-part support\n"
                "  doesn't exist yet (coming soon).\n",
                name);
        noted = kUnzipWarning;
    }

    // 6. Bytes before the archive, or missing.
    if (archive.offset_adjustment < 0) {
        Message(reader, kMsgError, "error [%s]:  missing %ld bytes in zipfile\n  (attempting to process anyway)\n",
                name, static_cast<long>(-archive.offset_adjustment));
        noted = kUnzipError;
    } else if (archive.offset_adjustment > 0 && archive.central_offset == 0 && archive.central_size != 0) {
        Message(reader, kMsgError, "error [%s]:  NULL central directory offset\n  (attempting to process anyway)\n",
                name);
        // Moves the adjustment into the offset: a stated 0 with an adjustment of 4600 becomes 4600
        // with 0. The start computed below is the same, but the 4600 bytes no longer count as a
        // preamble.
        archive.central_offset = static_cast<uint64_t>(archive.offset_adjustment);
        archive.offset_adjustment = 0;
        noted = kUnzipError;
    }
    // Must follow the correction above, which may have cleared the adjustment.
    ArchivePreambleLength = archive.offset_adjustment;

    // 7. An empty archive.
    if (archive.expected_end_record_offset == 0 && archive.central_size == 0) {
        Message(reader, kMsgError, "warning [%s]:  zipfile is empty\n", name);
        outcome.result = std::max(noted, kUnzipWarning);
        return outcome;
    }

    // 8. The start of the central directory.
    int64_t start = static_cast<int64_t>(archive.central_offset) + archive.offset_adjustment;
    // A negative adjustment larger than the stated offset, such as 100 with -150, would land
    // before the file's first byte.
    if (start < 0) {
        Message(reader, kMsgError, "error [%s]:  attempt to seek before beginning of zipfile\n%s", name,
                kBinaryModeAdvice);
        outcome.result = kUnzipBadArchive;
        return outcome;
    }
    uint8_t sig[4];
    SeekArchive(reader, start);
    if (ReadArchive(reader, sig, 4) < 4) {
        outcome.result = kUnzipUnexpectedEnd;
        return outcome;
    }
    if (Get32(sig) != kCentralHeaderSig) {
        // No header at the adjusted place, so the stated offset is tried as it stands: with 1000
        // and an adjustment of -50, first 950, then 1000. If a header is there, the adjustment was
        // wrong and is dropped below; the old value is kept for the message.
        int64_t old_adjustment = archive.offset_adjustment;
        start = static_cast<int64_t>(archive.central_offset);
        SeekArchive(reader, start);
        if (ReadArchive(reader, sig, 4) < 4) {
            outcome.result = kUnzipUnexpectedEnd;
            return outcome;
        }
        if (Get32(sig) != kCentralHeaderSig) {
            Message(reader, kMsgError, "error [%s]:  start of central directory not found;\n  zipfile corrupt.\n%s",
                    name, kBinaryModeAdvice);
            outcome.result = kUnzipBadArchive;
            return outcome;
        }
        Message(reader, kMsgError,
                "error [%s]:  reported length of central directory is\n"
                "  %ld bytes too long (Atari STZip zipfile?  Tovell ZIPSPLIT 1.1\n"
                "  zipfile?).  Compensating...\n",
                name, static_cast<long>(-old_adjustment));
        archive.offset_adjustment = 0;
        ArchivePreambleLength = 0;
        noted = kUnzipError;
    }

    // 9. Listing, or extracting and testing.
    SeekArchive(reader, start);
    const UnzipOptions& o = reader.options;
    // Listing gives way to testing and to printing when those are asked for as well.
    UnzipResult op = (o.list && !o.test && !o.to_print) ? ListEntries(reader)
                                                         : ExtractOrTestEntries(reader);
    outcome.result = std::max(noted, op);
    return outcome;
}

}  // namespace kx::zip
