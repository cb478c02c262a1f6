// Writing the new archive: the preamble and unchanged entries are copied
// from the old archive, files are compressed into new entries (ZipUp), and
// the central directory and end record close it. Normally this goes into
// a temporary file beside the old archive; when growing in place it goes
// into the old archive after its entries, with the old directory saved in
// a journal, so that the error handler or the next run can put it back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zip/crc32.h"
#include "zip/decoders.h"
#include "zip/entry_crypto.h"
#include "zip/entry_names.h"
#include "zip/host_files.h"
#include "zip/records.h"
#include "zip/stream_encoders.h"
#include "zip/writer_input.h"
#include "zip/writer_pool.h"
#include "zip/writer_state.h"

namespace kx::zip {

namespace {

constexpr size_t kCopyBlock = 16384;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// Files that are already compressed: stored below level 9.
bool HasSpecialSuffix(std::string_view name) {
    static const char* const kSuffixes[] = {".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj"};
    for (const char* suffix : kSuffixes) {
        size_t n = std::strlen(suffix);
        if (name.size() >= n && EqualIgnoringCase(name.substr(name.size() - n), suffix)) return true;
    }
    return false;
}

// Savings of m output bytes over n input bytes, in whole percent.
int Percent(uint64_t n, uint64_t m) {
    if (n > 0xFFFFFF) {
        n = (n + 128) / 256;
        m = (m + 128) / 256;
    }
    if (m >= n) return 0;
    return static_cast<int>(((n - m) * 200 / n + 1) / 2);
}

struct FdCloser {
    int fd;
    ~FdCloser() { if (fd >= 0) close(fd); }
};

// ---------------------------------------------------------------------------
// Input: one file's bytes with CRC, count, progress and abort
// ---------------------------------------------------------------------------

class FileInput : public EntryInput {
public:
    FileInput(WriterRun& run, int fd) : EntryInput(run.settings.line_ends), run_(run), fd_(fd) {}

protected:
    int ReadRaw(uint8_t* into, size_t want, size_t& got) override {
        got = 0;
        if (fd_ < 0) return 0;
        ssize_t n;
        do n = read(fd_, into, want);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            run_.Print("\nzip warning: %s\n", SystemErrorText().c_str());
            return kZipReadFailed;
        }
        got = static_cast<size_t>(n);
        return 0;
    }
    void AfterRead(size_t raw) override {
        ZipBytesDone += raw;
        run_.Progress();
    }

private:
    WriterRun& run_;
    int fd_;
};

void PutLocalHeader(WriterRun& run, const WriterEntry& e, uint8_t* out) {
    LocalHeader h;
    h.version_needed = static_cast<uint8_t>(e.version_needed);
    h.host_needed = static_cast<uint8_t>(e.version_needed >> 8);
    h.flags = e.flags;
    h.method = e.method;
    h.dos_time = static_cast<uint16_t>(e.dos_time);
    h.dos_date = static_cast<uint16_t>(e.dos_time >> 16);
    h.crc32 = e.crc;
    // An entry of 4 GiB or more keeps both sizes in its ZIP64 block.
    const bool zip64 = HasZip64Block(e.local_extra);
    h.compressed_size = zip64 ? kZip64Marker : static_cast<uint32_t>(e.compressed_size);
    h.uncompressed_size = zip64 ? kZip64Marker : static_cast<uint32_t>(e.size);
    h.name_length = static_cast<uint16_t>(e.name.size());
    h.extra_length = static_cast<uint16_t>(e.local_extra.size());
    WriteLocalHeader(h, out);
}

// The local ZIP64 block of an entry of `size` bytes, with its sizes.
std::string LocalZip64Block(uint64_t size, uint64_t compressed) {
    const uint64_t values[2] = {size, compressed};
    return Zip64Block(values, 2);
}

// ---------------------------------------------------------------------------
// Encryption of a new entry
// ---------------------------------------------------------------------------

// The cipher of one entry: its header (AES: salt and password verifier;
// traditional: 12 bytes ending in the check byte) goes out before the
// data, AES's authentication code after it.
class EntryEncryption : public OutputCipher {
public:
    virtual ~EntryEncryption() = default;
    // False when the system's random source fails.
    virtual bool Header(const WriterEntry& e, std::string& header) = 0;
    virtual std::string Trailer() { return std::string(); }
    virtual uint64_t Overhead() const = 0;
};

class AesEncryption : public EntryEncryption {
public:
    AesEncryption(const std::string& password, int strength) : password_(password), strength_(strength) {}
    bool Header(const WriterEntry&, std::string& header) override {
        uint8_t head[16 + kAesVerifierSize];
        const size_t salt = AesSaltSize(strength_);
        if (!RandomBytes(head, salt) || !cipher_.Start(password_, head, strength_, head + salt)) return false;
        header.assign(reinterpret_cast<char*>(head), salt + kAesVerifierSize);
        return true;
    }
    void Encrypt(uint8_t* data, size_t length) override {
        cipher_.Crypt(data, length);
        cipher_.Authenticate(data, length);
    }
    std::string Trailer() override {
        uint8_t code[kAesAuthCodeSize];
        cipher_.AuthCode(code);
        return std::string(reinterpret_cast<char*>(code), sizeof code);
    }
    uint64_t Overhead() const override { return AesSaltSize(strength_) + kAesVerifierSize + kAesAuthCodeSize; }

private:
    const std::string& password_;
    const int strength_;
    AesCipher cipher_;
};

// The CRC is not known before the data, so the entry has a data
// descriptor and its check byte is the time's high byte.
class TraditionalEncryption : public EntryEncryption {
public:
    explicit TraditionalEncryption(const std::string& password) : cipher_(password) {}
    bool Header(const WriterEntry& e, std::string& header) override {
        uint8_t head[kTraditionalHeaderSize];
        if (!RandomBytes(head, sizeof head - 1)) return false;
        head[sizeof head - 1] = static_cast<uint8_t>(e.dos_time >> 8);
        cipher_.Encrypt(head, sizeof head);
        header.assign(reinterpret_cast<char*>(head), sizeof head);
        return true;
    }
    void Encrypt(uint8_t* data, size_t length) override { cipher_.Encrypt(data, length); }
    uint64_t Overhead() const override { return kTraditionalHeaderSize; }

private:
    TraditionalCipher cipher_;
};

std::unique_ptr<EntryEncryption> MakeEncryption(const WriterSettings& s) {
    if (s.aes_strength) return std::make_unique<AesEncryption>(s.password, s.aes_strength);
    return std::make_unique<TraditionalEncryption>(s.password);
}

// ---------------------------------------------------------------------------
// ZipUp: one file into one entry
// ---------------------------------------------------------------------------

// One file on its way into one entry, in the order ZipUp takes the steps:
// the file is opened, the entry's fields are set and its local header
// written, the data goes out (from a worker, compressed here, or copied),
// then the sizes are known, the local header is written again and the
// entry reported. Each step returns 0 or the code ZipUp returns.
class FileEntry {
public:
    FileEntry(WriterRun& run, WriterEntry& e, std::string& detail, const PrecompressedFile* pre)
        : run_(run), s_(run.settings), e_(e), detail_(detail), pre_(pre) {}
    ~FileEntry() {
        if (fd_ >= 0) close(fd_);
    }
    FileEntry(const FileEntry&) = delete;
    FileEntry& operator=(const FileEntry&) = delete;

