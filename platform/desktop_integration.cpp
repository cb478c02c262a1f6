// The desktop files are generated from the program folder each time and
// compared with what is on disk; only differences are written (atomically,
// through a temporary file), and every file that is ours and every folder
// made is noted so an uninstaller can take back exactly those.
#include "platform/desktop_integration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/desktop_entry.h"
#include "platform/process.h"

namespace kx::platform {

namespace fs = std::filesystem;

namespace {

// Only a base name: the ending is added where each file is written, ".desktop" or ".nemo_action"
// as the file manager wants it.
constexpr const char* kExtractLauncherBase = "ostrevin-kestrix-extract";
constexpr const char* kMenuText = "Open with Kestrix";
constexpr const char* kExtractText = "Extract Here";

// ============================================================ quoting

// For a POSIX shell: inside single quotes everything is literal but the quote.
std::string ShellQuote(const std::string& s) {
    // A quote in the text closes the string, adds an escaped quote and opens a new string, so it's
    // becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

bool HasControlCharacter(const std::string& s) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed and would
    // count as control characters.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// ============================================================ the files

struct Programs {
    // Full paths of the two programs: the launcher starts `pellam`, the context menu entries start
    // `host`.
    std::string pellam, host;
};

// A user's installation hides it from the menus, which show the Start Menu
// entry and the submenu instead; it is what file types and "Open With" use.
// A package's launcher is the menu entry itself.
std::string Launcher(const Programs& p, bool shown = false) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=Kestrix\n"
                       "GenericName=Archive Manager\n"
                       "Comment=Open, extract and sign ZIP archives and encrypted files\n"
                       "Exec=") + DesktopExecArgument(p.pellam) + " -- %f\n"
           "TryExec=" + EscapeDesktopValue(p.pellam) + "\n"
           "Icon=" + kIconName + "\n"
           "Terminal=false\n" +
           std::string(shown ? "" : "NoDisplay=true\n") +
           "Categories=Utility;Archiving;Compression;\n"
           "MimeType=application/zip;" + kEncryptedMimeType + ";\n" +
           kOwnMarker + "=true\n";
}

// Only the encrypted type is claimed as ours; ZIP archives keep the user's choice.
std::string DefaultLine() { return std::string(kEncryptedMimeType) + "=" + kLauncherName + ";"; }

// Both container kinds begin with one of two words (…72 or …73 57 5D 21)
// followed by the same second word.
std::string MimePackage() {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!-- ") + kOwnMarker + " -->\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" + kEncryptedMimeType + "\">\n"
           "    <comment>Kestrix encrypted file</comment>\n"
           "    <icon name=\"application-x-kestrix-encrypted\"/>\n"
           "    <magic priority=\"60\">\n"
           "      <match type=\"little32\" offset=\"0\" value=\"0x215D5772\" mask=\"0xFFFFFFFE\">\n"
           "        <match type=\"little32\" offset=\"4\" value=\"0x43C46FFF\"/>\n"
           "      </match>\n"
           "    </magic>\n"
           "    <glob pattern=\"*.kxe\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

// Every entry ends its options with "--", so a file name that begins with
// "-" stays a file name.
std::string InvokeExec(const Programs& p) { return DesktopExecArgument(p.host) + " --invoke 0 -- %f"; }
std::string ExtractExec(const Programs& p) { return DesktopExecArgument(p.host) + " --extract-here -- %f"; }

std::string KdeServiceMenu(const Programs& p, bool extract) {
    const char* action = extract ? "ExtractHere" : "OpenWithKestrix";
    return std::string("[Desktop Entry]\n"
                       "Type=Service\n"
                       "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                       "MimeType=") + (extract ? "application/zip;" : "all/allfiles;") + "\n"
           "X-KDE-MaxNumberOfUrls=1\n"
           "Actions=" + action + ";\n" +
           kOwnMarker + "=true\n"
           "\n"
           "[Desktop Action " + action + "]\n"
           "Name=" + (extract ? kExtractText : kMenuText) + "\n"
           "Icon=" + kIconName + "\n"
           "Exec=" + (extract ? ExtractExec(p) : InvokeExec(p)) + "\n";
}

std::string NautilusScript(const Programs& p, bool extract) {
    const std::string marker = std::string("# ") + kOwnMarker + "\n";
    if (extract)
        return "#!/bin/sh\n" + marker +
               "# Kestrix: extracts each selected ZIP archive into a new folder beside it.\n"
               "for f in \"$@\"; do " + ShellQuote(p.host) + " --extract-here -- \"$f\"; done\n";
    return "#!/bin/sh\n" + marker +
           "# Kestrix: opens the selected file in Kestrix.\n"
           "exec " + ShellQuote(p.host) + " --invoke 0 -- \"$@\"\n";
}

std::string ThunarSendTo(const Programs& p, bool extract) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=") + (extract ? kExtractText : kMenuText) + "\n"
           "Icon=" + kIconName + "\n"
           "Exec=" + (extract ? ExtractExec(p) : InvokeExec(p)) + "\n" +
           (extract ? "MimeType=application/zip;\n" : "") + kOwnMarker + "=true\n";
}

// Nemo splits its Exec line as a shell would, where single quotes are the
// one form without escapes. It puts double quotes around each name without
// escaping the quotes inside, so the selection travels as URIs, which hold
// none.
std::string NemoAction(const Programs& p, bool extract) {
    const std::string host = EscapeDesktopValue(ShellQuote(p.host));
    return std::string("[Nemo Action]\n"
                       "Active=true\n"
                       "Name=") + (extract ? kExtractText : kMenuText) + "\n"
           "Comment=" + (extract ? "Extract the archive into a new folder beside it" : "Open the file with Kestrix") +
           "\n"
           "Exec=" + host + (extract ? " --extract-here --uris %U" : " --invoke 0 --uris %U") + "\n"
           "Icon-Name=" + kIconName + "\n"
           "Selection=s\n"
           "Extensions=" + (extract ? "zip;" : "any;") + "\n"
           "Quote=double\n" +
           kOwnMarker + "=true\n";
}

// ============================================================ writing only what changed

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteReplacing(const fs::path& path, const std::string& content, mode_t mode) {
    const fs::path temp = path.string() + ".kxnew";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) {
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    ::chmod(temp.c_str(), mode);
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

class Writer {
public:
    Writer(DesktopFiles& out, const std::set<std::string>& known) : out_(out), known_(known) {}

    // Makes `folder` with its missing parents, noting each one made.
    bool Folder(const fs::path& folder) {
        std::error_code ec;
        if (fs::is_directory(folder, ec)) return true;
        if (folder.has_parent_path() && folder.parent_path() != folder && !Folder(folder.parent_path())) return false;
        if (!fs::create_directory(folder, ec) && !fs::is_directory(folder, ec)) return false;
        out_.folders_made.push_back(folder.string());
        return true;
    }

    // Writes `content` with `mode` unless the file already holds exactly
    // that; true when it wrote. A file that is not ours stays; `ours_by_name`
    // says the name alone (vendor-prefixed) makes it ours.
    bool File(const fs::path& path, const std::string& content, mode_t mode = 0644, bool ours_by_name = false) {
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode) && (st.st_mode & 07777) == mode && ReadWhole(path) == content) {
                out_.ours.push_back(path.string());
                return false;
            }
            if (!(ours_by_name && S_ISREG(st.st_mode)) && !MayWriteOurs(path.string(), known_)) {
                out_.left_alone.push_back(path.string());
                return false;
            }
        }
        if (!Folder(path.parent_path()) || !WriteReplacing(path, content, mode)) return false;
        out_.ours.push_back(path.string());
        return true;
    }

