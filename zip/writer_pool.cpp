#include "zip/writer_pool.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "zip/deflate.h"
#include "zip/records.h"
#include "zip/stream_encoders.h"
#include "zip/writer_input.h"

namespace kx::zip {
namespace {

// A file read from disk in the chunks the deflater asks for; stops when
// the writer no longer wants it. With a `limit`, reads no more than one
// byte past it: enough to see that a file grew, without holding all of a
// file that keeps growing.
class FdInput : public EntryInput {
public:
    FdInput(int fd, bool line_ends, std::atomic<uint64_t>& progress, const std::atomic<bool>& cancelled,
            uint64_t limit = UINT64_MAX - 1)
        : EntryInput(line_ends), fd_(fd), progress_(progress), cancelled_(cancelled), left_(limit + 1) {}
    std::string error_text;  // the system's text of a read error

protected:
    int ReadRaw(uint8_t* into, size_t want, size_t& got) override {
        got = 0;
        if (cancelled_.load()) return kZipInterrupted;
        want = static_cast<size_t>(std::min<uint64_t>(want, left_));
        if (want == 0) return 0;
        ssize_t n;
        do n = read(fd_, into, want);
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            error_text = SystemErrorText();
            return kZipReadFailed;
        }
        got = static_cast<size_t>(n);
        left_ -= got;
        return 0;
    }
    void AfterRead(size_t raw) override { progress_ += raw; }

private:
    int fd_;
    std::atomic<uint64_t>& progress_;
    const std::atomic<bool>& cancelled_;
    uint64_t left_;
};

}  // namespace

