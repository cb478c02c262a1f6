// ExtractPayload reads the archive the simple way the setup needs: the end
// record in the last 32000 bytes, then each central header and its local
// header in turn. Deflated data goes through the engine's Inflater, fed
// straight from the payload file in 4096-byte reads and not bounded by the
// compressed size: the stream's final block ends it. Every entry's CRC-32 is
// checked, whatever ended its decoding.
#include "setup/payload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/folders.h"
#include "zip/crc32.h"
#include "zip/decoders.h"
#include "zip/records.h"

namespace kx::setup {

namespace pf = kx::platform;

namespace {

// Unpacks the payload entry by entry into the installation folder. ExtractPayload finds the
// central directory through the end record; for each entry ReadEntry then fills an Entry, the name
// is checked, its folders are made, and ExtractEntry writes the file. One Payload carries the open
// file and its single read position through all of this, so entry data is read only after a Seek.
// The first result other than kPayloadOk ends the loop, and files already written stay in place
// with their script lines.
constexpr size_t kTailSize = 32000;
constexpr size_t kNameMax = 260;
constexpr size_t kStoredPiece = 16384;
constexpr size_t kInflateRead = 4096;
constexpr int kProgressRange = 128;

void ShowError(pf::Prompter& prompter, const std::string& text, const std::string& title) {
    prompter.Ask(pf::Prompt{text, title, pf::PromptButtons::Ok, pf::PromptIcon::Error});
}

// ============================================================ reading the payload

class Payload {
public:
    Payload(std::FILE* file, int64_t size, PayloadProgress& progress) : file_(file), size_(size), progress_(progress) {}

    // Moves the shared position and counts a short read as a failure, so a header is either
    // complete or refused.
    bool ReadAt(int64_t offset, void* buffer, size_t length) {
        return fseeko(file_, offset, SEEK_SET) == 0 && std::fread(buffer, 1, length, file_) == length;
    }
    bool Seek(int64_t offset) { return fseeko(file_, offset, SEEK_SET) == 0; }
    size_t Read(void* buffer, size_t length) { return std::fread(buffer, 1, length, file_); }
    bool Failed() const { return std::ferror(file_) != 0; }

    void Consumed(size_t bytes) {
        consumed_ += int64_t(bytes);
        // Deflated entries are read in whole buffers that can run on into the next entry, so some
        // bytes count twice; the cap at size_ keeps the position within 128. With a size of
        // 1000000 and 250000 consumed it is 32.
        progress_.SetPosition(size_ > 0 ? int(std::min<int64_t>(consumed_, size_) * kProgressRange / size_) : 0);
    }

private:
    std::FILE* file_;
    int64_t size_;
    int64_t consumed_ = 0;
    PayloadProgress& progress_;
};

// The deflated data from the entry's start onwards, 4096 bytes a read.
class PayloadSource : public zip::ByteSource {
public:
    PayloadSource(Payload& payload, pf::Prompter& prompter) : payload_(payload), prompter_(prompter) {}
    bool Next(const uint8_t** data, size_t* length) override {
        // Continues where ExtractEntry's Seek left the file. Each call refills buffer_, so the
        // pointer handed out is good only until the next one.
        const size_t got = payload_.Read(buffer_, sizeof buffer_);
        if (got == 0) {
            // A failed read ends decoding as the end of the data does.
            if (payload_.Failed()) prompter_.Ask(pf::Prompt{"Error reading zip file!", "Error"});
            return false;
        }
        payload_.Consumed(got);
        *data = buffer_;
        *length = got;
        return true;
    }

private:
    Payload& payload_;
    pf::Prompter& prompter_;
    uint8_t buffer_[kInflateRead];
};

class FileSink : public zip::ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    int Write(const uint8_t* data, size_t length) override {
        // The sum covers the data offered, not the data written, so it can match even when the
        // disk is full; `failed` and the return value report that case.
        crc = zip::Crc32(crc, data, length);
        while (length > 0) {
            const ssize_t n = ::write(fd_, data, length);
            if (n <= 0) {
                failed = true;
                return 50;
            }
            data += n;
            length -= size_t(n);
        }
        return 0;
    }
    uint32_t crc = 0;
    bool failed = false;

private:
    int fd_;
};

// ============================================================ one entry

struct Entry {
    std::string name;        // relative to the installation folder
    uint16_t method = 0;
    uint16_t dos_time = 0, dos_date = 0;
    uint32_t crc = 0;
    // Bounds the copying of a stored entry; a deflated one is decoded without it.
    uint32_t compressed = 0;
    uint32_t external = 0;   // Unix mode in the high 16 bits when the maker stored one
    int64_t data = 0;        // offset of the entry's data
};

// A name that stays inside the installation folder: relative, without ".."
// and without an empty or "." component standing for the folder itself.
bool SafeName(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        // The last part is treated apart: "a//b", "./a" and "a/.." are refused, while "a/" passes
        // because the loop ends after its slash, which is how folder entries get through.
        if (part == ".." || (end < name.size() && (part.empty() || part == "."))) return false;
        start = end + 1;
    }
    return true;
}

