// Parsing and writing of the ZIP record layouts; DOS time conversions.
#include "zip/records.h"

namespace kx::zip {

// Converts the fixed part of ZIP records between bytes and structs, and handles extra-field blocks
// and DOS times. The parsers and writers take no buffer length and check neither signatures nor
// values, so the caller must supply the full record size. Names, extra fields and comments are not
// touched here; only their lengths are. Lookups in an extra field go through FindExtraBlock, which
// hands back a pointer into the caller's bytes, and the ZIP64, AES and Unix-time readers decode
// from there. Sizes and offsets read from a header still need ReadZip64Fields, because a 32-bit
// field may hold just the marker.
EndRecord ParseEndRecord(const uint8_t* p) {
    EndRecord r;
    r.disk_number = Get16(p);
    r.central_disk = Get16(p + 2);
    r.entries_on_disk = Get16(p + 4);
    r.total_entries = Get16(p + 6);
    r.central_size = Get32(p + 8);
    r.central_offset = Get32(p + 12);
    r.comment_length = Get16(p + 16);
    return r;
}

Zip64EndRecord ParseZip64EndRecord(const uint8_t* p) {
    Zip64EndRecord r;
    // Counts the bytes after this field: 44 for a record with no extensible data, which is the
    // 56-byte whole less the signature and this field.
    r.record_size = Get64(p);
    r.version_made_by = Get16(p + 8);
    r.version_needed = Get16(p + 10);
    r.disk_number = Get32(p + 12);
    r.central_disk = Get32(p + 16);
    r.entries_on_disk = Get64(p + 20);
    r.total_entries = Get64(p + 28);
    r.central_size = Get64(p + 36);
    r.central_offset = Get64(p + 44);
    return r;
}

Zip64Locator ParseZip64Locator(const uint8_t* p) {
    Zip64Locator l;
    l.end_record_disk = Get32(p);
    l.end_record_offset = Get64(p + 4);
    l.total_disks = Get32(p + 12);
    return l;
}

CentralEntry ParseCentralEntry(const uint8_t* p) {
    CentralEntry e;
    e.version_made_by = p[0];
    e.host_made_by = p[1];
    e.version_needed = p[2];
    e.host_needed = p[3];
    e.flags = Get16(p + 4);
    e.method = Get16(p + 6);
    e.dos_time = Get16(p + 8);
    e.dos_date = Get16(p + 10);
    e.crc32 = Get32(p + 12);
    e.compressed_size = Get32(p + 16);
    e.uncompressed_size = Get32(p + 20);
    e.name_length = Get16(p + 24);
    e.extra_length = Get16(p + 26);
    e.comment_length = Get16(p + 28);
    e.disk_start = Get16(p + 30);
    e.internal_attributes = Get16(p + 32);
    e.external_attributes = Get32(p + 34);
    e.local_header_offset = Get32(p + 38);
    return e;
}

// The shared fields keep the central entry's order but sit 2 bytes lower, since a local header has
// no version-made-by pair: the CRC is at 10 here and at 12 there.
LocalHeader ParseLocalHeader(const uint8_t* p) {
    LocalHeader h;
    h.version_needed = p[0];
    h.host_needed = p[1];
    h.flags = Get16(p + 2);
    h.method = Get16(p + 4);
    h.dos_time = Get16(p + 6);
    h.dos_date = Get16(p + 8);
    h.crc32 = Get32(p + 10);
    h.compressed_size = Get32(p + 14);
    h.uncompressed_size = Get32(p + 18);
    h.name_length = Get16(p + 22);
    h.extra_length = Get16(p + 24);
    return h;
}

void WriteEndRecord(const EndRecord& r, uint8_t* out) {
    Put32(out, kEndRecordSig);
    // From here the offsets equal those in ParseEndRecord, which starts after the signature; a
    // layout change must be made in both.
    uint8_t* p = out + 4;
    Put16(p, r.disk_number);
    Put16(p + 2, r.central_disk);
    Put16(p + 4, r.entries_on_disk);
    Put16(p + 6, r.total_entries);
    Put32(p + 8, r.central_size);
    Put32(p + 12, r.central_offset);
    Put16(p + 16, r.comment_length);
}

void WriteZip64EndRecord(const Zip64EndRecord& r, uint8_t* out) {
    Put32(out, kZip64EndRecordSig);
    uint8_t* p = out + 4;
    Put64(p, r.record_size);
    Put16(p + 8, r.version_made_by);
    Put16(p + 10, r.version_needed);
    Put32(p + 12, r.disk_number);
    Put32(p + 16, r.central_disk);
    Put64(p + 20, r.entries_on_disk);
    Put64(p + 28, r.total_entries);
    Put64(p + 36, r.central_size);
    Put64(p + 44, r.central_offset);
}

// Offsets count from the signature here, so each is 4 higher than in ParseZip64Locator: the record
// offset is at 8, not 4.
void WriteZip64Locator(const Zip64Locator& l, uint8_t* out) {
    Put32(out, kZip64LocatorSig);
    Put32(out + 4, l.end_record_disk);
    Put64(out + 8, l.end_record_offset);
    Put32(out + 16, l.total_disks);
}

void WriteCentralEntry(const CentralEntry& e, uint8_t* out) {
    Put32(out, kCentralHeaderSig);
    uint8_t* p = out + 4;
    p[0] = e.version_made_by;
    p[1] = e.host_made_by;
    p[2] = e.version_needed;
    p[3] = e.host_needed;
    Put16(p + 4, e.flags);
    Put16(p + 6, e.method);
    Put16(p + 8, e.dos_time);
    Put16(p + 10, e.dos_date);
    Put32(p + 12, e.crc32);
    Put32(p + 16, e.compressed_size);
    Put32(p + 20, e.uncompressed_size);
    Put16(p + 24, e.name_length);
    Put16(p + 26, e.extra_length);
    Put16(p + 28, e.comment_length);
    Put16(p + 30, e.disk_start);
    Put16(p + 32, e.internal_attributes);
    Put32(p + 34, e.external_attributes);
    Put32(p + 38, e.local_header_offset);
}

void WriteLocalHeader(const LocalHeader& h, uint8_t* out) {
    Put32(out, kLocalHeaderSig);
    uint8_t* p = out + 4;
    p[0] = h.version_needed;
    p[1] = h.host_needed;
    Put16(p + 2, h.flags);
    Put16(p + 4, h.method);
    Put16(p + 6, h.dos_time);
    Put16(p + 8, h.dos_date);
    Put32(p + 10, h.crc32);
    Put32(p + 14, h.compressed_size);
    Put32(p + 18, h.uncompressed_size);
    Put16(p + 22, h.name_length);
    Put16(p + 24, h.extra_length);
}

bool FindExtraBlock(const uint8_t* extra, size_t length, uint16_t tag, const uint8_t** data,
                    uint16_t* data_length) {
    size_t pos = 0;
    // A block needs its 4-byte tag and length; one to three leftover bytes end the walk as not
    // found.
    while (pos + 4 <= length) {
        uint16_t t = Get16(extra + pos);
        uint16_t n = Get16(extra + pos + 2);
        // The loop condition keeps this subtraction from wrapping. With 12 bytes and pos 0, a
        // length of 8 just fits, while 9 ends the search even if the tag matches. The outputs are
        // set only on success.
        if (n > length - pos - 4) return false;
        if (t == tag) {
            *data = extra + pos + 4;
            *data_length = n;
            return true;
        }
        pos += 4 + static_cast<size_t>(n);
    }
    return false;
}

bool ReadAesBlock(const uint8_t* extra, size_t length, AesBlock& block) {
    const uint8_t* d;
    uint16_t n;
    // The order of the tests matters: d and n have values only once the block is found, and d[2]
    // to d[6] may be read only when n is at least 7.
    if (!FindExtraBlock(extra, length, kExtraAes, &d, &n) || n < 7 || d[2] != 'A' || d[3] != 'E') return false;
    block.version = Get16(d);
    block.strength = d[4];
    block.method = Get16(d + 5);
    // The block is already filled in when this test fails, so its contents count only after a true
    // result.
    return (block.version == 1 || block.version == 2) && block.strength >= 1 && block.strength <= 3;
}

std::string AesExtraBlock(const AesBlock& block) {
    uint8_t b[11];
    Put16(b, kExtraAes);
    // Seven data bytes: version 2, "AE" 2, strength 1, method 2. With the 4-byte tag and length
    // they fill the 11-byte array.
    Put16(b + 2, 7);
    Put16(b + 4, block.version);
    b[6] = 'A';
    b[7] = 'E';
    b[8] = block.strength;
    Put16(b + 9, block.method);
    return std::string(reinterpret_cast<char*>(b), sizeof b);
}

bool ReadZip64Fields(const uint8_t* extra, size_t length, uint32_t uncompressed_size, uint32_t compressed_size,
                     const uint32_t* local_header_offset, Zip64Fields& fields) {
    fields.uncompressed_size = uncompressed_size;
    fields.compressed_size = compressed_size;
    fields.local_header_offset = local_header_offset ? *local_header_offset : 0;
    const bool any = uncompressed_size == kZip64Marker || compressed_size == kZip64Marker ||
                     (local_header_offset && *local_header_offset == kZip64Marker);
    // With nothing marked, the widened header values are final and the extra field is not looked
    // at, so it may be null.
    if (!any) return true;
    const uint8_t* data = nullptr;
    uint16_t n = 0;
    if (!extra || !FindExtraBlock(extra, length, kExtraZip64, &data, &n)) return false;
    size_t pos = 0;
    // Reads the next 8-byte value in sequence. When too few bytes remain it leaves both the value
    // and pos alone, so the marker copied in earlier stays.
    auto take = [&](uint64_t& value) {
        if (pos + 8 > n) return false;
        value = Get64(data + pos);
        pos += 8;
        return true;
    };
    // Both sizes have fixed places here, marked or not: if only the compressed size is marked, it
    // is still read at 8, not 0. A shorter block falls through to the sequential reading below.
    if (!local_header_offset && n >= 16) {
        // A local header's block holds both sizes whenever it is present.
        if (uncompressed_size == kZip64Marker) fields.uncompressed_size = Get64(data);
        if (compressed_size == kZip64Marker) fields.compressed_size = Get64(data + 8);
        return true;
    }
    // Only marked fields take up room. If the compressed size and the offset are marked, they are
    // read at 0 and 8; with just 8 bytes of data the size is set, the offset keeps the marker and
    // the result is false.
    bool complete = true;
    if (uncompressed_size == kZip64Marker) complete &= take(fields.uncompressed_size);
    if (compressed_size == kZip64Marker) complete = complete && take(fields.compressed_size);
    if (local_header_offset && *local_header_offset == kZip64Marker)
        complete = complete && take(fields.local_header_offset);
    return complete;
}

std::string Zip64Block(const uint64_t* values, size_t count) {
    std::string block(4 + 8 * count, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(block.data());
    Put16(p, kExtraZip64);
    // The length field leaves out the 4-byte block header: three values store 24 here in a 28-byte
    // string.
    Put16(p + 2, static_cast<uint16_t>(8 * count));
    for (size_t i = 0; i < count; ++i) Put64(p + 4 + 8 * i, values[i]);
    return block;
}

// Copies block by block and drops each ZIP64 block it meets, not just the first, keeping the
// others in order.
std::string WithoutZip64Block(std::string_view extra) {
    std::string out;
    size_t pos = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(extra.data());
    while (pos + 4 <= extra.size()) {
        size_t n = Get16(p + pos + 2);
        // Stopping leaves pos at the block that does not fit, so the append after the loop copies
        // it and all that follows.
        if (n > extra.size() - pos - 4) break;
        if (Get16(p + pos) != kExtraZip64) out.append(extra.substr(pos, 4 + n));
        pos += 4 + n;
    }
    out.append(extra.substr(pos));  // a damaged tail stays as it was
    return out;
}

// Tells only that the tag is present in a block that fits; its data may be empty or too short for
// the values needed.
bool HasZip64Block(std::string_view extra) {
    const uint8_t* data;
    uint16_t n;
    return FindExtraBlock(reinterpret_cast<const uint8_t*>(extra.data()), extra.size(), kExtraZip64, &data, &n);
}

bool ExtraUnixModTime(const uint8_t* extra, size_t length, uint32_t* mtime) {
    const uint8_t* data;
    uint16_t n;
    // The modification time is the second 4-byte value, hence the minimum of 8; on failure *mtime
    // is not written.
    if (!extra || !FindExtraBlock(extra, length, kExtraUnixTimes, &data, &n) || n < 8) return false;
    *mtime = Get32(data + 4);
    return true;
}

// Unpacks the bit fields without checking them, so a month of 0 or 15 or an hour of 31 can come
// out. For example, 0x5A21 and 0x6CAA give 2025-01-01 13:37:20: year 45 + 1980, and seconds 10 *
// 2.
DosDateTime SplitDosDateTime(uint16_t dos_date, uint16_t dos_time) {
    return DosDateTime{((dos_date >> 9) & 0x7f) + 1980, (dos_date >> 5) & 0x0f, dos_date & 0x1f,
                       (dos_time >> 11) & 0x1f, (dos_time >> 5) & 0x3f, (dos_time & 0x1f) * 2};
}

// An all-zero date and time has month 0 and day 0, which mktime turns into 30 November 1979 rather
// than an error.
time_t DosDateTimeToUnix(uint16_t dos_date, uint16_t dos_time) {
    DosDateTime d = SplitDosDateTime(dos_date, dos_time);
    struct tm tm = {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;  // mktime normalises out-of-range fields of damaged headers
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    // A negative value makes mktime work out whether daylight saving time applied on that date; 0
    // would read summer times as standard time.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

uint32_t UnixToDosDateTime(time_t t) {
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00
    // The year field has 7 bits, so 1980 + 127 = 2107 is the last it can hold; 2108 would carry
    // out of the 16-bit date and come back as 1980. Month, day and time are kept.
    if (tm.tm_year > 207) tm.tm_year = 207;
    uint32_t date = static_cast<uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are stored in steps of two, so odd ones round down: 21 is stored as 10 and reads
    // back as 20.
    uint32_t time = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return date << 16 | time;
}

}  // namespace kx::zip