namespace {

int Cores() {
    // The cores the process may use (taskset, a container's share), not
    // all the machine has: more workers than cores only cost memory.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace

int CompressionPool::Workers(int requested, uint64_t worker_memory) {
    const int workers = requested > 0 ? requested : Cores();
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (worker_memory == 0 || pages <= 0 || page <= 0) return workers;
    const uint64_t fit = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 2 / worker_memory;
    return static_cast<int>(std::clamp<uint64_t>(fit, 1, static_cast<uint64_t>(workers)));
}

CompressionPool::CompressionPool(std::vector<PoolFile> files, uint16_t method, int level, bool line_ends, int threads)
    : method_(method),
      level_(level),
      line_ends_(line_ends),
      budget_(kBudgetPerWorker * static_cast<uint64_t>(std::max(threads, 4))),
      files_ahead_(kFilesAheadPerWorker * static_cast<size_t>(std::max(threads, 1))),
      early_limit_(std::max(1, threads / 4)) {
    // One thread: the writer does every file itself, and the slots' memory
    // (many thousand files) is not spent.
    count_ = threads < 2 ? 0 : files.size();
    slots_ = std::make_unique<Slot[]>(count_);
    for (size_t i = 0; i < count_; ++i) {
        if (files[i].size > kMaxInMemory) large_.push_back(i);
        slots_[i].fs_name = files[i].fs_name;
        slots_[i].store = files[i].store;
    }
    if (threads < 2 || count_ == 0) return;
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

// A streamed file's data, handed to the writer in pieces. Ahead of the
// writer the worker waits while the budget is spent; at the writer's
// position, while two pieces are still untaken.
class PieceOutput : public DeflateOutput {
public:
    PieceOutput(CompressionPool& pool, CompressionPool::Job& job, size_t index)
        : pool_(pool), job_(job), index_(index) {}
    bool Write(const uint8_t* data, size_t size) override {
        current_.append(reinterpret_cast<const char*>(data), size);
        return current_.size() < CompressionPool::kPieceSize || Push();
    }
    bool CanSeek() const override { return true; }  // as the writer's own output
    bool Push() {
        if (current_.empty()) return true;
        std::unique_lock<std::mutex> lock(pool_.mutex_);
        pool_.room_.wait(lock, [this] {
            if (job_.cancelled.load()) return true;
            // The writer's own file: more pieces waiting would not make it write faster.
            if (index_ == pool_.taken_) return job_.pieces.size() < 2;
            // Streams ahead of the writer leave a quarter of the budget to the files between them.
            return pool_.held_ < pool_.budget_ && pool_.streamed_held_ < pool_.budget_ / 4 * 3;
        });
        if (job_.cancelled.load()) return false;
        pool_.held_ += current_.size();
        pool_.streamed_held_ += current_.size();
        job_.pieces.push_back(std::move(current_));
        current_.clear();
        pool_.done_.notify_all();
        return true;
    }

private:
    CompressionPool& pool_;
    CompressionPool::Job& job_;
    size_t index_;
    std::string current_;
};

CompressionPool::~CompressionPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (size_t i = 0; i < count_; ++i)
            if (slots_[i].job) slots_[i].job->cancelled = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& t : workers_) t.join();
}

// The next file for a worker, under the lock. A large file ahead is started
// at once while fewer than `early_limit_` are running out of order, so the
// cores are not left idle at the end waiting for it; the rest go in the
// writer's order, as far ahead as the budget allows. The writer's own file
// may always start, and at most `early_limit_` (fewer than the workers)
// can wait on the budget, so some worker is always free for it.
bool CompressionPool::Pick(size_t& index, bool& early) {
    while (next_ < count_ && slots_[next_].state != State::kWaiting) ++next_;
    const bool room = held_ < budget_;
    if (room && early_ < early_limit_) {
        while (large_next_ < large_.size() &&
               (large_[large_next_] < taken_ || slots_[large_[large_next_]].state != State::kWaiting))
            ++large_next_;
        if (large_next_ < large_.size()) {
            index = large_[large_next_++];
            early = true;
            return true;
        }
    }
    if (next_ < count_ && ((room && next_ < taken_ + files_ahead_) || next_ <= taken_)) {
        index = next_++;
        early = false;
        return true;
    }
    return false;
}

// Frees what the writer no longer needs of `slot` (under the lock).
void CompressionPool::Release(Slot& slot) {
    if (!slot.job) return;
    Job& job = *slot.job;
    job.cancelled = true;  // a streamed file the writer left behind stops
    for (const std::string& piece : job.pieces) {
        held_ -= piece.size();
        streamed_held_ -= piece.size();
    }
    job.pieces.clear();
    held_ -= job.held;
    job.held = 0;
    // A stream still running keeps its job until the pool ends.
    if (!job.result.streamed || job.stream_ended) slot.job.reset();
}

void CompressionPool::Work() {
    Deflater deflater;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        size_t index = 0;
        bool early = false;
        bool piece = false;
        ++idle_;
        // Pieces of large files first: a stream waits for them in order.
        work_.wait(lock, [&] { return stopping_ || (piece = !piece_jobs_.empty()) || Pick(index, early); });
        --idle_;
        if (stopping_) return;
        if (piece) {
            std::shared_ptr<PieceJob> job = std::move(piece_jobs_.front());
            piece_jobs_.pop_front();
            job->state = PieceJob::State::kRunning;
            lock.unlock();
            CompressPiece(*job, deflater);
            lock.lock();
            job->state = PieceJob::State::kDone;
            room_.notify_all();
            continue;
        }
        Slot& slot = slots_[index];
        slot.state = State::kWorking;
        slot.job = std::make_unique<Job>();
        PrecompressedFile* result = &slot.job->result;
        if (early) ++early_;
        lock.unlock();
        const bool known = !ZipAbortFlag.load() && StatFile(slot.fs_name, result->info) &&
                           S_ISREG(result->info.mode);
        const int fd = known ? open(slot.fs_name, O_RDONLY | O_CLOEXEC) : -1;
        if (fd >= 0 && result->info.size > kMaxInMemory) {
            // Too large for memory: the writer takes it piece by piece.
            result->streamed = true;
            result->pool = this;
            result->index = index;
            lock.lock();
            slot.state = State::kDone;
            done_.notify_all();
            lock.unlock();
            Stream(slot, index, fd, deflater);
            close(fd);
            lock.lock();
        } else {
            const bool ok = fd >= 0 && Compress(slot, *result, fd, deflater);
            if (fd >= 0) close(fd);
            lock.lock();
            if (ok) {
                // Many small files ahead cost their records too.
                slot.job->held = result->data.capacity() + sizeof(Job);
                held_ += slot.job->held;
            } else {
                slot.job.reset();
            }
            slot.state = ok ? State::kDone : State::kLeftToWriter;
            done_.notify_all();
        }
        if (early) --early_;
    }
}

void CompressionPool::Stream(Slot& slot, size_t index, int fd, Deflater& deflater) {
    Job& job = *slot.job;
    PrecompressedFile& out = job.result;
    FdInput in(fd, line_ends_, job.progress, job.cancelled);
    PieceOutput sink(*this, job, index);
    out.flags = 8;
    int code = 0;
    if (slot.store) {
        uint8_t block[16384];
        for (;;) {
            size_t got = 0;
            if ((code = in.Read(block, sizeof block, got)) != 0 || got == 0) break;
            if (!sink.Write(block, got)) {
                code = kZipWriteFailed;
                break;
            }
        }
        out.method = 0;
    } else if (method_ != kMethodDeflated) {
        // One library stream, on this worker alone.
        out.method = method_;
        out.flags |= EncodedMethodFlags(method_);
        uint64_t compressed = 0;
        std::string error;
        code = EncodeStream(method_, level_, out.info.size, in, sink, compressed, error);
    } else if ((code = deflater.Init(level_, out.flags)) == kZipOk) {
        code = StreamPieces(slot, index, in, sink, deflater);
    }
    if (code == 0 && !sink.Push()) code = slot.store ? kZipWriteFailed : kZipLogic;
    out.crc = in.crc;
    out.count = in.count;
    out.raw_size = in.raw_total;
    std::lock_guard<std::mutex> lock(mutex_);
    job.stream_code = code;
    job.read_error = in.error_text;
    job.stream_ended = true;
    done_.notify_all();
}

