// Record layouts of the ZIP format (PKWARE application note) shared by the
// reader and the writer: signatures, the end-of-central-directory record,
// the central and local headers, extra-field blocks and DOS times. All
// multi-byte fields are little-endian. Parse functions take the bytes that
// follow a record's 4-byte signature; Write functions emit the signature too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kx::zip {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;     // "PK\3\4"
constexpr uint32_t kCentralHeaderSig = 0x02014b50;   // "PK\1\2"
constexpr uint32_t kEndRecordSig = 0x06054b50;       // "PK\5\6"
constexpr uint32_t kDataDescriptorSig = 0x08074b50;  // "PK\7\8"
// The ZIP64 end-of-central-directory record and its locator, which follow
// the central directory of archives too large for the plain end record.
constexpr uint32_t kZip64EndRecordSig = 0x06064b50;  // "PK\6\6"
constexpr uint32_t kZip64LocatorSig = 0x07064b50;    // "PK\6\7"

constexpr size_t kEndRecordSize = 18;      // after the signature
constexpr size_t kCentralEntrySize = 42;   // after the signature
constexpr size_t kLocalHeaderSize = 26;    // after the signature
constexpr int64_t kZip64EndRecordSize = 56;  // with the signature, without extensible data
constexpr int64_t kZip64LocatorSize = 20;    // with the signature

// General-purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagImplode8K = 0x0002;       // method 6: 8 KiB dictionary
constexpr uint16_t kFlagImplode3Trees = 0x0004;   // method 6: literal tree present
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;

// Methods.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodShrunk = 1;
constexpr uint16_t kMethodImploded = 6;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodZstdOld = 20;  // Zstandard's first, deprecated number
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodXz = 95;
constexpr uint16_t kMethodAes = 99;  // WinZip AES: the real method is in the 0x9901 extra block

// Host system numbers of the version-made-by byte; higher values become kHostUnknown.
enum HostSystem : uint8_t {
    kHostFat = 0, kHostAmiga = 1, kHostVms = 2, kHostUnix = 3, kHostVmCms = 4, kHostAtari = 5,
    kHostHpfs = 6, kHostMac = 7, kHostZSystem = 8, kHostCpm = 9, kHostTops20 = 10, kHostNtfs = 11,
    kHostQdos = 12, kHostAcorn = 13, kHostVfat = 14, kHostMvs = 15, kHostBeos = 16, kHostUnknown = 17,
};

constexpr uint16_t kExtraZip64 = 0x0001;      // ZIP64 extended information: 64-bit sizes and offset
constexpr uint32_t kZip64Marker = 0xFFFFFFFF; // a 32-bit field whose value is in the ZIP64 block
constexpr uint16_t kZip64Version = 45;        // version needed for ZIP64 records
constexpr uint16_t kExtraUnixTimes = 0x5855;  // "UX": access time, modification time (seconds, UTC)
constexpr uint16_t kExtraOs2Ea = 0x0009;      // OS/2 extended attributes
constexpr uint16_t kExtraAes = 0x9901;        // WinZip AES: format version, key strength, real method
constexpr uint16_t kAesVersion = 51;          // version needed for WinZip AES

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const uint8_t* p) { return uint64_t{Get32(p)} | uint64_t{Get32(p + 4)} << 32; }
inline void Put16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

struct EndRecord {
    uint16_t disk_number = 0;        // non-zero: one disk of a multi-part archive
    uint16_t central_disk = 0;       // disk where the central directory starts
    uint16_t entries_on_disk = 0;
    uint16_t total_entries = 0;
    uint32_t central_size = 0;
    uint32_t central_offset = 0;
    uint16_t comment_length = 0;
};

// The ZIP64 end record (its fixed part) and its locator, which stand
// before the end record when a count, size or offset does not fit it.
struct Zip64EndRecord {
    uint64_t record_size = kZip64EndRecordSize - 12;  // of the record after this field
    uint16_t version_made_by = kZip64Version;
    uint16_t version_needed = kZip64Version;
    uint32_t disk_number = 0;
    uint32_t central_disk = 0;
    uint64_t entries_on_disk = 0;
    uint64_t total_entries = 0;
    uint64_t central_size = 0;
    uint64_t central_offset = 0;
};

struct Zip64Locator {
    uint32_t end_record_disk = 0;
    uint64_t end_record_offset = 0;  // of the ZIP64 end record, as the archive counts offsets
    uint32_t total_disks = 1;
};

