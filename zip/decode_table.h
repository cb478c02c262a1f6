// Decoding tables for canonical prefix codes read least significant bit
// first (Deflate's Huffman codes; Implode's Shannon-Fano codes, which are
// the same codes with every bit inverted). A main table indexed by the next
// `main_bits` input bits, with subtables for longer codes.
//
// Entry layout (32 bits):
//   bits 0-7    bits of input the code takes (the whole code length, also in
//               subtable entries, so a lookup consumes once), plus what the
//               symbol's entry holds there: Inflate puts its extra-bit count
//               there, so one shift consumes the code and its extra bits
//   bits 8-11   with `length_at_8`, the code length alone (Inflate: its
//               extra bits follow it); for a subtable link, the subtable's
//               index width
//   bits 12-15  kEntryLiteral, kEntryEndOfBlock, kEntrySubtable, kEntryInvalid
//   bits 16-31  the value: literal, base length or distance, symbol, or
//               for a link the subtable's first index
#pragma once
#include <cstdint>

namespace kx::zip {

constexpr uint32_t kEntryLiteral = 1u << 12;
constexpr uint32_t kEntryEndOfBlock = 1u << 13;
constexpr uint32_t kEntrySubtable = 1u << 14;
constexpr uint32_t kEntryInvalid = 1u << 15;
constexpr uint32_t kEntryExceptional = kEntryEndOfBlock | kEntrySubtable | kEntryInvalid;

constexpr uint32_t MakeEntry(uint32_t value, uint32_t extra, uint32_t flags) {
    return value << 16 | extra << 8 | flags;
}

// BuildDecodeTable results.
inline constexpr int kTableComplete = 0;
inline constexpr int kTableIncomplete = 1;     // built; unused codes decode as kEntryInvalid (also an empty code)
inline constexpr int kTableOversubscribed = 2;
inline constexpr int kTableTooBig = 3;         // more entries than `capacity`

// `lengths[i]` is symbol i's code length (0 = unused, at most `max_length`
// <= 16); `symbol_entries[i]` its entry, to which the code length is added
// (with `length_at_8`, also at bit 8; then at most 15). Fills `table`,
// which holds `capacity` entries.
int BuildDecodeTable(const uint8_t* lengths, unsigned count, const uint32_t* symbol_entries, unsigned main_bits,
                     uint32_t* table, unsigned capacity, unsigned max_length = 15, bool length_at_8 = false);

// Looks up the entry for the next input bits (the low bits of `bits`).
inline uint32_t LookupEntry(const uint32_t* table, unsigned main_bits, uint64_t bits) {
    uint32_t e = table[bits & ((1u << main_bits) - 1)];
    if (e & kEntrySubtable)
        e = table[(e >> 16) + ((bits >> main_bits) & ((1u << ((e >> 8) & 0xf)) - 1))];
    return e;
}

}  // namespace kx::zip
