// RunZip: add, update, freshen, move or delete entries of a ZIP archive.
// The new archive is written to a temporary file beside the old one and
// takes the old one's place only once it is complete; every failure leaves
// the old archive as it was.
#pragma once
#include "zip/engine.h"

namespace kx::zip {

enum class ZipEncryption { kNone, kAes128, kAes192, kAes256, kTraditional };
// The method of new entries; each but Deflate through its library.
enum class ZipMethod { kDeflate, kBzip2, kLzma, kZstd };

// The record the caller fills for one RunZip call. Flags are zero = off.
// ZipDefaultOptions() gives the host's defaults (level '6', date "010270").
struct ZipOptions {
    PrintCallback print = nullptr;       // receives every message of the writer
    void* print_handle = nullptr;        // first argument of `print`
    const HostServices* host = nullptr;  // ReportZipProgress
    int result = 0;                      // output: the run's ZipError
    int warnings = 0;                    // output: warnings issued
    int system_hidden = 0;     // include hidden (dot) files met in folder listings
    int volume_label = 0;      // include the volume label (there is none here)
    int no_extra_fields = 0;   // store no extra fields
    int no_folder_entries = 0; // do not store entries for folders
    int before_date = 0;       // only files dated on or after `date`
    int verbose = 0;           // diagnostic messages
    int quiet = 0;             // no progress messages
    char level = '6';          // '0' stores, '1'..'9' compress with `method`
    ZipMethod method = ZipMethod::kDeflate;
    int line_ends = 0;         // LF becomes CR LF in added files
    int junk_paths = 0;        // store names without their folders
    int recurse = 0;           // descend into folders
    int grow = 0;              // append in place instead of writing a new copy
    int dos_names = 0;         // 8.3 upper-case names
    int move = 0;              // delete added files after a successful run
    int delete_entries = 0;    // delete the named entries
    int update = 0;            // add new files, replace entries whose file is newer
    int freshen = 0;           // replace entries whose file is newer; add nothing
    int junk_prefix = 0;       // drop data before the first entry
    int latest_time = 0;       // give the archive the time of its newest entry
    char date[8] = {'0', '1', '0', '2', '7', '0', 0, 0};  // MMDDYY for before_date
    int threads = 0;           // compressing threads: 0 one per core, 1 the writer alone
    // New entries encrypted with `password`: WinZip AES with 128-, 192- or
    // 256-bit keys, or the traditional PKWARE cipher, which is weak and only
    // for old readers. AES entries are AE-2, without their CRC (which would
    // tell something of the data), or with `aes_crc` AE-1, with it.
    ZipEncryption encryption = ZipEncryption::kNone;
    int aes_crc = 0;
    const char* password = nullptr;
    int no_wait = 0;           // an archive another program is using: kZipBusy at once, no wait
    int name_count = 0;                  // entries in `names`
    const char* archive_path = nullptr;  // the archive
    const char* const* names = nullptr;  // files, folders or patterns (delete: entry patterns)
};

ZipOptions ZipDefaultOptions();

// Runs the writer; returns the ZipError also stored in options->result,
// with the warning count in options->warnings.
ZipError RunZip(ZipOptions* options);

// The writer's error table: the text of a ZipError code.
const char* ZipErrorText(int code);

}  // namespace kx::zip
