// The registry store: an in-memory tree per hive, kept in step with its text
// file. Reads re-parse the file only when its identity (inode, size, time)
// changed; changes are made under the hive's lock file and written by
// replacing the whole file.
//
// File format, one item per line:
//   ; Kestrix registry: HKEY_CURRENT_USER, format 2     the header
//   [Software\Ostrevin\Kestrix]       a key; "%", "[", "]" and control bytes as %XX
//   "name"="text"                     a REG_SZ value of the key above; @ is the default value
//   "name"=dword:0000001a             a REG_DWORD value
//   ; end: 3 keys, 12 values          the last line: the key lines and value lines above
// Inside quotes: \\ \" \n \r \t and \xHH for other control bytes. A file
// with the format-2 header must end in its end line with the right counts, so
// that one cut short (at a line end too) is seen; a file with an older header
// (no end line) is read as it is and written again in the current form.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/file_lock.h"
#include "platform/text.h"

namespace kx::platform {

namespace {

// ============================================================ tree

struct Node {
    // Held decoded; the %XX form exists only in the file. The root node's name stays empty.
    std::string name;
    // File order, which is also the index order of RegEnumValue. Names are unique without regard
    // to case, because every insertion looks the name up with FindValue first.
    std::vector<std::pair<std::string, RegValue>> values;
    // Owned through pointers so that a Node keeps its address when this vector grows: Parse and
    // RegCreateKey hold raw Node pointers while they add children.
    std::vector<std::unique_ptr<Node>> children;
};

bool SameName(std::string_view a, std::string_view b) { return EqualsNoCase(a, b); }

// Drops empty components, so "\Software\\Kestrix\" gives the two parts "Software" and "Kestrix".
// An empty path gives no parts, which Find takes as the starting node itself.
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        // When no separator was left, end is path.size() and start becomes one more than that,
        // which ends the loop.
        start = end + 1;
    }
    return parts;
}

// The root's path is "", so the first name gets no leading separator. Names hold no "\", so
// SplitPath can take the result apart again.
std::string JoinPath(const std::string& base, const std::vector<std::string>& parts) {
    std::string out = base;
    for (const std::string& p : parts) {
        if (!out.empty()) out += '\\';
        out += p;
    }
    return out;
}

// Linear search. The pointer holds until that child is erased or Refresh replaces the tree, so
// callers use it only while they hold the hive's mutex.
Node* Child(Node* node, std::string_view name) {
    for (auto& c : node->children)
        if (SameName(c->name, name)) return c.get();
    return nullptr;
}

Node* Find(Node* root, const std::vector<std::string>& parts) {
    Node* n = root;
    for (const std::string& p : parts) {
        n = Child(n, p);
        if (!n) return nullptr;
    }
    return n;
}

// The result points into the vector itself, so unlike a child pointer it is lost as soon as a
// value is added or erased.
RegValue* FindValue(Node* node, std::string_view name) {
    for (auto& v : node->values)
        if (SameName(v.first, name)) return &v.second;
    return nullptr;
}

// ============================================================ text form

