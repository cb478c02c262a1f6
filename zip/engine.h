// The ZIP engine's call interface shared by the reading side (unzip.h) and
// the writing side (zipper.h): result codes, the message callback, the host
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
enum : int {
    kUnzipOk = 0,
    kUnzipWarning = 1,            // an entry skipped, end record misplaced, empty archive
    kUnzipError = 2,              // bad CRC, bad compressed data, compensated header damage
    kUnzipBadArchive = 3,         // central directory not found, seek before start, read error
    kUnzipNoBuffers = 4,          // the engine's buffers could not be allocated
    kUnzipNoCrcTable = 5,
    kUnzipNoMemory = 6,           // not enough memory while decompressing
    kUnzipNoMemoryExtraField = 7,
    kUnzipNotFound = 9,           // archive missing, or no end-of-central-directory record
    kUnzipNoMatch = 11,           // no entry matched, or a pattern matched nothing
    kUnzipWriteFailed = 50,       // write failure or disk full while extracting
    kUnzipUnexpectedEnd = 51,     // the archive file ended inside a record
    kUnzipCancelled = 52,         // Cancel in ConfirmOverwrite, or UnzipAbortFlag while listing
    kUnzipIsFolder = 76,          // the named archive is a folder (never returned as the maximum)
};

// What RunZip returns (and stores in ZipOptions). The texts belong to the writer.
using ZipError = int;
enum : int {
    kZipOk = 0,
    kZipUnexpectedEnd = 2,
    kZipBadStructure = 3,
    kZipNoMemory = 4,
    kZipLogic = 5,
    kZipTooBig = 6,
    kZipBadComment = 7,
    kZipTestFailed = 8,
    kZipInterrupted = 9,
    kZipTempFile = 10,
    kZipReadFailed = 11,
    kZipNothingToDo = 12,
    kZipMissing = 13,
    kZipWriteFailed = 14,
    kZipCreateFailed = 15,
    kZipBadArguments = 16,
    kZipNotFound = 18,
};

// ---------------------------------------------------------------------------
// Callbacks and host services
// ---------------------------------------------------------------------------

// Receives every message of the engine. `text` holds `length` characters and
// has room for a terminating zero right after them. Returns 0 when accepted.
using PrintCallback = int (*)(void* handle, unsigned length, char* text);

// Called with no arguments just before each selected entry is tested or extracted.
using BeforeExtractCallback = void (*)();

// Answers of ConfirmOverwrite.
enum : int {
    kOverwriteNo = 100,      // do not replace; skip this entry
    kOverwriteYes = 102,     // replace this file
    kOverwriteAll = 103,     // replace this and every later file without asking
    kOverwriteCancel = 107,  // end the call (the host also sets UnzipAbortFlag)
};

// The services the engine calls on its host. Each caller supplies its own
// (the window program, the command-line tool, the tests); a service left
// empty is not called: no rows are listed, progress is not shown, and an
// overwrite question is answered with kOverwriteNo.
struct HostServices {
    // One row per listed entry. `year` counts from 1900, taken modulo 100 for
    // DOS dates (the host reads values below 70 as 2000 + value).
    std::function<void(const char* name, uint32_t size, uint32_t compressed_size, int month, int day,
                       int year, int hour, int minute)>
        AddListEntry;
    // `existing_time` is the existing file's modification time in seconds
    // since 1970; the entry's date is encoded as for AddListEntry.
    std::function<int(const char* path, uint64_t existing_size, int64_t existing_time, uint32_t entry_size,
                      int year, int month, int day, int hour, int minute)>
        ConfirmOverwrite;
    // Archive bytes read so far (UnzipProgressCount), after every input refill.
    std::function<void(uint64_t bytes_read)> ReportUnzipProgress;
    // Bytes the writer has processed so far in this run (ZipBytesDone).
    std::function<void(uint64_t bytes_done)> ReportZipProgress;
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
extern uint32_t CurrentEntrySize;          // uncompressed size of the entry being processed
extern std::string TestDisplayName;        // archive name shown in the test summary
extern int64_t ArchivePreambleLength;      // bytes before the first entry of the last archive read

// The program name the engine puts into its messages.
inline constexpr const char* kEngineProgramName = "Tarnwick";

}  // namespace kx::zip
