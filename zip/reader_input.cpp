// Reading the archive: one 8 KiB buffer over the file, headers read through
// it, and entry data handed to the decoders a buffer at a time.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zip/reader_state.h"

namespace kx::zip {
namespace {

// Refills the buffer from the file at bufstart + incnt; false at the end or on an error.
bool Refill(ReaderState& G) {
    G.bufstart += static_cast<int64_t>(G.incnt);
    G.inpos = G.incnt = 0;
    ssize_t n;
    do n = pread(G.fd, G.inbuf.data(), kInputBufferSize, G.bufstart);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        Message(G, kMsgError, "error:  zipfile read error\n");
        G.read_error = true;
        return false;
    }
    G.incnt = static_cast<size_t>(n);
    return n > 0;
}

}  // namespace

bool SeekArchive(ReaderState& G, int64_t offset) {
    if (offset < 0) return false;
    if (offset >= G.bufstart && offset < G.bufstart + static_cast<int64_t>(G.incnt)) {
        G.inpos = static_cast<size_t>(offset - G.bufstart);
        return true;
    }
    G.bufstart = offset;
    G.inpos = G.incnt = 0;
    return true;
}

int64_t ArchivePosition(const ReaderState& G) { return G.bufstart + static_cast<int64_t>(G.inpos); }

size_t ReadArchive(ReaderState& G, uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        if (G.inpos == G.incnt && !Refill(G)) break;
        size_t k = std::min(n - done, G.incnt - G.inpos);
        std::memcpy(dst + done, G.inbuf.data() + G.inpos, k);
        G.inpos += k;
        done += k;
    }
    return done;
}

int ReadString(ReaderState& G, unsigned length, StringMode mode) {
    if (mode == StringMode::kSkip) {
        // Skip without reading when the bytes are not in the buffer.
        int64_t target = ArchivePosition(G) + length;
        if (target > G.ziplen) {
            SeekArchive(G, G.ziplen);
            return kUnzipUnexpectedEnd;
        }
        SeekArchive(G, target);
        return kUnzipOk;
    }
    std::string bytes(length, '\0');
    if (ReadArchive(G, reinterpret_cast<uint8_t*>(bytes.data()), length) != length) return kUnzipUnexpectedEnd;
    switch (mode) {
        case StringMode::kDisplay: {
            // Comments: carriage returns removed, then two line ends.
            std::string text;
            for (char c : bytes)
                if (c != '\r') text += c;
            text += "\n\n";
            SendRaw(G, text.data(), text.size());
            return kUnzipOk;
        }
        case StringMode::kFileName: {
            int r = kUnzipOk;
            size_t end = bytes.find('\0');  // a name ends at its first zero byte
            if (end != std::string::npos) bytes.resize(end);
            if (bytes.size() > kMaxNameLength) {
                Message(G, kMsgError, "warning:  filename too long--truncating.\n");
                bytes.resize(kMaxNameLength);
                Message(G, kMsgError, "[ %s ]\n", bytes.c_str());
                r = kUnzipWarning;
            }
            G.filename = std::move(bytes);
            return r;
        }
        case StringMode::kExtraField:
            G.extra.assign(bytes.begin(), bytes.end());
            G.have_extra = length > 0;
            return kUnzipOk;
        case StringMode::kSkip:
            break;
    }
    return kUnzipOk;
}

bool EntryDataSource::Next(const uint8_t** data, size_t* length) {
    // The abort flag makes every further read see the end of the data.
    if (left_ == 0 || UnzipAbortFlag.load(std::memory_order_relaxed)) return false;
    if (G_.inpos == G_.incnt) {
        if (!Refill(G_)) return false;
        UnzipProgressCount += kInputBufferSize;
        if (UnzipProgressEnabled && G_.host && G_.host->ReportUnzipProgress)
            G_.host->ReportUnzipProgress(UnzipProgressCount);
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(left_, G_.incnt - G_.inpos));
    *data = G_.inbuf.data() + G_.inpos;
    *length = n;
    G_.inpos += n;
    left_ -= n;
    return true;
}

}  // namespace kx::zip