    int Open();
    void SetFields(bool replacing);
    int WriteHeader();
    int WriteData(FileInput& in);
    int EndData(const FileInput& in, uint64_t compressed);
    int RewriteHeader();
    void Report(const FileInput& in) const;

    int fd() const { return fd_; }
    OutputCipher* cipher() const { return encryption_.get(); }

private:
    int FromWorker(FileInput& in);
    uint16_t AesVersion() const { return s_.aes_crc ? 1 : 2; }
    int Deflate(FileInput& in);
    int Encode(FileInput& in);
    int Copy(FileInput& in);

    WriterRun& run_;
    const WriterSettings& s_;
    WriterEntry& e_;
    std::string& detail_;
    const PrecompressedFile* pre_;  // the file as a worker read and compressed it
    FileInfo info_;
    int fd_ = -1;
    bool folder_ = false, store_ = false, zip64_ = false, aes_ = false;
    bool stored_ = false;          // the entry's data went out stored (whatever AES's method says)
    uint16_t data_method_ = 0;     // the method of the data (under AES's)
    std::unique_ptr<EntryEncryption> encryption_;
    std::vector<uint8_t> header_;  // the local header, name and extra field as first written
    uint64_t deflated_ = 0;        // the compressor's count of what it wrote
    bool binary_with_line_ends_ = false;
};

// The file as found (stat, or the worker's), checked to be what the entry's
// name says; open unless a worker has read it.
int FileEntry::Open() {
    folder_ = !e_.name.empty() && e_.name.back() == '/';
    if (pre_)
        info_ = pre_->info;
    else if (!StatFile(e_.fs_name.str(), info_))
        return kZipNotFound;
    if (info_.is_dir != folder_) return -1;
    // Pipes, sockets and devices are not files to archive (a pipe would
    // block the run, a device never end).
    if (!folder_ && !S_ISREG(info_.mode)) {
        errno = EINVAL;  // for the system text of the warning
        return kZipNotFound;
    }
    store_ = folder_ || info_.size == 0 || s_.level == 0 || (s_.level < 9 && HasSpecialSuffix(e_.name));
    if (!folder_ && !pre_ && (fd_ = open(e_.fs_name.c_str(), O_RDONLY | O_CLOEXEC)) < 0) return kZipNotFound;
    if (e_.name.size() > 0xFFFF) {
        detail_ = "name too long: " + std::string(e_.name.view().substr(0, 64));
        return kZipBadArguments;
    }
    return 0;
}

// The entry's fields before its data: those known now, room for those
// known only after it, and the cipher.
void FileEntry::SetFields(bool replacing) {
    uint32_t old_external = e_.external_attributes;
    // Made on Unix, version 2.1: peers restore the mode in the high half of
    // the external attributes. DOS names keep the DOS host.
    e_.version_made_by = e_.dos ? 20 : (kHostUnix << 8) | 21;
    e_.version_needed = store_ ? 10 : 20;
    e_.flags = kFlagDataDescriptor | (!IsAscii(e_.name) && IsValidUtf8(e_.name) ? kFlagUtf8 : 0);
    e_.method = store_ ? 0 : 8;
    e_.dos_time = UnixToDosDateTime(info_.mtime + 1);  // seconds rounded up to even
    e_.crc = e_.compressed_size = e_.size = 0;
    e_.internal_attributes = 0;
    // Files of 4 GiB or more need ZIP64 sizes (and version 4.5) in the local
    // header; it is reserved now and filled in once the sizes are known.
    zip64_ = info_.size >= kMax32;
    e_.local_extra = zip64_ ? run_.texts.Keep(LocalZip64Block(0, 0)) : Text();
    if (zip64_) e_.version_needed = kZip64Version;
    e_.central_extra = Text();
    e_.disk = 0;
    uint32_t attributes = info_.attributes & 0x37;
    e_.external_attributes = e_.dos ? attributes
                                    : (info_.mode << 16) | attributes | (replacing ? (old_external & 0xFF00) : 0);
    // An encrypted entry: the AES block (its method filled in at the end)
    // is reserved now; the traditional cipher keeps the data descriptor.
    aes_ = !folder_ && s_.aes_strength != 0;
    if (!folder_ && s_.encryption != ZipEncryption::kNone) {
        encryption_ = MakeEncryption(s_);
        e_.flags |= kFlagEncrypted;
        if (aes_)
            e_.local_extra = run_.texts.Keep(e_.local_extra.str() + AesExtraBlock(AesBlock{AesVersion(), s_.aes_strength, 0}));
    }
}

// The local header as far as it is known, then the cipher's header.
int FileEntry::WriteHeader() {
    e_.offset = run_.out.position();
    header_.resize(30 + e_.name.size() + e_.local_extra.size());
    PutLocalHeader(run_, e_, header_.data());
    std::memcpy(header_.data() + 30, e_.name.data(), e_.name.size());
    std::memcpy(header_.data() + 30 + e_.name.size(), e_.local_extra.data(), e_.local_extra.size());
    if (!run_.out.Write(header_.data(), header_.size())) return kZipTempFile;
    if (encryption_) {
        std::string head;
        if (!encryption_->Header(e_, head)) {
            detail_ = "no random bytes for the encryption: " + SystemErrorText();
            return kZipLogic;
        }
        if (!run_.out.Write(reinterpret_cast<const uint8_t*>(head.data()), head.size())) return kZipTempFile;
    }
    return 0;
}

int FileEntry::WriteData(FileInput& in) {
    if (pre_) return FromWorker(in);
    if (!store_) return s_.method == kMethodDeflated ? Deflate(in) : Encode(in);
    if (!folder_) return Copy(in);
    return 0;
}

// The worker's bytes, stored as they are: whole, or piece by piece as a
// large file's worker hands them over.
int FileEntry::FromWorker(FileInput& in) {
    const uint64_t done_before = ZipBytesDone;
    uint64_t data_size = pre_->data.size();
    int rc = 0;
    std::string read_error;
    if (pre_->streamed) {
        data_size = 0;
        rc = pre_->pool->Drain(
            pre_->index,
            [&](const std::string& piece) {
                data_size += piece.size();
                return run_.out.Write(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
            },
            [&](uint64_t raw) {
                ZipBytesDone = done_before + raw;
                run_.Progress();
            },
            read_error);
    } else if (!run_.out.Write(reinterpret_cast<const uint8_t*>(pre_->data.data()), pre_->data.size())) {
        rc = store_ ? kZipWriteFailed : kZipLogic;
    }
    if (rc == kZipReadFailed) run_.Print("\nzip warning: %s\n", read_error.c_str());
    if (rc == kZipLogic || (rc == kZipWriteFailed && run_.out.failed())) {
        detail_ = "write error on zip file: " + run_.out.failure();
        rc = kZipWriteFailed;
    }
    if (rc) return rc;
    if (!store_) {
        e_.flags |= pre_->flags;  // the bits the deflater sets for its level
        e_.method = pre_->method;
        e_.internal_attributes = pre_->internal_attributes;
        deflated_ = data_size;
        if (e_.method == kMethodStored) {
            e_.version_needed = zip64_ ? kZip64Version : 10;
            e_.flags &= static_cast<uint16_t>(~6u);
        }
        binary_with_line_ends_ = s_.line_ends && pre_->judged_binary;
    } else if (s_.verbose) {
        // One dot per block the writer would have copied.
        const uint64_t block = s_.line_ends ? kCopyBlock / 2 : kCopyBlock;
        for (uint64_t done = 0; done < pre_->raw_size; done += block) std::fputc('.', stderr);
    }
    in.crc = pre_->crc;
    in.count = pre_->count;
    ZipBytesDone = done_before + pre_->raw_size;
    run_.Progress();
    // An Abort pressed while this entry went out stops it, as it would
    // have stopped the writer reading the file itself.
    if (run_.Aborted()) return kZipInterrupted;
    return 0;
}

int FileEntry::Deflate(FileInput& in) {
    // Made on the first file the writer deflates itself: with workers it may be none.
    if (!run_.deflater) run_.deflater = std::make_unique<Deflater>();
    Deflater& d = *run_.deflater;
    if (int rc = d.Init(s_.level, e_.flags)) {
        detail_ = d.error();
        return rc;
    }
    d.TreeInit(e_.internal_attributes, e_.method);
    // A large file goes in pieces, as the compressing threads write it.
    if (int rc = info_.size > kPiecesAbove ? DeflateInPieces(d, in, run_.out, deflated_)
                                           : d.Deflate(in, run_.out, deflated_)) {
        if (rc == kZipLogic && run_.out.failed()) {
            // The archive could not be written (a full disk): say so, with the cause.
            detail_ = "write error on zip file: " + run_.out.failure();
            return kZipWriteFailed;
        }
        if (rc == kZipLogic) detail_ = d.error();
        return rc;
    }
    if (e_.method == kMethodStored) {
        e_.version_needed = zip64_ ? kZip64Version : 10;
        e_.flags &= static_cast<uint16_t>(~6u);
    }
    binary_with_line_ends_ = s_.line_ends && d.judged_binary();
    return 0;
}

// What was read of a file ahead of the rest of it.
class PrefixedInput : public DeflateInput {
public:
    PrefixedInput(const std::string& head, DeflateInput& rest) : head_(head), rest_(rest) {}
    int Read(uint8_t* buf, size_t size, size_t& got) override {
        if (pos_ == head_.size()) return rest_.Read(buf, size, got);
        got = std::min(size, head_.size() - pos_);
        std::memcpy(buf, head_.data() + pos_, got);
        pos_ += got;
        return 0;
    }

private:
    const std::string& head_;
    DeflateInput& rest_;
    size_t pos_ = 0;
};

// The run's other method, through its library. A small file is held
// whole, as the workers hold it, and stored when it does not shrink.
int FileEntry::Encode(FileInput& in) {
    e_.method = s_.method;
    e_.flags |= EncodedMethodFlags(s_.method);
    std::string data;
    bool whole = false;
    if (info_.size <= kPiecesAbove) {
        if (int rc = ReadWhole(in, info_.size, data)) return rc;
        whole = in.raw_total <= info_.size;  // not grown while it was read
    }
    int rc = 0;
    if (whole) {
        std::string packed;
        bool stored = false;
        if ((rc = EncodeWhole(s_.method, s_.level, data, packed, stored, detail_))) return rc;
        if (stored) {
            e_.method = kMethodStored;
            e_.version_needed = 10;
            e_.flags &= static_cast<uint16_t>(~6u);
        }
        deflated_ = packed.size();
        rc = run_.out.Write(reinterpret_cast<const uint8_t*>(packed.data()), packed.size()) ? 0 : kZipLogic;
    } else {
        // A large file, or a small one that grew while it was read, streams.
        PrefixedInput rest(data, in);
        rc = EncodeStream(s_.method, s_.level, info_.size, rest, run_.out, deflated_, detail_);
    }
    if (rc == kZipLogic && run_.out.failed()) {
        detail_ = "write error on zip file: " + run_.out.failure();
        return kZipWriteFailed;
    }
    return rc;
}

int FileEntry::Copy(FileInput& in) {
    std::vector<uint8_t> block(kCopyBlock);
    for (;;) {
        size_t got = 0;
        if (int rc = in.Read(block.data(), block.size(), got)) return rc;
        if (got == 0) break;
        if (!run_.out.Write(block.data(), got)) return kZipWriteFailed;
        if (s_.verbose) std::fputc('.', stderr);
    }
    return 0;
}

// After the data (`compressed` bytes of it, the cipher's header not
// counted): the cipher's trailer, the sizes and CRC, the AES block and the
// traditional cipher's data descriptor.
int FileEntry::EndData(const FileInput& in, uint64_t compressed) {
    if (!store_ && e_.method != kMethodStored && compressed != deflated_) {
        run_.Print(" s=%ld, actual=%ld ", static_cast<long>(deflated_), static_cast<long>(compressed));
        detail_ = "incorrect compressed size";
        return kZipLogic;
    }
    if (encryption_) {
        const std::string trailer = encryption_->Trailer();
        if (!run_.out.Write(reinterpret_cast<const uint8_t*>(trailer.data()), trailer.size())) return kZipTempFile;
        compressed += encryption_->Overhead();
    }
    // Only a file that grew while it was read (or by line-end conversion)
    // can pass 4 GiB without the ZIP64 block reserved for it.
    if (!zip64_ && (in.count >= kMax32 || compressed >= kMax32)) {
        detail_ = "file grew to 4 GiB or more while it was read: " + e_.name.str();
        return kZipTooBig;
    }
    e_.crc = in.crc;
    e_.size = in.count;
    e_.compressed_size = compressed;
    if (e_.method == kMethodStored) e_.internal_attributes = 0;
    if (zip64_) e_.local_extra = run_.texts.Keep(LocalZip64Block(e_.size, e_.compressed_size));
    data_method_ = e_.method;  // before AES puts its own method in its place
    stored_ = data_method_ == kMethodStored;
    // A method newer than Deflate needs the version its readers know it from.
    if (!stored_ && e_.method != kMethodDeflated)
        e_.version_needed = std::max<uint16_t>(e_.version_needed, DescribeMethod(e_.method).version);
    if (aes_) {
        // AE-2: no CRC (the authentication code stands for it); the real
        // method in the AES block.
        e_.central_extra = run_.texts.Keep(AesExtraBlock(AesBlock{AesVersion(), s_.aes_strength, e_.method}));
        e_.local_extra = zip64_ ? run_.texts.Keep(e_.local_extra.str() + e_.central_extra.str()) : e_.central_extra;
        e_.method = kMethodAes;
        if (!s_.aes_crc) e_.crc = 0;
        e_.version_needed = std::max<uint16_t>(e_.version_needed, kAesVersion);
    }
    if (encryption_ && !aes_) {
        // The descriptor the check byte's choice announced.
        uint8_t d[24];
        Put32(d, kDataDescriptorSig);
        Put32(d + 4, e_.crc);
        size_t n = 16;
        if (zip64_) {
            Put64(d + 8, e_.compressed_size);
            Put64(d + 16, e_.size);
            n = 24;
        } else {
            Put32(d + 8, static_cast<uint32_t>(e_.compressed_size));
            Put32(d + 12, static_cast<uint32_t>(e_.size));
        }
        if (!run_.out.Write(d, n)) return kZipTempFile;
        e_.local_flags = e_.flags;
    } else {
        e_.flags &= static_cast<uint16_t>(~8u);
    }
    return 0;
}

// The local header again, now with the sizes and CRC (its name and the
// extra field's length are as first written).
int FileEntry::RewriteHeader() {
    PutLocalHeader(run_, e_, header_.data());
    std::memcpy(header_.data() + 30 + e_.name.size(), e_.local_extra.data(), e_.local_extra.size());
    if (!run_.out.WriteAt(e_.offset, header_.data(), 30) ||
        !run_.out.WriteAt(e_.offset + 30 + e_.name.size(), header_.data() + 30 + e_.name.size(), e_.local_extra.size()))
        return kZipTempFile;
    return 0;
}

// The end of the entry's "adding:" line, and the warnings about its file.
void FileEntry::Report(const FileInput& in) const {
    const uint64_t compressed = e_.compressed_size;  // with the cipher's header and trailer
    if (s_.noisy) {
        if (s_.verbose)
            run_.Print("\t(in=%lu) (out=%lu)", static_cast<unsigned long>(e_.size), static_cast<unsigned long>(compressed));
        if (stored_)
            run_.Print(" (stored 0%%)\n");
        else
            run_.Print(" (%s %d%%)\n", data_method_ == kMethodDeflated ? "deflated" : DescribeMethod(data_method_).name,
                       Percent(e_.size, compressed));
    }
    if (binary_with_line_ends_) run_.Warn("-l used on binary file", "");
    // A file written to while it was read is stored as read, but the user
    // should know the entry may be neither the old file nor the new one.
    const uint64_t read = pre_ ? pre_->raw_size : in.raw_total;
    if (!folder_ && read != info_.size)
        run_.Warn("file size changed while zipping ", e_.name.str() + " (" + std::to_string(info_.size) + " bytes before, " +
                                                           std::to_string(read) + " read)");
}

// Returns 0, 18 (cannot be read), -1 (file and folder with one name), or an
// error code; `detail` is set when the error has its own detail text. With
// `pre`, a worker has already read and compressed the file: its bytes are
// stored as they are, in the same form the writer would have made them.
int ZipUp(WriterRun& run, WriterEntry& e, bool replacing, std::string& detail,
          const PrecompressedFile* pre = nullptr) {
    FileEntry entry(run, e, detail, pre);
    if (int rc = entry.Open()) return rc;
    entry.SetFields(replacing);
    if (int rc = entry.WriteHeader()) return rc;
    // Every byte of the data passes the cipher, on this thread, in the
    // entry's order; the workers' compressed bytes are the same either way.
    struct CipherScope {
        ArchiveOutput& out;
        ~CipherScope() { out.EncryptWith(nullptr); }
    } cipher_scope{run.out};
    run.out.EncryptWith(entry.cipher());
    const uint64_t data_start = run.out.position();
    FileInput in(run, entry.fd());
    if (int rc = entry.WriteData(in)) return rc;
    const uint64_t compressed = run.out.position() - data_start;
    run.out.EncryptWith(nullptr);
    if (int rc = entry.EndData(in, compressed)) return rc;
    if (int rc = entry.RewriteHeader()) return rc;
    entry.Report(in);
    return 0;
}

// ---------------------------------------------------------------------------
// Copy of an unchanged entry
// ---------------------------------------------------------------------------

// Copies `length` bytes of the old archive from `from` to the output.
int CopyRange(WriterRun& run, int old_fd, uint64_t from, uint64_t length, std::vector<uint8_t>& block) {
    while (length > 0) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(length, block.size()));
        ssize_t n = pread(old_fd, block.data(), want, static_cast<off_t>(from));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? kZipReadFailed : kZipUnexpectedEnd;
        if (!run.out.Write(block.data(), static_cast<size_t>(n))) {
            run.Print(" fcopy: write error\n");
            return kZipTempFile;
        }
        from += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
        ZipBytesDone += static_cast<uint64_t>(n);
        run.Progress();
        if (length > 0 && run.Aborted()) return kZipInterrupted;
    }
    return 0;
}

