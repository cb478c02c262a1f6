// The reading side's message sink: every text goes to the caller's print
// callback with the print handle.
#include <cstdio>

#include "zip/reader_state.h"

namespace kx::zip {

const char kBinaryModeAdvice[] =
    "  (please check that the zipfile was transferred or created in binary\n"
    "  mode, not as text)\n";

void SendRaw(ReaderState& reader, const char* text, size_t length) {
    if (!reader.options.print) return;
    std::string copy(text, length);  // the callback may write a zero after the text
    reader.options.print(reader.options.print_handle, static_cast<unsigned>(length), copy.data());
}

void Message(ReaderState& reader, unsigned flags, const char* format, ...) {
    if (flags & kMsgDrop) return;
    va_list args;
    va_start(args, format);
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (n < 0) {
        va_end(args);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    // The error and normal streams both end at the print callback.
    if ((flags & kMsgNewline) && (text.empty() || text.back() != '\n')) text += '\n';
    if (!reader.options.print) return;
    reader.options.print(reader.options.print_handle, static_cast<unsigned>(text.size()), text.data());
}

std::string Printable(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20) {
            out += '^';
            out += static_cast<char>(c + 64);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace kx::zip
