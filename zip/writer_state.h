// The writer's state for one RunZip call, handed from stage to stage in the
// order RunZip (writer.cpp) runs them: the options (writer_options.cpp), the
// old archive (writer_scan.cpp), the selection of entries and files
// (writer_select.cpp), the new archive (writer_output.cpp), then its
// replacement, time and the moved files (writer_replace.cpp). Every stage
// reports through the run's messages and error handler (writer_run.cpp).
// Internal to the engine.
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "zip/archive_lock.h"
#include "zip/archive_output.h"
#include "zip/deflate.h"
#include "zip/replace_journal.h"
#include "zip/text_arena.h"
#include "zip/writer.h"

namespace kx::zip {

enum class WriterAction { kAdd, kUpdate, kFreshen, kDelete };

// What the run does with an entry.
enum class EntryFate : uint8_t {
    kCopy,      // copied unchanged from the old archive
    kDelete,    // left out (named with -d)
    kFromFile,  // written from its file (fs_name) in this run
};

// One entry of the old archive, in archive order; also the record of a
// new entry once it is written. A run holds one for every entry, so its
// texts are in the run's arena and its fields packed.
struct WriterEntry {
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint64_t offset = 0;  // of the local header: as found in the old archive, then in the new one
    uint32_t dos_time = 0;  // date in the high 16 bits
    uint32_t crc = 0;
    uint32_t external_attributes = 0;
    uint16_t version_made_by = 0;
    uint16_t version_needed = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t disk = 0;
    uint16_t internal_attributes = 0;
    uint16_t local_flags = 0;
    uint16_t local_name_length = 0;  // as found, for copying the local header unchanged
    EntryFate fate = EntryFate::kCopy;
    bool dos = false;     // made on MS-DOS
    Text fs_name;         // where the entry's file lives on disk
    Text name;            // stored name
    Text local_extra;
    Text central_extra;
    Text comment;
};

struct NewFile {
    Text fs_name;
    Text name;  // the same text as fs_name when the two are equal
    bool dos = false;
};

struct WriterSettings {
    WriterAction action = WriterAction::kAdd;
    int level = 6;
    uint16_t method = 8;       // of compressed entries: Deflate, BZip2, LZMA or Zstandard
    bool recurse = false, junk_paths = false, folder_entries = true, dos_names = false;
    bool system_hidden = false, line_ends = false;
    bool move = false, latest_time = false, junk_prefix = false, grow = false;
    bool noisy = true;
    int verbose = 0;
    bool before_date_set = false;
    uint32_t before_date = 0;  // DOS date-time
    ZipEncryption encryption = ZipEncryption::kNone;
    uint8_t aes_strength = 0;      // AES: 1, 2, 3 for 128-, 192-, 256-bit keys
    bool aes_crc = false;      // AE-1: the CRC kept
    std::string password;      // wiped when the run ends
};

struct WriterRun {
    explicit WriterRun(ZipOptions& o) : options(o) {}
    ZipOptions& options;
    WriterSettings settings;
    // Held from reading the old archive until the run ends: no other
    // writer, and no reader, meets the archive half written.
    ArchiveLock lock;

    std::string archive;        // name as given, '/' separators
    std::vector<std::string> names;  // files, folders or patterns, as given
    std::string archive_file;   // the file actually replaced (a link's target)
    std::string temp_name;      // while the temporary file exists
    bool archive_exists = false;  // an archive was there before this run (not the empty file its lock made)
    TextArena texts;  // the entries' and new files' texts
    // Deques: they grow without a copy, and the new files' memory, freed
    // as they become entries, holds the entries that follow.
    std::deque<WriterEntry> entries;
    std::vector<size_t> sorted;  // entries by stored name, ignoring ASCII case
    std::deque<NewFile> new_files;
    // Folders the names reached (named ones and those below them): the only
    // folders -m may remove.
    std::vector<std::string> named_folders;
    uint64_t preamble = 0;       // bytes before the first entry
    uint64_t central_start = 0;  // of the old central directory
    std::string archive_comment;
    bool old_has_entries = false;
    bool in_place = false;  // the new entries go into the old archive (a grow)

    // Grow in place: the archive open for update. The journal saves its old
    // tail for a grow, and names the temporary file for a copy-over.
    int grow_fd = -1;
    ReplaceJournal journal;

    std::unique_ptr<Deflater> deflater;
    ArchiveOutput out;

    int result = 0;
    bool error_handled = false;

    // Messages.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Warn(const std::string& text, const std::string& detail);
    void Diagnostic(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The error handler: records the code, prints the error, removes the
    // temporary file or restores an archive grown in place (first call only).
    int Error(int code, const std::string& detail);
    bool Aborted() const { return ZipAbortFlag.load(); }
    void Progress() { ProgressAt(ZipBytesDone); }
    void ProgressAt(uint64_t done);  // `done` bytes processed, some of them by workers
};

// The stages, in the order RunZip runs them. Each returns 0, or the code of
// an error the handler has already taken.
int ParseOptions(WriterRun& run);     // settings, archive and names from the options
int ReadOldArchive(WriterRun& run);   // the old archive's entries, comment and preamble
int SelectEntries(WriterRun& run);    // each entry's fate and the new files
int WriteArchive(WriterRun& run);     // the new archive; `entries` become its entries
int ReplaceArchive(WriterRun& run);   // the new archive in the old one's place
void SetLatestTime(WriterRun& run);   // -o: the time of the newest entry
void MoveFiles(WriterRun& run);       // -m: the files written in this run are deleted

// An entry to delete or to write from its file.
inline bool AnyToChange(const WriterRun& run) {
    return std::any_of(run.entries.begin(), run.entries.end(),
                       [](const WriterEntry& e) { return e.fate != EntryFate::kCopy; });
}

}  // namespace kx::zip