void AppendQuoted(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // Unsigned, so that bytes from 0x80 up (UTF-8 text) do not count as below 0x20 and are
        // written as they are.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Control bytes must not reach the file raw: Parse cuts the text at each newline
            // before it looks at quotes. Byte 0x1b is written as \x1b.
            if (c < 0x20 || c == 0x7f) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Appends one path component: "50%[a]" becomes "50%25%5Ba%5D". The "%" has to be escaped too, or
// ParseKeyName would decode a literal one. A "\" needs no case here because neither SplitPath nor
// ParseKeyName lets one into a name.
void AppendKeyName(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || c == '%' || c == '[' || c == ']') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

// Counts lines, not tree nodes. WriteNode and Parse must count by the same rule, or a file just
// written would be taken as damaged on the next read.
struct Counts {
    uint64_t keys = 0, values = 0;
};

// Writes the node, then its children depth first. `path` is already in escaped form. A key without
// values still gets its line, otherwise it would be gone after a reload.
void WriteNode(std::string& out, const Node& node, const std::string& path, Counts& counts) {
    // The root gets a line, "[]", only when it has values of its own. A root with one value and
    // one empty subkey therefore counts as 2 keys and 1 value.
    if (!path.empty() || !node.values.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        ++counts.keys;
    }
    counts.values += node.values.size();
    for (const auto& [name, value] : node.values) {
        if (name.empty()) out += '@';
        else AppendQuoted(out, name);
        out += '=';
        if (value.type == kRegDword) {
            char buf[16];
            // Padded to the 8 digits Parse insists on: 26 becomes dword:0000001a. With the prefix
            // and the NUL that is 15 bytes, within the buffer.
            std::snprintf(buf, sizeof buf, "dword:%08x", value.dword);
            out += buf;
        } else {
            AppendQuoted(out, value.text);
        }
        out += '\n';
    }
    for (const auto& c : node.children) {
        // Only the new component is escaped. Escaping the joined path again would turn the "%" of
        // earlier escapes into "%25".
        std::string child = path;
        if (!child.empty()) child += '\\';
        AppendKeyName(child, c->name);
        WriteNode(out, *c, child, counts);
    }
}

constexpr std::string_view kHeaderStart = "; Kestrix registry: ";
constexpr std::string_view kFormat2 = ", format 2";
constexpr std::string_view kEndStart = "; end: ";

// Serialize writes this text and Parse compares against it character by character, so the wording
// (also "1 keys") cannot change without rejecting the files already written.
std::string EndLine(const Counts& c) {
    return std::string(kEndStart) + std::to_string(c.keys) + " keys, " + std::to_string(c.values) + " values";
}

// The counts are known only after the whole tree has been walked, which is why they stand at the
// end and not in the header.
std::string Serialize(const Node& root, Hive hive) {
    std::string out(kHeaderStart);
    out += HiveName(hive);
    out += kFormat2;
    out += '\n';
    Counts counts;
    WriteNode(out, root, "", counts);
    out += EndLine(counts);
    out += '\n';
    return out;
}

// Parses a quoted text at line[pos]; advances pos past the closing quote.
bool ParseQuoted(std::string_view line, size_t& pos, std::string& out) {
    // On failure pos and out are left wherever the scan stopped; Parse gives up on the whole file
    // then and uses neither.
    if (pos >= line.size() || line[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) return false;
        char e = line[pos++];
        switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // pos is at the first digit here, so pos + 2 may equal the length (digits at the very
            // end) but not exceed it.
            if (pos + 2 > line.size()) return false;
            int h = HexDigit(line[pos]), l = HexDigit(line[pos + 1]);
            if (h < 0 || l < 0) return false;
            out += static_cast<char>(h * 16 + l);
            pos += 2;
            break;
        }
        // An unknown escape fails the line instead of being kept, which makes Parse reject the
        // file.
        default: return false;
        }
    }
    return false;
}

// Undoes AppendKeyName for one component, so "%5Ba%5D" gives "[a]". Both upper and lower case
// digits depend on HexDigit alone.
bool ParseKeyName(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two characters must follow the "%": in "a%4" i is 1 and the size 3, so 3 >= 3 fails; in
        // "%41" i is 0 and 2 >= 3 does not.
        if (i + 2 >= s.size()) return false;
        int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
        if (h < 0 || l < 0) return false;
        out += static_cast<char>(h * 16 + l);
        // Skips the two digits; the loop's own step moves past the "%".
        i += 2;
    }
    // A "\" inside a name would split it into nested keys on the next write.
    return !out.empty() && out.find('\\') == std::string::npos;
}

