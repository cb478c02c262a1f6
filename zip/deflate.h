// Deflate compressor (RFC 1951) for the archive writer.
//
// A hash-chain LZ77 matcher (greedy for levels 1-3, lazy for 4-9) over a
// 64 KiB window, followed by per-block Huffman coding that picks the
// cheapest of stored, fixed-code and dynamic-code blocks. The level table
// is the classic one at levels 2-7; level 1 takes longer matches, levels 8
// and 9 search shorter chains
// (deflate.cpp says why); each level comes out smaller than zlib's.
// All memory is allocated once, when the Deflater is made; compressing a
// file allocates nothing, however large it is.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace kx::zip {

// One row of the level table.
struct DeflateLevel {
    uint16_t good;   // previous match this long: search a quarter of the chain
    uint16_t lazy;   // fast matcher: insert limit; lazy matcher: no lazy search beyond
    uint16_t nice;   // stop searching at a match this long
    uint16_t chain;  // chain entries followed
};
// Indexed by level 1-9 (entry 0 unused).
extern const DeflateLevel kDeflateLevels[10];

// Where the deflater reads its input. Read fills up to `size` bytes into
// `buf` and sets `got`; 0 bytes means the input ended. A non-zero return
// stops the deflater, which returns that code (an abort, for example).
class DeflateInput {
public:
    virtual ~DeflateInput() = default;
    virtual int Read(uint8_t* buf, size_t size, size_t& got) = 0;
};

// Where the compressed bytes go. Write returns false on a write error.
// CanSeek tells whether the caller can rewrite the entry's header later,
// which the store-whole-file fallback needs.
class DeflateOutput {
public:
    virtual ~DeflateOutput() = default;
    virtual bool Write(const uint8_t* data, size_t size) = 0;
    virtual bool CanSeek() const = 0;
};

// Compressed bytes appended to a string. `seekable` tells whether the
// bytes end up where a header can be rewritten (the store-whole fallback).
class StringDeflateOutput : public DeflateOutput {
public:
    StringDeflateOutput(std::string& s, bool seekable) : s_(s), seekable_(seekable) {}
    bool Write(const uint8_t* data, size_t size) override {
        s_.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    bool CanSeek() const override { return seekable_; }

private:
    std::string& s_;
    bool seekable_;
};

// Input read from bytes in memory.
class BufferInput : public DeflateInput {
public:
    BufferInput(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), left_(size) {}
    int Read(uint8_t* buf, size_t size, size_t& got) override {
        got = std::min(size, left_);
        std::memcpy(buf, p_, got);
        p_ += got;
        left_ -= got;
        return 0;
    }

private:
    const uint8_t* p_;
    size_t left_;
};

class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Sets up a new file at `level` (1-9); sets flag bit 2 for levels 1
    // and 2 and bit 1 for levels 8 and 9. Returns kZipOk, or kZipLogic ("bad
    // pack level").
    int Init(int level, uint16_t& flags);
    // Where the text judgement (bit 0) and a stored-whole method (0) go.
    void TreeInit(uint16_t& internal_attributes, uint16_t& method);
    // Compresses until the input ends. Returns kZipOk, kZipLogic on a write
    // error ("write error on zip file"), or the input's stop code;
    // `compressed` is the number of bytes written.
    int Deflate(DeflateInput& in, DeflateOutput& out, uint64_t& compressed);

    // Compresses one piece of a file at the level of the last Init: `data`
    // follows `dict` (at most kPieceDictionary bytes; none for the file's
    // first piece, the only one that judges the text attribute) in the file. The
    // output ends on a byte boundary without a final block. Returns as
    // Deflate.
    int DeflatePiece(const uint8_t* dict, size_t dict_len, const uint8_t* data, size_t len, DeflateOutput& out,
                     uint64_t& compressed);
    // Notes a write error of output around the deflater's own (kZipLogic).
    int WriteFailed();

    // Detail text of the last kZipLogic failure.
    const char* error() const { return error_; }
    // Whether the first block was judged binary (for the "-l" warning).
    bool judged_binary() const { return judged_binary_; }

private:
    int Run(DeflateInput& in, DeflateOutput& out, const uint8_t* dict, size_t dict_len, bool whole_stream,
            uint64_t& compressed);
    struct State;
    std::unique_ptr<State> s_;
    const char* error_ = "";
    bool judged_binary_ = false;
};

// Large files are compressed in pieces of kDeflatePieceSize: each piece on
// its own, with the 32 KiB before it as its dictionary, ending on a byte
// boundary without a final block, so that pieces compressed on several
// cores join into one Deflate stream, which kPiecesEnd (an empty final
// block) ends. The pieces depend on the data alone: one core or many write
// the same bytes, at a cost of about 0.01% in size.
inline constexpr uint64_t kPiecesAbove = 4u << 20;  // files larger than this
inline constexpr size_t kDeflatePieceSize = 1u << 20;
inline constexpr size_t kPieceDictionary = 32768;  // the bytes before a piece that it may refer to
inline constexpr uint8_t kPiecesEnd[2] = {0x03, 0x00};

// Reads the next piece of `in` into `into` (kDeflatePieceSize bytes of
// room); `len` < kDeflatePieceSize means the input ended. Returns the
// input's stop code.
int ReadPiece(DeflateInput& in, uint8_t* into, size_t& len);

// Compresses all of `in` in pieces, one after the other, ended by
// kPiecesEnd (Init first). Returns as Deflate; `compressed` is the number
// of bytes written.
int DeflateInPieces(Deflater& deflater, DeflateInput& in, DeflateOutput& out, uint64_t& compressed);

// Compresses a memory buffer into a string at `level`; `seekable` allows
// the store-whole-file fallback. Returns the Deflate code; `stored_whole`
// tells that the output is the raw input (method 0).
int DeflateBuffer(Deflater& deflater, const void* data, size_t size, int level, std::string& out,
                  bool seekable = false, bool* stored_whole = nullptr);

}  // namespace kx::zip