int CopyEntry(WriterRun& run, int old_fd, WriterEntry& e, std::vector<uint8_t>& block) {
    const uint64_t descriptor = (e.local_flags & kFlagDataDescriptor) ? (HasZip64Block(e.local_extra) ? 24 : 16) : 0;
    uint64_t length = 30 + static_cast<uint64_t>(e.local_name_length) + e.local_extra.size() + e.compressed_size +
                      descriptor;
    uint64_t from = e.offset;
    e.offset = run.out.position();
    return CopyRange(run, old_fd, from, length, block);
}

// ---------------------------------------------------------------------------
// Central directory and end record
// ---------------------------------------------------------------------------

// Where the directory and end records go: straight out to the archive, or
// for a grow into memory, as its journal records them before they are
// written.
class DirectoryOutput {
public:
    explicit DirectoryOutput(ArchiveOutput* out) : out_(out) {}
    void Put(const void* data, size_t size) {
        if (out_)
            ok_ = out_->Write(static_cast<const uint8_t*>(data), size) && ok_;
        else
            bytes_.append(static_cast<const char*>(data), size);
        size_ += size;
    }
    uint64_t size() const { return size_; }
    bool ok() const { return ok_; }  // every write to the archive went out
    const std::string& bytes() const { return bytes_; }

private:
    ArchiveOutput* out_;
    std::string bytes_;
    uint64_t size_ = 0;
    bool ok_ = true;
};

