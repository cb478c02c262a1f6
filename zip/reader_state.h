// The reading side's state for one RunUnzip call and the records its stages
// pass to each other: the archive being read, the input buffer over it, a
// central-directory entry, an entry selected for extraction, and its local
// header. Internal to zip/; callers use reader.h.
//
// The state holds only what lives across entries (the call's options, the
// current archive, the input buffer, the output folders opened); each stage
// takes the entry records it works on as arguments and returns what it
// produces.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/decoders.h"
#include "zip/host_files.h"
#include "zip/output_folders.h"
#include "zip/reader.h"
#include "zip/records.h"

namespace kx::zip {

constexpr size_t kInputBufferSize = 8192;
constexpr size_t kMaxNameLength = 259;  // longer entry names are truncated
constexpr int kBatchSize = 64;          // entries selected per pass over the directory

// Message flags of the sink.
constexpr unsigned kMsgError = 0x401;    // the error stream
constexpr unsigned kMsgDrop = 0x100;     // not shown
constexpr unsigned kMsgNewline = 0x40;   // ends with a line end, added if missing

// The archive being read.
struct ArchiveFile {
    std::string path;
    int fd = -1;
    int64_t length = 0;
    EndRecord end_record;
    int64_t end_record_offset = 0;           // where the end record was found
    int64_t expected_end_record_offset = 0;  // where the directory's stated offset and size put it
    int64_t offset_adjustment = 0;           // added to every offset the archive states
    bool has_zip64_end = false;              // a ZIP64 end record follows the directory
    // The directory as the end record states it, or its ZIP64 form.
    uint64_t total_entries = 0;
    uint64_t central_offset = 0;
    uint64_t central_size = 0;
    bool count_wrapped = false;  // more than 65,535 entries under a 16-bit count
};

// One buffer over the archive file; headers are read through it.
struct InputBuffer {
    std::vector<uint8_t> bytes;  // kInputBufferSize + 4
    size_t position = 0;         // next byte in `bytes`
    size_t count = 0;            // valid bytes in `bytes`
    int64_t file_offset = 0;     // file offset of bytes[0]
    bool read_error = false;     // a read error on entry data ends the call with 3
};

struct ReaderState {
    UnzipOptions options;
    const HostServices* host = nullptr;
    bool replace_all = false;  // existing files are replaced without asking

    ArchiveFile archive;
    InputBuffer input;

    OutputFolders folders;  // the output folders this call has opened
    bool backslash_warned = false;
    std::unique_ptr<Inflater> inflater;

