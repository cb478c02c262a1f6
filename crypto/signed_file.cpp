// The signed-file trailer: writer and reader.
//
// Every check of untrusted trailer text goes through the Cursor below: a
// position in a caller-owned buffer that never reads past its end, with the
// scanf-like steps the format is defined by (skip blanks, read hexadecimal
// with a digit limit, expect a byte, move past a line feed).
#include "crypto/signed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "crypto/signature.h"
#include "platform/file_times.h"
#include "platform/folders.h"

namespace kx::crypto {

namespace {

constexpr char kNameMarker[] = "<!-- FNAT==* ";
constexpr size_t kNameMarkerLength = sizeof kNameMarker - 1;
constexpr char kCertMarker[] = "==CertBlock==";
constexpr size_t kCertMarkerLength = sizeof kCertMarker - 1;
constexpr char kSigMarker[] = "==SigBlock==";
constexpr size_t kSigMarkerLength = sizeof kSigMarker - 1;
constexpr char kScRow[] = "==SC:xxxxx\r\n";
constexpr size_t kScRowLength = sizeof kScRow - 1;  // 12: counted in the certificate span

constexpr size_t kTailSize = 5000;          // the reader's window at the end of the file
constexpr size_t kDigestedAfterMarker = 33;  // "==SigBlock==" + kind + " 0100 0100 XXXXXXXX "
constexpr size_t kCertRowLength = 18;       // "\r\n==CertBlock==" + kind + "\r\n"
constexpr size_t kTrailingSlack = 25;       // last non-blank after the T0 T1 line start
constexpr size_t kCertCopyBlock = 20000;

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    bool Close() {
        if (fd_ < 0) return true;
        int rc = close(fd_);
        fd_ = -1;
        return rc == 0;
    }
private:
    int fd_;
};

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

constexpr int kIoFailed = -1;  // the helpers' read or write failure

// Reads up to `size` bytes at `offset`; kIoFailed on error.
ssize_t ReadAt(int fd, void* buf, size_t size, int64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, static_cast<char*>(buf) + done, size - done, off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kIoFailed;
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

int CopyInto(int in, int64_t from, int64_t to, const std::string& path, size_t block, const DigestProgress* progress) {
    Fd out(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!out.ok()) return kIoFailed;
    std::vector<char> buf(block);
    const uint64_t total = uint64_t(std::max<int64_t>(to - from, 0));
    for (int64_t pos = from; pos < to;) {
        size_t want = size_t(std::min<int64_t>(int64_t(block), to - pos));
        ssize_t got = ReadAt(in, buf.data(), want, pos);
        if (got <= 0 || !WriteAll(out.get(), buf.data(), size_t(got))) return kIoFailed;
        pos += got;
        if (progress) {
            if (progress->report) progress->report(uint64_t(pos - from), total);
            if (progress->abort && progress->abort->load(std::memory_order_relaxed)) return kSignedAborted;
        }
    }
    return out.Close() ? 0 : kIoFailed;
}

// Copies [from, to) of `in` into a new file `path`, reporting progress when
// asked; returns 0, kIoFailed or kSignedAborted. The copy is made beside
// `path` and renamed to it when whole, so an abort or a failure never leaves
// a part under the name asked for.
int CopyRange(int in, int64_t from, int64_t to, const std::string& path, size_t block,
              const DigestProgress* progress) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return CopyInto(in, from, to, path, block, progress);  // a pipe, a device
    std::string work = platform::CreateWorkFileBeside(path, 0666);
    if (work.empty()) return kIoFailed;
    int rc = CopyInto(in, from, to, work, block, progress);
    if (rc == 0 && rename(work.c_str(), path.c_str()) != 0) rc = kIoFailed;
    if (rc != 0) unlink(work.c_str());
    return rc;
}

// ---------------------------------------------------------------------------
// Trailer text
// ---------------------------------------------------------------------------

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

constexpr int kNotHexDigit = -1;

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return kNotHexDigit;
}

