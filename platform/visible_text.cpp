/*
 * Rewrites text so that control characters and direction overrides appear as visible escapes while
 * other characters pass through. Show walks the bytes once, handling ASCII itself and handing
 * bytes from 0x80 up to DecodeUtf8 to learn whether they form one character. The two public
 * functions differ only in whether line breaks survive.
 */
#include "platform/visible_text.h"

#include <cstdint>
#include <cstdio>

namespace kx::platform {

namespace {

// The length of a well-formed UTF-8 sequence at s[i] and its code point, or 0.
size_t DecodeUtf8(std::string_view s, size_t i, uint32_t* cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // The test above gives 3 for lead bytes from 0xF5 up, which no UTF-8 sequence starts with, so
    // they are reset here.
    if (c >= 0xF5) n = 0;
    if (n == 0 || i + n > s.size()) return 0;
    // The shift leaves the lead byte's payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07
    // for four. E2 82 AC starts as 2 and becomes 0x82, then 0x20AC.
    uint32_t v = c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

bool IsBidiControl(uint32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

std::string Show(std::string_view text, bool lines) {
    std::string out;
    out.reserve(text.size());
    char buf[16];
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A carriage return without a line feed after it matches neither line-break case and is
        // escaped as ^M.
        if (lines && c == '\n') {
            out += '\n';
            ++i;
        } else if (lines && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\n';
            i += 2;
        } else if (c < 0x20 || c == 0x7F) {
            out += '^';
            // Adding 64 gives the caret letter: escape, 27, becomes 91, which is "[".
            out += c == 0x7F ? '?' : static_cast<char>(c + 64);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            uint32_t cp = 0;
            size_t n = DecodeUtf8(text, i, &cp);
            if (n == 0) {
                // Stray bytes from 0xA0 up are copied raw, so the result need not be valid UTF-8.
                // Moving on by one byte lets decoding resume at the next character.
                if (c <= 0x9F) {
                    std::snprintf(buf, sizeof buf, "<%02X>", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
                ++i;
            } else if (cp <= 0x9F || IsBidiControl(cp)) {
                std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(cp));
                out += buf;
                i += n;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
        }
    }
    return out;
}

}  // namespace

std::string VisibleText(std::string_view text) { return Show(text, false); }

std::string VisibleLines(std::string_view text) { return Show(text, true); }

}  // namespace kx::platform