void BuildDirectory(WriterRun& run, uint64_t start, DirectoryOutput& out) {
    const auto& list = run.entries;
    uint64_t total_in = 0, total_out = 0;
    uint8_t h[4 + kCentralEntrySize];
    std::string wide_extra;
    for (const WriterEntry& entry : list) {
        const WriterEntry* e = &entry;
        // Values of 4 GiB or more go to the ZIP64 block, in the format's
        // order, and the entry then needs version 4.5.
        uint64_t wide[3];
        size_t count = 0;
        if (e->size >= kMax32) wide[count++] = e->size;
        if (e->compressed_size >= kMax32) wide[count++] = e->compressed_size;
        if (e->offset >= kMax32) wide[count++] = e->offset;
        std::string_view extra = e->central_extra;
        uint16_t version_needed = e->version_needed;
        if (count > 0) {
            wide_extra = WithoutZip64Block(extra) + Zip64Block(wide, count);
            extra = wide_extra;
            if ((version_needed & 0xFF) < kZip64Version)
                version_needed = static_cast<uint16_t>((version_needed & 0xFF00) | kZip64Version);
        }
        CentralEntry c;
        c.version_made_by = static_cast<uint8_t>(e->version_made_by);
        c.host_made_by = static_cast<uint8_t>(e->version_made_by >> 8);
        c.version_needed = static_cast<uint8_t>(version_needed);
        c.host_needed = static_cast<uint8_t>(version_needed >> 8);
        c.flags = e->flags;
        c.method = e->method;
        c.dos_time = static_cast<uint16_t>(e->dos_time);
        c.dos_date = static_cast<uint16_t>(e->dos_time >> 16);
        c.crc32 = e->crc;
        c.compressed_size = static_cast<uint32_t>(std::min<uint64_t>(e->compressed_size, kMax32));
        c.uncompressed_size = static_cast<uint32_t>(std::min<uint64_t>(e->size, kMax32));
        c.name_length = static_cast<uint16_t>(e->name.size());
        c.extra_length = static_cast<uint16_t>(extra.size());
        c.comment_length = static_cast<uint16_t>(e->comment.size());
        c.disk_start = e->disk;
        c.internal_attributes = e->internal_attributes;
        c.external_attributes = e->external_attributes;
        c.local_header_offset = static_cast<uint32_t>(std::min<uint64_t>(e->offset, kMax32));
        WriteCentralEntry(c, h);
        out.Put(h, sizeof h);
        out.Put(e->name.data(), e->name.size());
        out.Put(extra.data(), extra.size());
        out.Put(e->comment.data(), e->comment.size());
        total_in += e->size;
        total_out += e->compressed_size;
    }
    if (list.empty()) run.Warn("zip file empty", "");
    run.Diagnostic("total bytes=%lu, compressed=%lu -> %d%% savings\n", static_cast<unsigned long>(total_in),
                   static_cast<unsigned long>(total_out), Percent(total_in, total_out));
    uint64_t end_at = start + out.size();
    uint64_t size = out.size();
    uint64_t count = list.size();
    std::vector<uint8_t> tail;
    if (count > 0xFFFF || start >= kMax32 || size >= kMax32) {
        // The true count, size and offset only fit a 64-bit end record (with its locator).
        Zip64EndRecord wide;
        wide.entries_on_disk = wide.total_entries = count;
        wide.central_size = size;
        wide.central_offset = start;
        Zip64Locator locator;
        locator.end_record_offset = end_at;
        tail.resize(kZip64EndRecordSize + kZip64LocatorSize);
        WriteZip64EndRecord(wide, tail.data());
        WriteZip64Locator(locator, tail.data() + kZip64EndRecordSize);
    }
    EndRecord r;
    r.entries_on_disk = r.total_entries = static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF));
    r.central_size = static_cast<uint32_t>(std::min<uint64_t>(size, kMax32));
    r.central_offset = static_cast<uint32_t>(std::min<uint64_t>(start, kMax32));
    r.comment_length = static_cast<uint16_t>(run.archive_comment.size());
    uint8_t end[4 + kEndRecordSize];
    WriteEndRecord(r, end);
    tail.insert(tail.end(), end, end + sizeof end);
    tail.insert(tail.end(), run.archive_comment.begin(), run.archive_comment.end());
    out.Put(tail.data(), tail.size());
}