    // The password of the archive's encrypted entries, once the host gave
    // one; wiped when the archive is done.
    std::string password;
    bool have_password = false;
    bool password_given_up = false;  // the host gave none, or three wrong ones
};

// What the extractor needs of an entry from its central-directory record.
struct EntryInfo {
    uint64_t local_offset = 0;
    uint64_t compressed_size = 0;
    uint64_t uncompressed_size = 0;  // the central value, used when a data descriptor follows
    uint32_t crc32 = 0;
    uint8_t attributes = 0;          // low byte of the external attributes, archive bit set
    uint8_t host = 0;
    uint32_t unix_mode = 0;          // the high half of the external attributes, for Unix hosts
    bool name_is_utf8 = false;       // flag bit 11
    bool encrypted = false;
    bool has_data_descriptor = false;
    bool volume_label = false;
    uint16_t method = 0;             // the compression method; for AES entries the one under the encryption
    AesBlock aes;                    // aes.version is 0 unless the entry is AES-encrypted
};

// A central-directory entry as read: its header, name and extra field, and
// what the extractor takes from them.
struct DirectoryEntry {
    CentralEntry header;
    std::string name;
    std::vector<uint8_t> extra;
    EntryInfo info;
};

// An entry chosen for extraction or testing.
struct SelectedEntry {
    EntryInfo info;
    uint64_t number;  // counted from 0 over the whole archive
};

// A local header with the name and extra field that follow it.
struct LocalEntry {
    LocalHeader header;
    std::string name;
    std::vector<uint8_t> extra;
    uint64_t compressed_size = 0;    // the header's, widened by its ZIP64 block
    uint64_t uncompressed_size = 0;
};

// ---- messages (reader_messages.cpp) -----------------------------------------
void Message(ReaderState& reader, unsigned flags, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SendRaw(ReaderState& reader, const char* text, size_t length);  // straight to the print callback
extern const char kBinaryModeAdvice[];
// A name for messages: control characters shown as '^' and the character + 64.
std::string Printable(const std::string& name);

// Whether the 4 bytes after the last central entry are the expected end record.
inline bool IsDirectoryEnd(const ReaderState& reader, uint32_t signature) {
    return signature == kEndRecordSig || (reader.archive.has_zip64_end && signature == kZip64EndRecordSig);
}

// ---- archive input (reader_input.cpp) ---------------------------------------
// Positions the input at an absolute file offset; false when it is negative.
bool SeekArchive(ReaderState& reader, int64_t offset);
// Reads up to `n` header bytes; returns how many were read.
size_t ReadArchive(ReaderState& reader, uint8_t* destination, size_t n);
int64_t ArchivePosition(const ReaderState& reader);
// The fields that follow a header. Each returns kUnzipOk, or
// kUnzipUnexpectedEnd when the archive ends first.
UnzipResult SkipArchiveBytes(ReaderState& reader, unsigned length);
UnzipResult ReadExtraField(ReaderState& reader, unsigned length, std::vector<uint8_t>& extra);
// An entry name: cut at its first zero byte; kUnzipWarning when it was
// truncated to kMaxNameLength.
UnzipResult ReadEntryName(ReaderState& reader, unsigned length, std::string& name);
// A comment, sent to the message stream without carriage returns and
// followed by two line ends.
UnzipResult ShowComment(ReaderState& reader, unsigned length);
// The entry's compressed bytes from the current position, as a ByteSource.
class EntryDataSource : public ByteSource {
public:
    EntryDataSource(ReaderState& reader, uint64_t length) : reader_(reader), left_(length) {}
    bool Next(const uint8_t** data, size_t* length) override;
private:
    ReaderState& reader_;
    uint64_t left_;
};

// ---- central-directory entries (central_entry.cpp) --------------------------
// Whether another central entry follows the `read` entries read so far: the
// count says so, or (without a ZIP64 end record, whose count is 64-bit) the
// 16-bit count wrapped past 65,535 and another central header lies before
// the directory's stated end.
bool MoreEntries(ReaderState& reader, uint64_t read);
// Reads the 42 bytes after a central signature, the name and the extra field
// into `entry` (the comment is left for the caller). Returns kUnzipOk,
// kUnzipWarning when the name was truncated, or the input's error; on an
// error, `entry.name` is empty if the name was not read.
UnzipResult ReadCentralEntry(ReaderState& reader, DirectoryEntry& entry);
// The entry's date for AddListEntry and ConfirmOverwrite (year since 1900,
// modulo 100 for DOS dates), and its full year for AddListEntryDetails.
struct EntryDate {
    int year, month, day, hour, minute;
    int full_year;
};
EntryDate ListDate(const std::vector<uint8_t>& extra, uint16_t dos_date, uint16_t dos_time);

// ---- directory reader (directory_reader.cpp) --------------------------------
// Which try at an archive this is: a path as given (or a wildcard's match),
// or the last chance, the given path with ".zip" added.
enum class ArchiveTry { kAsGiven, kLastChance };
// What the try before the last chance found, for the last chance's message.
enum class EarlierTry { kFileMissing, kNoEndRecord };
struct ArchiveOutcome {
    UnzipResult result = kUnzipOk;
    bool end_record_missing = false;  // the file exists but holds no end record
};
// Lists, tests or extracts the archive at `path`. `path_given` is the
// caller's path, for the can't-find messages of the last chance.
ArchiveOutcome ProcessArchive(ReaderState& reader, const std::string& path, ArchiveTry attempt,
                              const std::string& path_given, EarlierTry earlier);

// ---- extraction (extract.cpp) -----------------------------------------------
UnzipResult ExtractOrTestEntries(ReaderState& reader);

// ---- encrypted entries (entry_decryption.cpp) -------------------------------
enum class UnlockResult {
    kUnlocked,
    kNoPassword,     // the host gave none
    kWrongPassword,  // every password given failed the check
    kForged,         // AES: the authentication code does not match the data
    kTooShort,       // the data cannot hold the encryption's header and trailer
};
// With the input at the start of an encrypted entry's `csize` bytes of
// data: finds the password and, for AES, checks the authentication code
// over the whole entry; then sets `source` to the decrypted data.
UnlockResult UnlockEntry(ReaderState& reader, const LocalEntry& local, const EntryInfo& info, uint64_t csize,
                         std::unique_ptr<ByteSource>& source);

// ---- output names (map_name.cpp) --------------------------------------------
inline constexpr int kMapOk = 0;
inline constexpr int kMapTruncated = 1;
inline constexpr int kMapNothing = 2;
inline constexpr int kMapError = 3;
inline constexpr int kMapTooLong = 4;
inline constexpr int kMapNoMemory = 10;
inline constexpr int kMapFolderCreated = 77;
inline constexpr int kMapVolumeLabel = 78;
struct MappedName {
    int code = kMapOk;
    std::string path;  // the output path under the current folder, for messages
    int folder = kCurrentFolder;  // the open folder it is made in (held by ReaderState::folders)
    std::string leaf;             // and its name there
};
// Turns an entry's stored name into its output path, creating the folders
// on the way; a volume label maps to nothing.
MappedName MapName(ReaderState& reader, const std::string& entry_name, const EntryInfo& info);

}  // namespace kx::zip
