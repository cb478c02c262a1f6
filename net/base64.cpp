/*
 * Converts bytes to base64 text and back, carrying each group of three bytes or four characters
 * through one 24-bit value. Value must stay the inverse of kAlphabet. Decoding accepts just the
 * text that encoding would produce, so the same bytes never have two accepted spellings.
 */
#include "net/base64.h"

namespace kx {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string Base64Encode(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    for (size_t i = 0; i < size; i += 3) {
        unsigned v = p[i] << 16;
        if (i + 1 < size) v |= p[i + 1] << 8;
        if (i + 2 < size) v |= p[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < size ? kAlphabet[v >> 6 & 63] : '=';
        out += i + 2 < size ? kAlphabet[v & 63] : '=';
    }
    return out;
}

std::optional<std::vector<unsigned char>> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts in the last group alone; elsewhere Value returns -1 for '=' and the text
        // is refused.
        const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=') return std::nullopt;  // "x=y=" is not padding
        unsigned v = 0;
        for (int k = 0; k < 4 - pad; ++k) {
            const int d = Value(text[i + k]);
            if (d < 0) return std::nullopt;
            v |= unsigned(d) << (18 - 6 * k);
        }
        // Bits beyond the last output byte must be zero: "QQ==" gives 0x410000 and passes, "QR=="
        // gives 0x411000 and is refused.
        if ((pad == 1 && (v & 0xFF)) || (pad == 2 && (v & 0xFFFF))) return std::nullopt;
        out.push_back(v >> 16 & 0xFF);
        if (pad < 2) out.push_back(v >> 8 & 0xFF);
        if (pad < 1) out.push_back(v & 0xFF);
    }
    return out;
}

}  // namespace kx