// Parses a whole hive file into `root`; on failure says which line and why.
// `older` tells a file in the form before the end line.
bool Parse(const std::string& text, Node& root, int& bad_line, std::string& why, bool& older) {
    // Value lines that come before any key line belong to the root. On failure `root` may be
    // partly filled, so Refresh passes a tree it can throw away.
    Node* current = &root;
    size_t pos = 0;
    int line_no = 0;
    Counts seen;
    bool ended = false;
    // Assumed until the first line shows the format-2 header.
    older = true;
    // Without this test an empty file would skip the loop and pass as an older file with no keys.
    if (text.empty()) {
        bad_line = 1;
        why = "the file is empty";
        return false;
    }
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++line_no;
        // Set before the checks, so each early return below already names the right line.
        bad_line = line_no;
        // Accepts files saved with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the start and the end of the header are compared; the hive name between them is not
        // checked.
        if (line_no == 1 && line.substr(0, kHeaderStart.size()) == kHeaderStart && line.size() >= kFormat2.size() &&
            line.substr(line.size() - kFormat2.size()) == kFormat2)
            older = false;
        // Blank lines may follow the end line, anything else may not.
        if (ended && !line.empty()) { why = "text after the end line"; return false; }
        // In an older file such a line has no meaning and is skipped below as an ordinary ";"
        // line.
        if (!older && line.substr(0, kEndStart.size()) == kEndStart) {
            // The expected line is rebuilt from the lines seen so far. If one value line of twelve
            // is lost, the rebuilt text says 11 values, the file's says 12, and the file is
            // rejected.
            if (line != EndLine(seen)) { why = "the end line does not match the keys and values above it"; return false; }
            ended = true;
            continue;
        }
        if (line.empty() || line[0] == ';') continue;

        if (line[0] == '[') {
            ++seen.keys;
            if (line.back() != ']') { why = "a key line must end in \"]\""; return false; }
            // The line starts with "[" and ends with "]", so it has at least two characters and
            // the length cannot wrap. "[]" gives an empty path, which selects the root.
            std::string_view path = line.substr(1, line.size() - 2);
            // Each key line carries the full path, so the walk restarts at the root. Missing
            // parents are created on the way, and a key line that appears twice leads to the same
            // node.
            current = &root;
            size_t start = 0;
            while (start < path.size()) {
                size_t e = path.find('\\', start);
                if (e == std::string_view::npos) e = path.size();
                std::string name;
                // The path is split before it is decoded, so an escaped "\" reaches ParseKeyName
                // and is refused there. An empty component before a "\" is an error here, while
                // SplitPath ignores it.
                if (!ParseKeyName(path.substr(start, e - start), name)) { why = "bad key name"; return false; }
                Node* c = Child(current, name);
                if (!c) {
                    current->children.push_back(std::make_unique<Node>());
                    c = current->children.back().get();
                    c->name = name;
                }
                current = c;
                start = e + 1;
            }
            continue;
        }

        size_t p = 0;
        std::string name;
        if (line[0] == '@') {
            p = 1;
        } else if (!ParseQuoted(line, p, name)) {
            why = "bad value name";
            return false;
        }
        if (p >= line.size() || line[p] != '=') { why = "\"=\" expected after the value name"; return false; }
        ++p;
        RegValue v;
        // p may equal the line length here; substr then gives an empty view and ParseQuoted fails
        // the line. The prefix counts only outside quotes, so the text "dword:1" in quotes stays a
        // REG_SZ value.
        if (line.substr(p, 6) == "dword:") {
            std::string_view digits = line.substr(p + 6);
            // Exactly 8 digits also means n cannot overflow: 0000001a gives 1 * 16 + 10 = 26, and
            // ffffffff just fits 32 bits.
            if (digits.size() != 8) { why = "a dword needs 8 hexadecimal digits"; return false; }
            uint32_t n = 0;
            for (char c : digits) {
                int d = HexDigit(c);
                if (d < 0) { why = "a dword needs 8 hexadecimal digits"; return false; }
                n = n * 16 + static_cast<uint32_t>(d);
            }
            v.type = kRegDword;
            v.dword = n;
        } else {
            // The closing quote must be the last character; even a trailing space fails the line.
            if (!ParseQuoted(line, p, v.text) || p != line.size()) { why = "bad text value"; return false; }
            v.type = kRegSz;
        }
        // Counted before repeated names are merged, because the end line counts lines. Of two
        // lines with one name the later value wins, in the place and spelling of the first.
        ++seen.values;
        if (RegValue* old = FindValue(current, name)) *old = std::move(v);
        else current->values.emplace_back(std::move(name), std::move(v));
    }
    if (!older && !ended) {
        bad_line = line_no;
        why = "the file ends before its end line (it was cut short)";
        return false;
    }
    return true;
}

// ============================================================ files and locks

struct FileId {
    // With exists false the other fields stay zero, so two missing files compare equal and a
    // missing hive is not loaded over and over.
    bool exists = false;
    dev_t dev = 0;
    // ReplaceFile renames a new file into place, so a rewrite by another process normally shows up
    // here even when size and time agree.
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileId&) const = default;
};

FileId StatFile(const std::filesystem::path& p) {
    FileId id;
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.size = st.st_size;
        id.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return id;
}

