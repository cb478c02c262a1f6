// Canonical code tables: codes are assigned in order of length, then
// symbol, and stored bit-reversed because the stream is read from the
// least significant bit.
#include "zip/decode_table.h"

#include <array>
#include <cstring>

namespace kx::zip {
namespace {

constexpr std::array<uint8_t, 256> MakeByteReversal() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
        t[i] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kByteReversal = MakeByteReversal();

// The low `length` (<= 16) bits of `code`, in reverse order.
uint32_t ReverseBits(uint32_t code, unsigned length) {
    uint32_t r16 = static_cast<uint32_t>(kByteReversal[code & 0xff]) << 8 | kByteReversal[(code >> 8) & 0xff];
    return r16 >> (16 - length);
}

}  // namespace

int BuildDecodeTable(const uint8_t* lengths, unsigned count, const uint32_t* symbol_entries, unsigned main_bits,
                     uint32_t* table, unsigned capacity, unsigned max_length, bool length_at_8) {
    constexpr unsigned kMaxLength = 16;
    unsigned counts[kMaxLength + 1] = {};
    if (length_at_8 && max_length > 15) return kTableTooBig;
    for (unsigned i = 0; i < count; ++i) {
        if (lengths[i] > max_length) return kTableOversubscribed;
        ++counts[lengths[i]];
    }
    counts[0] = 0;

    // Over-subscribed when some length has more codes than the space left.
    int32_t space = 1;
    for (unsigned len = 1; len <= kMaxLength; ++len) {
        space = space * 2 - static_cast<int32_t>(counts[len]);
        if (space < 0) return kTableOversubscribed;
    }
    const bool complete = space == 0;

    const unsigned main_size = 1u << main_bits;
    if (main_size > capacity) return kTableTooBig;
    // The main table grows by doubling: table[0, 1 << filled) holds every
    // code of up to `filled` bits, each as often as it repeats there, so a
    // copy of it makes the next size, where each code one bit longer has
    // one entry. Gaps of an incomplete code stay marked invalid.
    unsigned filled = 0;
    table[0] = kEntryInvalid | main_bits;
    auto grow_to = [&](unsigned bits) {
        for (; filled < bits; ++filled) std::memcpy(table + (1u << filled), table, sizeof *table << filled);
    };

    // Symbols sorted by length, then value.
    uint16_t offsets[kMaxLength + 2] = {};
    for (unsigned len = 1; len <= kMaxLength; ++len) offsets[len + 1] = offsets[len] + counts[len];
    uint16_t sorted[320];
    if (count > 320) return kTableTooBig;
    for (unsigned i = 0; i < count; ++i)
        if (lengths[i]) sorted[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
    unsigned total = offsets[kMaxLength + 1];

    unsigned remaining[kMaxLength + 1];
    for (unsigned len = 0; len <= kMaxLength; ++len) remaining[len] = counts[len];

    uint32_t code = 0;       // next canonical code, most significant bit first
    unsigned code_len = 1;
    unsigned next_free = main_size;
    uint32_t sub_prefix = ~0u;
    unsigned sub_start = 0, sub_bits = 0;
    for (unsigned k = 0; k < total; ++k) {
        unsigned sym = sorted[k];
        unsigned len = lengths[sym];
        while (code_len < len) {
            code <<= 1;
            ++code_len;
        }
        uint32_t rev = ReverseBits(code, len);
        uint32_t entry = symbol_entries[sym] + (length_at_8 ? len * 0x101 : len);
        if (len <= main_bits) {
            grow_to(len);
            table[rev] = entry;
        } else {
            grow_to(main_bits);
            uint32_t prefix = rev & (main_size - 1);
            if (prefix != sub_prefix) {
                // A new subtable, wide enough for the codes that share this prefix.
                sub_prefix = prefix;
                sub_bits = len - main_bits;
                int32_t room = 1 << sub_bits;
                while (main_bits + sub_bits < kMaxLength) {
                    room -= static_cast<int32_t>(remaining[main_bits + sub_bits]);
                    if (room <= 0) break;
                    ++sub_bits;
                    room *= 2;
                }
                sub_start = next_free;
                next_free += 1u << sub_bits;
                if (next_free > capacity || sub_start > 0xffff) return kTableTooBig;
                if (!complete)
                    for (unsigned i = sub_start; i < next_free; ++i) table[i] = kEntryInvalid | (main_bits + sub_bits);
                table[prefix] = MakeEntry(sub_start, sub_bits, kEntrySubtable) | main_bits;
            }
            uint32_t sub_index = rev >> main_bits;
            unsigned step = 1u << (len - main_bits);
            for (uint32_t i = sub_index; i < (1u << sub_bits); i += step) table[sub_start + i] = entry;
        }
        --remaining[len];
        ++code;
    }
    grow_to(main_bits);
    return complete ? kTableComplete : kTableIncomplete;
}

}  // namespace kx::zip
