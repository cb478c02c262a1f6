// The writer's methods besides Deflate: BZip2 (12), LZMA (14) and
// Zstandard (93) through libbz2, liblzma and libzstd. Each compresses a
// file whole, from the same input as the deflater and into the same
// outputs, and its bytes depend on the data and the level alone, so the
// writer and its compressing threads write the same entry.
#pragma once
#include <cstdint>
#include <string>

#include "zip/deflate.h"

namespace kx::zip {

// The general-purpose flags an entry of `method` carries: LZMA's bit 1,
// the end marker, which liblzma's raw encoder always writes.
uint16_t EncodedMethodFlags(uint16_t method);

// The memory one encoder of `method` at `level` (1-9) may take, for a file
// of any size: LZMA's reaches hundreds of MiB at the top levels,
// Zstandard's about a hundred; 0 for BZip2's few MiB.
uint64_t EncoderMemory(uint16_t method, int level);

// Compresses all of `in` into `out` with `method` at `level` (1-9, mapped
// to each library's own scale; 6 gives each one's usual default). `size`
// is the file's size as found before it was read: LZMA's dictionary is
// no larger than it needs to be. Returns kZipOk, the input's stop code, or
// kZipLogic with `error` set (a library failure, or `out` refused a write).
// `compressed` is the number of bytes written.
int EncodeStream(uint16_t method, int level, uint64_t size, DeflateInput& in, DeflateOutput& out,
                 uint64_t& compressed, std::string& error);

// A small file held whole (no more than kPiecesAbove bytes), compressed
// into `packed`; when that would not make it smaller, `packed` is the file
// itself and `stored` is set: the entry is stored, as the deflater stores
// such a file. Returns as EncodeStream.
int EncodeWhole(uint16_t method, int level, const std::string& data, std::string& packed, bool& stored,
                std::string& error);

}  // namespace kx::zip