// No symbolic link on the way from the folder to the entry's file (or as the file).
bool NoLinkOnTheWay(const std::string& folder, const std::string& name) {
    std::string path = folder;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        path += name.substr(start, end - start);
        struct stat st;
        // The path has no trailing slash yet, since lstat would then follow a link instead of
        // reporting it. A part that does not exist fails lstat and passes, as it is still to be
        // created.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
        path += '/';
        start = end + 1;
    }
    return true;
}

bool IsProgramFile(const std::string& name) {
    for (const char* p : {"pellam", "kestrix", "kxshlext-host", "UninstallVMK", "setup"})
        if (name == p) return true;
    return false;
}

int ExtractEntry(Payload& payload, const Entry& e, const std::string& path, pf::Prompter& prompter) {
    // The mode 0644 applies only to a newly created file; an existing one is emptied and keeps its
    // mode until the fchmod below. O_NOFOLLOW makes the open fail if the last component is a
    // symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return kPayloadFailed;
    FileSink sink(fd);
    int result = kPayloadOk;
    if (!payload.Seek(e.data)) {
        result = kPayloadFailed;
    } else if (e.method == zip::kMethodStored) {
        std::vector<uint8_t> piece(kStoredPiece);
        // A stored entry of 40000 bytes is copied as 16384, 16384 and 7232; an empty one skips the
        // loop.
        for (uint32_t left = e.compressed; left > 0 && result == kPayloadOk;) {
            const size_t want = std::min<size_t>(left, kStoredPiece);
            const size_t got = payload.Read(piece.data(), want);
            if (got == 0) {
                if (payload.Failed()) ShowError(prompter, "Error reading zip file!", "Error");
                result = kPayloadFailed;
                break;
            }
            payload.Consumed(got);
            if (sink.Write(piece.data(), got) != 0) result = kPayloadFailed;
            left -= uint32_t(got);
        }
    } else if (e.method == zip::kMethodDeflated) {
        PayloadSource source(payload, prompter);
        zip::Inflater inflater;
        const int r = inflater.Run(source, sink);
        result = r == zip::kInflateOk && !sink.failed ? kPayloadOk : r == zip::kInflateNoMemory ? kPayloadNoMemory
                                                                                                : kPayloadFailed;
    } else {
        ShowError(prompter, e.name, "Unknown Compression Method!");
        result = kPayloadUnknownMethod;
    }
    // An empty file passes with a sum of 0, the CRC-32 of no data.
    if (sink.crc != e.crc) {
        ShowError(prompter, e.name, "CRC check error!");
        result = kPayloadFailed;
    }

    // The stored permissions, when the archive has them (a regular file's
    // type bits in the high half); else programs are made executable.
    const uint32_t mode = e.external >> 16;
    // An `external` of 0x81ED0000 gives mode 0100755, a regular file with 0755. The mask 0777
    // drops the set-user-ID, set-group-ID and sticky bits.
    if ((mode & S_IFMT) == S_IFREG) ::fchmod(fd, mode & 0777);
    else if (IsProgramFile(e.name)) ::fchmod(fd, 0755);
    // Set after the last write, because writing would move the modification time again.
    const time_t when = zip::DosDateTimeToUnix(e.dos_date, e.dos_time);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::futimens(fd, times);
    // Some file systems report a failed write only at close, so this counts as a failure, but it
    // does not replace an earlier code.
    if (::close(fd) != 0 && result == kPayloadOk) result = kPayloadFailed;
    return result;
}

// Reads the central header at `*dir` and its local header; moves `*dir` on.
bool ReadEntry(Payload& payload, int64_t* dir, int64_t bias, Entry& e) {
    uint8_t central[46], local[30];
    if (!payload.ReadAt(*dir, central, sizeof central) || zip::Get32(central) != zip::kCentralHeaderSig) return false;
    const uint16_t flags = zip::Get16(central + 8);
    const uint32_t central_crc = zip::Get32(central + 16);
    const uint32_t central_compressed = zip::Get32(central + 20);
    const uint16_t name_len = zip::Get16(central + 28), extra_len = zip::Get16(central + 30),
                   comment_len = zip::Get16(central + 32);
    e.external = zip::Get32(central + 38);
    const int64_t local_at = bias + int64_t(zip::Get32(central + 42));
    *dir += 46 + name_len + extra_len + comment_len;

    if (local_at < 0 || !payload.ReadAt(local_at, local, sizeof local) || zip::Get32(local) != zip::kLocalHeaderSig)
        return false;
    e.method = zip::Get16(local + 8);
    e.dos_time = zip::Get16(local + 10);
    e.dos_date = zip::Get16(local + 12);
    e.crc = zip::Get32(local + 14);
    e.compressed = zip::Get32(local + 18);
    // With this flag the maker wrote the sum and sizes after the data, so the local header need
    // not hold them and the central values are taken.
    if (flags & zip::kFlagDataDescriptor) {
        e.crc = central_crc;
        e.compressed = central_compressed;
    }
    // The local extra field may differ in length from the central one, so the data offset must
    // come from the local lengths. The name is cut to 260 bytes, but the offset still uses its
    // full length.
    const uint16_t local_name_len = zip::Get16(local + 26), local_extra_len = zip::Get16(local + 28);
    std::string name(std::min<size_t>(local_name_len, kNameMax), '\0');
    if (!name.empty() && !payload.ReadAt(local_at + 30, name.data(), name.size())) return false;
    // A NUL would cut the name short of what the checks saw.
    if (name.find('\0') != std::string::npos) return false;
    e.name = name;
    e.data = local_at + 30 + local_name_len + local_extra_len;
    return true;
}

}  // namespace

