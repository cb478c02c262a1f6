// The reading side's engine-wide state record and the services its parts
// share: the message sink, the archive input buffer, and the per-entry
// records. Internal to zip/; callers use reader.h.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/decoders.h"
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

// What the extractor keeps of each selected entry until its data is processed.
struct EntryInfo {
    uint32_t local_offset = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;  // the central value, used when a data descriptor follows
    uint32_t crc32 = 0;
    uint8_t attributes = 0;          // low byte of the external attributes, archive bit set
    uint8_t host = 0;
    bool encrypted = false;
    bool has_data_descriptor = false;
    bool text = false;
    bool lowercase = false;
    bool volume_label = false;
};

// Modes of the string reader.
enum class StringMode { kSkip, kDisplay, kFileName, kExtraField };

// Disk-full state of the current entry.
enum class DiskFull { kNo, kStop };

struct ReaderState {
    UnzipOptions opt;
    const HostServices* host = nullptr;
    bool replace_all = false;
    bool never_replace = false;

    // ---- the current archive -------------------------------------------
    std::string zipfn;
    int fd = -1;
    int64_t ziplen = 0;
    EndRecord ecrec;
    int64_t real_ecrec_offset = 0;
    int64_t expect_ecrec_offset = 0;
    int64_t extra_bytes = 0;     // added to every offset the archive states
    bool zip64_end = false;      // a ZIP64 end record follows the directory

    // ---- the input buffer ----------------------------------------------
    std::vector<uint8_t> inbuf;  // kInputBufferSize + 4
    size_t inpos = 0;            // next byte in inbuf
    size_t incnt = 0;            // valid bytes in inbuf
    int64_t bufstart = 0;        // file offset of inbuf[0]
    bool read_error = false;     // a read error on entry data ends the call with 3

    // ---- the current entry ---------------------------------------------
    CentralEntry crec;
    LocalHeader lrec;
    EntryInfo info;
    std::string filename;
    std::vector<uint8_t> extra;  // central or local extra field, as last read
    bool have_extra = false;

    // ---- output --------------------------------------------------------
    int outfd = -1;
    std::string outpath;
    std::string verified_folder;  // folder path (ending in '/') known to be a real folder
    uint32_t crc = 0;
    uint64_t bytes_out = 0;
    DiskFull disk_full = DiskFull::kNo;
    std::vector<uint8_t>* memory_out = nullptr;  // extra-field expansion
    size_t memory_limit = 0;
    bool backslash_warned = false;
    std::unique_ptr<Inflater> inflater;
};

// ---- messages (reader_messages.cpp) ---------------------------------------
void Message(ReaderState& G, unsigned flags, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SendRaw(ReaderState& G, const char* text, size_t length);  // straight to the print callback
extern const char kBinaryModeAdvice[];
// A name for messages: control characters shown as '^' and the character + 64.
std::string Printable(const std::string& name);

// Whether the 4 bytes after the last central entry are the expected end record.
inline bool IsDirectoryEnd(const ReaderState& G, uint32_t sig) {
    return sig == kEndRecordSig || (G.zip64_end && sig == kZip64EndRecordSig);
}

// ---- archive input (reader_input.cpp) -------------------------------------
// Positions the input at an absolute file offset; false when it is negative.
bool SeekArchive(ReaderState& G, int64_t offset);
// Reads up to `n` header bytes; returns how many were read.
size_t ReadArchive(ReaderState& G, uint8_t* dst, size_t n);
int64_t ArchivePosition(const ReaderState& G);
// Reads a name, extra field or comment of `length` bytes that follows a
// header. Returns 0, 1 when a name was truncated, or 51.
int ReadString(ReaderState& G, unsigned length, StringMode mode);
// The entry's compressed bytes from the current position, as a ByteSource.
class EntryDataSource : public ByteSource {
public:
    EntryDataSource(ReaderState& G, uint64_t length) : G_(G), left_(length) {}
    bool Next(const uint8_t** data, size_t* length) override;
private:
    ReaderState& G_;
    uint64_t left_;
};

// ---- directory reader (directory_reader.cpp) ------------------------------
// `path_given` is the caller's path, for the can't-find messages; sets
// `end_record_missing` when the file exists but holds no end record.
UnzipResult ProcessArchive(ReaderState& G, bool last_chance, const std::string& path_given,
                           bool end_record_missing_before, bool* end_record_missing);
// Reads the 42 bytes after a central signature, the name and the extra field.
int ReadCentralEntry(ReaderState& G);
// The entry's date for AddListEntry and ConfirmOverwrite (year since 1900).
struct EntryDate {
    int year, month, day, hour, minute;
};
EntryDate ListDate(const uint8_t* extra, size_t extra_length, uint16_t dos_date, uint16_t dos_time);

// ---- extraction (extract.cpp) ---------------------------------------------
UnzipResult ExtractOrTestEntries(ReaderState& G, uint64_t total_entries);

// ---- output names (map_name.cpp) ------------------------------------------
inline constexpr int kMapOk = 0;
inline constexpr int kMapTruncated = 1;
inline constexpr int kMapNothing = 2;
inline constexpr int kMapError = 3;
inline constexpr int kMapTooLong = 4;
inline constexpr int kMapNoMemory = 10;
inline constexpr int kMapFolderCreated = 77;
inline constexpr int kMapVolumeLabel = 78;
// Turns G.filename into G.outpath under the current folder.
int MapName(ReaderState& G);

}  // namespace kx::zip