struct CentralEntry {
    uint8_t version_made_by = 0;     // version x 10
    uint8_t host_made_by = 0;        // HostSystem as stored
    uint8_t version_needed = 0;
    uint8_t host_needed = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint16_t name_length = 0;
    uint16_t extra_length = 0;
    uint16_t comment_length = 0;
    uint16_t disk_start = 0;
    uint16_t internal_attributes = 0;
    uint32_t external_attributes = 0;
    uint32_t local_header_offset = 0;
};

struct LocalHeader {
    uint8_t version_needed = 0;
    uint8_t host_needed = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint16_t name_length = 0;
    uint16_t extra_length = 0;
};

EndRecord ParseEndRecord(const uint8_t* p);        // kEndRecordSize bytes
Zip64EndRecord ParseZip64EndRecord(const uint8_t* p);  // kZip64EndRecordSize - 4 bytes
Zip64Locator ParseZip64Locator(const uint8_t* p);      // kZip64LocatorSize - 4 bytes
CentralEntry ParseCentralEntry(const uint8_t* p);  // kCentralEntrySize bytes
LocalHeader ParseLocalHeader(const uint8_t* p);    // kLocalHeaderSize bytes
void WriteEndRecord(const EndRecord& r, uint8_t* out);        // 4 + kEndRecordSize bytes
void WriteZip64EndRecord(const Zip64EndRecord& r, uint8_t* out);  // kZip64EndRecordSize bytes
void WriteZip64Locator(const Zip64Locator& l, uint8_t* out);      // kZip64LocatorSize bytes
void WriteCentralEntry(const CentralEntry& e, uint8_t* out);  // 4 + kCentralEntrySize bytes
void WriteLocalHeader(const LocalHeader& h, uint8_t* out);    // 4 + kLocalHeaderSize bytes

// Finds the first extra-field block with `tag`; sets its data and length.
// Walks only blocks that fit in the field.
bool FindExtraBlock(const uint8_t* extra, size_t length, uint16_t tag, const uint8_t** data, uint16_t* data_length);

// The 64-bit sizes and offset of an entry. The header's 32-bit fields
// widened; where a field holds kZip64Marker, the value comes from the ZIP64
// block, which holds only those fields, in the order uncompressed size,
// compressed size, local-header offset.
struct Zip64Fields {
    uint64_t uncompressed_size = 0;
    uint64_t compressed_size = 0;
    uint64_t local_header_offset = 0;
};
// `local_header_offset` is 0 for a local header (which has no offset).
// False when a marked field has no value in the block (the marked value
// then stays, as the header states it).
bool ReadZip64Fields(const uint8_t* extra, size_t length, uint32_t uncompressed_size, uint32_t compressed_size,
                     const uint32_t* local_header_offset, Zip64Fields& fields);

// A ZIP64 block (tag and length included) holding `values` in order.
std::string Zip64Block(const uint64_t* values, size_t count);
// `extra` without its ZIP64 block.
std::string WithoutZip64Block(std::string_view extra);
bool HasZip64Block(std::string_view extra);

// The WinZip AES block of an entry whose method is kMethodAes.
struct AesBlock {
    uint16_t version = 0;  // 1 (AE-1: the CRC is kept) or 2 (AE-2: no CRC)
    uint8_t strength = 0;  // 1, 2, 3: 128-, 192-, 256-bit keys
    uint16_t method = 0;   // the compression method under the encryption
};
// False when the block is missing or malformed.
bool ReadAesBlock(const uint8_t* extra, size_t length, AesBlock& block);
// The block, tag and length included.
std::string AesExtraBlock(const AesBlock& block);

// The "UX" block's modification time, when the block holds at least 8 bytes.
bool ExtraUnixModTime(const uint8_t* extra, size_t length, uint32_t* mtime);

// DOS date and time fields, read as local time.
struct DosDateTime {
    int year;    // full year (1980...)
    int month;   // 1-12
    int day;     // 1-31
    int hour;
    int minute;
    int second;  // even
};
DosDateTime SplitDosDateTime(uint16_t dos_date, uint16_t dos_time);
// Seconds since 1970 of a DOS date and time read as local time (the time zone in force now).
time_t DosDateTimeToUnix(uint16_t dos_date, uint16_t dos_time);
// A time as local DOS date and time (date in the high 16 bits); times before 1980 give 1980-01-01.
uint32_t UnixToDosDateTime(time_t t);

}  // namespace kx::zip
