// MD5 (RFC 1321), the whitespace normalisation of the text signing mode, and
// the digest of a file in steps with progress and an abort flag.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kx::crypto {

constexpr size_t kMd5Size = 16;

struct Md5Context {
    uint32_t state[4];
    uint64_t length;     // bytes hashed so far
    uint8_t buffer[64];  // a partial block
};

void Md5Init(Md5Context& ctx);
void Md5Update(Md5Context& ctx, const void* data, size_t size);
void Md5Final(Md5Context& ctx, uint8_t digest[kMd5Size]);  // also wipes ctx
void Md5(const void* data, size_t size, uint8_t digest[kMd5Size]);

// Text normalisation: bytes 0x21-0x7E pass; every maximal run of other
// bytes becomes one space; a final space is added unless the data ends in
// such a run. Streaming, so that a file can be fed in pieces.
class TextNormalizer {
public:
    // Feeds `size` bytes, writing the normalised bytes to `out` (room for
    // `size` bytes); returns how many were written.
    size_t Feed(const uint8_t* data, size_t size, uint8_t* out);
    // The closing space when the data did not end in a run: 0 or 1 byte.
    size_t Finish(uint8_t* out);
private:
    bool in_run_ = false;
};

// MD5 of the normalised form of a zero-terminated text, and of a buffer.
void Md5Text(const char* text, uint8_t digest[kMd5Size]);
void Md5Normalized(const void* data, size_t size, uint8_t digest[kMd5Size]);

enum class DigestMode { kBinary, kText };

// Progress of a long digest: report(bytes so far, file length) after every
// 2000-byte step, then the abort flag is read.
struct DigestProgress {
    std::function<void(uint64_t done, uint64_t total)> report;
    const std::atomic<bool>* abort = nullptr;
};

constexpr size_t kDigestStep = 2000;

// Result codes of Md5File besides the byte count.
constexpr int64_t kDigestAborted = -100;
constexpr int64_t kDigestShortFile = -3;   // binary mode: the file ended before `length` bytes
constexpr int64_t kDigestReadError = -2;
// The file's length could not be determined: the failing step of tell, seek
// to end, tell, seek back.
constexpr int64_t kDigestTellFailed = -19;
constexpr int64_t kDigestSeekEndFailed = -20;
constexpr int64_t kDigestTellEndFailed = -21;
constexpr int64_t kDigestSeekBackFailed = -22;

// Digests from the current position of `fd`, `length` bytes (0: to end of
// file). Returns the number of bytes consumed, or a negative code. In text
// mode a file that ends early is not an error: the count tells.
int64_t Md5File(int fd, uint64_t length, DigestMode mode, const DigestProgress& progress,
                uint8_t digest[kMd5Size]);

// The stepped digest behind Md5File, for a caller that has some of the bytes
// in memory before they reach the file (signing digests a copy while writing
// it): Feed those, then ReadFile the rest. The steps run on across calls, so
// any split gives the same progress calls as one Md5File.
class SteppedMd5 {
public:
    SteppedMd5(DigestMode mode, const DigestProgress& progress);
    ~SteppedMd5();
    SteppedMd5(const SteppedMd5&) = delete;
    SteppedMd5& operator=(const SteppedMd5&) = delete;

    // The file length that progress reports against until ReadFile sets it.
    void set_total(uint64_t total) { total_ = total; }
    // Digests bytes; false when the abort flag was set after a step.
    bool Feed(const uint8_t* data, size_t size);
    // Md5File's reading: from the current position of `fd`, `length` bytes
    // (0: to end of file), ending with a last partial step. Returns the bytes
    // consumed by every call so far, or one of Md5File's negative codes.
    int64_t ReadFile(int fd, uint64_t length);
    uint64_t consumed() const { return consumed_; }
    void Finish(uint8_t digest[kMd5Size]);  // also wipes the state

private:
    DigestMode mode_;
    const DigestProgress& progress_;
    uint64_t total_ = 0;
    uint64_t consumed_ = 0;
    size_t pending_ = 0;  // bytes (binary) or normalised bytes (text) since the last step
    Md5Context ctx_;
    TextNormalizer normalizer_;
    uint8_t norm_[kDigestStep];
};

}  // namespace kx::crypto