// False can come after part of the file was read; `out` is not to be used then.
bool ReadWhole(const std::filesystem::path& p, std::string& out) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { ::close(fd); return false; }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// write may take less than it was given, so the loop goes on from `off`. A result of 0 counts as
// failure, which keeps the loop from spinning.
bool WriteAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

// Replaces `target` with `data`: a temporary file beside it, flushed to disk,
// then renamed over it, so a reader sees the old file or the new one.
// The temporary file is "HIVE.txt-PID-XXXXXX": one a killed run leaves is
// removed by the next run that locks the hive.
bool ReplaceFile(const std::filesystem::path& target, const std::string& data) {
    std::string name;
    int fd = CreateOwnedFile(target.parent_path().string(), target.filename().string(), 0600, name);
    if (fd < 0) return false;
    // The data is flushed before the rename; otherwise a crash could leave the target's name on a
    // file whose contents never reached the disk.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed. Its
    // own error counts as a failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(name.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(name.c_str());
        return false;
    }
    // The rename itself lasts through a crash only once the directory is flushed. The new file is
    // already in place, so an error here does not make the call fail.
    int dfd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// Judged by what exists afterwards: create_directories also returns false when the directory was
// there already.
bool EnsureDir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec);
}

// A static inside a function is built on first use, so a reporter can be set or called before
// main. The returned reference is what the setter assigns to.
std::function<void(const std::string&)>& DamageReporter() {
    static std::function<void(const std::string&)> reporter = [](const std::string& m) {
        std::fprintf(stderr, "%s\n", m.c_str());
    };
    return reporter;
}

// Empty until set. Unlock tests it before the call, since calling an empty std::function throws.
std::function<void(const std::string&)>& WriteFailureReporter() {
    static std::function<void(const std::string&)> reporter;
    return reporter;
}

// ============================================================ hive state

struct HiveState {
    // Recursive because a batch keeps it locked while the same thread makes its changes, each of
    // which locks it again. Another thread's access to the hive waits until the batch is finished.
    std::recursive_mutex mu;
    Hive hive = Hive::CurrentUser;
    // False makes the next Refresh read the file again whatever `id` says; this is also how
    // changes that could not be written are dropped.
    bool loaded = false;
    std::filesystem::path file;  // where `id` was taken
    FileId id;
    // Never null. Refresh replaces the whole tree, which ends every Node pointer taken from the
    // old one.
    std::unique_ptr<Node> root = std::make_unique<Node>();
    int lock_fd = -1;     // held while locked
    int lock_depth = 0;   // nested locks (batches and single changes)
    bool dirty = false;   // changed under the lock, not yet written
    // Set by Change when the lock file could not be opened or the hive file is unreadable. It
    // stays set until the next outermost Lock, so one such change fails a whole batch.
    bool write_failed = false;
    int write_error = 0;  // errno of the failure, 0 when the file could not be read
    bool upgrade_only = false;  // rewriting an older file after a read: a failure is not the caller's
    std::string damage_report;  // told once the lock is released
    bool unreadable = false;    // the file exists but cannot be read: never replace it
};

// The enum value is the index, so Hive must keep running from 0 to 2. `hive` is set here because
// the array's elements all start out as CurrentUser.
HiveState& State(Hive hive) {
    static std::array<HiveState, 3> states;
    HiveState& s = states[static_cast<size_t>(hive)];
    s.hive = hive;
    return s;
}

// Tells that a lock level is open, not that the lock file is held: after a failed open the depth
// still counts and lock_fd is -1.
bool Locked(const HiveState& s) { return s.lock_depth > 0; }
bool Lock(HiveState& s);
bool Unlock(HiveState& s);

// Moves a damaged file aside (only under the lock) and tells the user once.
void HandleDamage(HiveState& s, int line, const std::string& why) {
    std::filesystem::path aside;
    if (Locked(s) && s.lock_fd >= 0) {
        // Takes the first free name: with ".damaged" and ".damaged.1" present, n = 2 gives
        // ".damaged.2". The break means rename is tried once, whatever its result.
        for (int n = 0; n < 1000; ++n) {
            std::filesystem::path cand = s.file;
            cand += n == 0 ? std::string(".damaged") : ".damaged." + std::to_string(n);
            std::error_code ec;
            if (std::filesystem::exists(cand, ec)) continue;
            if (::rename(s.file.c_str(), cand.c_str()) == 0) aside = cand;
            break;
        }
    }
    std::string msg = "The registry file \"" + s.file.string() + "\" is damaged (line " + std::to_string(line) +
                      ": " + why + ") and cannot be read.\n";
    if (!aside.empty())
        msg += "It has been kept as \"" + aside.string() + "\". Kestrix continues without the settings it held.";
    else
        msg += "It has been left as it is. Kestrix continues without the settings it held.";
    // Only stored here; Unlock passes it on.
    s.damage_report = msg;
}

