// Reading one central-directory entry: its fixed fields, name and extra
// field, and what the extractor takes from them; the date an entry shows.
#include "zip/reader_state.h"

namespace kx::zip {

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

UnzipResult ReadCentralEntry(ReaderState& reader, DirectoryEntry& entry) {
    uint8_t raw[kCentralEntrySize];
    if (ReadArchive(reader, raw, kCentralEntrySize) < kCentralEntrySize) return kUnzipUnexpectedEnd;
    entry.header = ParseCentralEntry(raw);
    CentralEntry& c = entry.header;
    if (c.host_made_by > kHostUnknown) c.host_made_by = kHostUnknown;

    EntryInfo& info = entry.info;
    info = EntryInfo{};
    info.host = c.host_made_by;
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
    if (info.volume_label && entry.name.size() > 8 && entry.name[8] == '.') entry.name.erase(8, 1);
    if (UnzipResult r = ReadExtraField(reader, c.extra_length, entry.extra)) return r;
    return name_result;
}

}  // namespace kx::zip