void CompressionPool::CompressPiece(PieceJob& job, Deflater& deflater) {
    uint16_t flags = 0, method = 8;
    deflater.Init(level_, flags);
    if (job.dict_len == 0) deflater.TreeInit(job.internal_attributes, method);
    StringDeflateOutput sink(job.out, false);
    job.out.reserve(job.len + job.len / 256 + 64);  // stored data and its framing: no copies as it grows
    uint64_t compressed = 0;
    job.code = deflater.DeflatePiece(job.buffer.data(), job.dict_len, job.buffer.data() + job.dict_len, job.len, sink,
                                     compressed);
    job.judged_binary = deflater.judged_binary();
}

// The streaming worker's side of a large file: reads pieces ahead while
// there is room, hands finished ones to `sink` in order, and compresses its
// own earliest waiting piece while the other workers take the rest.
int CompressionPool::StreamPieces(Slot& slot, size_t index, DeflateInput& in, DeflateOutput& sink,
                                  Deflater& deflater) {
    Job& slot_job = *slot.job;
    PrecompressedFile& result = slot_job.result;
    const size_t workers = workers_.size();
    const size_t own_limit = workers + 2;  // enough for every worker and the next read
    std::deque<std::shared_ptr<PieceJob>> mine;
    std::shared_ptr<PieceJob> previous;  // the last piece read, whose end is the next one's dictionary
    bool input_ended = false, first = true;
    int code = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    auto may_read = [&] {
        return !input_ended && mine.size() < own_limit &&
               (pieces_held_ < kPiecesPerWorker * workers || index == taken_);
    };
    while (!slot_job.cancelled.load()) {
        while (may_read()) {
            ++pieces_held_;
            lock.unlock();
            auto job = std::make_shared<PieceJob>();
            job->dict_len = previous ? kPieceDictionary : 0;
            job->buffer.resize(job->dict_len + kDeflatePieceSize);
            if (previous)
                std::memcpy(job->buffer.data(), previous->buffer.data() + previous->dict_len + previous->len - kPieceDictionary,
                            kPieceDictionary);
            code = ReadPiece(in, job->buffer.data() + job->dict_len, job->len);
            lock.lock();
            if (code || job->len < kDeflatePieceSize) input_ended = true;
            if (code || job->len == 0) {
                --pieces_held_;
                break;
            }
            previous = job;
            mine.push_back(job);
            piece_jobs_.push_back(std::move(job));
            if (idle_ > 0) work_.notify_one();
        }
        if (code) break;
        while (!mine.empty() && mine.front()->state == PieceJob::State::kDone) {
            std::shared_ptr<PieceJob> job = std::move(mine.front());
            mine.pop_front();
            if ((code = job->code) != 0) break;
            if (first) {
                result.internal_attributes = job->internal_attributes;
                result.judged_binary = job->judged_binary;
                first = false;
            }
            lock.unlock();
            const bool written = sink.Write(reinterpret_cast<const uint8_t*>(job->out.data()), job->out.size());
            job.reset();
            lock.lock();
            --pieces_held_;
            room_.notify_all();  // another stream may read on
            if (!written) code = kZipLogic;
            if (code) break;
        }
        if (code || (mine.empty() && input_ended)) break;
        auto own = std::find_if(mine.begin(), mine.end(),
                                [](const auto& job) { return job->state == PieceJob::State::kQueued; });
        if (own != mine.end()) {
            std::shared_ptr<PieceJob> job = *own;
            piece_jobs_.erase(std::find(piece_jobs_.begin(), piece_jobs_.end(), job));
            job->state = PieceJob::State::kRunning;
            lock.unlock();
            CompressPiece(*job, deflater);
            lock.lock();
            job->state = PieceJob::State::kDone;
            continue;
        }
        room_.wait(lock, [&] {
            return slot_job.cancelled.load() || (!mine.empty() && mine.front()->state == PieceJob::State::kDone) ||
                   may_read();
        });
    }
    // Pieces nobody took are withdrawn; those being compressed end unseen.
    for (const auto& job : mine) {
        if (job->state == PieceJob::State::kQueued)
            piece_jobs_.erase(std::find(piece_jobs_.begin(), piece_jobs_.end(), job));
        --pieces_held_;
    }
    room_.notify_all();
    lock.unlock();
    if (code == 0 && slot_job.cancelled.load()) code = kZipInterrupted;
    if (code == 0 && !sink.Write(kPiecesEnd, sizeof kPiecesEnd)) code = kZipLogic;
    return code;
}