// Brings the tree in step with the file (unless the lock is held and the
// tree is already current).
void Refresh(HiveState& s) {
    // Worked out on every call, so a changed environment variable leads to another path and a
    // reload.
    std::filesystem::path file = HiveFilePath(s.hive);
    // Taken before the file is read. If another process replaces the file in between, the stored
    // identity is the older one and the next Refresh reads again.
    FileId id = StatFile(file);
    if (s.loaded && file == s.file && id == s.id) return;
    s.file = file;
    // Starts from an empty tree, which is what remains when the file is missing, unreadable or
    // damaged.
    s.root = std::make_unique<Node>();
    s.loaded = true;
    s.id = id;
    s.unreadable = false;
    if (!id.exists) return;
    std::string text;
    if (!ReadWhole(file, text)) {
        s.unreadable = true;
        // The next access tries the file again. Until a read succeeds, `unreadable` makes Change
        // refuse.
        s.loaded = false;
        return;
    }
    int line = 0;
    std::string why;
    bool older = false;
    // Parsed into a separate tree, so a failure halfway leaves the hive empty and not half filled.
    auto parsed = std::make_unique<Node>();
    if (Parse(text, *parsed, line, why, older)) {
        s.root = std::move(parsed);
        // An older file is written once in the current form, with its end line.
        if (older && Locked(s)) {
            // Refresh was called from Lock here, so the matching Unlock does the writing.
            s.dirty = true;
        } else if (older && !s.upgrade_only) {
            // Clearing `loaded` gets the Refresh inside Lock past the identity test, so it parses
            // again and marks the tree dirty. If the rewrite fails, this read still answers from
            // the parsed tree and the next one tries again.
            s.loaded = false;
            s.upgrade_only = true;
            Lock(s);
            Unlock(s);
            s.upgrade_only = false;
        }
        return;
    }
    // Only a process holding the lock moves a file aside, so a reader takes
    // the lock for that; the locked pass parses again and reports.
    if (!Locked(s)) {
        // Needed for the same reason as above. Another process may have dealt with the file by
        // now; the locked pass works with whatever it finds.
        s.loaded = false;
        Lock(s);
        Unlock(s);
        return;
    }
    HandleDamage(s, line, why);
    // Stores the state after the move, normally "missing". The next Refresh then sees no
    // difference and does not report the same damage again.
    s.id = StatFile(file);
}

// Opens one lock level and returns whether the lock file is held. The depth goes up even on
// failure, so every call needs its Unlock.
bool Lock(HiveState& s) {
    // An inner level does not refresh; that would throw away the changes the outer level has made
    // but not yet written.
    if (s.lock_depth++ > 0) return s.lock_fd >= 0;
    std::filesystem::path dir = RegistryDir();
    s.write_error = 0;
    if (EnsureDir(dir)) {
        // A file of its own, because the hive file is replaced by rename: a lock on it would stay
        // with the old inode and not keep out a process that opens the new one.
        std::filesystem::path lock = dir / (std::string(HiveName(s.hive)) + ".lock");
        s.lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (s.lock_fd >= 0) {
            // A signal can interrupt the wait, which is then started again.
            while (::flock(s.lock_fd, LOCK_EX) != 0 && errno == EINTR) {}
            for (const std::string& removed : RemoveStaleOwnedFiles(dir.string(), std::string(HiveName(s.hive)) + ".txt"))
                ReportStaleFile("removed " + removed + ", left by a run that was stopped while saving settings");
        } else {
            s.write_error = errno;
        }
    } else {
        s.write_error = errno ? errno : ENOTDIR;
    }
    // Cleared before Refresh, which may set `dirty` itself for an older file.
    s.dirty = false;
    s.write_failed = false;
    Refresh(s);
    return s.lock_fd >= 0;
}

