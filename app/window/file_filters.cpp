/*
 * Rewrites file dialog filters so that their patterns match names in either case, while the titles
 * stay readable.
 */
#include "app/window/file_filters.h"

#include <cctype>

namespace kx::app {

std::string CaseInsensitiveFilters(std::string_view filters) {
    std::string out;
    bool pattern = false;  // fields alternate: title, patterns, title, ...
    for (char c : filters) {
        // std::isalpha is undefined for negative values, which a plain char may hold.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '|') {
            pattern = !pattern;
            out += c;
        } else if (pattern && std::isalpha(u)) {
            // Each letter becomes a two-letter set: "*.zip" turns into "*.[zZ][iI][pP]".
            out += '[';
            out += char(std::tolower(u));
            out += char(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

// All Files uses "*", which also matches names without a dot.
std::string OpenDialogFilters() {
    return CaseInsensitiveFilters(
        "ZIP Archives (*.zip)|*.zip|Kestrix Encrypted Files (*.kxe)|*.kxe|All Files (*.*)|*|"
        "Executables (*.exe)|*.exe|Text Files (*.txt;*.html;*.htm)|*.txt;*.html;*.htm|"
        "Word Documents(*.doc;*.wpd)|*.doc;*.wpd");
}

}  // namespace kx::app
