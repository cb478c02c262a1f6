// The uninstall script's reader and its removal routine.
//
// Removal does exactly what a line says and nothing more, because the script
// is outside input that decides what goes on a user's machine:
//   - "File:" uses unlink(2), which removes a symbolic link itself (never its
//     target) and refuses folders;
//   - "Dire:" uses rmdir(2), which removes only an empty folder and refuses a
//     symbolic link, even one to a folder;
//   - a key line deletes one key and never a whole root (an empty last
//     component is refused).
// Nothing here walks a tree or deletes recursively.
#include "uninstall/uninstall_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace kx {

namespace {

// True when `line` begins with the five-character `tag`; the rest is its argument.
bool HasTag(const std::string& line, const char* tag) {
    return line.size() >= 5 && line.compare(0, 5, tag) == 0;
}

// Repositions to the start unless a read error is pending.
bool Rewind(std::FILE* script) {
    return !std::ferror(script) && std::fseek(script, 0, SEEK_SET) == 0;
}

// The emulated registry has three hives; the users, current-configuration
// and dynamic-data roots cannot hold keys here, so their lines get a closed
// root key and are passed over like lines for a missing key.
struct KeyTag {
    const char* installation;
    const char* user;
    std::optional<platform::Hive> hive;
};

// In the order of the two-letter root codes CR, CU, LM, US, CC, DD.
constexpr KeyTag kKeyTags[] = {
    {"HKCR:", "UKCR:", platform::Hive::ClassesRoot},
    {"HKCU:", "UKCU:", platform::Hive::CurrentUser},
    {"HKLM:", "UKLM:", platform::Hive::LocalMachine},
    {"HKUS:", "UKUS:", std::nullopt},
    {"HKCC:", "UKCC:", std::nullopt},
    {"HKDD:", "UKDD:", std::nullopt},
};

// Splits "a\b\c" at its backslashes.
std::vector<std::string> SplitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type slash = path.find('\\', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

}  // namespace

std::string ContentSum(const std::string& path) {
    std::string bytes;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "";
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(size_t(st.st_size) + 256);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return "";
        bytes.assign(target.data(), size_t(n));
    } else if (S_ISREG(st.st_mode)) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return "";
        std::ostringstream all;
        all << in.rdbuf();
        bytes = all.str();
    } else {
        return "";
    }
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

bool RemoveTextLine(const std::string& path, const std::string& line) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::string kept, l;
    bool found = false;
    while (std::getline(in, l)) {
        if (l == line || (!l.empty() && l.back() == '\r' && l.substr(0, l.size() - 1) == line)) {
            found = true;
            continue;
        }
        kept += l + "\n";
    }
    in.close();
    if (!found) return true;
    struct stat st;
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    const std::string temp = path + ".kxedit";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << kept;
        if (!out.flush()) {
            ::unlink(temp.c_str());
            return false;
        }
    }
    ::chmod(temp.c_str(), mode);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ReadScriptLine(std::string& line, std::FILE* script) {
    line.clear();
    int c;
    while (line.size() < kScriptLineMax && (c = std::getc(script)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (line.empty()) return false;
    // The line ends at its first CR or LF; a NUL ends it too, as in the
    // C-string buffer the format was made for, so no path can carry one.
    line.resize(std::strcspn(line.c_str(), "\r\n"));
    return true;
}

ScriptEntry InterpretScriptLine(const std::string& line, int set) {
    const bool user = set == kUserSet;
    ScriptEntry e;
    if (line.size() < 5) return e;
    e.path = line.substr(5);
    if (HasTag(line, user ? "UFil:" : "File:")) {
        e.kind = ScriptEntry::kFile;
    } else if (!user && HasTag(line, kOwnFileTag)) {
        // 16 digits, a blank, the path; anything else names nothing.
        if (e.path.size() > 17 && e.path[16] == ' ') {
            e.kind = ScriptEntry::kOwnFile;
            e.detail = e.path.substr(0, 16);
            e.path = e.path.substr(17);
        }
    } else if (!user && HasTag(line, kAddedLineTag)) {
        const size_t tab = e.path.find('\t');
        if (tab != std::string::npos && tab > 0 && tab + 1 < e.path.size()) {
            e.kind = ScriptEntry::kLine;
            e.detail = e.path.substr(0, tab);
            e.path = e.path.substr(tab + 1);
        }
    } else if (HasTag(line, user ? "UDir:" : "Dire:")) {
        e.kind = ScriptEntry::kFolder;
    } else {
        for (const KeyTag& tag : kKeyTags) {
            if (HasTag(line, user ? tag.user : tag.installation)) {
                e.kind = ScriptEntry::kKey;
                e.root = tag.hive ? platform::RegKey::Root(*tag.hive) : platform::RegKey();
                break;
            }
        }
    }
    if (e.kind == ScriptEntry::kNothing) e.path.clear();
    return e;
}

int RemoveScriptEntries(std::FILE* script, int set) {
    std::string line;
    if (std::fseek(script, 0, SEEK_SET) != 0) return 1;
    // Files, then added lines, then folders, then keys in the order listed:
    // one pass each. A file goes before the lines, so that a shared file we
    // made and nobody changed is removed whole rather than emptied.
    for (ScriptEntry::Kind pass : {ScriptEntry::kFile, ScriptEntry::kLine, ScriptEntry::kFolder, ScriptEntry::kKey}) {
        if (pass != ScriptEntry::kFile && !Rewind(script)) return 1;
        while (ReadScriptLine(line, script)) {
            ScriptEntry e = InterpretScriptLine(line, set);
            const ScriptEntry::Kind kind = e.kind == ScriptEntry::kOwnFile ? ScriptEntry::kFile : e.kind;
            if (kind != pass) continue;
            if (e.kind == ScriptEntry::kFile) ::unlink(e.path.c_str());
            else if (e.kind == ScriptEntry::kOwnFile) {
                if (ContentSum(e.path) == e.detail) ::unlink(e.path.c_str());
            } else if (pass == ScriptEntry::kLine) RemoveTextLine(e.path, e.detail);
            else if (pass == ScriptEntry::kFolder) ::rmdir(e.path.c_str());
            else DeleteKeyPath(e.root, e.path);
        }
    }
    return std::ferror(script) ? 1 : 0;
}

int DeleteKeyPath(const platform::RegKey& root, const std::string& path) {
    if (path.empty()) return -99;
    std::string trimmed = path;
    if (trimmed.back() == '\\') trimmed.pop_back();
    std::vector<std::string> parts = SplitKeyPath(trimmed);
    const std::string last = parts.back();
    parts.pop_back();

    if (!root.valid()) return -101;
    platform::RegKey parent = root;
    for (const std::string& name : parts) {
        platform::RegKey child;
        if (platform::RegOpenKey(parent, name, child) != platform::kRegOk) return -101;
        parent = child;
    }
    // An empty last name (from "a\\" or "\") would name the parent or the
    // root itself: such a line names no key, and nothing is deleted.
    if (last.empty()) return -102;
    return platform::RegDeleteKey(parent, last) == platform::kRegOk ? 0 : -102;
}

}  // namespace kx
