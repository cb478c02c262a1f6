// Compression ahead of the writer: the files of one run are read and
// compressed on worker threads, each into memory, while the writer's own
// thread puts entries into the archive in exactly the order and form it
// always has. A worker does for one file what the writer would do (the
// same Deflater or library encoder, fed the same chunks), so the archive
// is byte for byte the one a single thread writes. Anything a worker
// cannot do cleanly (a file that vanished, cannot be read or is not a
// regular file) is left to the writer, which then meets it exactly as it
// would have alone: same messages, same result.
//
// A large file is deflated in pieces (deflate.h), which any worker may
// take: the worker streaming the file reads it piece by piece, queues the
// pieces for the others (and compresses some itself) and hands the results
// over in order, so one large file keeps every core busy. The other
// methods compress a large file whole, on the worker streaming it.
//
// Workers run ahead of the writer as far as a memory budget allows (the
// compressed bytes waiting for the writer), so many small files keep every
// core busy. Large files are started early, a few at a time, so that the
// run does not end waiting for one worker on the last large file.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zip/deflate.h"
#include "zip/host_files.h"

namespace kx::zip {

// One file compressed by a worker: what the writer needs to store it. A
// file too large to hold in memory is streamed: the worker hands its data
// over in pieces (CompressionPool::Drain) and fills in the rest at its end.
struct PrecompressedFile {
    FileInfo info;              // the file as the worker found it
    bool streamed = false;
    std::string data;           // the entry's data: deflated, or the bytes to store
    uint32_t crc = 0;
    uint64_t count = 0;         // bytes of the entry (after line-end conversion)
    uint64_t raw_size = 0;      // bytes read from the file
    uint16_t flags = 0;         // general-purpose flags as the deflater set them
    uint16_t method = 8;        // the run's method; 0 when the deflater stored the whole file
    uint16_t internal_attributes = 0;
    bool judged_binary = false;
    class CompressionPool* pool = nullptr;  // streamed: where its pieces come from
    size_t index = 0;
};

// What the writer will ask for, in its order.
struct PoolFile {
    const char* fs_name = "";  // the writer's, which outlives the pool
    bool store = false;  // stored rather than deflated (folders never reach the pool)
    uint64_t size = 0;   // as the writer found it when it counted the run
};

class CompressionPool {
public:
    // Files larger than this are streamed through their worker in pieces
    // of kPieceSize, so memory stays at a few MiB per worker whatever the
    // files. Compressed bytes waiting for the writer are held up to
    // kBudgetPerWorker per worker (at least four workers' worth), three
    // quarters of it at most in pieces of streams ahead of the writer (the
    // rest keeps the files between them going); beyond it workers
    // wait, except that the writer's own file always goes on. A stream at
    // the writer's position keeps at most two pieces waiting.
    static constexpr uint64_t kMaxInMemory = kPiecesAbove;  // the files compressed in pieces
    static constexpr size_t kPieceSize = 1u << 20;
    static constexpr uint64_t kBudgetPerWorker = 4u << 20;
    // Files done or under way ahead of the writer, per worker, at most:
    // many small files ahead cost their records more than their bytes.
    static constexpr size_t kFilesAheadPerWorker = 256;

    // `threads` workers over `files` with `method` (Deflate, or one of
    // stream_encoders.h, which compress a large file whole on its worker)
    // at `level`, with LF made CR LF when `line_ends`; none start when
    // `threads` < 2.
    CompressionPool(std::vector<PoolFile> files, uint16_t method, int level, bool line_ends, int threads);
    ~CompressionPool();
    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    // The worker's result for file `index`, or null when the writer must do
    // that file itself. Waits while a worker is on it, calling `waiting`
    // every few tens of milliseconds with the bytes of the file the worker
    // has compressed so far (progress, the pump, Abort). A worker that sees
    // Abort leaves its file to the writer, which then stops as it always
    // has. Files are taken in order; taking one releases the earlier ones.
    const PrecompressedFile* Take(size_t index, const std::function<void(uint64_t)>& waiting);