int CreateFolderPath(const std::string& path, pf::Prompter& prompter) {
    const size_t last = path.find_last_of('/');
    // Without a slash, or with only a leading one, there is nothing to make. "/a/b/c.txt" and
    // "/a/b/" both ask for "/a/b", so a folder's own path must end in a slash to be made itself.
    if (last == std::string::npos || last == 0) return 0;
    std::string failed_at;
    if (pf::MakeFolders(path.substr(0, last), &failed_at) != pf::FolderResult::Failed) return 0;
    ShowError(prompter, failed_at, "Error Creating Directory");
    return kPayloadNoFolder;
}

int ExtractPayload(const std::string& source_folder, const std::string& payload_name,
                   const std::string& install_folder, std::FILE* script, pf::Prompter& prompter,
                   PayloadProgress& progress) {
    const std::string payload_path = pf::WithSlash(source_folder) + payload_name;
    std::FILE* file = std::fopen(payload_path.c_str(), "rb");
    if (!file) return kPayloadFailed;
    struct FileCloser {
        std::FILE* f;
        ~FileCloser() { std::fclose(f); }
    } closer{file};
    struct stat st;
    if (::fstat(fileno(file), &st) != 0) return kPayloadFailed;
    Payload payload(file, st.st_size, progress);

    // The end record: the first signature found searching back from 22 bytes before the end.
    const size_t tail_len = size_t(std::min<int64_t>(st.st_size, kTailSize));
    std::vector<uint8_t> tail(tail_len);
    const int64_t tail_at = st.st_size - int64_t(tail_len);
    // The size test must come first: below 22 bytes the subtraction in the search would wrap
    // around.
    if (tail_len < 22 || !payload.ReadAt(tail_at, tail.data(), tail_len)) return kPayloadFailed;
    int64_t end_at = -1;
    // The decrement happens in the test, so a tail of 100 bytes starts at index 78, the last place
    // a 22-byte record fits, and index 0 is still tried.
    for (size_t i = tail_len - 22 + 1; i-- > 0;)
        if (zip::Get32(&tail[i]) == zip::kEndRecordSig) {
            end_at = int64_t(i);
            break;
        }
    if (end_at < 0) return kPayloadFailed;
    const uint8_t* end = &tail[size_t(end_at)];
    const uint16_t count = zip::Get16(end + 10);
    const uint32_t dir_size = zip::Get32(end + 12), dir_offset = zip::Get32(end + 16);
    // The directory is taken to end where the end record begins, and `bias` is the number of bytes
    // in front of the archive. With the record at 10700, a directory size of 200 and a recorded
    // offset of 10000, the directory is at 10500 and the bias is 500, which ReadEntry adds to each
    // local header offset.
    int64_t dir = tail_at + end_at - int64_t(dir_size);
    const int64_t bias = dir - int64_t(dir_offset);

    const std::string folder = pf::WithSlash(install_folder);
    if (CreateFolderPath(folder, prompter) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0) return kPayloadFailed;

    progress.Open("Installing files to: " + folder, "Decompressing: " + payload_path);
    int result = kPayloadOk;
    for (uint16_t i = 0; i < count && result == kPayloadOk; ++i) {
        progress.Pump();
        Entry e;
        if (dir < 0 || !ReadEntry(payload, &dir, bias, e)) {
            result = kPayloadFailed;
            break;
        }
        const uint32_t mode = e.external >> 16;
        // These checks come before CreateFolderPath, which would otherwise already make folders
        // along a refused name.
        if (!SafeName(e.name) || (mode & S_IFMT) == S_IFLNK || !NoLinkOnTheWay(folder, e.name)) {
            ShowError(prompter, e.name, "Entry Outside Installation Folder!");
            result = kPayloadFailed;
            break;
        }
        if (CreateFolderPath(folder + e.name, prompter) != 0) {
            result = kPayloadNoFolder;
            break;
        }
        // CreateFolderPath has just made this folder, so it gets no file and no script line.
        // SafeName refused empty names, so back() is valid.
        if (e.name.back() == '/') continue;
        progress.SetEntry("Extracting: " + e.name);
        std::fprintf(script, "File:%s%s\n", folder.c_str(), e.name.c_str());
        // Pushes the line out of the buffer before the file exists, so it is not lost if the
        // process ends abruptly.
        std::fflush(script);
        result = ExtractEntry(payload, e, folder + e.name, prompter);
    }
    progress.Close();
    return result;
}

}  // namespace kx::setup