// Offset of the last occurrence of `needle` in [data, data + size), or npos.
size_t FindLast(const uint8_t* data, size_t size, const char* needle, size_t length) {
    if (size < length) return std::string::npos;
    for (size_t i = size - length + 1; i-- > 0;)
        if (data[i] == uint8_t(needle[0]) && std::memcmp(data + i, needle, length) == 0) return i;
    return std::string::npos;
}

// Finds the last `needle` that lies wholly in [from, to) of the file,
// reading backwards in blocks: 1 found (*at), 0 none, kIoFailed.
int FindLastInFile(int fd, int64_t from, int64_t to, const char* needle, size_t length, int64_t* at) {
    constexpr int64_t kBlock = 65536;
    std::vector<uint8_t> buf(size_t(kBlock) + length);
    for (int64_t end = to; end - from >= int64_t(length);) {
        const int64_t start = std::max(from, end - kBlock - int64_t(length) + 1);
        ssize_t n = ReadAt(fd, buf.data(), size_t(end - start), start);
        if (n != end - start) return kIoFailed;
        size_t hit = FindLast(buf.data(), size_t(n), needle, length);
        if (hit != std::string::npos) {
            *at = start + int64_t(hit);
            return 1;
        }
        end = start + int64_t(length) - 1;  // keep a needle that spans the block edge
        if (start == from) break;
    }
    return 0;
}

class Cursor {
public:
    Cursor(const uint8_t* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}
    size_t pos() const { return pos_; }
    bool AtEnd() const { return pos_ >= size_; }