// A file ZipUp could not take (kZipNotFound or -1): the warnings say why, after the
// "adding:" or "updating:" line it began is ended.
bool CannotZip(WriterRun& run, int rc, Text fs_name) {
    if (rc != kZipNotFound && rc != -1) return false;
    if (run.settings.noisy) run.Print("\n");
    if (rc == kZipNotFound) {
        run.Warn("could not open for reading: ", fs_name.str());
        ReportSystemError("zip warning");
    } else {
        run.Warn("file and directory with the same name: ", fs_name.str());
    }
    return true;
}

// Checks that the archive can be written before anything else is done.
int CheckWritable(WriterRun& run, mode_t& mode) {
    FileInfo info;
    if (run.archive_exists || run.old_has_entries) {
        int fd = open(run.archive_file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || !StatFile(run.archive_file, info) || info.is_dir) {
            if (fd >= 0) close(fd);
            return run.Error(kZipCreateFailed, run.archive);
        }
        close(fd);
        mode = static_cast<mode_t>(info.mode & 07777);
        return 0;
    }
    // A new archive: its lock has made it empty, so it can be made.
    if (!run.lock.made()) return run.Error(kZipCreateFailed, run.archive);
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
    return 0;
}

// The output of a grow: the old archive itself, from its old directory on.
// The directory and all after it are saved and synced in a journal beside
// the archive before its first byte is overwritten: a run cut short
// anywhere after this is undone by the next.
int StartGrow(WriterRun& run) {
    FileInfo info;
    int fd = open(run.archive_file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || !StatFile(run.archive_file, info)) {
        if (fd >= 0) close(fd);
        return run.Error(kZipCreateFailed, run.archive);
    }
    std::string tail(info.size - run.central_start, '\0');
    size_t done = 0;
    while (done < tail.size()) {
        ssize_t n = pread(fd, tail.data() + done, tail.size() - done, static_cast<off_t>(run.central_start + done));
        if (n <= 0) {
            close(fd);
            return run.Error(kZipReadFailed, run.archive);
        }
        done += static_cast<size_t>(n);
    }
    std::string why;
    if (!run.journal.BeginGrow(run.archive_file, run.central_start, tail, why)) {
        close(fd);
        return run.Error(kZipWriteFailed, "was saving the journal of " + run.archive + ": " + why);
    }
    run.grow_fd = fd;
    run.out.Attach(fd, run.central_start);
    return 0;
}

