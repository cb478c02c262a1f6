#include "app/operation/last_output_logic.h"

#include <cctype>
#include <initializer_list>

namespace kx::app {

// Appends `s` to `out` with CR LF line ends; `out` gains no temporary, as
// this runs for every engine message. The text between line ends goes in
// whole.
static void AppendCrLf(std::string& out, std::string_view s) {
    const size_t start = out.size();
    for (size_t i = 0; i < s.size(); ++i) {
        size_t end = i;
        while (end < s.size() && s[end] != '\r' && s[end] != '\n') ++end;
        out.append(s.data() + i, end - i);
        if (end == s.size()) break;
        i = end;
        const bool nextLf = i + 1 < s.size() && s[i + 1] == '\n';
        if (s[i] == '\r') {
            if (i > 0 && s[i - 1] == '\n' && nextLf) continue;  // "\n\r\n"
            out += nextLf ? "\r" : "\r\n";
        } else {
            out += (out.size() > start && out.back() == '\r') ? "\n" : "\r\n";
        }
    }
}

std::string ToCrLf(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    AppendCrLf(out, s);
    return out;
}

void LastOutputText::Append(std::string_view message) {
    AppendCrLf(text_, message);
    ++count_;
    if (text_.size() > kLimit) {
        size_t lf = text_.find('\n', kCutFrom);
        if (lf != std::string::npos) text_.erase(0, lf + 1);
    }
}

// The entry name of a progress message: after the first ":", after the last
// "/" within that, leading blanks skipped; the whole text when that is empty.
static std::string_view MessageName(std::string_view text) {
    std::string_view rest = text;
    size_t colon = text.find(':');
    if (colon != std::string_view::npos) rest = text.substr(colon + 1);
    size_t slash = rest.rfind('/');
    if (slash != std::string_view::npos) rest = rest.substr(slash + 1);
    size_t b = rest.find_first_not_of(' ');
    rest = b == std::string_view::npos ? std::string_view() : rest.substr(b);
    if (rest.empty()) rest = text;
    size_t e = rest.find_last_not_of(" \t\r\n");
    return rest.substr(0, e == std::string_view::npos ? 0 : e + 1);
}

static std::string_view FirstWord(std::string_view text) {
    size_t b = 0;
    while (b < text.size() && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    if (b == text.size() || !std::isgraph(static_cast<unsigned char>(text[b]))) return {};
    return text.substr(b);
}

static bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

MessageWord ReadUnzipMessage(std::string_view text) {
    std::string_view w = FirstWord(text);
    MessageWord m;
    // "exploding" for imploded entries, "expanding" for the methods decoded
    // through their libraries (BZip2, LZMA, XZ, Zstandard): each writes a file.
    for (std::string_view p : {"extract", "unreduc", "unshrink", "inflat", "explod", "expand"})
        if (StartsWith(w, p)) m.kind = MessageKind::Extracted;
    if (StartsWith(w, "testing")) m.kind = MessageKind::Tested;
    if (m.kind != MessageKind::Other) m.name = MessageName(text);
    return m;
}

MessageWord ReadZipMessage(std::string_view text) {
    std::string_view w = FirstWord(text);
    MessageWord m;
    for (std::string_view p : {"adding", "updating", "copying"})
        if (StartsWith(w, p)) m.kind = MessageKind::Added;
    if (StartsWith(w, "deleting")) m.kind = MessageKind::Deleted;
    if (m.kind != MessageKind::Other) m.name = MessageName(text);
    return m;
}

}  // namespace kx::app
