// The decompressors of the reading side: Inflate (method 8, and
// Deflate64, method 9), Explode (method 6) and Unshrink (method 1) of our
// own, and BZip2, LZMA, XZ and Zstandard through their libraries. Each reads an entry's
// compressed bytes a piece at a time from a ByteSource and hands its output
// to a ByteSink in large pieces; neither side is ever read or written past
// what it offers, so a decoder can be driven from a file, from memory, or
// from a fuzzer alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kx::zip {

// The compressed bytes of one entry, a piece at a time.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Sets the next piece (never empty); false at the end of the data.
    virtual bool Next(const uint8_t** data, size_t* length) = 0;
};

// Where decoded bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Returns 0, or 50 when the bytes could not be written.
    virtual int Write(const uint8_t* data, size_t length) = 0;
    // A diagnostic text of the decoder (sent with the error flag).
    virtual void Note(const char* text) {}
    // A sink that keeps its output in memory may lend the room after what
    // it holds: a decoder then decodes there and passes those bytes to
    // Write where they lie, which the sink takes without a copy. The room
    // stays in place until the decoder returns. Returns the room and its
    // size, or nullptr (nothing lent).
    virtual uint8_t* Lend(size_t* room) { return nullptr; }
};

// A whole buffer as one piece.
class MemorySource : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t length) : data_(data), length_(length) {}
    bool Next(const uint8_t** data, size_t* length) override {
        if (!length_) return false;
        *data = data_;
        *length = length_;
        length_ = 0;
        return true;
    }
private:
    const uint8_t* data_;
    size_t length_;
};

// Inflate results.
inline constexpr int kInflateOk = 0;
inline constexpr int kInflateBadData = 1;
inline constexpr int kInflateBadBlockType = 2;
inline constexpr int kInflateNoMemory = 3;

// Deflate (method 8), or Deflate64 (method 9): a 64 KiB window, matches
// of up to 65538 bytes.
enum class InflateFormat { kDeflate, kDeflate64 };

// Decodes a raw Deflate stream (RFC 1951) or a Deflate64 one. Keeps its
// window and tables between calls, so one object serves every entry of an
// archive.
class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    int Run(ByteSource& in, ByteSink& out, InflateFormat format = InflateFormat::kDeflate);
private:
    struct State;
    std::unique_ptr<State> state_;
};

// Explode results.
inline constexpr int kExplodeOk = 0;
inline constexpr int kExplodeIncompleteTable = 1;
inline constexpr int kExplodeBadTable = 2;
inline constexpr int kExplodeNoMemory = 3;
inline constexpr int kExplodeBadLengths = 4;
inline constexpr int kExplodeSizeMismatch = 5;

// Expands an imploded entry. `flags` are the entry's general-purpose flags
// (bit 1: 8 KiB dictionary, bit 2: literal tree); decoding stops once
// `uncompressed_size` bytes are out. `bytes_used` receives the compressed
// bytes consumed, for the size-mismatch report.
int Explode(ByteSource& in, ByteSink& out, uint16_t flags, uint32_t uncompressed_size, uint32_t compressed_size,
            uint64_t* bytes_used);

// Unshrink results.
inline constexpr int kUnshrinkOk = 0;
inline constexpr int kUnshrinkBadData = 1;  // what came before the damage is written

// Expands a shrunk entry until the data is used up. Write failures are
// noted through the sink and decoding goes on.
int Unshrink(ByteSource& in, ByteSink& out);

// Results of the library decoders.
inline constexpr int kStreamOk = 0;
inline constexpr int kStreamBadData = 1;      // damaged, or the data ended inside the stream
inline constexpr int kStreamNoMemory = 3;     // more memory than allowed, or none to be had
inline constexpr int kStreamWriteFailed = 4;  // the sink refused the output

// Decodes an entry of method 12 (BZip2), 14 (LZMA with ZIP's properties
// header), 95 (XZ), or 93 and 20 (Zstandard). `size` is the entry's
// declared size and `flags` its general-purpose flags: an LZMA entry ends
// at its end marker when bit 1 says it has one, and at `size` otherwise.
int DecodeStream(uint16_t method, ByteSource& in, ByteSink& out, uint64_t size, uint16_t flags = 0);

// What the reading side knows of a compression method: its name, and the
// highest "version needed to extract" with which its entries are read (0
// when the method is not decoded: its entries are refused).
struct MethodSupport {
    const char* name;
    uint16_t version;
};
MethodSupport DescribeMethod(uint16_t method);

}  // namespace kx::zip