    // For a streamed file: passes each piece to `write` as it arrives (false
    // stops) and returns the stream's end: 0, the input's stop code
    // (kZipInterrupted, kZipReadFailed with `read_error` the system's text)
    // or kZipLogic when `write` failed. `waiting` runs as in Take.
    int Drain(size_t index, const std::function<bool(const std::string&)>& write,
              const std::function<void(uint64_t)>& waiting, std::string& read_error);

    // The number of workers: `requested`, or for 0 the cores this process
    // may run on; in either case no more than half the machine's memory
    // holds at `worker_memory` each.
    static int Workers(int requested, uint64_t worker_memory = 0);

private:
    enum class State : uint8_t { kWaiting, kWorking, kDone, kLeftToWriter };
    // A file from the moment a worker takes it until the writer is done
    // with it.
    struct Job {
        PrecompressedFile result;
        uint64_t held = 0;                  // bytes of `result` counted against the budget
        std::atomic<uint64_t> progress{0};  // bytes the worker has compressed
        // Streaming: pieces ready for the writer, and how the stream ended.
        // (A vector: it holds two or three.)
        std::vector<std::string> pieces;
        bool stream_ended = false;
        std::atomic<bool> cancelled{false};  // the writer stopped taking this file
        int stream_code = 0;
        std::string read_error;
    };
    // One for every file of the run, so no more than the file and its job.
    struct Slot {
        const char* fs_name = "";
        std::unique_ptr<Job> job;  // from a worker's start on the file
        State state = State::kWaiting;
        bool store = false;
    };
    // One piece of a large file, compressed by whichever worker takes it.
    struct PieceJob {
        enum class State { kQueued, kRunning, kDone };
        State state = State::kQueued;
        std::vector<uint8_t> buffer;  // the dictionary (none for the first piece), then the piece
        size_t dict_len = 0, len = 0;
        std::string out;
        int code = 0;
        uint16_t internal_attributes = 0;  // the first piece's text judgement
        bool judged_binary = false;
    };
    friend class PieceOutput;
    void CompressPiece(PieceJob& job, Deflater& deflater);
    int StreamPieces(Slot& slot, size_t index, DeflateInput& in, DeflateOutput& sink, Deflater& deflater);
    bool Pick(size_t& index, bool& early);
    void Release(Slot& slot);
    void Work();
    bool Compress(Slot& slot, PrecompressedFile& out, int fd, class Deflater& deflater);
    void Stream(Slot& slot, size_t index, int fd, class Deflater& deflater);

    std::unique_ptr<Slot[]> slots_;
    size_t count_;
    uint16_t method_;
    int level_;
    bool line_ends_;
    uint64_t budget_;         // bytes waiting for the writer, at most (but see above)
    size_t files_ahead_;      // files taken by workers ahead of the writer, at most
    uint64_t held_ = 0;       // bytes waiting for the writer now
    uint64_t streamed_held_ = 0;  // of which pieces of streams
    size_t next_ = 0;         // the first file no worker has taken, in the writer's order
    size_t taken_ = 0;        // the writer's position
    std::vector<size_t> large_;  // files to stream, in the writer's order
    size_t large_next_ = 0;
    int early_ = 0;           // large files started out of order, still running
    int early_limit_;
    int idle_ = 0;            // workers waiting for a file
    // Pieces of large files waiting for a worker, and those read but not
    // yet handed to the writer (at most kPiecesPerWorker per worker, but
    // the writer's own file may always read on).
    std::deque<std::shared_ptr<PieceJob>> piece_jobs_;
    size_t pieces_held_ = 0;
    static constexpr size_t kPiecesPerWorker = 2;
    bool stopping_ = false;
    std::mutex mutex_;
    // work_: a file or a piece may be started; room_: a stream may hand
    // over a piece, or read one, or one of its pieces is compressed;
    // done_: a file (or piece) is ready for the writer.
    std::condition_variable work_, room_, done_;
    std::vector<std::thread> workers_;
};

}  // namespace kx::zip
