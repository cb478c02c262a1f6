#include "zip/writer_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "zip/deflate.h"
#include "zip/writer_input.h"

namespace kx::zip {
namespace {

// A file already in memory, handed to the deflater in the chunks it asks for.
class MemoryInput : public EntryInput {
public:
    MemoryInput(const std::string& bytes, bool line_ends, std::atomic<uint64_t>& progress)
        : EntryInput(line_ends), bytes_(bytes), progress_(progress) {}

protected:
    int ReadRaw(uint8_t* into, size_t want, size_t& got) override {
        got = std::min(want, bytes_.size() - at_);
        std::memcpy(into, bytes_.data() + at_, got);
        at_ += got;
        return 0;
    }
    void AfterRead(size_t raw) override { progress_ += raw; }

private:
    const std::string& bytes_;
    std::atomic<uint64_t>& progress_;
    size_t at_ = 0;
};

class StringOutput : public DeflateOutput {
public:
    explicit StringOutput(std::string& s) : s_(s) {}
    bool Write(const uint8_t* data, size_t size) override {
        s_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    // The writer's own output can always rewrite a header, so the
    // stored-whole fallback is open here too.
    bool CanSeek() const override { return true; }

private:
    std::string& s_;
};

// The whole file, or false when it cannot be had in one piece.
bool ReadWhole(const std::string& path, const FileInfo& info, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.resize(info.size);
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;  // an error, or the file shrank: the writer meets it itself
            break;
        }
        done += static_cast<size_t>(n);
    }
    // A file that grew since its stat is also left to the writer.
    char extra;
    if (ok && read(fd, &extra, 1) != 0) ok = false;
    close(fd);
    return ok;
}

}  // namespace

int CompressionPool::Workers(int requested) {
    if (requested > 0) return requested;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

CompressionPool::CompressionPool(std::vector<PoolFile> files, int level, bool line_ends, int threads)
    : level_(level), line_ends_(line_ends), window_(2 * static_cast<size_t>(std::max(threads, 1))) {
    count_ = files.size();
    slots_ = std::make_unique<Slot[]>(count_);
    for (size_t i = 0; i < count_; ++i) slots_[i].file = std::move(files[i]);
    if (threads < 2 || count_ == 0) return;
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

CompressionPool::~CompressionPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void CompressionPool::Work() {
    Deflater deflater;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // At most `window_` files ahead of the writer, so memory stays bounded.
        work_.wait(lock, [this] { return stopping_ || (next_ < count_ && next_ < taken_ + window_); });
        if (stopping_) return;
        Slot& slot = slots_[next_++];
        slot.state = State::kWorking;
        lock.unlock();
        auto result = std::make_unique<PrecompressedFile>();
        const bool ok = !ZipAbortFlag.load() && Compress(slot, *result, deflater);
        lock.lock();
        if (ok) slot.result = std::move(result);
        slot.state = ok ? State::kDone : State::kLeftToWriter;
        done_.notify_all();
    }
}

bool CompressionPool::Compress(Slot& slot, PrecompressedFile& out, Deflater& deflater) {
    const PoolFile& file = slot.file;
    if (!StatFile(file.fs_name, out.info) || !S_ISREG(out.info.mode) || out.info.size > kMaxInMemory) return false;
    std::string bytes;
    if (!ReadWhole(file.fs_name, out.info, bytes)) return false;
    MemoryInput in(bytes, line_ends_, slot.progress);
    out.raw_size = bytes.size();
    out.flags = 8;
    if (file.store || out.info.size == 0) {
        // Stored: the bytes as the writer would copy them, in its block size.
        std::string stored;
        uint8_t block[16384];
        for (;;) {
            size_t got = 0;
            if (in.Read(block, sizeof block, got) != 0) return false;
            if (got == 0) break;
            stored.append(reinterpret_cast<const char*>(block), got);
        }
        out.data = std::move(stored);
        out.method = 0;
    } else {
        if (deflater.Init(level_, out.flags) != kZipOk) return false;
        deflater.TreeInit(out.internal_attributes, out.method);
        StringOutput sink(out.data);
        out.data.reserve(bytes.size() / 2 + 64);
        uint64_t compressed = 0;
        if (deflater.Deflate(in, sink, compressed) != kZipOk || compressed != out.data.size()) return false;
        out.judged_binary = deflater.judged_binary();
    }
    out.crc = in.crc;
    out.count = in.count;
    return true;
}

const PrecompressedFile* CompressionPool::Take(size_t index, const std::function<void(uint64_t)>& waiting) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (index >= count_) return nullptr;
    // Everything before `index` is done with: its memory goes, and the
    // workers may run further ahead.
    for (size_t i = taken_; i < index; ++i) slots_[i].result.reset();
    taken_ = std::max(taken_, index);
    work_.notify_all();
    if (workers_.empty()) return nullptr;
    Slot& slot = slots_[index];
    while (slot.state == State::kWaiting || slot.state == State::kWorking) {
        done_.wait_for(lock, std::chrono::milliseconds(40));
        if (waiting) {
            lock.unlock();
            waiting(slot.progress.load());
            lock.lock();
        }
    }
    return slot.state == State::kDone ? slot.result.get() : nullptr;
}

}  // namespace kx::zip
