// Reading one central-directory entry: its fixed fields, name and extra
// field, and what the extractor takes from them; the date an entry shows.
#include "zip/entry_names.h"
#include "zip/reader_state.h"

namespace kx::zip {

// The Unix time in the extra field wins and is shown in local time; the DOS fields serve when it
// is absent or cannot be converted.
EntryDate ListDate(const std::vector<uint8_t>& extra, uint16_t dos_date, uint16_t dos_time) {
    uint32_t mtime;
    if (ExtraUnixModTime(extra.data(), extra.size(), &mtime)) {
        time_t t = static_cast<time_t>(mtime);
        struct tm tm;
        if (localtime_r(&t, &tm))
            return EntryDate{tm.tm_year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_year + 1900};
    }
    DosDateTime d = SplitDosDateTime(dos_date, dos_time);
    return EntryDate{(d.year - 1900) % 100, d.month, d.day, d.hour, d.minute, d.year};
}

// Call with the reader at the next entry's signature; it is left there again.
bool MoreEntries(ReaderState& reader, uint64_t read) {
    const ArchiveFile& archive = reader.archive;
    if (read < archive.total_entries) return true;
    // A Zip64 end record's count is taken as final, so only the older 16-bit count is tested for
    // wrapping.
    if (archive.has_zip64_end) return false;
    const int64_t position = ArchivePosition(reader);
    const int64_t directory_end =
        static_cast<int64_t>(archive.central_offset + archive.central_size) + archive.offset_adjustment;
    // The test runs once, when `read` reaches the count, and later calls reuse count_wrapped. With
    // 70,000 entries the stored count is 4,464; after that many, 65,536 remain, just enough to
    // pass.
    constexpr int64_t kSmallestEntry = 4 + kCentralEntrySize;
    // A wrapped count leaves at least 65,536 more entries; a directory
    // holding just a few more than its count is damaged, and they are left.
    if (read == archive.total_entries) reader.archive.count_wrapped = directory_end - position >= 65536 * kSmallestEntry;
    if (!archive.count_wrapped || position + kSmallestEntry > directory_end) return false;
    uint8_t sig[4];
    const bool central = ReadArchive(reader, sig, 4) == 4 && Get32(sig) == kCentralHeaderSig;
    SeekArchive(reader, position);
    return central;
}

// Expects the signature to be consumed already. A warning about the name is held back and returned
// at the end, with the entry filled in.
UnzipResult ReadCentralEntry(ReaderState& reader, DirectoryEntry& entry) {
    uint8_t raw[kCentralEntrySize];
    if (ReadArchive(reader, raw, kCentralEntrySize) < kCentralEntrySize) return kUnzipUnexpectedEnd;
    entry.header = ParseCentralEntry(raw);
    CentralEntry& c = entry.header;
    if (c.host_made_by > kHostUnknown) c.host_made_by = kHostUnknown;

    EntryInfo& info = entry.info;
    info = EntryInfo{};
    info.host = c.host_made_by;
    // Unix hosts keep the mode in the upper half: 0x81A40000 gives 0x81A4, a regular file with
    // permissions 0644.
    info.unix_mode = info.host == kHostUnix ? c.external_attributes >> 16 : 0;
    info.name_is_utf8 = c.flags & kFlagUtf8;
    info.encrypted = c.flags & kFlagEncrypted;
    info.has_data_descriptor = c.flags & kFlagDataDescriptor;
    const uint8_t h = info.host;
    info.volume_label = (c.external_attributes & 0x08) &&
                        (h == kHostFat || h == kHostAtari || h == kHostHpfs || h == kHostNtfs);
    info.crc32 = c.crc32;
    info.compressed_size = c.compressed_size;
    info.uncompressed_size = c.uncompressed_size;
    info.local_offset = c.local_header_offset;
    info.attributes = static_cast<uint8_t>((c.external_attributes & 0xff) | 0x20);

    entry.name.clear();
    UnzipResult name_result = ReadEntryName(reader, c.name_length, entry.name);
    if (name_result > kUnzipWarning) return name_result;
    // A label stored in 8.3 form loses its dot: "BACKUP01.DSK" becomes "BACKUP01DSK". This
    // precedes the name conversion, which could shift the positions.
    if (info.volume_label && entry.name.size() > 8 && entry.name[8] == '.') entry.name.erase(8, 1);
    NameFromArchive(entry.name, c.flags, info.host);
    // Unlike the name, any nonzero result here ends the read, before the Zip64 and AES data are
    // looked at.
    if (UnzipResult r = ReadExtraField(reader, c.extra_length, entry.extra)) return r;
    Zip64Fields wide;
    ReadZip64Fields(entry.extra.data(), entry.extra.size(), c.uncompressed_size, c.compressed_size,
                    &c.local_header_offset, wide);
    // These replace the header's 32-bit values set above, so later code should take sizes and
    // offset from info, not from entry.header.
    info.uncompressed_size = wide.uncompressed_size;
    info.compressed_size = wide.compressed_size;
    info.local_offset = wide.local_header_offset;
    info.method = c.method;
    // For AES entries the header's method is only a marker and the real one is in the extra field.
    // If that block cannot be read, info.method stays kMethodAes.
    if (c.method == kMethodAes && ReadAesBlock(entry.extra.data(), entry.extra.size(), info.aes))
        info.method = info.aes.method;
    return name_result;
}

}  // namespace kx::zip
