// Reading the archive: one 8 KiB buffer over the file, headers read through
// it, and entry data handed to the decoders a buffer at a time.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zip/reader_state.h"

namespace kx::zip {
namespace {

// Refills the buffer from the file where its valid bytes end; false at the
// end or on an error.
bool Refill(ReaderState& reader) {
    InputBuffer& in = reader.input;
    in.file_offset += static_cast<int64_t>(in.count);
    in.position = in.count = 0;
    ssize_t n;
    do n = pread(reader.archive.fd, in.bytes.data(), kInputBufferSize, in.file_offset);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        Message(reader, kMsgError, "error:  zipfile read error\n");
        in.read_error = true;
        return false;
    }
    in.count = static_cast<size_t>(n);
    return n > 0;
}

UnzipResult ReadBytes(ReaderState& reader, unsigned length, std::string& bytes) {
    bytes.assign(length, '\0');
    if (ReadArchive(reader, reinterpret_cast<uint8_t*>(bytes.data()), length) != length) return kUnzipUnexpectedEnd;
    return kUnzipOk;
}

}  // namespace

bool SeekArchive(ReaderState& reader, int64_t offset) {
    if (offset < 0) return false;
    InputBuffer& in = reader.input;
    if (offset >= in.file_offset && offset < in.file_offset + static_cast<int64_t>(in.count)) {
        in.position = static_cast<size_t>(offset - in.file_offset);
        return true;
    }
    in.file_offset = offset;
    in.position = in.count = 0;
    return true;
}

int64_t ArchivePosition(const ReaderState& reader) {
    return reader.input.file_offset + static_cast<int64_t>(reader.input.position);
}

size_t ReadArchive(ReaderState& reader, uint8_t* destination, size_t n) {
    InputBuffer& in = reader.input;
    size_t done = 0;
    while (done < n) {
        if (in.position == in.count && !Refill(reader)) break;
        size_t k = std::min(n - done, in.count - in.position);
        std::memcpy(destination + done, in.bytes.data() + in.position, k);
        in.position += k;
        done += k;
    }
    return done;
}

UnzipResult SkipArchiveBytes(ReaderState& reader, unsigned length) {
    // Skips without reading when the bytes are not in the buffer.
    int64_t target = ArchivePosition(reader) + length;
    if (target > reader.archive.length) {
        SeekArchive(reader, reader.archive.length);
        return kUnzipUnexpectedEnd;
    }
    SeekArchive(reader, target);
    return kUnzipOk;
}

UnzipResult ShowComment(ReaderState& reader, unsigned length) {
    std::string bytes;
    if (UnzipResult r = ReadBytes(reader, length, bytes)) return r;
    std::string text;
    for (char c : bytes)
        if (c != '\r') text += c;
    text += "\n\n";
    SendRaw(reader, text.data(), text.size());
    return kUnzipOk;
}

UnzipResult ReadEntryName(ReaderState& reader, unsigned length, std::string& name) {
    std::string bytes;
    if (UnzipResult r = ReadBytes(reader, length, bytes)) return r;
    UnzipResult r = kUnzipOk;
    size_t end = bytes.find('\0');  // a name ends at its first zero byte
    if (end != std::string::npos) bytes.resize(end);
    if (bytes.size() > kMaxNameLength) {
        Message(reader, kMsgError, "warning:  filename too long--truncating.\n");
        bytes.resize(kMaxNameLength);
        Message(reader, kMsgError, "[ %s ]\n", bytes.c_str());
        r = kUnzipWarning;
    }
    name = std::move(bytes);
    return r;
}

UnzipResult ReadExtraField(ReaderState& reader, unsigned length, std::vector<uint8_t>& extra) {
    extra.resize(length);
    if (ReadArchive(reader, extra.data(), length) != length) return kUnzipUnexpectedEnd;
    return kUnzipOk;
}

bool EntryDataSource::Next(const uint8_t** data, size_t* length) {
    // The abort flag makes every further read see the end of the data.
    if (left_ == 0 || UnzipAbortFlag.load(std::memory_order_relaxed)) return false;
    InputBuffer& in = reader_.input;
    if (in.position == in.count) {
        if (!Refill(reader_)) return false;
        UnzipProgressCount += kInputBufferSize;
        if (UnzipProgressEnabled && reader_.host && reader_.host->ReportUnzipProgress)
            reader_.host->ReportUnzipProgress(UnzipProgressCount);
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(left_, in.count - in.position));
    *data = in.bytes.data() + in.position;
    *length = n;
    in.position += n;
    left_ -= n;
    return true;
}

}  // namespace kx::zip