    void SkipBlanks() {
        while (pos_ < size_ && IsBlank(data_[pos_])) ++pos_;
    }
    // Like scanf's "%NX": blanks, then 1 to max_digits hexadecimal digits;
    // a longer number saturates at 0xFFFFFFFF, as strtoul does.
    bool Hex(uint32_t& value, size_t max_digits = SIZE_MAX) {
        SkipBlanks();
        uint64_t v = 0;
        size_t digits = 0;
        for (int d; digits < max_digits && pos_ < size_ && (d = HexDigit(data_[pos_])) >= 0; ++pos_, ++digits)
            v = std::min<uint64_t>((v << 4) | uint64_t(d), 0xFFFFFFFFull);
        value = uint32_t(v);
        return digits > 0;
    }
    bool Expect(uint8_t c) {
        if (pos_ >= size_ || data_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool PastLineFeed() {
        const void* lf = pos_ < size_ ? std::memchr(data_ + pos_, '\n', size_ - pos_) : nullptr;
        if (!lf) return false;
        pos_ = size_t(static_cast<const uint8_t*>(lf) - data_) + 1;
        return true;
    }
    // To the start of the next line: past the first CR or LF (a CR LF pair as one).
    bool NextLine() {
        while (pos_ < size_ && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
        if (pos_ >= size_) return false;
        if (data_[pos_++] == '\r' && pos_ < size_ && data_[pos_] == '\n') ++pos_;
        return true;
    }
private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

void AppendHex(std::string& s, const char* format, uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, unsigned(v));
    s += buf;
}

// Rows 12 and 13: 32 words, "%08lX " each, CR LF after every 8th.
void AppendWords(std::string& s, const uint32_t* words) {
    for (int i = 0; i < kModulusWords; ++i) {
        AppendHex(s, "%08X ", words[i]);
        if (i % 8 == 7) s += "\r\n";
    }
}

// Rows 2-6: the name, the attributes and times (`stamp`), and the
// certificate kind letter.
std::string NameRows(const std::string& name, const uint32_t stamp[7], char cert_kind) {
    std::string s = "\r\n";
    s += kNameMarker;
    s += name;
    s += "\r\n";
    for (int i = 0; i < 7; ++i) AppendHex(s, i ? " %08X" : "%08X", stamp[i]);
    s += "\r\n";
    s += kCertMarker;
    s += cert_kind;
    s += "\r\n";
    return s;
}

// Rows 8-10.
std::string SignatureRows(bool text, uint64_t cert_length) {
    std::string s = kScRow;
    s += kSigMarker;
    s += text ? 'T' : 'B';
    s += ' ';
    AppendHex(s, "%04X ", kSignedFormatVersion);
    AppendHex(s, "%04X ", kSignedFormatVersion);
    AppendHex(s, "%08X ", uint32_t(cert_length + kScRowLength));
    return s;
}

// Rows 11-14: the signature, the signer's modulus and validity period.
std::string KeyRows(const uint32_t* signature, const KeyRecord& key) {
    std::string s = "\r\n";
    AppendWords(s, signature);
    AppendWords(s, key.n);
    AppendHex(s, "%08X ", key.t0);
    AppendHex(s, "%08X\r\n-->\r\n", key.t1);
    return s;
}

// Writes blocks to a file on a second thread, in order, while the caller
// fills and reads the next ones.
class BlockWriter {
public:
    BlockWriter(int fd, size_t block, size_t blocks) : fd_(fd), blocks_(blocks), sizes_(blocks) {
        for (size_t i = 0; i < blocks; ++i) buffers_.emplace_back(block);
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No second thread: Queue writes each block itself.
        }
    }
    ~BlockWriter() { Finish(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // The next block to fill, once the writer is done with it; nullptr after
    // a failed write.
    uint8_t* Next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || queued_ - written_ < blocks_; });
        return failed_ ? nullptr : buffers_[queued_ % blocks_].data();
    }
    // Hands over the first `size` bytes of the block from Next(); the caller
    // may go on reading them while they are written.
    void Queue(size_t size) {
        if (!thread_.joinable()) {
            failed_ = failed_ || !WriteAll(fd_, buffers_[queued_ % blocks_].data(), size);
            ++queued_, ++written_;
            return;
        }
        std::lock_guard lock(mutex_);
        sizes_[queued_ % blocks_] = size;
        ++queued_;
        changed_.notify_all();
    }
    // Waits for the queued blocks; true when every write succeeded.
    bool Finish() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stop_ = true;
                changed_.notify_all();
            }
            thread_.join();
        }
        return !failed_;
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || queued_ > written_; });
            if (queued_ == written_) return;
            const size_t k = written_ % blocks_;
            lock.unlock();
            const bool ok = WriteAll(fd_, buffers_[k].data(), sizes_[k]);
            lock.lock();
            if (!ok) {
                failed_ = true;
                changed_.notify_all();
                return;
            }
            ++written_;
            changed_.notify_all();
        }
    }

    const int fd_;
    const size_t blocks_;
    std::vector<std::vector<uint8_t>> buffers_;
    std::vector<size_t> sizes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t queued_ = 0, written_ = 0;
    bool stop_ = false, failed_ = false;
    std::thread thread_;
};

// Writes the bytes of `source` to a new file `path` with the source's
// permission bits, as a copy, digesting them on the way: each block is read
// once and written on a second thread while this one digests it. Rows 2-10
// will add `digested_trailer` bytes (for the progress total), rows 2-14
// `whole_trailer`. Returns 0, kSignCannotRead (the source), kSignShortWrite
// (the copy) or kSignedAborted.
int CopyDigesting(const std::string& source, const std::string& path, uint64_t digested_trailer,
                  uint64_t whole_trailer, SteppedMd5& md5) {
    // Whole steps, small enough to stay in cache between the read, the
    // digest and the write.
    constexpr size_t kBlock = 32 * kDigestStep;
    constexpr size_t kBlocks = 16;
    Fd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!in.ok() || fstat(in.get(), &st) != 0) return kSignCannotRead;
    Fd out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out.ok()) return kSignShortWrite;
    md5.set_total(uint64_t(st.st_size) + digested_trailer);
    // Blocks reserved up front leave the file system no delayed allocation to
    // flush when the finished copy replaces an existing file by rename (ext4
    // writes the whole file back inside that rename otherwise). Best effort:
    // a file system without it just allocates as it goes.
    fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(uint64_t(st.st_size) + whole_trailer));
    BlockWriter writer(out.get(), kBlock, kBlocks);
    for (int64_t pos = 0;;) {
        uint8_t* block = writer.Next();
        if (!block) return kSignShortWrite;
        ssize_t got = ReadAt(in.get(), block, kBlock, pos);
        if (got < 0) return kSignCannotRead;
        if (got == 0) break;
        writer.Queue(size_t(got));
        if (!md5.Feed(block, size_t(got))) return kSignedAborted;
        pos += got;
    }
    if (!writer.Finish() || fchmod(out.get(), st.st_mode & 07777) != 0 || !out.Close()) return kSignShortWrite;
    return 0;
}