// The folder of the temporary file: the archive's own (a link's target's).
std::string TempFolder(const WriterRun& run) {
    size_t real_cut = run.archive_file.find_last_of('/');
    if (real_cut != std::string::npos) return run.archive_file.substr(0, real_cut + 1);
    size_t cut = run.archive.find_last_of("/\\:");
    return cut == std::string::npos ? "." : run.archive.substr(0, cut + 1);
}

// The output of a rewrite: a temporary file beside the archive, which
// starts with the old archive's preamble unless -J drops it.
int StartTempFile(WriterRun& run, mode_t mode, int old_fd, std::vector<uint8_t>& block) {
    // "zi-PID-XXXXXX", locked while open: one a killed run leaves is
    // removed by the next run on the archive.
    std::string name;
    int fd = platform::CreateOwnedFile(TempFolder(run), kWriterTempPrefix, 0600, name);
    if (fd < 0) return run.Error(kZipTempFile, TempFolder(run) + kWriterTempPrefix + "-*");
    run.temp_name = name;
    fchmod(fd, mode);
    run.out.Attach(fd, 0);
    if (run.preamble > 0 && !run.settings.junk_prefix && old_fd >= 0)
        if (int rc = CopyRange(run, old_fd, 0, run.preamble, block)) return run.Error(rc, "was copying the preamble");
    return 0;
}

