// The writer's state for one RunZip call, shared by its stages: command
// and selection (writer_command.cpp), reading the old archive
// (writer_scan.cpp), writing the new one (writer_output.cpp) and putting it in
// place (writer_replace.cpp). Internal to the engine.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zip/deflate.h"
#include "zip/replace_journal.h"
#include "zip/writer.h"

namespace kx::zip {

enum class WriterAction { kAdd, kUpdate, kFreshen, kDelete };

// One entry of the old archive, in archive order; also the record of a
// new entry once it is written.
struct WriterEntry {
    uint16_t version_made_by = 0;
    uint16_t version_needed = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dos_time = 0;  // date in the high 16 bits
    uint32_t crc = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint16_t disk = 0;
    uint16_t internal_attributes = 0;
    uint16_t local_flags = 0;
    uint32_t external_attributes = 0;
    uint64_t offset = 0;  // of the local header: as found in the old archive, then in the new one
    uint16_t local_name_length = 0;  // as found, for copying the local header unchanged
    std::string fs_name;  // where the entry's file lives on disk
    std::string local_extra;
    std::string central_extra;
    std::string comment;
    std::string name;     // stored name
    int mark = 0;         // 0 copy unchanged, 1 act on it
    bool dos = false;     // made on MS-DOS
};

struct NewFile {
    std::string fs_name;
    std::string name;
    bool dos = false;
};

struct WriterSettings {
    WriterAction action = WriterAction::kAdd;
    int level = 6;
    bool recurse = false, junk_paths = false, folder_entries = true, dos_names = false;
    bool system_hidden = false, line_ends = false;
    bool move = false, latest_time = false, junk_prefix = false, grow = false;
    bool noisy = true;
    int verbose = 0;
    bool before_date_set = false;
    uint32_t before_date = 0;  // DOS date-time
};

// Buffered output to the new archive, with rewrites of earlier bytes for
// the local headers. Positions are those of the archive being written.
class WriterOutput : public DeflateOutput {
public:
    WriterOutput() : buf_(new uint8_t[kBufferSize]) {}
    ~WriterOutput() override;
    void Attach(int fd, uint64_t start) { fd_ = fd; pos_ = start; written_back_ = start; }
    int fd() const { return fd_; }
    uint64_t position() const { return pos_ + used_; }
    bool Write(const uint8_t* data, size_t size) override;
    bool CanSeek() const override { return true; }
    bool Flush();
    bool WriteAt(uint64_t at, const uint8_t* data, size_t size);
    bool Close();    // flushes, syncs to disk and closes
    void Discard();  // closes without writing what is still buffered
    bool failed() const { return failed_; }
    // The system's reason for the first failed write ("" when there was none).
    const std::string& failure() const { return failure_; }
private:
    void Fail();
    static constexpr size_t kBufferSize = 16384;
    // Written data is handed to the disk in steps of this size while the
    // run goes on, so the closing sync has little left to wait for.
    static constexpr uint64_t kWriteBackStep = 8u << 20;
    int fd_ = -1;
    uint64_t pos_ = 0;  // file position of buf_[0]
    uint64_t written_back_ = 0;  // file position up to which write-back was started
    size_t used_ = 0;
    bool failed_ = false;
    std::string failure_;
    std::unique_ptr<uint8_t[]> buf_;
};

struct WriterRun {
    explicit WriterRun(ZipOptions& o) : options(o) {}
    ZipOptions& options;
    WriterSettings settings;

    std::string archive;        // name as given, '/' separators
    std::string archive_file;   // the file actually replaced (a link's target)
    std::string temp_folder;
    std::string temp_name;      // while the temporary file exists
    bool archive_exists = false;
    std::vector<WriterEntry> entries;
    std::vector<size_t> sorted;  // entries by stored name, ignoring ASCII case
    std::vector<NewFile> new_files;
    // Folders the names reached (named ones and those below them): the only
    // folders -m may remove.
    std::vector<std::string> named_folders;
    uint64_t preamble = 0;       // bytes before the first entry
    uint64_t central_start = 0;  // of the old central directory
    std::string archive_comment;
    bool old_has_entries = false;

    // Grow in place: the archive open for update. The journal saves its old
    // tail for a grow, and names the temporary file for a copy-over.
    int grow_fd = -1;
    ReplaceJournal journal;

    std::unique_ptr<Deflater> deflater;
    WriterOutput out;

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
    void CloseGrowFile();
};

void ZipCommand(WriterRun& run, int argc, char** argv);
// The stored name of a file path: no drive, no leading '/' or "./", '/'
// separators; junk paths and DOS names applied. A folder keeps its '/'.
std::string StoredName(const WriterSettings& s, std::string path);
// `name` without its ".." components, so that it stays inside the folder it is extracted to.
std::string WithoutParentFolders(const std::string& name);
// Old archive (writer_scan.cpp).
int ReadOldArchive(WriterRun& run);
int FindEntry(const WriterRun& run, const std::string& name);  // index or -1, ignoring ASCII case
std::vector<size_t> EntriesNamed(const WriterRun& run, const std::string& name);  // all of them, in archive order
bool EqualIgnoringCase(const std::string& a, const std::string& b);
std::string FileSystemName(const std::string& stored_name);
// Output (writer_output.cpp).
int WriteArchive(WriterRun& run);
// Replacement and move (writer_replace.cpp).
int ReplaceArchive(WriterRun& run);
int MoveFiles(WriterRun& run);
void SetLatestTime(WriterRun& run, const std::vector<WriterEntry*>& list);

}  // namespace kx::zip
