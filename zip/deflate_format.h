// The Deflate format (RFC 1951): symbol counts, the length and distance
// tables, the code-length order and the fixed codes. One copy for both
// directions: Inflate (inflate.cpp) and Deflate (deflate.cpp).
#pragma once
#include <cstdint>

namespace kx::zip::deflate_format {

// ---- sizes of the window and matches ---------------------------------------
inline constexpr unsigned kWindowSize = 32768;  // the farthest a distance reaches back
inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kMaxMatch = 258;
inline constexpr unsigned kMaxStoredBlock = 65535;  // bytes in one stored block

// ---- the literal/length alphabet -------------------------------------------
inline constexpr unsigned kLiterals = 256;      // symbols 0-255 are literal bytes
inline constexpr unsigned kEndOfBlock = 256;
inline constexpr unsigned kFirstLengthSymbol = 257;
inline constexpr unsigned kLengthCodes = 29;    // symbols 257-285
inline constexpr unsigned kLitLenCodes = kFirstLengthSymbol + kLengthCodes;  // 286 usable symbols
inline constexpr unsigned kLitLenSymbols = 288;  // with 286 and 287, which only the fixed code has

// ---- the distance alphabet -------------------------------------------------
inline constexpr unsigned kDistanceCodes = 30;    // usable distance symbols
inline constexpr unsigned kDistanceSymbols = 32;  // with 30 and 31, never valid in data

// ---- the code-length (precode) alphabet of dynamic blocks ------------------
inline constexpr unsigned kPrecodeSymbols = 19;
inline constexpr unsigned kMinPrecodes = 4;       // HCLEN counts from 4
inline constexpr unsigned kRepeatPrevious = 16;   // repeat the previous length 3-6 times
inline constexpr unsigned kRepeatZero = 17;       // 3-10 zero lengths
inline constexpr unsigned kRepeatZeroLong = 18;   // 11-138 zero lengths
inline constexpr unsigned kMaxCodeBits = 15;      // longest literal/length or distance code
inline constexpr unsigned kMaxPrecodeBits = 7;    // longest code-length code

// Block header: 3 bits (last-block flag, 2-bit type), then for dynamic
// blocks HLIT (5 bits, + 257), HDIST (5 bits, + 1) and HCLEN (4 bits, + 4).
inline constexpr unsigned kBlockHeaderBits = 3;
inline constexpr unsigned kBlockStored = 0;
inline constexpr unsigned kBlockFixed = 1;
inline constexpr unsigned kBlockDynamic = 2;
inline constexpr unsigned kHlitBits = 5;
inline constexpr unsigned kHdistBits = 5;
inline constexpr unsigned kHclenBits = 4;
inline constexpr unsigned kPrecodeLengthBits = 3;

// Base length and extra bits of length symbols 257-285.
inline constexpr uint16_t kLengthBase[kLengthCodes] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtraBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distance and extra bits of distance symbols 0-29.
inline constexpr uint16_t kDistanceBase[kDistanceCodes] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistanceExtraBits[kDistanceCodes] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,
                                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Extra bits of the code-length symbols (only the three repeat codes have any).
inline constexpr uint8_t kPrecodeExtraBits[kPrecodeSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which a dynamic block stores the code-length code's lengths.
inline constexpr uint8_t kPrecodeOrder[kPrecodeSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                                           11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---- Deflate64 (ZIP method 9): the same stream with a 64 KiB window -------
// Length symbol 285 is 3 plus 16 extra bits (3-65538), and distance symbols
// 30 and 31 reach 32769-65536 with 14 extra bits each; the rest is Deflate.
inline constexpr unsigned kWindowSize64 = 65536;
inline constexpr unsigned kMaxMatch64 = 65538;
inline constexpr uint16_t kLongLengthBase64 = 3;
inline constexpr uint8_t kLongLengthExtraBits64 = 16;
inline constexpr unsigned kDistanceCodes64 = 32;
inline constexpr uint16_t kFarDistanceBase64[2] = {32769, 49153};
inline constexpr uint8_t kFarDistanceExtraBits64 = 14;

// The fixed code's lengths: 8 bits for 0-143, 9 for 144-255, 7 for 256-279,
// 8 for 280-287; every distance 5 bits.
constexpr uint8_t FixedLitLenLength(unsigned symbol) {
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}
inline constexpr uint8_t kFixedDistanceLength = 5;

}  // namespace kx::zip::deflate_format