// Digests the original's bytes [0, end) of `fd` into `md5` while writing
// them to a new file `path` on a second thread. 0, -1 when the copy cannot
// be written (the digest is then incomplete), kSignedAborted.
int DigestCopying(int fd, int64_t end, const std::string& path, SteppedMd5& md5) {
    constexpr size_t kBlock = 32 * kDigestStep;
    constexpr size_t kBlocks = 16;
    Fd out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.ok()) return -1;
    fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(end));
    BlockWriter writer(out.get(), kBlock, kBlocks);
    for (int64_t pos = 0; pos < end;) {
        uint8_t* block = writer.Next();
        if (!block) return -1;
        ssize_t got = ReadAt(fd, block, size_t(std::min<int64_t>(int64_t(kBlock), end - pos)), pos);
        if (got <= 0) return -1;
        writer.Queue(size_t(got));
        if (!md5.Feed(block, size_t(got))) return kSignedAborted;
        pos += got;
    }
    if (!writer.Finish() || !out.Close()) return -1;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

// A time or attribute that cannot be read is recorded as 0.
static OriginalStamp StampOfFile(const std::string& path) {
    OriginalStamp s;
    uint32_t attributes = platform::GetFileAttributes(path);
    s.attributes = attributes == platform::kInvalidAttributes ? 0 : attributes;
    platform::FileTimes t;
    if (platform::GetFileTimes(path, t)) {
        s.creation_low = t.creation.low, s.creation_high = t.creation.high;
        s.access_low = t.access.low, s.access_high = t.access.high;
        s.write_low = t.write.low, s.write_high = t.write.high;
    }
    return s;
}

OriginalStamp StampOf(const SignatureInfo& info) {
    return {info.attributes, info.creation_low, info.creation_high, info.access_low,
            info.access_high, info.write_low, info.write_high};
}

