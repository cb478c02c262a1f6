// The ZIP engine's call interface shared by the reading side (reader.h) and
// the writing side (writer.h): result codes, the message callback, the host
// services the caller supplies, and the flags and counters that the host and
// the engine both read and write.
//
// The engine is single-threaded and not re-entrant: one call of RunUnzip or
// RunZip at a time. The abort flags are atomics only so that a signal handler
// or another thread may set them; everything else belongs to the caller's
// thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kx::zip {

// ---------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------

// What RunUnzip returns: the most severe code met during the call.
using UnzipResult = int;
inline constexpr int kUnzipOk = 0;
inline constexpr int kUnzipWarning = 1;            // an entry skipped, end record misplaced, empty archive
inline constexpr int kUnzipError = 2;              // bad CRC, bad compressed data, compensated header damage
inline constexpr int kUnzipBadArchive = 3;         // central directory not found, seek before start, read error
inline constexpr int kUnzipNoBuffers = 4;          // the engine's buffers could not be allocated
inline constexpr int kUnzipNoCrcTable = 5;
inline constexpr int kUnzipNoMemory = 6;           // not enough memory while decompressing
inline constexpr int kUnzipNoMemoryExtraField = 7;
inline constexpr int kUnzipNotFound = 9;           // archive missing, or no end-of-central-directory record
inline constexpr int kUnzipNoMatch = 11;           // no entry matched, or a pattern matched nothing
inline constexpr int kUnzipWriteFailed = 50;       // write failure or disk full while extracting
inline constexpr int kUnzipUnexpectedEnd = 51;     // the archive file ended inside a record
inline constexpr int kUnzipCancelled = 52;         // Cancel in ConfirmOverwrite, or UnzipAbortFlag while listing
inline constexpr int kUnzipBusy = 53;              // another program is writing the archive and the call does not wait
inline constexpr int kUnzipIsFolder = 76;          // the named archive is a folder (never returned as the maximum)

// What RunZip returns (and stores in ZipOptions). The texts belong to the writer.
using ZipError = int;
inline constexpr int kZipOk = 0;
inline constexpr int kZipUnexpectedEnd = 2;
inline constexpr int kZipBadStructure = 3;
inline constexpr int kZipNoMemory = 4;
inline constexpr int kZipLogic = 5;
inline constexpr int kZipTooBig = 6;
inline constexpr int kZipBadComment = 7;
inline constexpr int kZipTestFailed = 8;
inline constexpr int kZipInterrupted = 9;
inline constexpr int kZipTempFile = 10;
inline constexpr int kZipReadFailed = 11;
inline constexpr int kZipNothingToDo = 12;
inline constexpr int kZipMissing = 13;
inline constexpr int kZipWriteFailed = 14;
inline constexpr int kZipCreateFailed = 15;
inline constexpr int kZipBadArguments = 16;
inline constexpr int kZipNotFound = 18;
inline constexpr int kZipBusy = 19;  // another program holds the archive and the call does not wait

// ---------------------------------------------------------------------------
// Callbacks and host services
// ---------------------------------------------------------------------------

// Receives every message of the engine. `text` holds `length` characters and
// has room for a terminating zero right after them. Returns 0 when accepted.
using PrintCallback = int (*)(void* handle, unsigned length, char* text);

// Called with no arguments just before each selected entry is tested or extracted.
using BeforeExtractCallback = void (*)();

// Answers of ConfirmOverwrite.
inline constexpr int kOverwriteNo = 100;      // do not replace; skip this entry
inline constexpr int kOverwriteYes = 102;     // replace this file
inline constexpr int kOverwriteAll = 103;     // replace this and every later file without asking
inline constexpr int kOverwriteCancel = 107;  // end the call (the host also sets UnzipAbortFlag)