std::string WriteFailureMessage(const HiveState& s) {
    std::string msg = "The settings could not be saved to \"" + HiveFilePath(s.hive).string() + "\": ";
    msg += s.write_error ? std::strerror(s.write_error) : "the file cannot be read, so it is not replaced";
    msg += ".\nThe change is not stored.";
    return msg;
}

// Ends one lock level; the outermost writes the changes and releases the lock.
bool Unlock(HiveState& s) {
    // An inner level cannot know yet whether the file will be written, so it answers true; this is
    // why changes inside a batch return kRegOk.
    if (--s.lock_depth > 0) return true;
    bool ok = !s.write_failed;
    if (s.dirty) {
        ok = ok && s.lock_fd >= 0;
        if (ok && !ReplaceFile(s.file, Serialize(*s.root, s.hive))) {
            s.write_error = errno ? errno : EIO;
            ok = false;
        }
        // Remembers the file just written, so that the next access does not parse it again.
        if (ok) s.id = StatFile(s.file);
        else s.loaded = false;  // the file still holds the old state
        s.dirty = false;
    }
    if (s.lock_fd >= 0) {
        ::flock(s.lock_fd, LOCK_UN);
        ::close(s.lock_fd);
        s.lock_fd = -1;
    }
    // The reporters may show a dialog: other processes must not wait for it.
    if (!s.damage_report.empty()) {
        // Taken out and cleared before the call, so a reporter that uses the registry itself does
        // not set off the same message twice.
        std::string msg = std::move(s.damage_report);
        s.damage_report.clear();
        DamageReporter()(msg);
    }
    if (!ok && !s.upgrade_only && WriteFailureReporter()) WriteFailureReporter()(WriteFailureMessage(s));
    return ok;
}

// Looks up the node of an open key; kRegKeyDeleted when it is gone.
int32_t Resolve(HiveState& s, const RegKey& key, Node*& node) {
    // A RegKey holds a path and no node, so it is looked up anew for each operation. A key that
    // was deleted and created again under the same path is found again.
    if (!key.valid()) return kRegKeyDeleted;
    node = Find(s.root.get(), SplitPath(key.path()));
    return node ? kRegOk : kRegKeyDeleted;
}

template <typename F>
int32_t Read(const RegKey& key, F&& f) {
    if (!key.valid()) return kRegKeyDeleted;
    HiveState& s = State(key.hive());
    std::lock_guard g(s.mu);
    // Inside a batch the tree is used as it stands, so reads see the changes not yet written.
    if (!Locked(s)) Refresh(s);
    Node* node = nullptr;
    // kRegOk is 0, so any other result leaves here. `f` runs with the mutex held and must copy out
    // what it needs, since the node may be gone afterwards.
    if (int32_t r = Resolve(s, key, node)) return r;
    return f(node);
}

// Runs a change under the lock; `f` returns its result and whether it changed anything.
template <typename F>
int32_t Change(const RegKey& key, F&& f) {
    if (!key.valid()) return kRegKeyDeleted;
    HiveState& s = State(key.hive());
    std::lock_guard g(s.mu);
    bool locked = Lock(s);
    Node* node = nullptr;
    int32_t r = kRegAccessDenied;
    // The tree is empty because the file could not be read, not because the hive is; writing it
    // would wipe the stored settings. The flag also makes the enclosing batch fail.
    if (s.unreadable) s.write_failed = true;
    else r = Resolve(s, key, node);
    if (r == kRegOk) {
        bool changed = false;
        r = f(node, changed);
        if (changed) {
            // The change is applied in memory even without the lock file, but this flag makes the
            // outermost Unlock fail and drop the tree.
            if (!locked) s.write_failed = true;
            s.dirty = true;
        }
    }
    // Reached on every path after Lock, errors included, to keep the depth balanced. The line
    // below replaces only a success, so an error from `f` reaches the caller unchanged.
    bool ok = Unlock(s);
    if (r == kRegOk && !ok) r = kRegAccessDenied;
    return r;
}

}  // namespace

// The one place that builds RegKey values.
class RegistryAccess {
public:
    static RegKey Make(Hive hive, std::string path) { return RegKey(hive, std::move(path)); }
};

// Touches no file. The empty path resolves to the tree's root, so this key cannot turn out
// deleted.
RegKey RegKey::Root(Hive hive) { return RegistryAccess::Make(hive, ""); }