    // Our line in the group `group` of a key file shared with other programs
    // (made when missing). A key that already has another value is the
    // user's choice and stays. True when the file changed.
    bool Line(const fs::path& path, const std::string& group, const std::string& line) {
        const std::string key = line.substr(0, line.find('=') + 1);
        std::string text;
        struct stat st;
        const bool existed = ::lstat(path.c_str(), &st) == 0;
        if (existed && !S_ISREG(st.st_mode)) return false;
        if (existed) text = ReadWhole(path);
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();) {
            size_t nl = text.find('\n', start);
            if (nl == std::string::npos) nl = text.size();
            lines.push_back(text.substr(start, nl - start));
            start = nl + 1;
        }
        bool in_group = false;
        size_t insert_at = std::string::npos;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (!l.empty() && l[0] == '[') {
                in_group = l == "[" + group + "]";
                if (in_group) insert_at = i + 1;
                continue;
            }
            if (!in_group || l.compare(0, key.size(), key) != 0) continue;
            if (l == line) out_.lines.push_back({path.string(), line});
            return false;
        }
        if (insert_at == std::string::npos) {
            if (!lines.empty() && !lines.back().empty()) lines.push_back("");
            lines.push_back("[" + group + "]");
            insert_at = lines.size();
        }
        lines.insert(lines.begin() + insert_at, line);
        std::string joined;
        for (const std::string& l : lines) joined += l + "\n";
        if (!Folder(path.parent_path()) || !WriteReplacing(path, joined, existed ? (st.st_mode & 07777) : 0644))
            return false;
        if (!existed) out_.ours.push_back(path.string());
        out_.lines.push_back({path.string(), line});
        return true;
    }

    // Runs a database tool on `folder`; what it writes is the tool's own.
    static void Rebuild(const std::string& tool, const fs::path& folder) {
        const std::string program = FindProgram(tool);
        if (program.empty()) return;
        std::string output;
        RunAndCapture({program, folder.string()}, output);
    }