// Everything the directory holds about a listed entry, for hosts that show
// more than AddListEntry's row (the command-line listing).
struct ListedEntry {
    const char* name;          // as passed to AddListEntry
    uint64_t size;
    uint64_t compressed_size;  // without the encryption's header and trailer
    uint32_t crc32;
    uint16_t method;           // for AES entries the method under the encryption
    uint16_t flags;            // general-purpose flags
    int year;                  // full year
    int month, day, hour, minute;
};

// The services the engine calls on its host. Each caller supplies its own
// (the window program, the command-line tool, the tests); a service left
// empty is not called: no rows are listed, progress is not shown, and an
// overwrite question is answered with kOverwriteNo.
struct HostServices {
    // One row per listed entry. `year` counts from 1900, taken modulo 100 for
    // DOS dates (the host reads values below 70 as 2000 + value).
    std::function<void(const char* name, uint64_t size, uint64_t compressed_size, int month, int day,
                       int year, int hour, int minute)>
        AddListEntry;
    // Called with the same row as AddListEntry, in full.
    std::function<void(const ListedEntry& entry)> AddListEntryDetails;
    // `existing_time` is the existing file's modification time in seconds
    // since 1970; the entry's date is encoded as for AddListEntry.
    std::function<int(const char* path, uint64_t existing_size, int64_t existing_time, uint64_t entry_size,
                      int year, int month, int day, int hour, int minute)>
        ConfirmOverwrite;
    // Archive bytes read so far (UnzipProgressCount), after every input refill.
    std::function<void(uint64_t bytes_read)> ReportUnzipProgress;
    // Bytes the writer has processed so far in this run (ZipBytesDone).
    std::function<void(uint64_t bytes_done)> ReportZipProgress;
    // A password for the encrypted entries of `archive`, first needed for
    // `entry`; `after_wrong` when the last one given (or remembered) failed.
    // False when there is none: the entry is skipped. The engine wipes the
    // password when the archive is done.
    std::function<bool(const char* archive, const char* entry, bool after_wrong, std::string& password)> GetPassword;
    // An update of the archive that was cut short has been put right (or
    // could not be): the text says what was done. Without this service the
    // text goes to the print callback.
    std::function<void(const std::string& text)> ReportArchiveRecovery;
    // The call waits for the archive, which another program is writing (or,
    // for a writer, reading): called when the wait begins and then about
    // every 50 ms while it lasts, with the same text, so the host can say
    // it once and keep its window alive; the call's abort flag ends the
    // wait. Without this service the text goes once to the print callback.
    std::function<void(const std::string& text)> ReportArchiveWait;
};

// ---------------------------------------------------------------------------
// Shared flags and counters (engine-wide, zero at program start)
// ---------------------------------------------------------------------------

extern std::atomic<bool> UnzipAbortFlag;   // host sets; RunUnzip clears at its start
extern std::atomic<bool> ZipAbortFlag;     // host sets; the writer polls
extern bool UnzipProgressEnabled;          // call ReportUnzipProgress
extern uint64_t UnzipProgressCount;        // host resets; grows by 8192 per input refill
extern bool ZipProgressEnabled;            // call ReportZipProgress
extern uint64_t ZipBytesTotal;             // writer: sizes it will read or copy in this run
extern uint64_t ZipBytesDone;              // writer: bytes processed so far in this run
extern uint64_t ZipAddedBytes;             // host resets; writer adds sizes of added files
extern bool ShortNamesFlag;                // writer stores each file under its short name
extern bool PrintWriteFailed;              // the last write of extracted data came up short
extern uint64_t CurrentEntrySize;          // uncompressed size of the entry being processed
extern uint64_t UnzipSkippedEntries;       // RunUnzip: entries it could not decode (method, version, encryption)
extern std::string TestDisplayName;        // archive name shown in the test summary
extern int64_t ArchivePreambleLength;      // bytes before the first entry of the last archive read

// The program name the engine puts into its messages.
inline constexpr const char* kEngineProgramName = "Tarnwick";

}  // namespace kx::zip