// These strings also name the hive files and lock files, so changing one would leave the existing
// file unread.
const char* HiveName(Hive hive) {
    switch (hive) {
    case Hive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    }
    return "HKEY_UNKNOWN";
}

// Read from the environment on each call. A variable that is set but empty counts as unset;
// without HOME the result is /tmp/.config/kestrix/registry.
std::filesystem::path RegistryDir() {
    if (const char* d = std::getenv("KESTRIX_REGISTRY_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::filesystem::path(x) / "kestrix" / "registry";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".config" / "kestrix" / "registry";
}

std::filesystem::path HiveFilePath(Hive hive) { return RegistryDir() / (std::string(HiveName(hive)) + ".txt"); }

void SetRegistryDamageReporter(std::function<void(const std::string&)> reporter) {
    DamageReporter() = std::move(reporter);
}

void SetRegistryWriteFailureReporter(std::function<void(const std::string&)> reporter) {
    WriteFailureReporter() = std::move(reporter);
}

void ResetRegistryCache() {
    for (Hive h : {Hive::ClassesRoot, Hive::CurrentUser, Hive::LocalMachine}) {
        HiveState& s = State(h);
        std::lock_guard g(s.mu);
        // A hive with an open batch is skipped, since reloading it would lose the changes not yet
        // written.
        if (!Locked(s)) s.loaded = false;
    }
}

int32_t RegOpenKey(const RegKey& parent, std::string_view subpath, RegKey& out) {
    std::vector<std::string> parts = SplitPath(subpath);
    std::string found;
    int32_t r = Read(parent, [&](Node* node) -> int32_t {
        std::vector<std::string> names;
        for (const std::string& p : parts) {
            node = Child(node, p);
            if (!node) return kRegNotFound;
            // Collects the stored spelling, not the caller's: opening "SOFTWARE\kestrix" gives the
            // path "Software\Kestrix" if the keys were created so.
            names.push_back(node->name);
        }
        found = JoinPath(parent.path(), names);
        return kRegOk;
    });
    // Assigned only on success and after the lookup is over, so `out` may be the same object as
    // `parent`.
    if (r == kRegOk) out = RegistryAccess::Make(parent.hive(), found);
    return r;
}

int32_t RegCreateKey(const RegKey& parent, std::string_view subpath, RegKey& out) {
    std::vector<std::string> parts = SplitPath(subpath);
    std::string made;
    int32_t r = Change(parent, [&](Node* node, bool& changed) -> int32_t {
        std::vector<std::string> names;
        for (const std::string& p : parts) {
            Node* c = Child(node, p);
            if (!c) {
                node->children.push_back(std::make_unique<Node>());
                c = node->children.back().get();
                c->name = p;
                // Set only when a key is really added, so creating a path that exists already does
                // not rewrite the file.
                changed = true;
            }
            names.push_back(c->name);
            node = c;
        }
        made = JoinPath(parent.path(), names);
        return kRegOk;
    });
    if (r == kRegOk) out = RegistryAccess::Make(parent.hive(), made);
    return r;
}

// Each call is a separate read, so indexes hold only while nothing changes. After key 0 is deleted
// the former key 1 is at index 0, and a loop that counts up would skip it.
int32_t RegEnumKey(const RegKey& key, uint32_t index, std::string& name) {
    return Read(key, [&](Node* node) -> int32_t {
        if (index >= node->children.size()) return kRegNoMoreItems;
        name = node->children[index]->name;
        return kRegOk;
    });
}

// The default value is listed as well, under an empty name.
int32_t RegEnumValue(const RegKey& key, uint32_t index, std::string& name, RegType& type) {
    return Read(key, [&](Node* node) -> int32_t {
        if (index >= node->values.size()) return kRegNoMoreItems;
        name = node->values[index].first;
        type = node->values[index].second.type;
        return kRegOk;
    });
}

namespace {
int32_t DeleteBelow(const RegKey& parent, std::string_view subpath, bool tree) {
    std::vector<std::string> parts = SplitPath(subpath);
    // "" and "\" name no key below `parent`, so neither `parent` nor a hive's root can be deleted
    // through itself.
    if (parts.empty()) return kRegInvalidName;
    std::string last = parts.back();
    parts.pop_back();
    return Change(parent, [&](Node* node, bool& changed) -> int32_t {
        for (const std::string& p : parts) {
            node = Child(node, p);
            if (!node) return kRegNotFound;
        }
        for (auto it = node->children.begin(); it != node->children.end(); ++it) {
            if (!SameName((*it)->name, last)) continue;
            // Only subkeys stand in the way; a key that still has values is deleted along with
            // them.
            if (!tree && !(*it)->children.empty()) return kRegAccessDenied;
            // Erasing the owning pointer frees the whole subtree and invalidates `it`, so the loop
            // must be left at once.
            node->children.erase(it);
            changed = true;
            return kRegOk;
        }
        return kRegNotFound;
    });
}
}  // namespace

int32_t RegDeleteKey(const RegKey& parent, std::string_view subpath) { return DeleteBelow(parent, subpath, false); }
int32_t RegDeleteTree(const RegKey& parent, std::string_view subpath) { return DeleteBelow(parent, subpath, true); }

int32_t RegQueryValue(const RegKey& key, std::string_view name, RegValue& out) {
    return Read(key, [&](Node* node) -> int32_t {
        RegValue* v = FindValue(node, name);
        if (!v) return kRegNotFound;
        // Copied while the mutex is held, because `v` points into the tree.
        out = *v;
        return kRegOk;
    });
}

// `out` changes only on success, so a caller can put its default there beforehand. RegGetDword
// keeps the same rule.
int32_t RegGetString(const RegKey& key, std::string_view name, std::string& out) {
    RegValue v;
    int32_t r = RegQueryValue(key, name, v);
    if (r != kRegOk) return r;
    if (v.type != kRegSz) return kRegMoreData;
    out = std::move(v.text);
    return kRegOk;
}

int32_t RegGetDword(const RegKey& key, std::string_view name, uint32_t& out) {
    RegValue v;
    int32_t r = RegQueryValue(key, name, v);
    if (r != kRegOk) return r;
    if (v.type != kRegDword) return kRegMoreData;
    out = v.dword;
    return kRegOk;
}

namespace {
int32_t SetValue(const RegKey& key, std::string_view name, RegValue value) {
    return Change(key, [&](Node* node, bool& changed) -> int32_t {
        if (RegValue* old = FindValue(node, name)) {
            // Compared before the move below empties `value`. Setting what is already stored
            // leaves `changed` false and the file is not written.
            changed = old->type != value.type || old->text != value.text || old->dword != value.dword;
            *old = std::move(value);
        } else {
            // New values go to the end and keep the caller's spelling; overwriting keeps the
            // spelling of the first one stored.
            node->values.emplace_back(std::string(name), std::move(value));
            changed = true;
        }
        return kRegOk;
    });
}
}  // namespace

int32_t RegSetString(const RegKey& key, std::string_view name, std::string_view text) {
    RegValue v;
    v.type = kRegSz;
    v.text = std::string(text);
    return SetValue(key, name, std::move(v));
}

int32_t RegSetDword(const RegKey& key, std::string_view name, uint32_t value) {
    RegValue v;
    v.type = kRegDword;
    v.dword = value;
    return SetValue(key, name, std::move(v));
}

// When the name is absent `changed` stays false, so the file is not rewritten for it.
int32_t RegDeleteValue(const RegKey& key, std::string_view name) {
    return Change(key, [&](Node* node, bool& changed) -> int32_t {
        for (auto it = node->values.begin(); it != node->values.end(); ++it) {
            if (SameName(it->first, name)) {
                node->values.erase(it);
                changed = true;
                return kRegOk;
            }
        }
        return kRegNotFound;
    });
}

RegistryBatch::RegistryBatch(Hive hive) : hive_(hive) {
    HiveState& s = State(hive_);
    // Locked by hand because Finish, another function, unlocks it. A mutex must be unlocked by the
    // thread that locked it, so a batch has to end on the thread that started it.
    s.mu.lock();
    Lock(s);
}

RegistryBatch::~RegistryBatch() { Finish(); }

bool RegistryBatch::Finish() {
    // The destructor calls this again after an explicit Finish; without the test the depth would
    // drop too far and the mutex would be unlocked twice.
    if (finished_) return ok_;
    finished_ = true;
    HiveState& s = State(hive_);
    // For a batch inside another one this is true before anything is written; the outer batch's
    // Finish gives the real answer.
    ok_ = Unlock(s);
    // Comes after Unlock, which still works on the shared state and calls the reporters.
    s.mu.unlock();
    return ok_;
}

}  // namespace kx::platform