private:
    DesktopFiles& out_;
    const std::set<std::string>& known_;
};

// The program's icons (icons/hicolor/SIZE/CONTEXT/NAME) in the user's theme folder.
bool CopyIcons(Writer& w, const fs::path& source, const fs::path& target) {
    bool wrote = false;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        wrote |= w.File(target / fs::relative(f, source), bytes.str(), 0644, true);
    }
    return wrote;
}

}  // namespace

std::string DesktopExecArgument(const std::string& argument) {
    // The argument quoting must come before the value escapes, as a reader removes the escapes
    // first. A "$" becomes "\$" and then "\\$" in the file, and a "%" becomes "%%".
    return EscapeDesktopValue(QuoteExecArgument(argument));
}

std::string DesktopDataHome() {
    // A relative XDG_DATA_HOME is ignored and the default used, since it would point somewhere
    // else for each current folder.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        const std::string dir = x;
        return dir.back() == '/' ? dir : dir + "/";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/share/";
}

std::string DesktopConfigHome() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
        const std::string dir = x;
        return dir.back() == '/' ? dir : dir + "/";
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.config/";
}

bool MayWriteOurs(const std::string& path, const std::set<std::string>& known_ours) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (known_ours.count(path)) return true;
    return S_ISREG(st.st_mode) && ReadWhole(path).find(kOwnMarker) != std::string::npos;
}

DesktopFiles IntegrateWithDesktop(const std::string& program_dir, const std::set<std::string>& known_ours) {
    DesktopFiles out;
    if (program_dir.empty() || program_dir[0] != '/' || HasControlCharacter(program_dir)) return out;
    const std::string dir = program_dir.back() == '/' ? program_dir : program_dir + "/";
    if (dir.rfind("/usr/", 0) == 0) return out;
    const Programs p{dir + "pellam", dir + "kxshlext-host"};
    const fs::path data = DesktopDataHome();
    Writer w(out, known_ours);

    const fs::path apps = data / "applications";
    bool apps_changed = w.File(apps / kLauncherName, Launcher(p), 0644, true);
    apps_changed |= w.Line(apps / "mimeapps.list", "Default Applications", DefaultLine());
    if (apps_changed) Writer::Rebuild("update-desktop-database", apps);

    const fs::path mime = data / "mime";
    if (w.File(mime / "packages" / "ostrevin-kestrix.xml", MimePackage(), 0644, true))
        Writer::Rebuild("update-mime-database", mime);

    CopyIcons(w, dir + "icons/hicolor", data / "icons" / "hicolor");

    const std::string extract_base = kExtractLauncherBase;
    w.File(data / "kio/servicemenus" / kLauncherName, KdeServiceMenu(p, false), 0755, true);
    w.File(data / "kio/servicemenus" / (extract_base + ".desktop"), KdeServiceMenu(p, true), 0755, true);
    w.File(data / "nautilus/scripts" / kMenuText, NautilusScript(p, false), 0755);
    w.File(data / "nautilus/scripts" / kExtractText, NautilusScript(p, true), 0755);
    w.File(data / "Thunar/sendto" / kLauncherName, ThunarSendTo(p, false), 0644, true);
    w.File(data / "Thunar/sendto" / (extract_base + ".desktop"), ThunarSendTo(p, true), 0644, true);
    w.File(data / "nemo/actions/ostrevin-kestrix.nemo_action", NemoAction(p, false), 0644, true);
    w.File(data / "nemo/actions" / (extract_base + ".nemo_action"), NemoAction(p, true), 0644, true);
    return out;
}

