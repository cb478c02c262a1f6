// MD5 and the file digest.
//
// The compression function is fully unrolled with the round constants
// inline; F and G are written in their cheaper equivalent forms
// (d ^ (b & (c ^ d)) and the sum of two disjoint terms for G, which lets the
// compiler start the additions before b is ready). Whole blocks are hashed
// straight from the caller's buffer. The file digest reads in large blocks
// and hashes them in 2000-byte steps, so progress and the abort flag are
// still visited every 2000 bytes.
#include "crypto/md5.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "crypto/wipe.h"

namespace kx::crypto {

// ---------------------------------------------------------------------------
// Compression
// ---------------------------------------------------------------------------

namespace {

// The count must lie between 1 and 31: a count of 0 would shift right by 32, which is undefined
// for a 32-bit value. The steps below pass constants from 4 to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Copying with memcpy allows unaligned input, which occurs because Md5Update passes pointers
// straight into the caller's data.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);  // little-endian host
    return v;
}

#define KX_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define KX_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define KX_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// A step changes only its first argument, so successive steps rotate the argument order (a, d, c,
// b) instead of moving values between variables. The final addition must follow the rotation.
#define KX_MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);             \
    a = Rotl(a, s) + b;
// Each bit of d selects either b or c, so the sum never carries and equals an OR. With d = 1100, b
// = 1010 and c = 0110 in binary, the terms are 1000 and 0010, giving 1010.
#define KX_MD5_GSTEP(a, b, c, d, x, t, s)          \
    a += ((d) & (b)) + (x) + (t) + (~(d) & (c));    \
    a = Rotl(a, s) + b;

// Chains the state through consecutive 64-byte blocks in local variables and stores it back once
// at the end. It neither counts bytes nor pads; Md5Update and Md5Final do that.
void Compress(uint32_t state[4], const uint8_t* data, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = Load32(data + 4 * i);
        // These values are added back after the 64 steps, and the sums are the input state of the
        // next block.
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // Each group of sixteen steps uses every message word once, in its own order: the first
        // takes them in sequence, and the others advance the index modulo 16 by 5, 3 and 7. The
        // order of steps matters, since each one reads the result of the step before.
        KX_MD5_STEP(KX_MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
        KX_MD5_STEP(KX_MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
        KX_MD5_STEP(KX_MD5_F, c, d, a, b, x[2], 0x242070db, 17)
        KX_MD5_STEP(KX_MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
        KX_MD5_STEP(KX_MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
        KX_MD5_STEP(KX_MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
        KX_MD5_STEP(KX_MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
        KX_MD5_STEP(KX_MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
        KX_MD5_STEP(KX_MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
        KX_MD5_STEP(KX_MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
        KX_MD5_STEP(KX_MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
        KX_MD5_STEP(KX_MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
        KX_MD5_STEP(KX_MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
        KX_MD5_STEP(KX_MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
        KX_MD5_STEP(KX_MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
        KX_MD5_STEP(KX_MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

        KX_MD5_GSTEP(a, b, c, d, x[1], 0xf61e2562, 5)
        KX_MD5_GSTEP(d, a, b, c, x[6], 0xc040b340, 9)
        KX_MD5_GSTEP(c, d, a, b, x[11], 0x265e5a51, 14)
        KX_MD5_GSTEP(b, c, d, a, x[0], 0xe9b6c7aa, 20)
        KX_MD5_GSTEP(a, b, c, d, x[5], 0xd62f105d, 5)
        KX_MD5_GSTEP(d, a, b, c, x[10], 0x02441453, 9)
        KX_MD5_GSTEP(c, d, a, b, x[15], 0xd8a1e681, 14)
        KX_MD5_GSTEP(b, c, d, a, x[4], 0xe7d3fbc8, 20)
        KX_MD5_GSTEP(a, b, c, d, x[9], 0x21e1cde6, 5)
        KX_MD5_GSTEP(d, a, b, c, x[14], 0xc33707d6, 9)
        KX_MD5_GSTEP(c, d, a, b, x[3], 0xf4d50d87, 14)
        KX_MD5_GSTEP(b, c, d, a, x[8], 0x455a14ed, 20)
        KX_MD5_GSTEP(a, b, c, d, x[13], 0xa9e3e905, 5)
        KX_MD5_GSTEP(d, a, b, c, x[2], 0xfcefa3f8, 9)
        KX_MD5_GSTEP(c, d, a, b, x[7], 0x676f02d9, 14)
        KX_MD5_GSTEP(b, c, d, a, x[12], 0x8d2a4c8a, 20)

        KX_MD5_STEP(KX_MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
        KX_MD5_STEP(KX_MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
        KX_MD5_STEP(KX_MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
        KX_MD5_STEP(KX_MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
        KX_MD5_STEP(KX_MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
        KX_MD5_STEP(KX_MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
        KX_MD5_STEP(KX_MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
        KX_MD5_STEP(KX_MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
        KX_MD5_STEP(KX_MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
        KX_MD5_STEP(KX_MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
        KX_MD5_STEP(KX_MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
        KX_MD5_STEP(KX_MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
        KX_MD5_STEP(KX_MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
        KX_MD5_STEP(KX_MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
        KX_MD5_STEP(KX_MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
        KX_MD5_STEP(KX_MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

        KX_MD5_STEP(KX_MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
        KX_MD5_STEP(KX_MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
        KX_MD5_STEP(KX_MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
        KX_MD5_STEP(KX_MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
        KX_MD5_STEP(KX_MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
        KX_MD5_STEP(KX_MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
        KX_MD5_STEP(KX_MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
        KX_MD5_STEP(KX_MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
        KX_MD5_STEP(KX_MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
        KX_MD5_STEP(KX_MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
        KX_MD5_STEP(KX_MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
        KX_MD5_STEP(KX_MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
        KX_MD5_STEP(KX_MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
        KX_MD5_STEP(KX_MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
        KX_MD5_STEP(KX_MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
        KX_MD5_STEP(KX_MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef KX_MD5_F
#undef KX_MD5_H
#undef KX_MD5_I
#undef KX_MD5_STEP
#undef KX_MD5_GSTEP

}  // namespace

// Must run before the first Md5Update, and again before a context is reused after Md5Final. The
// buffer needs no clearing, because its bytes are read only after they have been written.
void Md5Init(Md5Context& ctx) {
    ctx.state[0] = 0x67452301;
    ctx.state[1] = 0xEFCDAB89;
    ctx.state[2] = 0x98BADCFE;
    ctx.state[3] = 0x10325476;
    ctx.length = 0;
}

// The way input is split into calls does not affect the digest. length % 64 is also the fill level
// of the buffer, so it is read before length advances. With 60 bytes held, a 200-byte call uses 4
// to complete the buffer, compresses 192 directly from p and keeps the last 4.
void Md5Update(Md5Context& ctx, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t used = ctx.length % 64;
    ctx.length += size;
    if (used) {
        size_t take = std::min(size, 64 - used);
        std::memcpy(ctx.buffer + used, p, take);
        p += take;
        size -= take;
        // Here the input ran out before the buffer filled. Past this point the held block has been
        // compressed, so the tail below can be copied to the start of the buffer.
        if (used + take < 64) return;
        Compress(ctx.state, ctx.buffer, 1);
    }
    if (size >= 64) {
        Compress(ctx.state, p, size / 64);
        p += size & ~size_t(63);
        size %= 64;
    }
    if (size) std::memcpy(ctx.buffer, p, size);
}

void Md5Final(Md5Context& ctx, uint8_t digest[kMd5Size]) {
    // Taken before the padding goes through Md5Update, which would add to length. The bit count
    // wraps modulo 2^64, as MD5 defines it.
    const uint64_t bits = ctx.length * 8;
    uint8_t pad[72] = {0x80};
    size_t used = ctx.length % 64;
    // Brings the length to 56 modulo 64, leaving eight bytes for the bit count, with at least the
    // 0x80 byte added. With 55 bytes held the padding is 1; with 56 it is 64 and spills into
    // another block, the case that needs all 72 bytes of pad.
    size_t padding = used < 56 ? 56 - used : 120 - used;
    for (int i = 0; i < 8; ++i) pad[padding + i] = uint8_t(bits >> (8 * i));
    Md5Update(ctx, pad, padding + 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = uint8_t(ctx.state[i] >> (8 * k));
    SecureWipe(&ctx, sizeof ctx);
}

void Md5(const void* data, size_t size, uint8_t digest[kMd5Size]) {
    Md5Context ctx;
    Md5Init(ctx);
    Md5Update(ctx, data, size);
    Md5Final(ctx, digest);
}

// ---------------------------------------------------------------------------
// Text normalisation
// ---------------------------------------------------------------------------

size_t TextNormalizer::Feed(const uint8_t* data, size_t size, uint8_t* out) {
    size_t n = 0;
    // The flag carries over from the previous call, so a run cut by a buffer boundary still yields
    // one space. Bytes from 0x80 up belong to runs too: a two-byte UTF-8 letter becomes one space.
    bool in_run = in_run_;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (c >= 0x21 && c <= 0x7E) {
            out[n++] = c;
            in_run = false;
        } else if (!in_run) {
            out[n++] = ' ';
            in_run = true;
        }
    }
    in_run_ = in_run;
    return n;
}

// After "a" this adds the closing space, while "a\n" already ended as "a " and gets none, so both
// normalise alike. Empty input yields a single space, because the flag starts false. Setting the
// flag makes a second call return 0.
size_t TextNormalizer::Finish(uint8_t* out) {
    if (in_run_) return 0;
    in_run_ = true;
    out[0] = ' ';
    return 1;
}

void Md5Normalized(const void* data, size_t size, uint8_t digest[kMd5Size]) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    TextNormalizer norm;
    Md5Context ctx;
    Md5Init(ctx);
    uint8_t out[4096];
    while (size) {
        size_t take = std::min(size, sizeof out);
        // Feed is evaluated as an argument, so out is filled before Md5Update reads it. The piece
        // size may equal the buffer size because normalisation never lengthens its input.
        Md5Update(ctx, out, norm.Feed(p, take, out));
        p += take;
        size -= take;
    }
    Md5Update(ctx, out, norm.Finish(out));
    Md5Final(ctx, digest);
}

void Md5Text(const char* text, uint8_t digest[kMd5Size]) { Md5Normalized(text, std::strlen(text), digest); }

// ---------------------------------------------------------------------------
// File digest
// ---------------------------------------------------------------------------

namespace {

// The file length by tell, seek to end, tell, seek back; negative on failure.
int64_t FileLength(int fd) {
    // The descriptor must be seekable; a pipe already fails here. The starting offset is kept
    // because reading has to begin there after the length is known.
    off_t here = lseek(fd, 0, SEEK_CUR);
    if (here < 0) return kDigestTellFailed;
    off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) return kDigestSeekEndFailed;
    off_t told = lseek(fd, 0, SEEK_CUR);
    if (told < 0) return kDigestTellEndFailed;
    if (lseek(fd, here, SEEK_SET) < 0) return kDigestSeekBackFailed;
    return told;
}

// Repeats a read that a signal interrupted. Other errors come back negative and 0 means end of
// file. A short count is returned as it is, so the caller has to loop.
ssize_t ReadSome(int fd, uint8_t* buf, size_t size) {
    for (;;) {
        ssize_t got = read(fd, buf, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Calls the progress report and returns true when the abort flag is set.
bool Step(const DigestProgress& progress, uint64_t done, uint64_t total) {
    // The report is optional, as calling an empty std::function would throw. It comes before the
    // abort check, so an aborting step is still reported.
    if (progress.report) progress.report(done, total);
    return progress.abort && progress.abort->load(std::memory_order_relaxed);
}

}  // namespace

// Only a reference to progress is kept, so the caller's object must outlive this one.
SteppedMd5::SteppedMd5(DigestMode mode, const DigestProgress& progress) : mode_(mode), progress_(progress) {
    Md5Init(ctx_);
}

// Covers digests that never reach Finish, such as after an abort or a read error. norm_ can still
// hold normalised file content.
SteppedMd5::~SteppedMd5() {
    SecureWipe(&ctx_, sizeof ctx_);
    SecureWipe(norm_, sizeof norm_);
}

// pending_ is below kDigestStep at the top of each pass, so at least one byte is taken even if
// normalisation then produces nothing. In text mode 2000 blanks may yield one byte: pending_
// becomes 1, no step is due, and the next pass takes up to 1999. After an abort the rest of data
// stays undigested.
bool SteppedMd5::Feed(const uint8_t* data, size_t size) {
    while (size) {
        // Never more input than the step has room for; normalised output is
        // at most as long, so each step boundary is met exactly.
        size_t take = std::min(size, kDigestStep - pending_);
        if (mode_ == DigestMode::kBinary) {
            Md5Update(ctx_, data, take);
            pending_ += take;
        } else {
            size_t produced = normalizer_.Feed(data, take, norm_);
            Md5Update(ctx_, norm_, produced);
            pending_ += produced;
        }
        data += take;
        size -= take;
        // Counts input bytes in both modes, so that progress is comparable with the file length
        // even where pending_ counts normalised bytes.
        consumed_ += take;
        if (pending_ == kDigestStep) {
            pending_ = 0;
            if (Step(progress_, consumed_, total_)) return false;
        }
    }
    return true;
}

int64_t SteppedMd5::ReadFile(int fd, uint64_t length) {
    const int64_t file_length = FileLength(fd);
    if (file_length < 0) return file_length;
    // Replaces any value from set_total. This is the length of the whole file, even when reading
    // starts part-way or stops at length.
    total_ = uint64_t(file_length);
    // A multiple of the step, so that the steps line up with the reads.
    constexpr size_t kReadSize = 32 * kDigestStep;
    std::vector<uint8_t> buf(kReadSize);
    const bool to_end = length == 0;
    // read measures only this call against length, whereas consumed_ also includes bytes from
    // earlier Feed calls.
    for (uint64_t read = 0;;) {
        size_t want = kReadSize;
        if (!to_end) {
            if (read >= length) break;
            want = size_t(std::min<uint64_t>(want, length - read));
        }
        ssize_t got = ReadSome(fd, buf.data(), want);
        if (got < 0) return kDigestReadError;
        if (got == 0) {
            if (!to_end && mode_ == DigestMode::kBinary) return kDigestShortFile;
            break;
        }
        read += uint64_t(got);
        if (!Feed(buf.data(), size_t(got))) return kDigestAborted;
    }
    // Binary steps are blocks of the file, the last one short; text steps
    // count whole 2000-byte runs of normalised output only.
    if (mode_ == DigestMode::kBinary && pending_) {
        // A 5000-byte binary file reports at 2000 and 4000 inside Feed and at 5000 here. An abort
        // flag seen now still gives kDigestAborted, although every byte has been digested.
        pending_ = 0;
        if (Step(progress_, consumed_, total_)) return kDigestAborted;
    }
    return int64_t(consumed_);
}

// Call once, after the last input: the closing space depends on how the whole text ended, and
// Md5Final wipes the context.
void SteppedMd5::Finish(uint8_t digest[kMd5Size]) {
    if (mode_ == DigestMode::kText) {
        uint8_t tail[1];
        Md5Update(ctx_, tail, normalizer_.Finish(tail));
    }
    Md5Final(ctx_, digest);
}

int64_t Md5File(int fd, uint64_t length, DigestMode mode, const DigestProgress& progress,
                uint8_t digest[kMd5Size]) {
    SteppedMd5 md5(mode, progress);
    int64_t consumed = md5.ReadFile(fd, length);
    // On a negative code digest is left unwritten. An empty file returns 0 and still gets a
    // digest.
    if (consumed >= 0) md5.Finish(digest);
    return consumed;
}

}  // namespace kx::crypto
