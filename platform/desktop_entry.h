// Writing values of freedesktop desktop entries (launchers, shortcuts and
// the file managers' entries): the string escapes of a value, and the
// quoting of one argument of an Exec line.
#pragma once

#include <string>

namespace kx::platform {

// A value as written in the file: backslash and control characters escaped,
// a leading blank kept.
inline std::string EscapeDesktopValue(const std::string& v) {
    std::string out;
    for (char c : v) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    if (!out.empty() && out[0] == ' ') out.replace(0, 1, "\\s");
    return out;
}

// One Exec argument as the desktop entry rules read it: as it stands when it
// holds none of the reserved characters (launchers are also run by tools
// that split the line themselves), else in double quotes with the
// characters reserved there escaped; "%" is doubled so it is no field code
// (before value escaping).
inline std::string QuoteExecArgument(const std::string& a) {
    static constexpr char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    const bool quote = a.empty() || a.find_first_of(kReserved) != std::string::npos;
    if (quote) out += '"';
    for (char c : a) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

}  // namespace kx::platform