// What the run will read or copy, for the progress figure; the files it
// compresses, in the order it takes them, with their sizes as found now,
// for the workers.
std::vector<PoolFile> CountRun(WriterRun& run) {
    const WriterSettings& s = run.settings;
    ZipBytesTotal = 0;
    std::vector<PoolFile> pool_files;
    auto count_file = [&](Text fs_name, Text name, bool to_pool) {
        FileInfo info;
        const bool known = StatFile(fs_name.str(), info);
        if (known) {
            ZipBytesTotal += info.size;
            ZipAddedBytes += info.size;
        }
        if (to_pool)
            pool_files.push_back(
                {fs_name.c_str(), s.level == 0 || (s.level < 9 && HasSpecialSuffix(name)), known ? info.size : 0});
    };
    for (WriterEntry& e : run.entries) {
        if (e.fate == EntryFate::kFromFile)
            count_file(e.fs_name, e.name, !run.in_place);
        else if (e.fate == EntryFate::kCopy)
            ZipBytesTotal += e.compressed_size;
    }
    for (const NewFile& f : run.new_files) count_file(f.fs_name, f.name, true);
    ZipBytesDone = 0;
    return pool_files;
}

// The workers' results, taken in the order the writer stores the files.
class Precompressed {
public:
    Precompressed(WriterRun& run, std::vector<PoolFile> files)
        : run_(run),
          pool_(std::move(files), run.settings.method, run.settings.level, run.settings.line_ends,
                CompressionPool::Workers(run.options.threads,
                                         EncoderMemory(run.settings.method, run.settings.level))) {}
    const PrecompressedFile* Next() {
        return pool_.Take(next_++, [this](uint64_t in_flight) { run_.ProgressAt(ZipBytesDone + in_flight); });
    }

private:
    WriterRun& run_;
    CompressionPool pool_;
    size_t next_ = 0;
};

