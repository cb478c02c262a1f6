// Code page 437 to UTF-8, UTF-8 checks and the listed form of names.
#include "zip/entry_names.h"

#include "zip/records.h"

namespace kx::zip {
namespace {

// Unicode of CP437's bytes 0x80-0xFF: accented letters, box drawing,
// Greek and mathematical signs.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Handles code points up to 0xFFFF only, as there is no four-byte form; the largest value in
// kCp437High is 0x25A0. For example, 0x20A7 becomes E2 82 A7.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the valid UTF-8 sequence at `i` (shortest form, no surrogates,
// at most U+10FFFF), or 0.
size_t SequenceLength(const std::string& s, size_t i) {
    // Goes through unsigned char, since a plain char may be signed and would then compare as
    // negative for bytes from 0x80 up.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return 1;
    // Lead bytes 0x80-0xC1 give 0: 0x80-0xBF can only continue a sequence, and 0xC0 and 0xC1 could
    // only start overlong forms of ASCII.
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    // The length test must come before the loop below, which reads up to s[i + n - 1].
    if (n == 0 || b > 0xF4 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    unsigned char b1 = byte(i + 1);
    if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b == 0xED && b1 >= 0xA0) return 0;  // surrogates
    if (b == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return n;
}

}  // namespace

// The result may be longer than the input, up to three bytes for each input byte; the reserve is
// only an estimate.
std::string Cp437ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned loop variable keeps the table index within 0-127.
    for (unsigned char c : bytes) AppendUtf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
    return out;
}

bool IsAscii(const std::string& bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80) return false;
    return true;
}

bool IsValidUtf8(const std::string& bytes) {
    if (IsAscii(bytes)) return true;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Changes `name` in place. Bytes from other hosts stay unchecked, so the result may still be
// invalid UTF-8, which DisplayName copes with.
void NameFromArchive(std::string& name, uint16_t flags, uint8_t host) {
    if ((flags & kFlagUtf8) || IsAscii(name)) return;
    if (host == kHostFat || host == kHostNtfs || host == kHostVfat) name = Cp437ToUtf8(name);
}

std::string DisplayName(const std::string& name) {
    if (IsValidUtf8(name)) return name;
    std::string out;
    for (size_t i = 0; i < name.size();) {
        size_t n = SequenceLength(name, i);
        if (n == 0) {
            // Only one byte is skipped, so that decoding can resume at the very next one. The
            // bytes E2 82 41 therefore list as two U+FFFD followed by "A".
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        } else {
            out.append(name, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace kx::zip