DesktopFiles WriteSystemDesktopFiles(const std::string& program_dir, const std::string& icons_from,
                                     const std::string& data_dir) {
    DesktopFiles out;
    if (program_dir.empty() || program_dir[0] != '/' || HasControlCharacter(program_dir)) return out;
    const std::string dir = program_dir.back() == '/' ? program_dir : program_dir + "/";
    const Programs p{dir + "pellam", dir + "kxshlext-host"};
    const fs::path data = data_dir;
    const std::set<std::string> none;
    Writer w(out, none);
    w.File(data / "applications" / kLauncherName, Launcher(p, true), 0644, true);
    w.File(data / "mime/packages/ostrevin-kestrix.xml", MimePackage(), 0644, true);
    CopyIcons(w, icons_from, data / "icons/hicolor");
    const std::string extract_base = kExtractLauncherBase;
    // KDE asks the executable bit of service menus in users' folders only.
    w.File(data / "kio/servicemenus" / kLauncherName, KdeServiceMenu(p, false), 0644, true);
    w.File(data / "kio/servicemenus" / (extract_base + ".desktop"), KdeServiceMenu(p, true), 0644, true);
    w.File(data / "Thunar/sendto" / kLauncherName, ThunarSendTo(p, false), 0644, true);
    w.File(data / "Thunar/sendto" / (extract_base + ".desktop"), ThunarSendTo(p, true), 0644, true);
    w.File(data / "nemo/actions/ostrevin-kestrix.nemo_action", NemoAction(p, false), 0644, true);
    w.File(data / "nemo/actions" / (extract_base + ".nemo_action"), NemoAction(p, true), 0644, true);
    return out;
}

namespace {

bool HoldsFileEndingIn(const fs::path& folder, const std::string& ending) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    }
    return false;
}

}  // namespace

void RefreshDesktopDatabases() {
    const fs::path data = DesktopDataHome();
    std::error_code ec;
    const fs::path mime = data / "mime";
    if (fs::is_directory(mime, ec)) {
        if (HoldsFileEndingIn(mime / "packages", ".xml")) {
            Writer::Rebuild("update-mime-database", mime);
            // The tool leaves the folder of a media type it no longer has.
            for (fs::directory_iterator it(mime, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_directory(ec) && !it->is_symlink(ec) && it->path().filename() != "packages")
                    ::rmdir(it->path().c_str());
        } else {
            // Nothing to build from: the database the tool wrote goes,
            // with the media-type folders it left empty.
            for (const char* f : {"mime.cache", "globs", "globs2", "magic", "aliases", "subclasses", "types", "icons",
                                  "generic-icons", "treemagic", "XMLnamespaces", "version"})
                fs::remove(mime / f, ec);
            for (fs::directory_iterator it(mime, ec), end; !ec && it != end; it.increment(ec)) {
                if (!it->is_directory(ec) || it->is_symlink(ec) || it->path().filename() == "packages") continue;
                std::vector<fs::path> types;
                for (fs::directory_iterator t(it->path(), ec), tend; !ec && t != tend; t.increment(ec))
                    if (t->is_regular_file(ec) && t->path().extension() == ".xml") types.push_back(t->path());
                for (const fs::path& t : types) fs::remove(t, ec);
                ::rmdir(it->path().c_str());
            }
        }
    }
    const fs::path apps = data / "applications";
    if (fs::is_directory(apps, ec)) {
        Writer::Rebuild("update-desktop-database", apps);
        // A cache of no launchers at all is only the tool's header.
        if (!HoldsFileEndingIn(apps, ".desktop") && ReadWhole(apps / "mimeinfo.cache") == "[MIME Cache]\n")
            fs::remove(apps / "mimeinfo.cache", ec);
    }
}

}  // namespace kx::platform
