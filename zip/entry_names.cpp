// Code page 437 to UTF-8, UTF-8 checks, the listed form of names, and the
// names the writer stores and compares.
#include "zip/entry_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "zip/host_files.h"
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

// Three bytes are the longest form needed, because the callers' code points are ASCII or 16-bit
// table entries. For example, 0x20A7 takes the last branch and gives E2 82 A7.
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
size_t SequenceLength(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return 1;
    // Lead bytes 0x80-0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong
    // forms, so they all give 0.
    size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    // The size test has to come before the loop, which reads up to byte i + n - 1 without checking
    // again.
    if (n == 0 || b > 0xF4 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // At least two bytes are known to be present here, since one-byte sequences returned earlier.
    // The second byte alone settles the four range limits below.
    unsigned char b1 = byte(i + 1);
    if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b == 0xED && b1 >= 0xA0) return 0;  // surrogates
    if (b == 0xF0 && b1 < 0x90) return 0;  // overlong
    if (b == 0xF4 && b1 >= 0x90) return 0;  // past U+10FFFF
    return n;
}

// One component of a name in DOS form: upper case, 8.3, no spaces or ':'.
std::string DosComponent(const std::string& part) {
    std::string clean;
    for (char c : part)
        if (c != ' ' && c != ':') clean += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The base ends at the first dot and the extension starts after the last, so what lies between
    // is dropped: "archive.tar.gz" becomes "ARCHIVE.GZ". Without a dot, substr(0, npos) takes the
    // whole text as the base.
    size_t dot = clean.find('.');
    std::string base = clean.substr(0, dot), ext;
    if (dot != std::string::npos) {
        size_t last = clean.rfind('.');
        ext = clean.substr(last + 1);
    }
    // The minimum keeps resize from padding a short part with NUL characters.
    base.resize(std::min<size_t>(base.size(), 8));
    ext.resize(std::min<size_t>(ext.size(), 3));
    return ext.empty() ? base : base + "." + ext;
}

}  // namespace

std::string Cp437ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    // The loop variable is unsigned, so the table index stays within 0 to 127. Byte 0x82 reads
    // index 2, 0x00E9, and is written as C3 A9.
    for (unsigned char c : bytes) AppendUtf8(out, c < 0x80 ? c : kCp437High[c - 0x80]);
    return out;
}

bool IsAscii(std::string_view bytes) {
    for (unsigned char c : bytes)
        if (c >= 0x80) return false;
    return true;
}

// An empty name is valid. Each step advances by 1 to 4 bytes, so the loop ends.
bool IsValidUtf8(std::string_view bytes) {
    if (IsAscii(bytes)) return true;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Run this once per name: the flags are not changed, so a second call would take the converted
// UTF-8 bytes for code page 437 and convert them again.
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
            out += "\xEF\xBF\xBD";  // U+FFFD
            // Only one byte is skipped, so a valid character right after a bad byte is still
            // found. A name ending in the cut sequence E2 82 shows two replacement characters.
            ++i;
        } else {
            out.append(name, i, n);
            i += n;
        }
    }
    return out;
}

std::string StoredName(std::string path, bool junk_paths, bool dos_names) {
    // The drive goes first, so that the separator behind it becomes a leading one and is stripped
    // below: "C:\docs\a.txt" ends as "docs/a.txt".
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') path.erase(0, 2);
    std::replace(path.begin(), path.end(), '\\', '/');
    size_t start = path.find_first_not_of('/');
    path.erase(0, start == std::string::npos ? path.size() : start);
    // "./" has no meaning inside an archive (a shell habit on this platform).
    while (path.compare(0, 2, "./") == 0) {
        path.erase(0, 2);
        // Removing "./" can expose more slashes, as in ".//a", so they are stripped again before
        // the next test.
        start = path.find_first_not_of('/');
        path.erase(0, start == std::string::npos ? path.size() : start);
    }
    if (path == ".") path.clear();
    if (junk_paths) {
        // A path that ends in '/' becomes empty here, because nothing follows its last slash.
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) path.erase(0, slash + 1);
    }
    if (dos_names) {
        // Remembered now because the loop below drops empty parts, and with them the final slash.
        bool folder = !path.empty() && path.back() == '/';
        std::string out, part;
        size_t i = 0;
        while (i <= path.size()) {
            size_t slash = path.find('/', i);
            if (slash == std::string::npos) slash = path.size();
            part = path.substr(i, slash - i);
            // Skipping empty parts merges doubled slashes: "a//b.html" becomes "A/B.HTM".
            if (!part.empty()) out += (out.empty() ? "" : "/") + DosComponent(part);
            i = slash + 1;
        }
        path = out + (folder && !out.empty() ? "/" : "");
    }
    return path;
}