// The old entries, in order: copied, written afresh from their files, or
// left out; the ones left out leave `entries`.
int WriteOldEntries(WriterRun& run, int old_fd, std::vector<uint8_t>& block, Precompressed& precompressed) {
    const WriterSettings& s = run.settings;
    for (WriterEntry& e : run.entries) {
        if (e.fate == EntryFate::kDelete) {
            if (s.noisy) run.Print("deleting: %s\n", e.name.c_str());
            continue;
        }
        if (run.in_place) continue;  // its entries stay where they are
        if (e.fate == EntryFate::kFromFile) {
            if (run.Aborted()) return run.Error(kZipInterrupted, "Operation aborted by user.");
            if (s.noisy) run.Print("updating: %s", e.name.c_str());
            std::string detail;
            WriterEntry fresh = e;
            int rc = ZipUp(run, fresh, true, detail, precompressed.Next());
            if (CannotZip(run, rc, e.fs_name)) {
                run.Warn("will just copy entry over: ", e.name.str());
                e.fate = EntryFate::kCopy;
                if (int copy_rc = CopyEntry(run, old_fd, e, block))
                    return run.Error(copy_rc, "was copying " + e.name.str());
            } else if (rc) {
                return run.Error(rc, detail.empty() ? "was zipping " + e.name.str() : detail);
            } else {
                e = std::move(fresh);
            }
        } else if (int rc = CopyEntry(run, old_fd, e, block)) {
            return run.Error(rc, "was copying " + e.name.str());
        }
    }
    std::erase_if(run.entries, [](const WriterEntry& e) { return e.fate == EntryFate::kDelete; });
    return 0;
}

// The new files, each into a new entry after the old ones; one that cannot
// be read is passed over with a warning.
int AddNewFiles(WriterRun& run, Precompressed& precompressed) {
    const WriterSettings& s = run.settings;
    // Each file leaves the list as it becomes an entry, so that the entries
    // grow into the memory the list gives back.
    for (; !run.new_files.empty(); run.new_files.pop_front()) {
        if (run.Aborted()) break;
        const NewFile& f = run.new_files.front();
        if (s.noisy) run.Print("  adding: %s", f.name.c_str());
        WriterEntry e;
        e.fs_name = f.fs_name;
        e.name = f.name;
        e.dos = f.dos;
        e.fate = EntryFate::kFromFile;
        std::string detail;
        int rc = ZipUp(run, e, false, detail, precompressed.Next());
        if (CannotZip(run, rc, e.fs_name)) continue;
        if (rc) return run.Error(rc, detail.empty() ? "was zipping " + e.name.str() : detail);
        run.entries.push_back(e);
    }
    run.new_files.clear();
    return 0;
}

// The directory and end records, then the archive synced and closed.
int FinishArchive(WriterRun& run) {
    const bool grow = run.in_place;
    if (run.Aborted()) return run.Error(kZipInterrupted, "Operation aborted by user.");
    // A grow's directory and end records are made whole before they are
    // written, so that its journal can record where its new end lies.
    const uint64_t start = run.out.position();
    DirectoryOutput directory(grow ? nullptr : &run.out);
    BuildDirectory(run, start, directory);
    if (grow) {
        // The new entries are on disk before the journal says where the grow
        // ends: from that record on the grow counts as finished once its end
        // is in place, and it can no longer be stopped.
        if (!run.out.Flush() || fdatasync(run.grow_fd) != 0) return run.Error(kZipWriteFailed, run.archive);
        if (run.Aborted()) return run.Error(kZipInterrupted, "Operation aborted by user.");
        std::string why;
        if (!run.journal.RecordGrowEnd(start, directory.bytes(), why))
            return run.Error(kZipWriteFailed, "was saving the journal of " + run.archive + ": " + why);
        if (!run.out.Write(reinterpret_cast<const uint8_t*>(directory.bytes().data()), directory.bytes().size()))
            return run.Error(kZipWriteFailed, run.archive);
    } else if (!directory.ok()) {
        return run.Error(kZipTempFile, run.temp_name);
    }
    uint64_t end = run.out.position();
    if (!run.out.Flush()) return run.Error(grow ? kZipWriteFailed : kZipTempFile, grow ? run.archive : run.temp_name);
    if (grow && ftruncate(run.grow_fd, static_cast<off_t>(end)) != 0) return run.Error(kZipWriteFailed, run.archive);
    if (!grow && run.Aborted()) return run.Error(kZipInterrupted, "Operation aborted by user.");
    if (!run.out.Close()) return run.Error(grow ? kZipWriteFailed : kZipTempFile, grow ? run.archive : run.temp_name);
    run.grow_fd = -1;
    return 0;
}

}  // namespace

int WriteArchive(WriterRun& run) {
    const WriterSettings& s = run.settings;
    if (run.archive_file.empty()) run.archive_file = run.archive;
    mode_t mode = 0644;
    if (int rc = CheckWritable(run, mode)) return rc;
    run.in_place = s.grow && !AnyToChange(run) && run.archive_exists && run.old_has_entries;

    int old_fd = -1;
    if (run.archive_exists && (run.old_has_entries || run.preamble > 0)) {
        old_fd = open(run.archive_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (old_fd < 0) return run.Error(kZipMissing, run.archive);
    }
    FdCloser old_closer{old_fd};
    std::vector<uint8_t> block(kCopyBlock);
    if (int rc = run.in_place ? StartGrow(run) : StartTempFile(run, mode, old_fd, block)) return rc;

    {
        // The workers and their records go before the directory is made.
        Precompressed precompressed(run, CountRun(run));
        if (int rc = WriteOldEntries(run, old_fd, block, precompressed)) return rc;
        if (int rc = AddNewFiles(run, precompressed)) return rc;
    }
    return FinishArchive(run);
}

}  // namespace kx::zip