int SignFile(const KeyRecord& key, const std::string& path, const std::string& certificate_path,
             const std::string& original_name, uint32_t signing_time, uint32_t serial, unsigned flags,
             const DigestProgress& progress, const std::string& source, const OriginalStamp* stamp) {
    if (path.empty()) return kSignCannotRead;
    // A name the reader could not take back would make the file unreadable.
    if (original_name.empty() || original_name.size() > kMaxOriginalName ||
        original_name.find_first_of("\r\n") != std::string::npos)
        return kSignCannotRead;
    const bool text = flags & kSignTextDigest;
    const bool with_cert = !certificate_path.empty();
    const char cert_kind = with_cert ? ((flags & kSignNotarized) ? 'C' : 'U') : 'N';
    SteppedMd5 md5(text ? DigestMode::kText : DigestMode::kBinary, progress);
    if (!source.empty()) {
        struct stat cert_st;
        const uint64_t cert_size = with_cert && stat(certificate_path.c_str(), &cert_st) == 0 ? cert_st.st_size : 0;
        // The rows have fixed widths: zeros give their lengths.
        const uint32_t no_stamp[7] = {}, no_signature[kModulusWords] = {};
        const uint64_t digested =
            NameRows(original_name, no_stamp, cert_kind).size() + cert_size + SignatureRows(text, cert_size).size();
        int rc = CopyDigesting(source, path, digested, digested + KeyRows(no_signature, key).size(), md5);
        if (rc != 0) return rc;
    }
    {
        Fd probe(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!probe.ok()) return kSignCannotRead;
    }
    OriginalStamp own;
    if (!stamp) {
        own = StampOfFile(source.empty() ? path : source);
        stamp = &own;
    }

    {
        Fd out(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (!out.ok()) return kSignCannotAppend;
        const uint32_t row5[7] = {stamp->attributes,  stamp->creation_low, stamp->creation_high, stamp->access_low,
                                  stamp->access_high, stamp->write_low,    stamp->write_high};
        const std::string head = NameRows(original_name, row5, cert_kind);
        if (!WriteAll(out.get(), head.data(), head.size())) return kSignShortWrite;

        // Row 7: the certificate, verbatim.
        uint64_t cert_length = 0;
        if (with_cert) {
            Fd cert(open(certificate_path.c_str(), O_RDONLY | O_CLOEXEC));
            if (!cert.ok()) return kSignCertOpenFailed;
            std::vector<char> buf(kCertCopyBlock);
            for (;;) {
                ssize_t got = read(cert.get(), buf.data(), buf.size());
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return kSignCertReadFailed;
                if (got == 0) break;
                if (!WriteAll(out.get(), buf.data(), size_t(got))) return kSignCertWriteFailed;
                cert_length += uint64_t(got);
            }
            if (cert_length > 0xFFFFFFFFull - kScRowLength) return kSignCertWriteFailed;  // the span is a 32-bit field
        }
        const std::string rows = SignatureRows(text, cert_length);
        if (!WriteAll(out.get(), rows.data(), rows.size())) return kSignShortWrite;
        if (!out.Close()) return kSignShortWrite;
    }

    // Digest rows 1-10 as the file now stands; after a copy, only what
    // follows the bytes already digested.
    uint8_t digest[kMd5Size];
    {
        Fd in(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!in.ok()) return kSignCannotRead;
        if (lseek(in.get(), off_t(md5.consumed()), SEEK_SET) < 0) return kSignCannotRead;
        int64_t rc = md5.ReadFile(in.get(), 0);
        if (rc == kDigestAborted) return kSignedAborted;
        if (rc < 0) return kSignCannotRead;
        md5.Finish(digest);
    }
    uint32_t signature[kModulusWords];
    if (SignDigest(key, digest, signing_time, serial, signature) != 0) return kSignFailed;

    const std::string tail = KeyRows(signature, key);
    Fd out(open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!out.ok()) return kSignCannotAppend;
    if (!WriteAll(out.get(), tail.data(), tail.size()) || !out.Close()) return kSignSignatureWriteFailed;
    return 0;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

int ParseSignatureTrailer(const uint8_t* tail, size_t size, SignatureInfo& info, size_t* marker) {
    const size_t at = FindLast(tail, size, kSigMarker, kSigMarkerLength);
    if (at == std::string::npos) return kNotSignedFile;
    Cursor c(tail, size, at + kSigMarkerLength);
    if (c.AtEnd()) return kNotSignedFile;
    info.kind_flags = tail[c.pos()] == 'T' ? kKindTextDigest : 0;
    c = Cursor(tail, size, c.pos() + 1);

    if (!c.Hex(info.version, 4) || !c.Hex(info.version2, 4) || !c.Hex(info.cert_span, 8)) return kNotSignedFile;
    if (info.version > kSignedFormatVersion) return kSignedNewerFormat;

    if (!c.NextLine()) return kNotSignedFile;
    uint32_t* words[2] = {info.signature, info.modulus};
    for (int i = 0; i < 2 * kModulusWords; ++i) {
        if (!c.Hex(words[i / kModulusWords][i % kModulusWords])) return kNotSignedFile;
        bool ok = i % 8 == 7 ? c.PastLineFeed() : c.Expect(' ');
        if (!ok) return kNotSignedFile;
    }
    c.SkipBlanks();
    const size_t validity_line = c.pos();
    if (!c.Hex(info.t0) || !c.Hex(info.t1)) return kNotSignedFile;

    // Only the "-->" line and blanks may follow the signature.
    size_t last = size;
    while (last > 0 && IsBlank(tail[last - 1])) --last;
    if (last == 0 || last - 1 > validity_line + kTrailingSlack) return kNotSignedFile;
    *marker = at;
    return 0;
}

int ReadSignedFile(const std::string& path, const std::string& original_output,
                   const std::string& certificate_output, SignatureInfo& info, const DigestProgress& progress) {
    info = SignatureInfo{};
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return kSignedNoSize;
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return kSignedCannotOpen;
    const int64_t size = st.st_size;
    const int64_t tail_start = std::max<int64_t>(size - int64_t(kTailSize), 0);
    if (lseek(fd.get(), off_t(tail_start), SEEK_SET) < 0) return kSignedCannotSeek;
    std::vector<uint8_t> tail(kTailSize);
    ssize_t got = ReadAt(fd.get(), tail.data(), tail.size(), tail_start);
    if (got <= 0) return kSignedNothingRead;

    size_t marker_in_tail = 0;
    int parsed = ParseSignatureTrailer(tail.data(), size_t(got), info, &marker_in_tail);
    if (parsed != 0) return parsed;
    const int64_t sig_marker = tail_start + int64_t(marker_in_tail);
    const bool text = info.kind_flags & kKindTextDigest;

    // The certificate block.
    int64_t cert_start = sig_marker - int64_t(info.cert_span);
    uint8_t letter = 0;
    if (!text) {
        const int64_t row = cert_start - int64_t(kCertRowLength);
        if (row < 0) return kNotSignedFile;  // a span reaching before the file's start
        uint8_t buf[kCertRowLength];
        ssize_t n = ReadAt(fd.get(), buf, sizeof buf, row);
        if (n <= 0) return kSignedReadFailed;
        if (n > 15) letter = buf[15];  // after "\r\n==CertBlock=="
    } else {
        // Line ends may have changed length: search back from the expected place.
        const int64_t from = std::max<int64_t>(cert_start - int64_t(kCertRowLength) - 1000, 0);
        int64_t at = 0;
        int rc = FindLastInFile(fd.get(), from, sig_marker, kCertMarker, kCertMarkerLength, &at);
        if (rc < 0) return kSignedReadFailed;
        if (rc == 0) return kNotSignedFile;
        uint8_t buf[kCertMarkerLength + 8];
        ssize_t n = ReadAt(fd.get(), buf, sizeof buf, at);
        if (n < 0) return kSignedReadFailed;
        Cursor c(buf, size_t(n), kCertMarkerLength);
        if (!c.AtEnd()) letter = buf[c.pos()];
        if (!c.NextLine()) return kNotSignedFile;
        cert_start = at + int64_t(c.pos());
    }
    if (letter == 'C') {
        info.kind_flags |= kKindNotarized;
    } else if (letter != 'U') {
        info.status_flags |= kStatusNoCertificate;
    }
    if (!certificate_output.empty() && !(info.status_flags & kStatusNoCertificate)) {
        if (CopyRange(fd.get(), cert_start, sig_marker, certificate_output, kCertCopyBlock, nullptr) != 0)
            info.status_flags |= kStatusCertificateOutputFailed;
    }

    // The original: it ends at the line break before the last name marker.
    const int64_t window = std::max<int64_t>(cert_start - 1000, 0);
    std::vector<uint8_t> buf(2000);
    ssize_t n = ReadAt(fd.get(), buf.data(), buf.size(), window);
    if (n <= 0) return kSignedNothingRead;
    const size_t name_at = FindLast(buf.data(), size_t(n), kNameMarker, kNameMarkerLength);
    if (name_at == std::string::npos) return kNotSignedFile;
    size_t cut = 0;
    if (name_at >= 1 && (buf[name_at - 1] == '\r' || buf[name_at - 1] == '\n')) {
        cut = 1;
        uint8_t a = buf[name_at - 1];
        if (name_at >= 2 && (buf[name_at - 2] == '\r' || buf[name_at - 2] == '\n') && buf[name_at - 2] != a) cut = 2;
    }
    const int64_t original_end = window + int64_t(name_at) - int64_t(cut);
    size_t name_start = name_at + kNameMarkerLength, name_end = name_start;
    while (name_end < size_t(n) && buf[name_end] != '\r' && buf[name_end] != '\n') ++name_end;
    if (name_end >= size_t(n) || name_end == name_start || name_end - name_start > kMaxOriginalName)
        return kNotSignedFile;
    info.original_name.assign(reinterpret_cast<const char*>(buf.data()) + name_start, name_end - name_start);
    Cursor c(buf.data(), size_t(n), name_end);
    uint32_t* stamp[7] = {&info.attributes,  &info.creation_low, &info.creation_high, &info.access_low,
                          &info.access_high, &info.write_low,    &info.write_high};
    if (!c.NextLine()) return kNotSignedFile;
    for (uint32_t* v : stamp)
        if (!c.Hex(*v)) return kNotSignedFile;

    // Rows 1-10, in one pass that also writes the original when asked for:
    // each block is read once, digested here and written on a second thread.
    const int64_t digested = sig_marker + int64_t(kDigestedAfterMarker);
    uint8_t digest[kMd5Size];
    int64_t consumed;
    if (original_output.empty()) {
        if (lseek(fd.get(), 0, SEEK_SET) < 0) return kSignedCannotSeek;
        consumed = Md5File(fd.get(), uint64_t(digested), text ? DigestMode::kText : DigestMode::kBinary, progress,
                           digest);
    } else {
        int rc;
        consumed = 0;
        {
            SteppedMd5 md5(text ? DigestMode::kText : DigestMode::kBinary, progress);
            md5.set_total(uint64_t(size));
            rc = DigestCopying(fd.get(), original_end, original_output, md5);
            if (rc == 0) {
                // The rest of rows 1-10: name, stamp, block, counts.
                if (lseek(fd.get(), off_t(original_end), SEEK_SET) < 0) return kSignedCannotSeek;
                consumed = md5.ReadFile(fd.get(), uint64_t(digested - original_end));
                if (consumed == digested) md5.Finish(digest);
            }
        }
        if (rc == kSignedAborted) {
            std::remove(original_output.c_str());
            return kSignedAborted;
        }
        if (rc != 0) {
            // The original could not be written: the check goes on without it.
            info.status_flags |= kStatusOriginalOutputFailed;
            std::remove(original_output.c_str());
            if (lseek(fd.get(), 0, SEEK_SET) < 0) return kSignedCannotSeek;
            consumed = Md5File(fd.get(), uint64_t(digested), text ? DigestMode::kText : DigestMode::kBinary, progress,
                               digest);
        } else {
            info.original_length = uint64_t(original_end);
            info.status_flags |= kStatusOriginalWritten;
        }
    }
    if (consumed != digested) {
        if (consumed == kDigestAborted) {
            if (!original_output.empty()) std::remove(original_output.c_str());
            return kSignedAborted;
        }
        return consumed < 0 ? kSignedReadFailed : kNotSignedFile;
    }

    int result = VerifyDigest(info.modulus, info.t0, info.t1, info.signature, digest, &info.signing_time,
                              &info.serial);
    if (result < 0) result = kSignedMismatch;
    return result;
}

}  // namespace kx::crypto