std::string WithoutParentFolders(const std::string& name) {
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        size_t slash = name.find('/', i);
        // The part includes its slash, so a dropped ".." takes its separator along: "../a/../b"
        // becomes "a/b".
        size_t end = slash == std::string::npos ? name.size() : slash + 1;
        std::string_view part(name.data() + i, end - i);
        if (part != ".." && part != "../") out.append(part);
        i = end;
    }
    return out;
}

// Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole. '/' passes too, so
// ExtractedPath handles it before calling here.
char ExtractedNameChar(unsigned char c) {
    switch (c) {
        case '"': case '*': case ':': case '<': case '>': case '?': case '|':
            return '_';
        default:
            return c >= 0x20 ? static_cast<char>(c) : 0;
    }
}

std::string ExtractedPath(const std::string& entry_name) {
    std::string out;
    // Start of the last component, measured in `out` because dropped characters make positions in
    // `entry_name` differ.
    size_t leaf = 0;
    for (unsigned char c : entry_name) {
        if (c == '/') {
            out += '/';
            leaf = out.size();
        } else if (char m = ExtractedNameChar(c)) {
            out += m;
        }
    }
    // Only a semicolon in the last component counts, so "dir;1/file" is kept while "A.TXT;12"
    // becomes "A.TXT". A bare final ';' is cut as well, since no non-digit follows it.
    const size_t semicolon = out.rfind(';');
    if (semicolon != std::string::npos && semicolon >= leaf &&
        out.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
        out.resize(semicolon);
    return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The casts keep bytes from 0x80 up non-negative, as tolower requires, and make them sort
        // by unsigned value. Folding to lower case puts '_' before the letters.
        int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter sorts first.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::string FileSystemName(const std::string& stored) {
    // An exact match wins over the 8.3 form. The shortened name returned at the end is not
    // checked, so a caller must be ready for it not to exist.
    if (PathExists(stored)) return stored;
    std::string name = stored;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') name.erase(0, 2);
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    std::string out;
    size_t i = 0;
    while (i <= name.size()) {
        size_t slash = name.find('/', i);
        bool last = slash == std::string::npos;
        std::string part = name.substr(i, (last ? name.size() : slash) - i);
        // Unlike DosComponent, this splits at the last dot and keeps the case of letters.
        size_t dot = part.rfind('.');
        std::string base = part.substr(0, dot), ext = dot == std::string::npos ? "" : part.substr(dot + 1);
        base.resize(std::min<size_t>(base.size(), 8));
        ext.resize(std::min<size_t>(ext.size(), 3));
        std::string comp = dot == std::string::npos ? base : base + "." + ext;
        for (size_t k = 0; k < comp.size(); ++k) {
            char& c = comp[k];
            // Only the dot between base and extension survives: "archive.tar.gz" is cut to
            // "archive." and "gz", then becomes "archive_.gz". The replacement keeps the length,
            // so base.size() still marks that dot. strchr also matches the terminator, so a NUL
            // becomes '_'.
            if ((c == '.' && k != base.size()) || std::strchr(":;,=+\"[]<>| \t", c)) c = '_';
        }
        out += comp;
        // The test follows the append, so a name ending in '/' adds an empty last part and keeps
        // its slash.
        if (last) break;
        out += '/';
        i = slash + 1;
    }
    return out;
}

}  // namespace kx::zip