int CompressionPool::Drain(size_t index, const std::function<bool(const std::string&)>& write,
                           const std::function<void(uint64_t)>& waiting, std::string& read_error) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& slot = slots_[index];
    Job& job = *slot.job;
    for (;;) {
        if (!job.pieces.empty()) {
            std::string piece = std::move(job.pieces.front());
            job.pieces.erase(job.pieces.begin());
            held_ -= piece.size();
            streamed_held_ -= piece.size();
            room_.notify_all();  // room for the worker's next piece
            if (idle_ > 0) work_.notify_all();
            lock.unlock();
            const bool written = write(piece);
            if (waiting) waiting(job.progress.load());
            lock.lock();
            if (!written) {
                job.cancelled = true;
                room_.notify_all();
                return slot.store ? kZipWriteFailed : kZipLogic;
            }
            continue;
        }
        if (job.stream_ended) {
            read_error = job.read_error;
            return job.stream_code;
        }
        done_.wait_for(lock, std::chrono::milliseconds(40));
        if (waiting) {
            lock.unlock();
            waiting(job.progress.load());
            lock.lock();
        }
    }
}

bool CompressionPool::Compress(Slot& slot, PrecompressedFile& out, int fd, Deflater& deflater) {
    FdInput in(fd, line_ends_, slot.job->progress, slot.job->cancelled, out.info.size);
    out.flags = 8;
    if (slot.store || out.info.size == 0) {
        // Stored: the bytes as the writer would copy them, in its block size.
        uint8_t block[16384];
        for (;;) {
            size_t got = 0;
            if (in.Read(block, sizeof block, got) != 0) return false;
            if (got == 0) break;
            out.data.append(reinterpret_cast<const char*>(block), got);
        }
        out.method = 0;
    } else if (method_ != kMethodDeflated) {
        // Held whole, so that it can be stored when it does not shrink.
        std::string data;
        if (ReadWhole(in, out.info.size, data) != 0) return false;
        bool stored = false;
        std::string error;
        if (EncodeWhole(method_, level_, data, out.data, stored, error) != kZipOk) return false;
        out.method = stored ? kMethodStored : method_;
        if (!stored) out.flags |= EncodedMethodFlags(method_);
    } else {
        if (deflater.Init(level_, out.flags) != kZipOk) return false;
        deflater.TreeInit(out.internal_attributes, out.method);
        // The writer's own output can always rewrite a header, so the
        // stored-whole fallback is open here too.
        StringDeflateOutput sink(out.data, true);
        out.data.reserve(out.info.size + 64);  // no copies as it grows
        uint64_t compressed = 0;
        if (deflater.Deflate(in, sink, compressed) != kZipOk || compressed != out.data.size()) return false;
        out.judged_binary = deflater.judged_binary();
    }
    // A file that shrank or grew since its stat is left to the writer, which
    // stores what it reads and warns.
    if (in.raw_total != out.info.size) return false;
    // What waits for the writer is counted against the budget: no spare room.
    if (out.data.capacity() - out.data.size() > out.data.size() / 4) out.data.shrink_to_fit();
    out.raw_size = in.raw_total;
    out.crc = in.crc;
    out.count = in.count;
    return true;
}

const PrecompressedFile* CompressionPool::Take(size_t index, const std::function<void(uint64_t)>& waiting) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (index >= count_) return nullptr;
    // Everything before `index` is done with: its memory goes, and the
    // workers may run further ahead.
    for (size_t i = taken_; i < index; ++i) Release(slots_[i]);
    taken_ = std::max(taken_, index);
    if (idle_ > 0) work_.notify_all();
    room_.notify_all();
    if (workers_.empty()) return nullptr;
    Slot& slot = slots_[index];
    while (slot.state == State::kWaiting || slot.state == State::kWorking) {
        done_.wait_for(lock, std::chrono::milliseconds(40));
        if (waiting) {
            const uint64_t progress = slot.job ? slot.job->progress.load() : 0;
            lock.unlock();
            waiting(progress);
            lock.lock();
        }
    }
    return slot.state == State::kDone ? &slot.job->result : nullptr;
}

}  // namespace kx::zip
