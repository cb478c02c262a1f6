// Launcher files carry two levels of quoting: Exec arguments are quoted as
// the desktop entry rules say ("\"", "`", "$" and "\" escaped inside double
// quotes, "%" doubled), and every value is then escaped as a desktop-entry
// string ("\\", "\n", "\t", "\r", "\s").
#include "platform/shortcuts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/desktop_entry.h"
#include "platform/desktop_integration.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kx::platform {

namespace {

// Works in a single pass, so an escaped backslash is used up before the next character is looked
// at: the three characters \\n give a backslash and an n, not a line feed. A backslash at the very
// end is kept, and an unknown escape yields just its second character.
std::string UnescapeValue(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char e = v[++i];
        switch (e) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += e;
        }
    }
    return out;
}


// Undoes the quoting of an Exec line and must get the value after UnescapeValue, which removes the
// outer layer. in_arg records that an argument has begun even while cur is empty, so "" survives
// as an empty argument. For example, "/opt/my app" 50%% gives /opt/my app and 50%.
std::vector<std::string> SplitExec(const std::string& exec) {
    std::vector<std::string> out;
    std::string cur;
    bool in_arg = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (c == '%' && i + 1 < exec.size()) {
            if (exec[i + 1] == '%') cur += '%';  // field codes (%f, %u ...) are dropped
            ++i;
            in_arg = true;
        } else if (quoted && c == '\\' && i + 1 < exec.size()) {
            cur += exec[++i];
        } else if (c == '"') {
            quoted = !quoted;
            in_arg = true;
        } else if (c == ' ' && !quoted) {
            if (in_arg) out.push_back(cur);
            cur.clear();
            in_arg = false;
        } else {
            cur += c;
            in_arg = true;
        }
    }
    if (in_arg) out.push_back(cur);
    return out;
}

std::string FileUrl(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // The byte must be unsigned: 0xC3 gives the indexes 12 and 3, hence %C3, where a negative char
    // would index outside the table.
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool PathFromFileUrl(const std::string& url, std::string& path) {
    if (url.compare(0, 7, "file://") != 0) return false;
    size_t start = url.find('/', 7);
    if (start == std::string::npos) return false;
    path.clear();
    for (size_t i = start; i < url.size(); ++i) {
        int h = 0, l = 0;
        // An incomplete or non-hexadecimal escape is copied as it stands: %2 at the end stays %2,
        // while %41 becomes 4 * 16 + 1 = 65, the letter A.
        if (url[i] == '%' && i + 2 < url.size() && (h = HexDigit(url[i + 1])) >= 0 && (l = HexDigit(url[i + 2])) >= 0) {
            path += char(h * 16 + l);
            i += 2;
        } else {
            path += url[i];
        }
    }
    return true;
}

}  // namespace

std::string ShortcutFilePath(const std::string& shortcut_path) {
    if (EndsWithNoCase(shortcut_path, ".lnk")) return shortcut_path.substr(0, shortcut_path.size() - 4) + ".desktop";
    return shortcut_path;
}

bool IsShortcutPath(const std::string& path) {
    return EndsWithNoCase(path, ".desktop") || EndsWithNoCase(path, ".lnk");
}

int CreateShortcut(const std::string& target, const std::string& shortcut_path, const std::string& description,
                   const std::string& arguments, const std::string& folder, const ShortcutLook& look) {
    if (target.empty() || shortcut_path.empty()) return -1;
    struct stat st;
    // Only a regular file with execute permission counts as a program; a missing target, a folder
    // or a plain document takes the Link or xdg-open form.
    bool program = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(target.c_str(), X_OK) == 0;
    std::ostringstream out;
    out << "[Desktop Entry]\n";
    out << "Version=1.0\n";
    out << "Name="
        << EscapeDesktopValue(description.empty() ? target.substr(target.find_last_of('/') + 1) : description)
        << "\n";
    if (program || look.menu_entry) {
        std::string exec = program ? QuoteExecArgument(target) : "xdg-open " + QuoteExecArgument(target);
        // Arguments and the working folder are written only for Application entries; a Link entry
        // drops them.
        for (const std::string& a : SplitArguments(arguments)) exec += " " + QuoteExecArgument(a);
        out << "Type=Application\n";
        // Each argument is quoted first and the whole value escaped second; ResolveShortcut
        // removes the two layers in reverse.
        out << "Exec=" << EscapeDesktopValue(exec) << "\n";
        if (!folder.empty()) out << "Path=" << EscapeDesktopValue(folder) << "\n";
    } else {
        out << "Type=Link\n";
        out << "URL=" << EscapeDesktopValue(FileUrl(target)) << "\n";
    }
    if (!look.icon.empty()) out << "Icon=" << EscapeDesktopValue(look.icon) << "\n";
    if (!look.categories.empty()) out << "Categories=" << EscapeDesktopValue(look.categories) << "\n";
    out << kOwnMarker << "=true\n";
    std::string file = ShortcutFilePath(shortcut_path);
    // The temporary file lies beside the final one, so rename stays within one directory and
    // replaces an existing launcher in one step, without readers seeing a half-written file.
    std::string tmp = file + ".new";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return -1;
        f << out.str();
        // Flushing here brings write errors such as a full disk to light while the old launcher is
        // still in place.
        if (!f.flush()) {
            ::unlink(tmp.c_str());
            return -1;
        }
    }
    // File managers run only launchers marked executable.
    if (::chmod(tmp.c_str(), 0755) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// target is left unchanged whenever the result is false, and arguments is written only for an
// Application entry.
bool ResolveShortcut(const std::string& shortcut_path, std::string& target, std::string* arguments) {
    std::ifstream f(ShortcutFilePath(shortcut_path), std::ios::binary);
    if (!f) return false;
    std::string line, type, exec, url;
    bool in_entry = false;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Other groups, such as desktop actions, may have Exec lines of their own, which must
            // not replace the main one.
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        if (!in_entry) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = UnescapeValue(line.substr(eq + 1));
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (key == "Type") type = value;
        else if (key == "Exec") exec = value;
        else if (key == "URL") url = value;
    }
    if (type == "Link") return PathFromFileUrl(url, target);
    if (type != "Application") return false;
    std::vector<std::string> argv = SplitExec(exec);
    if (argv.empty()) return false;
    // A menu entry that opens a document names it after xdg-open.
    if (argv.size() >= 2 && argv[0] == "xdg-open") argv.erase(argv.begin());
    // For xdg-open /a.pdf this is /a.pdf; a launcher that runs xdg-open with nothing after it
    // keeps xdg-open as its target.
    target = argv[0];
    if (arguments) {
        arguments->clear();
        for (size_t i = 1; i < argv.size(); ++i) {
            if (i > 1) *arguments += ' ';
            *arguments += QuoteArgument(argv[i]);
        }
    }
    return true;
}

}  // namespace kx::platform
